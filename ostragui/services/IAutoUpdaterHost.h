#pragma once
// The updater's view of the controller (the controller implements it). GUI thread.
#include <QString>

// What the updater asks of the controller; nothing here writes settings itself.
class IAutoUpdaterHost {
public:
    virtual ~IAutoUpdaterHost() = default;
    virtual void quit() = 0;
    virtual void showTrayMessage(int kind, const QString& title, const QString& text, int icon, int timeoutMs) = 0;
    // UI requests to the service.
    virtual void setUpdateAttemptsPerVersion(const QString& version, int attempts) = 0;
    virtual void setCurrentlyDownloadedUpdateVersion(const QString& version) = 0;
    // In the default browser.
    virtual void openUrl(const QString& url) = 0;
};
