#pragma once
// The update mechanism on the update handler library: a check runs the library's check and
// download, then the signature check of the downloaded package, its version file and OS
// gate; a lock shared by all users keeps other users' GUIs out meanwhile; failures are judged
// fatal only when the provisioning host resolves. Lives on the GUI thread; the library's
// observer calls come from its task threads and change state under stateMutex_, with every
// signal and follow-up queued to the GUI thread.
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "HLXUpdateHandler.h"
#include "IHLXUpdateObserver.h"
#include "ostragui/services/IUpdateHandler.h"

class HLXNetworkAvailabilityCheck;
class SettingsManager;
class SingleAccessForAllUsersChecker;

// Where the handler's inputs come from; the settings constructor fills it from the
// settings and the customization.
struct Vorn2UpdateEnvironment {
    std::string updateBasePath;     // the library's data folder
    // The folder was made for this handler alone (the fresh one in the user's Temp): nobody
    // finds it again, so it goes with the handler once the library's work has stopped.
    bool removeUpdateBasePath = false;
    std::string serverUrl;          // before the HTTPS switch is applied
    std::string channelName;
    std::string userAgent;          // "prefix/version" or empty
    std::string kytRootCertificate; // the verifier's root file
    std::string provisioningHost;   // resolved by the network check
    bool hasSettings = true;        // false: no network check ("Settings missing")
    // Where the library's log lines go besides its file (the application object by default).
    std::function<void(JV::LogLevel, const std::wstring&)> librarySink;
};

class Vorn2UpdateHandler : public QObject, public IUpdateHandler, public IHLXUpdateObserver {
    Q_OBJECT
public:
    Vorn2UpdateHandler(SettingsManager* settings, bool httpsDisabled, QObject* parent = nullptr);
    Vorn2UpdateHandler(const Vorn2UpdateEnvironment& environment, bool httpsDisabled, QObject* parent = nullptr);
    ~Vorn2UpdateHandler() override;

    bool checkUpdates() override;
    bool downloadUpdate() override;
    QString getDownloadedInstallerPath() override;
    QString getAvailableUpdateVersion() override;
    bool isActive() override;
    QString updateAttemptsKey(const QString& version) override;
    QString updateAttemptTimeKey(const QString& version) override;
    bool clearProblematicUpdate(const QString& path) override;
    bool isUpdateSupportedOnThisOS() override;
    bool hasFailed() override;
    int getLastError() override;

    // "https:" as "http:" everywhere in the URL when HTTPS is off.
    static std::string serverUrlFor(const std::string& url, bool httpsDisabled);
    // This user's folder below <common app data>/Corvalt/Velmora/Updates/ (UpdateFolder.h);
    // else <local app data>/Corvalt/Velmora/Updates/; else a fresh private folder in the
    // user's Temp (the caller's to remove; the settings constructor's handler removes its own);
    // empty when none can be had (this run's checks then fail).
    static std::string updateBaseFolder();

    void onUpdateAvailable(int version) override;
    void onUpdateDownloaded() override;
    void onUpdateCheckFailed() override;
    void onUpdateDownloadFailed() override;

signals:
    void updateAvailable();
    void updateDownloaded();
    void updateCheckFailed(bool isFatalError);
    void updateDownloadFailed(bool isFatalError);
    void isActiveChanged(bool isActive);

private slots:
    void doNetworkAvailabilityCheck();
    void tryRepairBrokenUpdate();
    void onNetworkCheckCompleted(bool available);

private:
    // updateBaseFolder, telling whether the folder is a fresh one made for this run.
    static std::string chooseUpdateBaseFolder(bool& fresh);
    void construct(const Vorn2UpdateEnvironment& environment);
    void removeFreshUpdateFolder();
    bool mayStart(const char* tag);
    bool tryAcquireGlobalAccessLock();
    void releaseGlobalAccessLock();
    void queueReleaseGlobalAccessLock();
    void setCurrentState(int state);
    void notifyUpdateCheckFailed(bool isFatal);
    void notifyUpdateDownloadFailed(bool isFatal);
    void notifyUpdateCheckSucceeded();
    void notifyUpdateDownloadSucceeded();
    bool checkNetworkAvailability();
    bool verifiedPackage();
    QString contentFolder();
    QString getUpdateVersionFromDownloadedInfoFile();

    std::recursive_mutex stateMutex_;  // currentState_, failed_, globalLock_, updateSupported_
    // Owned; a raw pointer so the library's callbacks can still reach it while it is deleted.
    HLXUpdateHandler* updateHandler_ = nullptr;
    QSharedPointer<HLXNetworkAvailabilityCheck> networkCheck_;  // GUI thread only
    int currentState_ = 0;
    std::unique_ptr<SingleAccessForAllUsersChecker> globalLock_;
    bool updateSupportedOnThisOS_ = true;
    bool httpsDisabled_;
    bool failed_ = false;
    Vorn2UpdateEnvironment environment_;
};
