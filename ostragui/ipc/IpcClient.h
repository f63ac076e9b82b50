#pragma once
// The controller's door to the service for what is not a plain SDK setter: the VPN switch
// and the site choice through the SDK facade (synchronous), the GUI's own UI requests
// (queued to the IPC worker thread, returning at once), and the service's UI-response
// messages as `agentMessage`. GUI thread only.
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "ostragui/ipc/OstraError.h"
#include "ostragui/ipc/VpnControl.h"

class IpcClientPrivate;

class IpcClient : public QObject {
    Q_OBJECT
public:
    // `controller` (not owned) receives the test-automation forward; may be null.
    explicit IpcClient(QObject* controller, QObject* parent = nullptr);
    ~IpcClient() override;

    bool init();
    void close();

    bool connectVpn(const QString& siteId);
    bool disconnectVpn();
    bool setCurrentSiteID(const QString& siteId, bool automatic);
    bool setConnectVelmoraWhenStarted(bool enabled);

    void clearExpiredProtectionLog();
    void clearProtectionLog();
    void enableProtectionLog(bool enabled);
    void getProtectionLogStatus(bool forced);
    void protectionLogRequested();
    void getSiteList();
    void enableLocaleChangeNotification(bool enabled);
    void hideTrayNotification(bool hidden);
    void setImproveServiceEnabled(bool improve);
    void setImproveServiceOptInOutStatusSentOnce();
    void setLaunchVelmoraAtStartup(bool startup);
    void setNotificationsEnabled(bool enabled);
    void setProtectionLogNotificationShown();
    void setProtectionLogTutorialShown();
    void setSurvey1ShownCounter(int counter);
    void setUpdateAttemptsPerVersion(const QString& version, int attempts);
    void setCurrentlyDownloadedUpdateVersion(const QString& version);
    void storePulseSentTimestamp(qint64 ts);
    void markOemWelcomeShown();
    void markTutorialLocationsShown();
    void markTutorialOnButtonShown();

    static bool isCurrentUserAccountId(const QString& id);
    static bool isCurrentIpcUserId(const QString& id);

    // The SDK calls behind the VPN operations; the facade's by default. For tests.
    void setVpnControl(const VpnControl& control);

signals:
    void agentMessage(const QVariantMap& message);
    void notifyError(OstraError error);

private:
    friend class IpcClientPrivate;
    IpcClientPrivate* d;
    VpnControl vpn_;
};
