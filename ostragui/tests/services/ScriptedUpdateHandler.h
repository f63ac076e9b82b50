/*
 * Stands in for an update mechanism without doing any work: calls return preset fields or
 * constants and raise counters, and no method emits a signal. A test sets the fields, lets the
 * updater call in, then emits the outcome itself to move the updater on.
 */
#pragma once
// A scripted update mechanism for the updater's tests: answers what the test set, counts
// checks, downloads and clears; the test emits its signals. GUI thread only.
#include <QObject>
#include <QString>

#include "ostragui/services/IUpdateHandler.h"

class ScriptedUpdateHandler : public QObject, public IUpdateHandler {
    Q_OBJECT
public:
    bool checkUpdates() override {
        ++checks;
        return checkResult;
    }
    // Accepts every request; the test decides the outcome by emitting updateDownloaded or
    // updateDownloadFailed.
    bool downloadUpdate() override {
        ++downloads;
        return true;
    }
    QString getDownloadedInstallerPath() override { return installer; }
    QString getAvailableUpdateVersion() override { return version; }
    bool isActive() override { return false; }
    // Both keys are built with the same tag, so attempts and their times for a version belong
    // together.
    QString updateAttemptsKey(const QString& v) override { return getUpdateAttemptsKey("vorn2", v); }
    QString updateAttemptTimeKey(const QString& v) override { return getUpdateAttemptTimeKey("vorn2", v); }
    // Returns false whatever the version; only the count shows it was called.
    bool clearProblematicUpdate(const QString&) override {
        ++clears;
        return false;
    }
    bool isUpdateSupportedOnThisOS() override { return true; }
    bool hasFailed() override { return false; }
    int getLastError() override { return 0; }

    bool checkResult = true;
    QString version, installer;
    int checks = 0, downloads = 0, clears = 0;

signals:
    void updateAvailable();
    void updateDownloaded();
    void updateCheckFailed(bool isFatalError);
    void updateDownloadFailed(bool isFatalError);
    void isActiveChanged(bool isActive);
};
