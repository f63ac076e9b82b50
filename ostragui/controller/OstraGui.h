#pragma once
// OstraGui: the GUI's one controller between the QML window, the SDK, the IPC client, the
// list models and the outside services. Lives on the GUI thread; the SDK calls its callback
// operations on the SDK's threads, and those only log, store the two bridge members (each
// under its own guard) and post to the GUI thread. The error-log hook may run on any thread.
#include <QByteArray>
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QObject>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jvvpnsdk/JVVpnSdkCallbacks.h"
#include "ostragui/app/LibraryLogHandler.h"
#include "ostragui/controller/ControllerServices.h"
#include "ostragui/core/HLXDialog.h"
#include "ostragui/ipc/OstraError.h"
#include "ostragui/services/IAutoUpdaterHost.h"
#include "ostragui/models/ApplicationsListModel.h"
#include "ostragui/models/HLXAppList.h"
#include "ostragui/models/MenuListModel.h"
#include "ostragui/models/SiteListModel.h"
#include "ostragui/models/TrustedNetworkListModel.h"
#include "ostragui/models/VpnProtocolsListModel.h"

class QAction;
class QJsonObject;
class QMenu;
class QScreen;
class QVelmoraApplication;
class QWindow;
class IpcClient;
class ServiceStateController;
class DrawingHelper;
class HLXDialog;
class SettingsManager;
namespace Corvalt {
namespace HLX {
class HttpSession;
struct HttpSessionConfiguration;
}  // namespace HLX
}  // namespace Corvalt

class OstraGui : public QObject,
                 public IDataPipelineSenderDelegate,
                 public IAutoUpdaterHost,
                 public JVVpnSDK::IVpnStatusCallback,
                 public JVVpnSDK::IVpnErrorCallback,
                 public JVVpnSDK::IVpnBackendMessageCallback,
                 public JVVpnSDK::NetworkRequestCallback,
                 public JVVpnSDK::ITelemetryCallback,
                 public JVVpnSDK::ICaptivePortalDetectionCallback,
                 public LibraryLogHandler {
    Q_OBJECT
public:
    explicit OstraGui(QObject* parent = nullptr);
    ~OstraGui() override;

    bool init(bool sdkInitFailed);
    IpcClient* getIpcClient() const { return ipcClient; }
    bool initHttpsSession();
    void registerSdkCallbacks();
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

    // Sends fatal and error lines to telemetry; any thread.
    void reportErrorLogLine(int level, const std::wstring& message);
    // Lines the hook queued and the GUI thread has not sent yet.
    std::size_t pendingErrorLogLines();
    void handleLibraryLog(JV::LogLevel level, const std::wstring& text) override;

    // Window-property helpers: nothing or the default while no window is bound.
    void setWindowProperty(const char* name, const QVariant& value);
    bool windowPropertyBool(const char* name, bool defaultValue = false) const;
    int windowPropertyInt(const char* name, int defaultValue = -1) const;
    QString windowPropertyString(const char* name, const QString& defaultValue = QString()) const;
    QObject* boundWindow() const { return window; }
    // A window without the rest of the binding (the binding proper sets this too).
    void setWindowObject(QObject* rootWindow) { window = rootWindow; }
    void setDrawingHelper(DrawingHelper* helper) { drawingHelper = helper; }

    // Unacknowledged backend messages (any thread).
    const JVVpnSDK::ClientMessage* backendMessage(const QString& id) const;
    bool takeBackendMessage(const QString& id);
    std::size_t backendMessageCount() const;
    JVVpnSDK::IRetryProvider* currentRetryProvider() const;

    // The updater's host: its two requests go to the service through the IPC client
    // (UpdaterHost.cpp); quit and showTrayMessage are the controller's own.
    void setUpdateAttemptsPerVersion(const QString& version, int attempts) override;
    void setCurrentlyDownloadedUpdateVersion(const QString& version) override;
    void openUrl(const QString& url) override;

    // Telemetry delegate.
    bool isImproveServiceEnabled() override;
    std::wstring getDataPipelineUrl() override;
    bool isDataPipelineAllowed() override;
    void DataPipelineSender_OnSentToServer() override;
    std::wstring getApplicationData() override;
    void getConsent(bool& productImprovement, bool& offers, bool& tips) override;
    std::wstring getOperatorId() override;

    // SDK status callbacks (SDK threads).
    void onProtectionFeatureStatisticsChange(const JVVpnSDK::ProtectionFeatureStatistics& statistics) override;
    void onVpnByteCountChange(std::int64_t bytes) override;
    void onVpnConnectionStatusChange(VpnConnectionStatus status) override;
    void onVpnEnabledStatusChange(bool enabled) override;
    void onTrackingProtectionChange(bool enabled) override;
    void onBrowsingProtectionChange(bool enabled) override;
    void onCurrentSiteChange(const JVVpnSDK::Site* site) override;
    void onSiteConfigChange() override;
    void onSupportedVpnProtocolsChange() override;
    void onVpnProtocolChange(JVVpnSDK::VpnProtocol protocol) override;
    void onKillswitchEnabledChange(bool enabled) override;
    void onTrackingProtectionHttpsModeChange(JVVpnSDK::HttpsBlockingMode mode) override;
    void onBrowsingProtectionHttpsModeChange(JVVpnSDK::HttpsBlockingMode mode) override;
    void onSiteFlagChange(const char* flagId, const char* flagFilePath) override;
    void onSiteFlagDownloadFailed(const char* flagId, const char* flagFilePath) override;
    void onVpnBypassApplicationsChange() override;
    void onTemporarilyLoweredProtectionEnabledChange(bool enabled) override;
    void onAutomaticSiteSelectionChange(bool enabled) override;
    void onConnectAtStartupChange(bool enabled) override;
    // Error, backend-message, network-request, telemetry and captive-portal callbacks.
    void onInitializationFailed(JVVpnSDK::IRetryProvider* retry) override;
    void onError(VpnError error, int detail) override;
    void onDeviceRestartRequired() override;
    void onBackendErrorMessageReceived(const JVVpnSDK::ClientMessage* message) override;
    void onBackendInfoMessageReceived(const JVVpnSDK::ClientMessage* message) override;
    void onRequestSucceeded() override;
    void onRequestFailed(int error, int httpCode) override;
    void onTelemetryEvent(const JVVpnSDK::TelemetryEventData* event) override;
    void onCaptivePortalDetected() override;

    // Helpers of the other controller operations.
    bool showMessageBox(QMessageBox* box, bool quitAfter, bool restartRelated);
    int showRestartServiceDialog();
    void showTrayMessage(int kind, const QString& title, const QString& message, int icon, int timeoutMs) override;
    bool updateWindowIsActive(bool active);
    void bringWindowToForeground();
    bool setVpnState(int state);
    int currentVpnState() const { return vpnState; }
    bool isAutomaticDefaultSite(const QString& siteId) const;
    bool isRegularSiteRow(const QVariantMap& row) const;
    void showConflictingVpnActiveDialog();
    bool setCurrentProtocol(int protocolId);
    void onApplicationActionInUIWithParams(const QString& action, const QVariantMap& params);
    bool confirmQuit();
    Q_INVOKABLE bool close();
    void quitAsync();
    Q_INVOKABLE void sendLogs();
    void doUpdateScalingRatio(bool force);
    void setWindow(QVelmoraApplication* app, QObject* rootWindow, bool startMinimized, DrawingHelper* helper);
    void createTrayMenu();
    void initTrayMenu();
    void createSideMenu(bool force = false);
    void sortSites(std::vector<SiteInfo>& rows, const QString& selectedSiteId, bool preferAutomatic,
                   const std::vector<std::string>& recentIds);
    std::array<QString, 3> getLocalizedProtocolInfo(int protocolId) const;
    void deleteAppListResolver();
    QString resolveConflictingVpnProductName();
    void handleBackendMessageSystemNotification(const QString& messageUniqueId, const QString& title);
    void checkSurveyDisplay();

    // Reached by tests and by the tray code.
    QSystemTrayIcon* systemTrayIcon() const { return trayIcon; }
    const QList<OstraError*>& queuedErrors() const { return errorQueue; }
    int lastTrayMessageKind() const { return lastTrayMessageType; }
    const QString& currentSite() const { return currentSiteId; }
    bool currentSiteIsAutomatic() const { return currentSiteAutomatic; }
    int currentConnectingFrame() const { return connectingFrame; }
    bool trayAnimationRunning() const { return trayAnimationTimer.isActive(); }
    SiteListModel& sites() { return siteListModel; }
    VpnProtocolsListModel& protocols() { return vpnProtocolsListModel; }
    IAutoUpdater* updater() const { return autoUpdater; }
    ICustomizationManager* customization() const { return customizationManager; }
    IDataPipelineSender* telemetrySender() const { return dataPipelineSender; }
    std::shared_ptr<Corvalt::HLX::HttpSession> httpsSession() const { return httpSession; }
    std::shared_ptr<Corvalt::HLX::HttpSessionConfiguration> httpsConfiguration() const {
        return httpSessionConfiguration;
    }
    const QTimer& periodicTimer() const { return periodicCheckTimer; }
    const QTimer& trayAnimation() const { return trayAnimationTimer; }
    void setTrayIcons(const QIcon& off, const QIcon& on, const QList<QIcon>& connecting);
    quint64 lastTrafficBytes() const { return protectedTrafficBytes; }

signals:
    void connectionStatusChanged(QVariant status);
    void vpnErrorOccurred(QVariant error);
    void sdkInitializationFailed();
    void deviceRestartRequired();
    void backendMessageReceived(bool isError, bool upgradeRequired, QString title, QString message, QString url,
                                QString urlText, QString messageUniqueId);
    void sdkTelemetryEventReceived(QString eventId, QString eventData);
    void sdkTelemetryErrorReceived(QString errorData);
    void captivePortalDetectedEventReceived();
    void updateScreenAsync();
    void startAppListResolvingThread();
    void vpnBypassAppsManagementStartPhaseCompleted();

public slots:
    // VPN commands.
    void startVpn(const QString& siteId);
    void startVpn();
    void stopVpn();
    void siteChanged(const QString& siteId, bool fromRecentList, bool automatic);
    void vpnProtocolSelected(int modelIndex, int protocolId);
    void startVpnBypassAppsManagement();
    // Status, traffic, tray and window.
    void updateStatus();
    void updateSystrayIcon();
    void updateTraffic(quint64 bytes = 0);
    void trayActionTriggered(QAction* action);
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void trayMessageClicked();
    void windowVisibleChanged(bool visible);
    void updateScalingRatio();
    void updateScreen();
    // Handlers of the SDK bridge.
    void handleConnectionStatus(QVariant status);
    void handleVpnErrorOccurred(QVariant error);
    void handleSdkInitializationFailed();
    void handleDeviceRebootRequired();
    void handleBackendMessage(bool isError, bool upgradeRequired, QString title, QString message, QString url,
                              QString urlText, QString messageUniqueId);
    void handleSdkTelemetryEventReceived(QString eventId, QString eventData);
    void handleSdkTelemetryErrorReceived(QString errorData);
    void handleCaptivePortalDetected();
    void handleSdkSiteChange(QString siteId);
    void handleSdkSiteConfigChange();
    void handleSupportedVpnProtocolsChange();
    void handleVpnProtocolChange();
    void handleSiteFlagUpdate(QString flagId, QString flagFilePath);
    // Service events, errors and periodic work.
    void ipcMessage(const QVariantMap& message);
    void queueError(OstraError error);
    void handleServiceRestartFailure();
    void onUpdateCheckStateChanged(bool active);
    void onPeriodicCheckTimer();
    void notifyAboutOEMInstallationIfNeeded();
    void reportIpcAuthFailureIfNeeded();
    void customizationFileDownloaded(const QString& path);
    // Refreshes of window properties.
    void updateStatisticsAndCustomization();
    void updateSettings();
    void updateProtectionSettings();
    void updateKillswitchState();
    void updateBypassAppsList();
    // The bypass lists and their support flag as window properties.
    void showBypassLists();
    // A VPN command the SDK could not deliver: the restart-service error when the service is
    // not running, else a warning line.
    void reportCommandNotDelivered(const char* tag);
    void updateSiteList(bool force = false);
    void updateRecentSiteList();
    void updateSupportedProtocolsList(bool force = false);
    void updateProtectionLogSitesInfo();
    void updateUrls();
    void completeStartVpnBypassAppsManagement();
    // Window actions.
    void trackingProtectionClicked(bool enabled);
    void browsingProtectionClicked(bool enabled);
    void connectVelmoraWhenStartedClicked(bool enabled);
    void changeProtectionLogState(bool enable);
    void clearProtectionLog();
    void exportProtectionGraph();
    void tutorialAboutOnButtonShown();
    void tutorialAboutLocationsShown();
    void toggleIsTrustedNetwork(int index, const QString& id, bool trusted);
    void toggleIsVpnBypassApp(int listId, int index, const QString& id, bool enabled);
    void manageTrustedNetworks();
    void newLanguageSelected(const QString& language);
    void copyToClipboard(const QString& textToCopy);
    void openResourceFileInExternalEditor(const QString& name);
    void minimizeViaMenu();
    void onViewActivated(const QString& viewId, bool activated);
    void oemWelcomeScreenClosed();
    void onMotdDialogClose(const QString& messageUniqueId, bool upgradeRequiredMotdDialog);
    void handleUpdateCheck();
    void refreshUpdateStateInfo(bool ongoing);
    void resetCompatibilityMode();
    void closeCaptivePortalDialog();
    void showSurveyPopupIfNeeded();
    void initializeProtectionLogSitesInfo();
    void enableProtectionLog();
    void disableLocaleChangeNotification();

private:
    void installErrorLogHook();
    // The bypass-app discovery thread's body.
    void resolveApplications();
    // Presents the first queued error (one at a time).
    void showNextQueuedError();
    void drainErrorLogLines();
    QWindow* quickWindow() const;

    // Members in the controller's declaration order.
    QVelmoraApplication* application = nullptr;
    QObject* window = nullptr;
    QSystemTrayIcon* trayIcon = nullptr;
    QMenu* trayMenu = nullptr;
    int lastTrayMessageType = 0;
    QIcon offIcon;
    QIcon onIcon;
    QList<QIcon> connectingIcons;
    IpcClient* ipcClient;
    SiteListModel siteListModel;
    SiteListModel recentSiteListModel;
    MenuListModel menuListModel;
    TrustedNetworkListModel trustedNetworkListModel;
    ApplicationsListModel bypassAppsModel;
    ApplicationsListModel allAppsModel;
    ApplicationsListModel onlyBypassAppsModel;
    VpnProtocolsListModel vpnProtocolsListModel;
    std::shared_ptr<HLXAppList> appList;
    QString currentSiteId;
    bool currentSiteAutomatic = false;
    std::vector<std::string> recentSiteIds;
    int vpnState = 0;
    SettingsManager* settings;
    IAutoUpdater* autoUpdater = nullptr;
    QList<OstraError*> errorQueue;  // owned
    QTimer trayAnimationTimer;
    QTimer periodicCheckTimer;
    int connectingFrame = 0;
    ICustomizationManager* customizationManager = nullptr;
    bool windowIsActive = false;
    quint64 protectedTrafficBytes = 0;
    bool protectionLogEnablePending = false;
    DrawingHelper* drawingHelper = nullptr;
    QDateTime lastUpdateCheckTime;
    IDataPipelineSender* dataPipelineSender = nullptr;
    ServiceStateController* serviceStateController = nullptr;
    std::atomic<JVVpnSDK::IRetryProvider*> retryProvider{nullptr};
    bool localeChangeNotificationEnabled = false;
    int currentProtocol = 0;
    std::vector<unsigned> supportedProtocolIds;
    QMap<int, std::array<QString, 3>> protocolLocalizations;
    // Written on the SDK's receive thread, looked up and erased on the GUI thread.
    std::map<QString, const JVVpnSDK::ClientMessage*> backendMessages;
    mutable std::mutex backendMessagesMutex;
    std::mutex resolvedAppsMutex;
    std::shared_ptr<std::thread> appListResolverThread;
    std::vector<std::shared_ptr<HLXAppList::AppItem>> resolvedApps;
    bool bypassListInitialized = false;
    std::shared_ptr<Corvalt::HLX::HttpSession> httpSession;
    std::shared_ptr<Corvalt::HLX::HttpSessionConfiguration> httpSessionConfiguration;
    bool httpsSessionInitialized = false;

    // Error lines waiting for the GUI thread's telemetry send (the hook only queues).
    std::mutex errorLinesMutex;
    std::vector<QString> errorLines;
    bool errorLinesDrainPosted = false;
    // The services the factory made (the raw members above point into these).
    std::unique_ptr<IAutoUpdater> ownedAutoUpdater;
    std::unique_ptr<ICustomizationManager> ownedCustomizationManager;
    std::unique_ptr<IDataPipelineSender> ownedDataPipelineSender;

    // Site list, recent sites, settings and editable lists, statistics, customization, links.
public:
    // Tests give the protocol texts the settings page shows.
    void setProtocolLocalizations(const QMap<int, std::array<QString, 3>>& texts) { protocolLocalizations = texts; }
    // The bypass list of a list id: 0 bypass on, 1 added from files, 2 known apps; else null.
    ApplicationsListModel* bypassListModel(int listId);
    SiteListModel& recentSites() { return recentSiteListModel; }
    // A row's flag: the built-in one, a downloaded file, or a download asked of the SDK.
    void resolveSiteFlag(SiteInfo* site, const QString& flagId);

private:
    void applySiteListConfig(const QJsonObject& config);
    QString backendBaseAddress() const;
    QByteArray lastSiteListBytes;
    // The top group and site the list was last ordered around, and the rows (recent rows
    // aside) it was ordered from: the order moves only when those rows change, never because
    // the user chose another site or the window came back.
    QString siteOrderTopGroup;
    QString siteOrderTopSite;
    QStringList siteOrderRows;
    bool unnamedGroupLogged = false;
    bool sideMenuCustomized = false;
    bool surveyOffered = false;

    // ---- window binding (setWindow): the slots the window's signals reach by signature,
    // as the window declares them; each area builds its own.
public slots:
    void handleTrustedNetworksManagementCompleted();
    void handleVpnBypassAppsManagementCompleted();
    void handleVpnBypassAppsManagementCanceled();
    void handleBypassAppAddedViaFileBrowser(const QUrl& fileUrl);

private:
    // Connects the window's signals to the slots above and the older ones, one by one.
    void connectWindowSignals(QObject* rootWindow);
    void sendImproveServiceOptInOutStatusOnce();

    // Service events, error queue, connection state, backend messages and captive portal.
public slots:
    void handleNetshError();
    void handleSystemConfigurationChangedError();

public:
    bool captivePortalDialogOpen() const { return captivePortalDialog != nullptr; }

private:
    // Shows a service error code's dialog; true when the code leaves the queue.
    bool showQueuedErrorDialog(int code);
    // Runs a box through showMessageBox after bringing the window forward.
    void runSdkErrorBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                        const QList<QPair<QMessageBox::StandardButton, QString>>& buttons,
                        QMessageBox::StandardButton defaultButton);
    // Calls a function of the bound window by name with QVariant arguments.
    void callWindowFunction(const char* name, const QVariantList& arguments);
    QDateTime lastUnknownErrorTime;
    QDateTime lastConnectionFailureTime;
    QDateTime lastServerCommunicationFailureTimeUtc;
    bool systemConfigurationDialogShowing = false;
    bool conflictDialogNotShownYet = true;
    QDateTime lastBackendMessageTime;
    QString lastBackendMessageText;
    std::shared_ptr<HLXDialog> captivePortalDialog;

    // ---- Settings actions, application commands, bypass-app discovery, protection log,
    // telemetry delegate, update state and periodic reports.
public slots:
    void killswitchEnabledClicked(bool enabled);
    void launchVelmoraAtStartupClicked(bool enabled);
    void notificationsEnabledClicked(bool enabled);
    void improveServiceEnabledClicked(bool enabled);
    void minimize();
    void quit() override;
    bool sendEmail(const QString& url);
    void onScreenChanged(QScreen* screen);
    void onPhysicalDotsPerInchChanged(double dpi);
    void onLogicalDotsPerInchChanged(double dpi);
    void getProtectionLogStatus(bool forced);
    void protectionLogRequested();
    void protectionLogSiteImageRequested(const QString& siteUrl);
    void installLatestAvailableUpdate();
    void onApplicationActionInUI(const QString& actionName);
    void onApplicationActionInUIWithParams(const QString& actionName, const QVariant& params);
    void onApplicationActionInUIWithParamsForThisAction(const QString& actionName, const QVariant& params);
    void onApplicationActionInUIWithParamsForGivenContext(const QString& actionName, const QString& contextName,
                                                          const QVariant& params);

public:
    // Set once quit or quitAsync ran; read by the window-closing code.
    static bool isQuitting();
    void handleProtectionLogFinishedIfNeeded();
    void updateLastUpdateCheckTime();
    void sendPulseEventToAnalyticsIfNeeded();
    static QString getProtocolName(int protocol);
    // The three bypass-app grids (GUI thread).
    ApplicationsListModel& bypassApps() { return bypassAppsModel; }
    ApplicationsListModel& allApps() { return allAppsModel; }
    ApplicationsListModel& onlyBypassApps() { return onlyBypassAppsModel; }
    const QDateTime& lastUpdateCheck() const { return lastUpdateCheckTime; }
    bool isProtectionLogEnablePending() const { return protectionLogEnablePending; }
    bool isLocaleChangeNotificationEnabled() const { return localeChangeNotificationEnabled; }
    void setLocaleChangeNotificationEnabled(bool enabled) { localeChangeNotificationEnabled = enabled; }

private:
    void disableProtectionLog();
    // How far back a client-authentication failure is still reported (seconds).
    qint64 authFailureReportWindowSecs = 300;
    // The bypass lists are prepared on the first visit of the settings view only.
    bool settingsViewListsPrepared = false;

    // Window state, dialog answers, tray and side menus, sites, protocols, trusted networks
    // and bypass apps.
public:
    QString contactSupportText() const;
    static QString vpnStateName(int state);
    bool isDefaultSiteOfAutomaticSelection(const QString& siteId) const;
    void initProtocolLocalizations();
    void initSystrayIcons();
    QMenu* trayContextMenu() const { return trayMenu; }
    MenuListModel& sideMenu() { return menuListModel; }
    TrustedNetworkListModel& trustedNetworks() { return trustedNetworkListModel; }
    ServiceStateController* restartController() const { return serviceStateController; }
    void setRecentSiteIds(std::vector<std::string> ids) { recentSiteIds = std::move(ids); }

public slots:
    void activeChanged();
    QAction* addTrayMenuAction(const QString& text, bool disabled, bool checkable, QMenu* addToSubmenu);
    QAction* addTrayMenuAction(const QString& text, bool disabled, bool checkable);

private:
    HLXAppList& discovery();
};
