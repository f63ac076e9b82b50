#pragma once
// The GUI's update policy: when a check runs (timers on the event loop, at most one automatic
// check a day), which update mechanism is used, how versions compare, a failure counter per
// update version kept by the service, the user's question before installing, and the start of
// the installer: copied into a private folder, its signer checked on the copy's open
// descriptor and started from that descriptor, elevated. Lives on the GUI thread; the
// handler's signals and the three dialog signals arrive queued.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "ostragui/services/IAutoUpdaterHost.h"
#include "ostragui/services/InstallationResultHandler.h"

class IUpdateHandler;
class SettingsManager;

// Replaceable parts: the handler's maker (the update-channel handler by default) and the
// single-shot timer (QTimer by default); tests pass their own.
struct AutoUpdaterSeams {
    // Returns a QObject that implements IUpdateHandler and declares its five signals.
    std::function<QObject*(SettingsManager* settings, bool httpsDisabled)> makeHandler;
    std::function<void(qint64 ms, std::function<void()> fire)> singleShot;
    // Runs between the signature check and the start (tests swap files there).
    std::function<void()> beforeInstallerStart;
    // The running product's version (the customization's "Version" by default).
    std::function<QString()> runningVersion;
};

class AutoUpdater : public QObject {
    Q_OBJECT
public:
    AutoUpdater(IAutoUpdaterHost* controller, SettingsManager* settings, AutoUpdaterSeams seams = {},
                QObject* parent = nullptr);
    ~AutoUpdater() override;

    void doUpdateCheck(bool isManualCheck);
    void installLatestAvailableUpdate();
    bool isUpdateInstallable();
    bool isUpdateAvailable();
    QString getLatestAvailableUpdateVersion();
    bool isUpdateHandlerActive();
    bool hasUpdateHandlerFailed();
    void setUpgradeRequired() { upgradeRequired_ = true; }
    void setVorn2UpdatesEnabledState(int state);
    void setVorn2HttpsDisabledState(bool disabled);

    // Dotted texts part by part as integers; differing part counts are a format error (false).
    bool isUpdateVersionFromServerNewerThanCurrent(const QString& version);
    // HLXVersionInfo order, a missing build matching any: true when a is greater than b.
    static bool isVersionGreater(const QString& a, const QString& b);

    int updateMechanism() const { return updateMechanism_; }
    int vorn2UpdatesState() const { return vorn2UpdatesState_; }
    int checkJitterMs() const { return checkJitterMs_; }
    IUpdateHandler* updateHandler() const { return updateHandler_; }
    InstallationResultHandler& installationResultHandler() { return installationResultHandler_; }
    // The process-wide statics back to their start.
    static void resetStaticsForTests();
    // An automatic check counts as made just now: the next one waits a day.
    static void markAutomaticCheckDoneForTests();

signals:
    void askUserAboutNewUpdateSignal(const QString& newVersion, bool doManualInstallation);
    void showUserUpdateSignatureCheckFailedErrorSignal();
    void showUserDownloadedInstallerExecuteFailedErrorSignal();
    void updateCheckStateChanged(bool isCheckingForUpdate);

public slots:
    void checkUpdatesFromUI();
    void checkUpdatesAutomatically();
    void askUserAboutNewUpdate(const QString& newVersion, bool doManualInstallation);
    void showUserUpdateSignatureCheckFailedError();
    void showUserDownloadedInstallerExecuteFailedError();
    void onUpdateAvailable();
    void onUpdateDownloaded();
    void onUpdateCheckFailed(bool isFatalError);
    void onUpdateDownloadFailed(bool isFatalError);
    void onIsActiveChanged(bool isActive);
    void handleInstallationCompletedSuccessfully();
    void handleInstallationErrorDetectedRebootRequiredToComplete();
    void handleInstallationErrorCannotContinueBeforeReboot();
    void handleInstallationErrorGeneric(int errorCode);

private:
    void schedule(qint64 ms);
    bool selectUpdateHandler();
    void doUpdateCheckIfNeeded();
    void doInstallerDownload();
    void handleFailedUpdate();
    int incrementUpdateAttemptCounter();
    void setUpdateAttemptCounter(QString key, int count);
    bool checkDownloadedFileSignature(const QString& path, bool silent = false);
    void executeDownloadedInstaller(const QString& path);
    QString runningVersion() const;
    QString downloadUrl() const;

    IAutoUpdaterHost* controller_;
    SettingsManager* settings_;
    AutoUpdaterSeams seams_;
    bool upgradeRequired_ = false;
    QString currentUpdateVersion_;
    IUpdateHandler* updateHandler_ = nullptr;
    QObject* handlerObject_ = nullptr;  // the same object as updateHandler_
    int vorn2UpdatesState_ = 2;
    bool vorn2HttpsDisabled_ = false;
    int updateMechanism_ = 0;
    int maxUpdateAttempts_ = 10;
    int checkJitterMs_ = 0;
    InstallationResultHandler installationResultHandler_;
};
