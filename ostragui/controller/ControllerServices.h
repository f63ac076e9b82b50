#pragma once
// The controller's three outside services (update checker, customization downloads,
// telemetry sender) as the interfaces the controller calls, and the one factory that makes
// them. The default factory makes the program's services (ostragui/services); tests install
// recorders.
//
// Threads: GUI thread only (the telemetry sender hands its sending to its own thread; the
// error-log hook queues lines for the GUI thread).
#include <QColor>
#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <string>

#include "ostragui/services/IDataPipelineSenderDelegate.h"  // the controller implements it

class SettingsManager;
namespace Corvalt {
namespace HLX {
class HttpSession;
}
}  // namespace Corvalt

// Usage events and error reports to the telemetry backend.
class IDataPipelineSender {
public:
    virtual ~IDataPipelineSender() = default;
    virtual void sendApplicationAction(const QString& actionId, const QJsonDocument& data) = 0;
    virtual void sendApplicationActionWithValue(const QString& actionId, const QString& key, const QString& value) = 0;
    virtual void sendApplicationActionWithPlainData(const QString& actionId, const QString& data) = 0;
    // The text is cut to its first 500 characters.
    virtual void sendErrorMessage(const QString& text) = 0;
    virtual void sendViewOpened(const QString& viewId) = 0;
    virtual void sendAliveEvent() = 0;
    virtual void sendLaunchEvent() = 0;
    virtual void sendToServer() = 0;
};

// The update checker.
class IAutoUpdater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void checkUpdatesFromUI() = 0;
    virtual void installLatestAvailableUpdate() = 0;
    virtual void doUpdateCheck(bool userInitiated) = 0;
    virtual void setUpgradeRequired() = 0;
    virtual bool hasUpdateHandlerFailed() const = 0;
    virtual bool isUpdateAvailable() const = 0;
    virtual bool isUpdateInstallable() const = 0;
    virtual bool isUpdateHandlerActive() const = 0;
    virtual QString getLatestAvailableUpdateVersion() const = 0;
    // The backend's switches for the update channel (2 enabled, 0 disabled); nothing by default.
    virtual void setVorn2UpdatesEnabledState(int) {}
    virtual void setVorn2HttpsDisabledState(bool) {}

signals:
    void updateCheckStateChanged(bool active);
};

// The operator customization downloads.
class ICustomizationManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void refreshDownloads() = 0;
    virtual QString getSupportUrl() const = 0;
    virtual QString getLocalFilePathForUrl(const QString& name) const = 0;
    virtual QString getProtectionLogSiteIcon(const QString& siteUrl) const = 0;
    virtual void setProtectionLogSitesInfo(const QString& fileName, const QString& url) = 0;
    virtual void downloadFile(const QString& fileName, const QString& url) = 0;
    // The operator's appearance file (an empty path drops it) and what it names; the
    // protection-log sites file as site key -> site map. Without them by default.
    virtual void setAppearanceFile(const QString&) {}
    virtual QString getPrintedName() const { return QString(); }
    virtual QColor getMenuBackgroundColor() const { return QColor(); }
    virtual QVariantMap getProtectionLogSitesInfo() const { return QVariantMap(); }

signals:
    void fileDownloaded(const QString& path);
};

class ControllerServiceFactory {
public:
    virtual ~ControllerServiceFactory() = default;
    // `controller` is the updater's owner (its IPC client is reached through it).
    virtual std::unique_ptr<IAutoUpdater> createAutoUpdater(QObject* controller, SettingsManager& settings) = 0;
    virtual std::unique_ptr<ICustomizationManager> createCustomizationManager(
        SettingsManager& settings, std::shared_ptr<Corvalt::HLX::HttpSession> session) = 0;
    // Null delegate: "Data pipeline must have a delegate".
    virtual std::unique_ptr<IDataPipelineSender> createDataPipelineSender(IDataPipelineSenderDelegate* delegate) = 0;
};

// The factory the next controller uses; null restores the program's. GUI thread.
void setControllerServiceFactory(std::shared_ptr<ControllerServiceFactory> factory);
ControllerServiceFactory& controllerServiceFactory();
