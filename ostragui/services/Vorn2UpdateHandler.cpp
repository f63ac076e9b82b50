/*
 * Runs the update cycle on top of an update library and reports each outcome as a queued signal.
 * checkUpdates starts the library's check, and onUpdateAvailable lets it download at once, so
 * updateAvailable means that the content is already on disk and verified. The later downloadUpdate
 * only checks that content again. currentState_ is 0 when idle, 1 while checking and 2 while
 * downloading; a failure keeps its state until a network test has told whether it is fatal.
 * stateMutex_ guards the state against the library's threads, and a lock across all users keeps
 * two GUIs from updating at once.
 */
#include "ostragui/services/Vorn2UpdateHandler.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <sys/stat.h>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/paths/SharedUpdateFolder.h"
#include "common/settings/SettingsManager.h"
#include "common/util/HLXUtils.h"
#include "ostragui/app/QVelmoraApplication.h"
#include "ostragui/app/SingleInstanceChecker.h"
#include "ostragui/services/HLXNetworkAvailabilityCheck.h"
#include "ostragui/services/UpdateFolder.h"
#include "platform/KnownFolders.h"

namespace {
const char kHandlerName[] = "vorn2";
// The installer and the version file lie in the package's "data" folder, the manifest one level
// above it.
const char kInstallerName[] = "VelmoraUpdate.exe";
const char kInfoFileName[] = "VelmoraUpdate.json";
const char kManifestName[] = "kyt.manifest";
const char kVorn2UpdateHandlerTag[] = "Vorn2UpdateHandler";
}  // namespace

// Gathers the environment from the customization, the settings and the folders of this machine,
// then goes the same way as the other constructor. settings may be null.
Vorn2UpdateHandler::Vorn2UpdateHandler(SettingsManager* settings, bool httpsDisabled, QObject* parent)
    : QObject(parent), httpsDisabled_(httpsDisabled) {
    if (httpsDisabled_) HLXLogLine(JV::LogLevel::Warning, kVorn2UpdateHandlerTag) << "HTTPS disabled via backend config";
    if (settings) {
        // The setting replaces the flag in both directions: it can turn HTTPS back on as well as
        // off. Without a stored value the flag stays as it was passed.
        const bool disabled = settings->getBoolValueOrDefault("OverrideVorn2HttpsDisabled", httpsDisabled_);
        if (disabled != httpsDisabled_) {
            HLXLogLine(JV::LogLevel::Info, kVorn2UpdateHandlerTag) << "HTTPS disable overriden via settings, is disabled:" << disabled;
            httpsDisabled_ = disabled;
        }
    }
    Vorn2UpdateEnvironment environment;
    // The call also fills removeUpdateBasePath, which the destructor needs to know whether the
    // folder is to be removed.
    environment.updateBasePath = chooseUpdateBaseFolder(environment.removeUpdateBasePath);
    environment.serverUrl = HLXCustomizationConfig::vorn2UpdateDownloadUrl();
    environment.channelName =
        settings ? settings->getUpdateChannelName() : HLXCustomizationConfig::vorn2UpdateChannelName();
    const std::string prefix = HLXCustomizationConfig::userAgentPrefix();
    // Without a prefix the whole user agent stays empty instead of becoming "/" and a version.
    environment.userAgent = prefix.empty() ? std::string() : prefix + "/" + HLXCustomizationConfig::version();
    environment.kytRootCertificate =
        QDir(QCoreApplication::applicationDirPath()).filePath("kyt_x1.crt").toStdString();
    std::string host = HLXCustomizationConfig::provisionHost();
    if (host.compare(0, 8, "https://") == 0) host.erase(0, 8);
    environment.provisioningHost = host;
    environment.hasSettings = settings != nullptr;
    environment.librarySink = &QVelmoraApplication::forwardToApplication;
    construct(environment);
}

// Takes the environment as given: neither the settings nor the override of the HTTPS flag are
// looked at here.
Vorn2UpdateHandler::Vorn2UpdateHandler(const Vorn2UpdateEnvironment& environment, bool httpsDisabled, QObject* parent)
    : QObject(parent), httpsDisabled_(httpsDisabled) {
    if (httpsDisabled_) HLXLogLine(JV::LogLevel::Warning, kVorn2UpdateHandlerTag) << "HTTPS disabled via backend config";
    construct(environment);
}

// Both constructors end here. The environment is kept because the network check and the destructor
// use it later.
void Vorn2UpdateHandler::construct(const Vorn2UpdateEnvironment& environment) {
    environment_ = environment;
    const std::string url = serverUrlFor(environment.serverUrl, httpsDisabled_);
    HLXLogLine(JV::LogLevel::Info, kVorn2UpdateHandlerTag) << "update path:" << environment.updateBasePath << ", server url:" << url
                                         << ", channel name:" << environment.channelName
                                         << ", ua:" << environment.userAgent
                                         << ", kyt root:" << environment.kytRootCertificate;
    HLXUpdateHandlerConfig config(environment.updateBasePath, std::string(), url, environment.channelName);
    config.setUserAgent(environment.userAgent);
    config.setKytRootCertificateFileName(environment.kytRootCertificate);
    // The library reports to this object, which therefore has to outlive it; the destructor
    // deletes it explicitly for that reason.
    updateHandler_ = new HLXUpdateHandler(config, this);
    if (environment.librarySink) updateHandler_->setLogHandler(environment.librarySink);
    // An empty folder would put the library's files below "/": left uninitialised, every
    // check and download fails.
    if (environment.updateBasePath.empty())
        HLXLogLine(JV::LogLevel::Error, kVorn2UpdateHandlerTag) << "No folder for storing update, updates fail in this run";
    else
        updateHandler_->initialize();
}

Vorn2UpdateHandler::~Vorn2UpdateHandler() {
    // The order of the steps matters: logging is cut off first, then the library is ended, then
    // its folder is removed, and the all-users lock is given back last.
    updateHandler_->setLogHandler(nullptr);
    networkCheck_.reset();
    // Waits for the library's tasks; their reports still reach this object, whose queued
    // signals die with it.
    delete updateHandler_;
    updateHandler_ = nullptr;
    removeFreshUpdateFolder();
    // Only now: another user's GUI must not start on the shared folder while our download runs.
    releaseGlobalAccessLock();
}

// After the library's tasks have ended: nothing writes into the folder any more.
void Vorn2UpdateHandler::removeFreshUpdateFolder() {
    // Only a folder made for this run is removed. The shared and the private data folder stay, so
    // a later run can use what is in them.
    if (!environment_.removeUpdateBasePath || environment_.updateBasePath.empty()) return;
    const char tag[] = "Vorn2UpdateHandler::removeFreshUpdateFolder";
    std::string problem;
    if (removeFreshPrivateFolder(environment_.updateBasePath, problem))
        HLXLogLine(JV::LogLevel::Info, tag) << "Removed update folder:" << environment_.updateBasePath;
    else
        HLXLogLine(JV::LogLevel::Warning, tag) << "Cannot remove update folder:" << problem;
}

std::string Vorn2UpdateHandler::serverUrlFor(const std::string& url, bool httpsDisabled) {
    if (!httpsDisabled) return url;
    // Replaces every "https:" in the text, not just the scheme at its start.
    return QString::fromStdString(url).replace("https:", "http:").toStdString();
}

// Not a plain query: it makes the chosen folder when it is missing, and does not tell whether the
// folder is a temporary one.
std::string Vorn2UpdateHandler::updateBaseFolder() {
    bool fresh = false;
    return chooseUpdateBaseFolder(fresh);
}

// Tries three places in turn: the user's folder below the shared one, the user's own data folder,
// and a new folder in the user's Temp. Only the last sets fresh. An empty result means none could
// be had, and construct then leaves the library uninitialised.
std::string Vorn2UpdateHandler::chooseUpdateBaseFolder(bool& fresh) {
    const char tag[] = "Vorn2UpdateHandler::updateBaseFolder";
    fresh = false;
    std::string problem;
    // Every user's GUI downloads into a folder of its own below the machine-wide one.
    std::string folder = userUpdateFolder(HLXSharedUpdateFolder::path(), problem);
    if (folder.empty()) {
        // The user's own data folder: private, so still nobody else's files.
        const std::string own = plat::knownFolderPath(plat::KnownFolder::LocalAppData) + "/Corvalt/Velmora/Updates";
        HLXLogLine(JV::LogLevel::Warning, tag) << "Cannot use the shared update folder:" << problem;
        // mkpath also succeeds on a folder that exists, so the chmod is what closes an older one
        // to others. If either fails, the next choice is tried.
        if (QDir().mkpath(QString::fromStdString(own)) && ::chmod(own.c_str(), 0700) == 0) {
            folder = own + "/";
        } else {
            // Never a folder others may write into: the library writes fixed names there and
            // would follow what another user planted. A fresh folder in the user's own Temp.
            folder = freshPrivateFolder(plat::knownFolderPath(plat::KnownFolder::Temp), problem);
            if (folder.empty()) {
                HLXLogLine(JV::LogLevel::Error, tag)
                    << "Failed to get folder for storing update, no update in this run:" << problem;
                return folder;
            }
            // A fresh folder has a new name in each run, so without this mark one would be left
            // behind every time.
            fresh = true;
        }
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to get folder for storing update. defaulting to:" << folder;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Storing update in:" << folder;
    return folder;
}

bool Vorn2UpdateHandler::tryAcquireGlobalAccessLock() {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    // The lock is taken once and kept between calls; asking again while it is held costs nothing.
    if (globalLock_) return true;
    auto checker = std::make_unique<SingleAccessForAllUsersChecker>();
    // When another user has access the checker is destroyed on return. Only one that found the way
    // free is kept, and keeping it holds the lock.
    if (checker->anotherUserHasAccess()) {
        HLXLogLine(JV::LogLevel::Info, "Vorn2UpdateHandler::tryAcquireGlobalAccessLock")
            << "Other user has global lock already";
        return false;
    }
    globalLock_ = std::move(checker);
    HLXLogLine(JV::LogLevel::Info, "Vorn2UpdateHandler::tryAcquireGlobalAccessLock") << "Got global lock";
    return true;
}

void Vorn2UpdateHandler::releaseGlobalAccessLock() {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    // Calling this without holding the lock does nothing, so a queued release and the one in the
    // destructor do not get in each other's way.
    if (!globalLock_) return;
    HLXLogLine(JV::LogLevel::Info, "Vorn2UpdateHandler::releaseGlobalAccessLock") << "Released global lock";
    globalLock_.reset();
}

bool Vorn2UpdateHandler::isActive() {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    // A running network check counts as activity too, so no new check can start before the last
    // failure has been reported.
    return networkCheck_ || currentState_ != 0;
}

// False when a check or report must not start now: one is running, or another user's GUI
// holds the all-users lock (the caller then answers true and waits for nothing).
bool Vorn2UpdateHandler::mayStart(const char* tag) {
    if (isActive()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Already in active state";
        return false;
    }
    // Success has a side effect: the all-users lock is held when this returns true, and the caller
    // goes on with it.
    if (!tryAcquireGlobalAccessLock()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Other instance is using vorn2";
        return false;
    }
    return true;
}

// True means only that there is nothing to report as a failure: it is also the answer when a check
// is already running or another user's GUI is updating.
bool Vorn2UpdateHandler::checkUpdates() {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    if (!mayStart("Vorn2UpdateHandler::checkUpdates")) return true;
    const int previous = currentState_;
    // Set before the library is called, because its report may come from another thread before the
    // call returns. The mutex held here makes such a thread wait when it wants to change the
    // state.
    setCurrentState(1);
    const bool started = updateHandler_->checkUpdates();
    failed_ = !started;
    // mayStart let only an idle handler through, so previous is 0 here and the handler becomes
    // idle again. Receivers of isActiveChanged then get true followed by false.
    if (!started) setCurrentState(previous);
    return started;
}

// Transfers nothing, since the content came during the check. It returns true in every case, and
// the outcome arrives as updateDownloaded or updateDownloadFailed.
bool Vorn2UpdateHandler::downloadUpdate() {
    const char tag[] = "Vorn2UpdateHandler::downloadUpdate";
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    if (!mayStart(tag)) return true;
    // The package is checked again: its files may have changed since the check.
    if (getDownloadedInstallerPath().isEmpty() || !verifiedPackage() || getUpdateVersionFromDownloadedInfoFile().isEmpty()) {
        // The three tests run in this order on purpose: the version is compared with the manifest,
        // which means something only after the signature has been verified.
        HLXLogLine(JV::LogLevel::Warning, tag) << "Update download has failed";
        notifyUpdateDownloadFailed(true);
    } else {
        notifyUpdateDownloadSucceeded();
    }
    return true;
}

bool Vorn2UpdateHandler::verifiedPackage() {
    const std::string path = updateHandler_->getFullUpdatePath();
    // An empty path means that the library has no update at hand, and that counts as not verified.
    if (path.empty()) return false;
    HLXLogLine(JV::LogLevel::Info, "Vorn2UpdateHandler::verifiedPackage") << "Check Kyt signature in path:" << path;
    return updateHandler_->verifyKytSignature(path);
}

QString Vorn2UpdateHandler::contentFolder() {
    const std::string path = updateHandler_->getFullUpdatePath();
    if (path.empty()) return {};
    // The callers build paths with "/", so native separators are converted first.
    return QDir::fromNativeSeparators(QString::fromStdString(path)) + "/data";
}

QString Vorn2UpdateHandler::getDownloadedInstallerPath() {
    const QString folder = contentFolder();
    if (folder.isEmpty()) return {};
    const QString installer = folder + "/" + kInstallerName;
    // Empty when the installer is missing or is a folder, so a caller can take a non-empty path as
    // an existing file.
    return QFileInfo(installer).isFile() ? installer : QString();
}

// Each call reads and hashes the version file anew and also refreshes the answer of
// isUpdateSupportedOnThisOS.
QString Vorn2UpdateHandler::getAvailableUpdateVersion() { return getUpdateVersionFromDownloadedInfoFile(); }

// The version file is read once; those bytes must be the ones the signed manifest lists, so a
// file swapped after the signature check cannot announce another version.
QString Vorn2UpdateHandler::getUpdateVersionFromDownloadedInfoFile() {
    const char tag[] = "Vorn2UpdateHandler::getUpdateVersionFromDownloadedInfoFile";
    const QString folder = contentFolder();
    if (folder.isEmpty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Could not find update data dir";
        return {};
    }
    QFile info(folder + "/" + kInfoFileName);
    if (!info.open(QIODevice::ReadOnly)) return {};
    // At most 1 MiB is read. A longer file would be cut, its digest would not match the manifest,
    // and the result would be empty.
    const QByteArray bytes = info.read(1 << 20);
    // path() drops the last part of the folder's name: for "/u/5/data" the manifest is
    // "/u/5/kyt.manifest".
    QFile manifest(QFileInfo(folder).path() + "/" + kManifestName);
    if (!manifest.open(QIODevice::ReadOnly)) return {};
    const QByteArray listed = manifest.read(16 << 20);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    bool matches = false;
    for (const QByteArray& line : listed.split('\n')) {
        // A manifest line holds 64 hex digits, 2 separator characters and the name, which
        // therefore starts at 64 + 2 = 66. Trimming takes off a carriage return at the end of the
        // line.
        const QByteArray name = line.mid(66).trimmed();
        // The length test keeps out lines without a name. Both spellings of the path count, with
        // and without the leading "./".
        if (line.size() > 66 && line.left(64).toLower() == digest && (name == "data/" + QByteArray(kInfoFileName) ||
                                                                     name == "./data/" + QByteArray(kInfoFileName)))
            matches = true;
    }
    if (!matches) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Version file does not match the signed manifest";
        return {};
    }
    UpdateVersionConfig config;
    // Parses the bytes that were hashed and does not read the file again, so the version comes
    // from exactly the content that matched.
    if (!IUpdateHandler::parseVersionConfig(bytes.toStdString(), config)) return {};
    int major = 0, minor = 0, build = 0;
    // Stays true when the system's version cannot be found out: an unknown system does not block
    // the update.
    bool supported = true;
    if (HLXUtils::currentOSVersion(major, minor, build)) {
        const HLXVersionInfo running(major, minor, build, -1);
        supported = IUpdateHandler::isCurrentOSSupported(running, config.minOsVersion, config.excludedOsVersions);
        if (!supported) {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Current OS version too old:" << running.toString()
                                                   << " min:" << config.minOsVersion.toString();
            for (const HLXVersionInfo& excluded : config.excludedOsVersions)
                HLXLogLine(JV::LogLevel::Warning, tag) << "Explicitly unsupported version:" << excluded.toString();
        }
    } else {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Unable to resolve OS version.";
    }
    {
        std::lock_guard<std::recursive_mutex> lock(stateMutex_);
        // Stored apart from the result: the version is returned even when this system is not
        // supported, so callers must ask isUpdateSupportedOnThisOS as well. An early return above
        // leaves the former value.
        updateSupportedOnThisOS_ = supported;
    }
    return QString::fromStdString(config.version.toString());
}

QString Vorn2UpdateHandler::updateAttemptsKey(const QString& version) {
    // The handler's name in the key keeps its attempt counters apart from those of another update
    // mechanism.
    return IUpdateHandler::getUpdateAttemptsKey(kHandlerName, version);
}

QString Vorn2UpdateHandler::updateAttemptTimeKey(const QString& version) {
    return IUpdateHandler::getUpdateAttemptTimeKey(kHandlerName, version);
}

// Removes nothing and says so with false. Broken content is dealt with by tryRepairBrokenUpdate.
bool Vorn2UpdateHandler::clearProblematicUpdate(const QString& path) {
    HLXLogLine(JV::LogLevel::Info, "Vorn2UpdateHandler::clearProblematicUpdate")
        << "Request to remove file:" << path.toStdString() << " ignored";
    return false;
}

bool Vorn2UpdateHandler::isUpdateSupportedOnThisOS() {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    return updateSupportedOnThisOS_;
}

bool Vorn2UpdateHandler::hasFailed() {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    return failed_;
}

int Vorn2UpdateHandler::getLastError() { return updateHandler_->getLastError(); }

void Vorn2UpdateHandler::setCurrentState(int state) {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    if (state == currentState_) return;
    HLXLogLine(JV::LogLevel::Info, "Vorn2UpdateHandler::setCurrentState") << "new state:" << state;
    const int previous = currentState_;
    currentState_ = state;
    // Only a step to or from 0 is announced. 0 to 1 emits true, 1 to 2 emits nothing, 2 to 0 emits
    // false.
    if ((previous == 0) != (state == 0)) {
        const bool active = state != 0;
        // Queued, so receivers run on this object's thread and not inside the caller's hold on the
        // mutex.
        QMetaObject::invokeMethod(this, [this, active] { emit isActiveChanged(active); }, Qt::QueuedConnection);
    }
}

// The state goes to 0 before the signal is queued, so receivers get isActiveChanged(false) first
// and may start a new check from their slot. isFatal is false when a missing network explains the
// failure.
void Vorn2UpdateHandler::notifyUpdateCheckFailed(bool isFatal) {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    failed_ = true;
    setCurrentState(0);
    QMetaObject::invokeMethod(this, [this, isFatal] { emit updateCheckFailed(isFatal); }, Qt::QueuedConnection);
}

// Used both for a failed transfer during the check and for content that fails the second look in
// downloadUpdate.
void Vorn2UpdateHandler::notifyUpdateDownloadFailed(bool isFatal) {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    failed_ = true;
    setCurrentState(0);
    QMetaObject::invokeMethod(this, [this, isFatal] { emit updateDownloadFailed(isFatal); }, Qt::QueuedConnection);
}

// Leaves failed_ alone, since checkUpdates cleared it when the check started.
void Vorn2UpdateHandler::notifyUpdateCheckSucceeded() {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    setCurrentState(0);
    QMetaObject::invokeMethod(this, [this] { emit updateAvailable(); }, Qt::QueuedConnection);
}

void Vorn2UpdateHandler::notifyUpdateDownloadSucceeded() {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    setCurrentState(0);
    QMetaObject::invokeMethod(this, [this] { emit updateDownloaded(); }, Qt::QueuedConnection);
}

// Continues the running check with the download. The number is only logged; the version shown to
// the user comes from the verified version file.
void Vorn2UpdateHandler::onUpdateAvailable(int version) {
    HLXLogLine(JV::LogLevel::Info, "Vorn2UpdateHandler::onUpdateAvailable") << " vorn version num:" << version;
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    setCurrentState(2);
    // A download that cannot even start is reported as a failed check, and as fatal without a
    // network test.
    if (!updateHandler_->downloadUpdate()) {
        HLXLogLine(JV::LogLevel::Warning, "Vorn2UpdateHandler::onUpdateAvailable") << "Update check download step failed";
        notifyUpdateCheckFailed(true);
    }
}

// The lock's owner is the GUI thread that took it: it is given back there, before any signal
// queued after this.
void Vorn2UpdateHandler::queueReleaseGlobalAccessLock() {
    QMetaObject::invokeMethod(this, [this] { releaseGlobalAccessLock(); }, Qt::QueuedConnection);
}

// The state is left as it is on purpose: it keeps the handler active during the network test, and
// onNetworkCheckCompleted reads from it which signal to send.
void Vorn2UpdateHandler::onUpdateCheckFailed() {
    queueReleaseGlobalAccessLock();
    QMetaObject::invokeMethod(this, "doNetworkAvailabilityCheck", Qt::QueuedConnection);
}

// Goes the same way as a failed check; state 2 makes it end in updateDownloadFailed.
void Vorn2UpdateHandler::onUpdateDownloadFailed() {
    queueReleaseGlobalAccessLock();
    QMetaObject::invokeMethod(this, "doNetworkAvailabilityCheck", Qt::QueuedConnection);
}

void Vorn2UpdateHandler::onUpdateDownloaded() {
    const char tag[] = "Vorn2UpdateHandler::onUpdateDownloaded";
    // Old updates that cannot be cleared are only logged, since they do not spoil the new one.
    if (!updateHandler_->clearOldUpdates()) HLXLogLine(JV::LogLevel::Warning, tag) << "Couldn't clear old updates";
    // Queued ahead of the outcome. Were it to come after updateAvailable, it would take away the
    // lock that a receiver calling downloadUpdate relies on.
    queueReleaseGlobalAccessLock();
    // With an empty path there is nothing to verify; the version read below then gives an empty
    // string and the check fails there.
    if (!updateHandler_->getFullUpdatePath().empty() && !verifiedPackage()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Kyt verification failed!";
        // Queued before the failure signal, so the repair has run by the time a receiver hears of
        // the failure and perhaps checks again.
        QMetaObject::invokeMethod(this, "tryRepairBrokenUpdate", Qt::QueuedConnection);
        notifyUpdateCheckFailed(true);
        return;
    }
    if (!getUpdateVersionFromDownloadedInfoFile().isEmpty()) {
        notifyUpdateCheckSucceeded();
    } else {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No ini file";
        notifyUpdateCheckFailed(true);
    }
}

void Vorn2UpdateHandler::doNetworkAvailabilityCheck() {
    // When the network test cannot be started, the network is taken as available, which makes the
    // failure fatal.
    if (!checkNetworkAvailability()) onNetworkCheckCompleted(true);
}

bool Vorn2UpdateHandler::checkNetworkAvailability() {
    const char tag[] = "Vorn2UpdateHandler::checkNetworkAvailability";
    // Answers true because the result of the running test will serve this request too.
    if (networkCheck_) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Already checking network state";
        return true;
    }
    if (!environment_.hasSettings) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Settings missing";
        return false;
    }
    {
        // isActive reads this pointer under the same mutex, so it is changed only while that is
        // held.
        std::lock_guard<std::recursive_mutex> lock(stateMutex_);
        networkCheck_.reset(new HLXNetworkAvailabilityCheck);
    }
    // The connection must be queued: the slot destroys the check, which a direct call would do in
    // the middle of the check's own signal.
    connect(networkCheck_.data(), &HLXNetworkAvailabilityCheck::internetAvailabilityCheckCompleted, this,
            &Vorn2UpdateHandler::onNetworkCheckCompleted, Qt::QueuedConnection);
    return networkCheck_->checkIfConnectedToInternetAsync(QString::fromStdString(environment_.provisioningHost));
}

void Vorn2UpdateHandler::onNetworkCheckCompleted(bool available) {
    const char tag[] = "Vorn2UpdateHandler::onNetworkCheckCompleted";
    HLXLogLine(JV::LogLevel::Info, tag) << "net available:" << available;
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    // Dropped before the notification, so that isActive is false once the state is back at 0.
    networkCheck_.reset();
    if (!available) HLXLogLine(JV::LogLevel::Info, tag) << "Not fatal failure as no network available";
    // Whether the network is there becomes isFatal: with a network the fault lies elsewhere and is
    // fatal, without one it is not. In state 0 nothing is waiting for an answer and no signal goes
    // out.
    if (currentState_ == 1)
        notifyUpdateCheckFailed(available);
    else if (currentState_ == 2)
        notifyUpdateDownloadFailed(available);
}

// Runs on this object's event loop after a failed verification. The outcome is only logged, and
// nothing is checked again here: that takes a new call of checkUpdates.
void Vorn2UpdateHandler::tryRepairBrokenUpdate() {
    const char tag[] = "Vorn2UpdateHandler::tryRepairBrokenUpdate";
    HLXLogLine(JV::LogLevel::Info, tag) << "Detected broken downloaded content, try to repair";
    if (updateHandler_->repairBrokenUpdates())
        HLXLogLine(JV::LogLevel::Info, tag) << "Repair succeeded:" << true;
    else
        HLXLogLine(JV::LogLevel::Error, tag) << "VORN2 repair failed";
}
