/*
 * Finds a newer product version, has an IUpdateHandler download its installer and, once the user
 * agrees, starts that installer elevated. A timer or the UI enters doUpdateCheck(); the handler's
 * answers come back as queued signals to the onUpdate slots, which compare versions, start the
 * download and ask the user through another queued signal. Failures are counted per version, and
 * at the limit handleFailedUpdate() gives up the VORN2 handler, which leaves the manual route of
 * opening the download URL. Attempt counts and the downloaded version are read from settings_ but
 * written through controller_. Results of an earlier installation arrive separately from
 * installationResultHandler_.
 */
#include "ostragui/services/AutoUpdater.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <cstdlib>
#include <ctime>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/util/HLXVersionInfo.h"
#include "common/winutil/WinSignature.h"
#include "ostragui/core/HLXDialog.h"
#include "ostragui/services/IUpdateHandler.h"
#include "ostragui/services/PrivateInstallerCopy.h"
#include "ostragui/services/ServiceClock.h"
#include "ostragui/services/Vorn2UpdateHandler.h"
#include "platform/KnownFolders.h"
#include "platform/RunAs.h"

namespace {

const char kAutoUpdaterTag[] = "AutoUpdater";
// The same day in two units: seconds for differences of ServiceClock times, milliseconds for the
// timer.
constexpr qint64 kDaySeconds = 86400;
constexpr qint64 kDayMs = 86400000;

// The two process-wide values: GUI thread only.
qint64 lastAutomaticCheckTime = 0;
// Set while the new-update box is up, so requests arriving meanwhile are dropped instead of
// stacking boxes. It is shared by every AutoUpdater in the process.
bool newUpdateDialogOpen = false;

std::string text(const QString& value) { return value.toStdString(); }

// The lookup runs in the "QObject" translation context, so the keys have to be defined there.
QString translated(const char* key) { return QObject::tr(key); }

// A one-button box: icon (1 the product logo, 3 critical), translated header and button.
std::shared_ptr<HLXDialog> oneButtonDialog(int icon, const char* headerKey, const QString& message, const char* buttonKey) {
    // The box is built but not shown. The caller runs exec(), which leaves room to attach a
    // callback first, as the reboot-to-complete handler does.
    auto dialog = HLXDialog::create();
    dialog->setIcon(icon)
        .setHeader(text(translated(headerKey)))
        .setMessage(text(message))
        .setButtonText(1, text(translated(buttonKey)));
    return dialog;
}

// Every user's download folder is shared; the installer is copied into one of this user's.
std::string privateCopyParent() {
    return plat::knownFolderPath(plat::KnownFolder::LocalAppData) + "/Velmora/Installer";
}

}  // namespace

// The order matters: the seams are filled before schedule() uses singleShot, and the result
// handler's signals are connected before it is asked for the latest result, or a result emitted
// during that call would be lost.
AutoUpdater::AutoUpdater(IAutoUpdaterHost* controller, SettingsManager* settings, AutoUpdaterSeams seams, QObject* parent)
    : QObject(parent), controller_(controller), settings_(settings), seams_(std::move(seams)) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Between 0 and 59999 ms, drawn once and reused for the first check and each daily one, so
    // that clients started together do not all ask at the same moment.
    checkJitterMs_ = std::rand() % 60000;
    // An empty seam gets the production behaviour; one set by the caller is left alone.
    if (!seams_.makeHandler)
        seams_.makeHandler = [](SettingsManager* s, bool httpsDisabled) -> QObject* {
            return new Vorn2UpdateHandler(s, httpsDisabled);
        };
    if (!seams_.singleShot)
        seams_.singleShot = [this](qint64 ms, std::function<void()> fire) {
            // With this object as context, Qt drops a pending timer when the updater is destroyed,
            // so fire never runs on a dead object. The longest delay used here, one day plus
            // jitter, is 86459999 ms and fits an int.
            QTimer::singleShot(static_cast<int>(ms), this, std::move(fire));
        };
    // Queued, so the code that emits returns before a modal box opens. doInstallerDownload(), for
    // instance, has finished by the time the user is asked.
    connect(this, &AutoUpdater::askUserAboutNewUpdateSignal, this, &AutoUpdater::askUserAboutNewUpdate, Qt::QueuedConnection);
    connect(this, &AutoUpdater::showUserUpdateSignatureCheckFailedErrorSignal, this,
            &AutoUpdater::showUserUpdateSignatureCheckFailedError, Qt::QueuedConnection);
    connect(this, &AutoUpdater::showUserDownloadedInstallerExecuteFailedErrorSignal, this,
            &AutoUpdater::showUserDownloadedInstallerExecuteFailedError, Qt::QueuedConnection);
    connect(&installationResultHandler_, &InstallationResultHandler::installationCompletedSuccessfully, this,
            &AutoUpdater::handleInstallationCompletedSuccessfully);
    connect(&installationResultHandler_, &InstallationResultHandler::installationErrorDetectedRebootRequiredToComplete,
            this, &AutoUpdater::handleInstallationErrorDetectedRebootRequiredToComplete);
    connect(&installationResultHandler_, &InstallationResultHandler::installationErrorCannotContinueBeforeReboot, this,
            &AutoUpdater::handleInstallationErrorCannotContinueBeforeReboot);
    connect(&installationResultHandler_, &InstallationResultHandler::installationErrorGeneric, this,
            &AutoUpdater::handleInstallationErrorGeneric);
    const bool oem = settings_ && settings_->getBoolValueOrDefault("OEMInstallationDetected", false);
    // The first check comes after ten minutes on an OEM installation, without jitter, and
    // otherwise after two to three minutes: 120000 ms plus at most 59999.
    schedule(oem ? 600000 : 120000 + checkJitterMs_);
    installationResultHandler_.checkLatestInstallationResult();
}

// The handler is created without a parent, so it has to be deleted here. updateHandler_ is a
// second pointer to the same object and must not be deleted too.
AutoUpdater::~AutoUpdater() { delete handlerObject_; }

// Both values outlive any single AutoUpdater, so without this a test would inherit the check time
// of the one before it.
void AutoUpdater::resetStaticsForTests() {
    lastAutomaticCheckTime = 0;
    newUpdateDialogOpen = false;
}

void AutoUpdater::markAutomaticCheckDoneForTests() { lastAutomaticCheckTime = ServiceClock::nowSeconds(); }

// A single shot. The daily rhythm comes from checkUpdatesAutomatically() scheduling its own
// successor.
void AutoUpdater::schedule(qint64 ms) { seams_.singleShot(ms, [this] { checkUpdatesAutomatically(); }); }

QString AutoUpdater::runningVersion() const {
    return seams_.runningVersion ? seams_.runningVersion() : QString::fromStdString(HLXCustomizationConfig::version());
}

// The customized URL is the default, and the "UpdateDownloadUrl" setting overrides it.
QString AutoUpdater::downloadUrl() const {
    std::string url = HLXCustomizationConfig::updateDownloadUrl();
    if (settings_) url = settings_->getStringValueOrDefault("UpdateDownloadUrl", url);
    return QString::fromStdString(url);
}

// Goes round both the OEM postponement and the once-a-day limit, and leaves lastAutomaticCheckTime
// as it was, so a manual check does not delay the automatic one.
void AutoUpdater::checkUpdatesFromUI() { doUpdateCheck(true); }

void AutoUpdater::checkUpdatesAutomatically() {
    // Scheduled before anything else: the OEM branch returns early, and setting the timer after it
    // would end the chain of daily checks.
    schedule(kDayMs + checkJitterMs_);
    // While the OEM welcome has not been shown the check is skipped without touching
    // lastAutomaticCheckTime, so the next timer shot is not held back by the daily limit.
    if (settings_ && settings_->getBoolValueOrDefault("OEMInstallationDetected", false) &&
        !settings_->getBoolValueOrDefault("OEMWelcomeShown", false)) {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Postpone updates in OEM mode - wait for user to start using product";
        return;
    }
    doUpdateCheckIfNeeded();
}

// Zero means no automatic check has run in this process. Otherwise more than 86400 seconds must
// have passed: with a jitter of 30000 ms the timer fires after 86430 seconds and the check goes
// ahead, while exactly 86400 is still refused.
void AutoUpdater::doUpdateCheckIfNeeded() {
    const qint64 now = ServiceClock::nowSeconds();
    const qint64 since = now - lastAutomaticCheckTime;
    // A clock gone back (a negative difference) is too early as well.
    if (lastAutomaticCheckTime != 0 && since <= kDaySeconds) {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Ignore update check - time is not right yet. Seconds since last check:"
                                             << since;
        return;
    }
    // Stored before the check runs, so a check that fails also uses up the day.
    lastAutomaticCheckTime = now;
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "It's time to do update check";
    doUpdateCheck(false);
}

// isManualCheck is just logged; both kinds take the same path. With a handler this call merely
// starts the check and the answer arrives later in a slot, while a false return counts as a failed
// attempt.
void AutoUpdater::doUpdateCheck(bool isManualCheck) {
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "is manual check:" << isManualCheck;
    // The handler is created on first need. Mechanism 3 means the manual route was chosen, where
    // having no handler is the expected state.
    if (updateMechanism_ != 3 && !updateHandler_) selectUpdateHandler();
    if (updateHandler_) {
        if (!updateHandler_->checkUpdates()) handleFailedUpdate();
        return;
    }
    // Without a handler there is nobody to ask for a new version. The last downloaded one stands
    // in, and if it is newer than the running one the user is offered the manual route, marked by
    // the true argument.
    const QString version =
        settings_ ? QString::fromStdString(settings_->getStringValueOrDefault("CurrentlyDownloadedUpdateVersion", ""))
                  : QString();
    if (isUpdateVersionFromServerNewerThanCurrent(version)) {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "No updatehandler, try manual installation";
        emit askUserAboutNewUpdateSignal(version, true);
    } else {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "No updatehandler and downloaded version is not newer than current, nothing to do.";
    }
}

// Replaces the current handler by whatever vorn2UpdatesState_ allows: 2 creates a VORN2 handler,
// any other value leaves none and sets mechanism 3. Returns whether a usable handler exists. The
// old handler is deleted on the way, so callers must not keep a pointer to it.
bool AutoUpdater::selectUpdateHandler() {
    if (handlerObject_) {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Free previous update handler";
        handlerObject_->disconnect(this);
        delete handlerObject_;
        handlerObject_ = nullptr;
        updateHandler_ = nullptr;
    }
    if (vorn2UpdatesState_ == 2) {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Use VORN2 updatehandler";
        handlerObject_ = seams_.makeHandler(settings_, vorn2HttpsDisabled_);
        // The factory returns a plain QObject, which owns the lifetime and the signals; the cast
        // finds the interface on the same object. It gives null if the object does not implement
        // IUpdateHandler, and the function then returns false.
        updateHandler_ = dynamic_cast<IUpdateHandler*>(handlerObject_);
        updateMechanism_ = 1;
    } else {
        updateMechanism_ = 3;
    }
    if (handlerObject_) {
        // Queued because these slots can end in handleFailedUpdate(), which may delete the
        // handler; a direct call would destroy the sender while it is still emitting. The
        // connections use names because the handler is known here just as a QObject, so a misspelt
        // or changed signature shows up as a run-time warning, not a compile error.
        connect(handlerObject_, SIGNAL(updateAvailable()), this, SLOT(onUpdateAvailable()), Qt::QueuedConnection);
        connect(handlerObject_, SIGNAL(updateDownloaded()), this, SLOT(onUpdateDownloaded()), Qt::QueuedConnection);
        connect(handlerObject_, SIGNAL(updateCheckFailed(bool)), this, SLOT(onUpdateCheckFailed(bool)),
                Qt::QueuedConnection);
        connect(handlerObject_, SIGNAL(updateDownloadFailed(bool)), this, SLOT(onUpdateDownloadFailed(bool)),
                Qt::QueuedConnection);
        connect(handlerObject_, SIGNAL(isActiveChanged(bool)), this, SLOT(onIsActiveChanged(bool)), Qt::QueuedConnection);
    }
    return updateHandler_ != nullptr;
}

void AutoUpdater::onUpdateAvailable() {
    // A signal already queued is still delivered after its handler was disconnected and deleted,
    // so the pointer has to be tested first.
    if (!updateHandler_) return;
    const QString version = updateHandler_->getAvailableUpdateVersion();
    if (isUpdateVersionFromServerNewerThanCurrent(version)) {
        // From here on this version names the attempt counter and is what onUpdateDownloaded()
        // expects to receive.
        currentUpdateVersion_ = version;
        doInstallerDownload();
    } else {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Already up-to-date, available update is:" << text(version);
    }
}

// Needs a live updateHandler_, which onUpdateAvailable() has checked. A version not downloaded
// before goes straight to the download. For the stored version an existing file is checked and
// offered at once, and a missing file is fetched again until the attempts run out, after which the
// user is sent to the manual route.
void AutoUpdater::doInstallerDownload() {
    const QString stored =
        settings_ ? QString::fromStdString(settings_->getStringValueOrDefault("CurrentlyDownloadedUpdateVersion", ""))
                  : QString();
    if (stored == currentUpdateVersion_) {
        const QString path = updateHandler_->getDownloadedInstallerPath();
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Already downloaded, executing";
            if (checkDownloadedFileSignature(path)) {
                emit askUserAboutNewUpdateSignal(currentUpdateVersion_, false);
            } else {
                HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Signature failed";
                // Just counts the failure. Unlike handleFailedUpdate() this does not change the
                // mechanism, and the handler is told to clear the rejected file.
                incrementUpdateAttemptCounter();
                updateHandler_->clearProblematicUpdate(path);
            }
            return;
        }
        const QString key = updateHandler_->updateAttemptsKey(currentUpdateVersion_);
        const int count = settings_ ? settings_->getIntValueOrDefault(text(key), 0) : 0;
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Current num of attempts:" << count << " for version:" << text(key);
        if (count >= maxUpdateAttempts_) {
            HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Skip, max attempts reached.";
            emit askUserAboutNewUpdateSignal(currentUpdateVersion_, true);
            return;
        }
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Installer missing, maybe deleted manually by user, download again";
    }
    const bool started = updateHandler_->downloadUpdate();
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Download started:" << started;
    // Reaching the limit here frees the handler, so updateHandler_ may be null once this returns.
    if (!started) handleFailedUpdate();
}

void AutoUpdater::onUpdateDownloaded() {
    if (!updateHandler_) return;
    const QString version = updateHandler_->getAvailableUpdateVersion();
    // The offer may have changed while the download ran. Such a file is neither recorded nor
    // offered, and it does not count as a failed attempt.
    if (version != currentUpdateVersion_) {
        HLXLogLine(JV::LogLevel::Error, kAutoUpdaterTag) << "Mismatch of ini version and actual downloaded version";
        return;
    }
    const QString path = updateHandler_->getDownloadedInstallerPath();
    // Recorded before the signature check, so the next time this version is offered
    // doInstallerDownload() looks for the file on disk, and checks it again, before downloading.
    if (controller_) controller_->setCurrentlyDownloadedUpdateVersion(version);
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Downloaded and stored installer " << text(version) << " in " << text(path);
    if (checkDownloadedFileSignature(path))
        emit askUserAboutNewUpdateSignal(version, false);
    else
        handleFailedUpdate();
}

// A non-fatal error costs no attempt and simply waits for the next check. Download failures are
// treated the same way through onUpdateDownloadFailed().
void AutoUpdater::onUpdateCheckFailed(bool isFatalError) {
    if (isFatalError) {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "handle error";
        handleFailedUpdate();
    } else {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "ignore error";
    }
}

void AutoUpdater::onUpdateDownloadFailed(bool isFatalError) { onUpdateCheckFailed(isFatalError); }

// Returns the new count, or 0 when there is no handler or key to count under; nothing is stored in
// that case.
int AutoUpdater::incrementUpdateAttemptCounter() {
    const QString key = updateHandler_ ? updateHandler_->updateAttemptsKey(currentUpdateVersion_) : QString();
    if (key.isEmpty()) return 0;
    const int count = (settings_ ? settings_->getIntValueOrDefault(text(key), 0) : 0) + 1;
    setUpdateAttemptCounter(key, count);
    return count;
}

void AutoUpdater::setUpdateAttemptCounter(QString key, int count) {
    // The counter is read under the full settings key, but the controller is given the bare
    // version: the prefix has 15 characters, so "UpdateAttempts_2.1.0" becomes "2.1.0".
    if (key.startsWith("UpdateAttempts_")) key.remove(0, 15);
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "number of tries:" << count << ", for version:" << text(key);
    if (count > 0) {
        const int lastError = updateHandler_ ? updateHandler_->getLastError() : 0;
        // Every third failure is logged as an error and the others as warnings: counts 1 and 2
        // warn, 3 is an error, 4 and 5 warn, 6 is an error.
        HLXLogLine(count % 3 ? JV::LogLevel::Warning : JV::LogLevel::Error, kAutoUpdaterTag)
            << "setUpdateAttemptCounter, fail count:" << count << ", version:" << text(key) << ", lastErr:" << lastError;
    }
    if (controller_) controller_->setUpdateAttemptsPerVersion(key, count);
}

// Below the limit a failure is just counted, and the same handler is used again at the next check.
// The failure that reaches the limit sets the VORN2 state to 1, which
// setVorn2UpdatesEnabledState() does not undo, and selectUpdateHandler() then frees the handler.
// Later checks offer the manual route.
void AutoUpdater::handleFailedUpdate() {
    const int count = incrementUpdateAttemptCounter();
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Num tries for current version:" << count;
    if (count < maxUpdateAttempts_) return;
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Maximum retries reached, try different update mechanism";
    currentUpdateVersion_.clear();
    if (updateMechanism_ == 1 && vorn2UpdatesState_ != 1) {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "proposed state:" << 1;
        vorn2UpdatesState_ = 1;
    }
    if (!selectUpdateHandler())
        HLXLogLine(JV::LogLevel::Warning, kAutoUpdaterTag) << "All automatic mechanism have failed, next attempt is manual update";
}

// Compares number by number, and the first differing part decides. Against a running 2.9.0,
// version 2.10.0 is newer because 10 > 9, although it sorts lower as text. An empty version, an
// equal one or one with a different number of parts is not newer.
bool AutoUpdater::isUpdateVersionFromServerNewerThanCurrent(const QString& version) {
    if (version.isEmpty()) return false;
    const QString current = runningVersion();
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Comparing current version '" << text(current)
                                         << "' to version from server '" << text(version) << "'";
    if (current == version) return false;
    const QStringList mine = current.split('.');
    const QStringList theirs = version.split('.');
    if (mine.size() != theirs.size()) {
        // The server's text is cut to 50 characters to keep the log line short whatever was sent.
        HLXLogLine(JV::LogLevel::Error, kAutoUpdaterTag) << "Wrong version format! My version: " << text(current)
                                              << " version from server: " << text(version.left(50));
        return false;
    }
    for (int i = 0; i < mine.size(); ++i) {
        // toInt() gives 0 for a part that is not a number, so "2.1.x" compares like "2.1.0".
        const int a = mine[i].toInt(), b = theirs[i].toInt();
        if (a < b) return true;
        if (a > b) return false;
    }
    return false;
}

bool AutoUpdater::isVersionGreater(const QString& a, const QString& b) {
    // Both start as 0.0.0 with build -1, the mark for a build number that is not given.
    HLXVersionInfo x(0, 0, 0, -1), y(0, 0, 0, -1);
    HLXVersionInfo::parseVersion(text(a), x);
    HLXVersionInfo::parseVersion(text(b), y);
    return HLXVersionInfo::compare(x, y) > 0;  // a missing build matches any
}

// The handler's offer is returned when it is greater than the stored version; on a tie, without a
// handler or with an empty offer, the stored one is. The result can be empty, which
// isUpdateVersionFromServerNewerThanCurrent() treats as not newer.
QString AutoUpdater::getLatestAvailableUpdateVersion() {
    const QString stored =
        settings_ ? QString::fromStdString(settings_->getStringValueOrDefault("CurrentlyDownloadedUpdateVersion", ""))
                  : QString();
    const QString offered = updateHandler_ ? updateHandler_->getAvailableUpdateVersion() : QString();
    if (!offered.isEmpty() && isVersionGreater(offered, stored)) return offered;
    return stored;
}

// Without a handler the answer is false, whatever version the settings hold.
bool AutoUpdater::isUpdateAvailable() {
    return updateHandler_ && isUpdateVersionFromServerNewerThanCurrent(getLatestAvailableUpdateVersion());
}

bool AutoUpdater::isUpdateHandlerActive() { return updateHandler_ && updateHandler_->isActive(); }

// Having no handler counts as failed, which includes the time before the first check has created
// one.
bool AutoUpdater::hasUpdateHandlerFailed() { return !updateHandler_ || updateHandler_->hasFailed(); }

// Just stores the state; selectUpdateHandler() acts on it when it next runs. State 1 is final for
// this object: it is what handleFailedUpdate() sets, and a later request for 2 is refused.
void AutoUpdater::setVorn2UpdatesEnabledState(int state) {
    if (state == vorn2UpdatesState_) return;
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "proposed state:" << state;
    if (vorn2UpdatesState_ == 1) {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "State not changed as mechanism is disabled due failure";
        return;
    }
    vorn2UpdatesState_ = state;
}

void AutoUpdater::setVorn2HttpsDisabledState(bool disabled) {
    if (disabled == vorn2HttpsDisabled_) return;
    // Handed over when a handler is created; a handler that already exists is not told.
    vorn2HttpsDisabled_ = disabled;
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "vorn2 https disabled:" << disabled;
}

// silent: a status query (no dialog); the install paths tell the user.
bool AutoUpdater::checkDownloadedFileSignature(const QString& path, bool silent) {
    // A missing file returns false without the signature dialog even when silent is false, because
    // no signature was examined.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        HLXLogLine(JV::LogLevel::Warning, kAutoUpdaterTag) << "Downloaded installer does not exist in " << text(path);
        return false;
    }
    const auto result = winutil::checkCorvaltSignature(path.toStdU16String());
    if (result == winutil::SignatureCheckResult::Success) return true;
    HLXLogLine(JV::LogLevel::Error, kAutoUpdaterTag)
        << text(path) << " failed signature check: "
        << text(QString::fromStdU16String(winutil::signatureCheckResultName(static_cast<int>(result))));
    // Emitted rather than called, so the box opens after the caller has finished its own clean-up.
    if (!silent) emit showUserUpdateSignatureCheckFailedErrorSignal();
    return false;
}

// A status query with no dialogs. The quick tests of handler and path come before the signature
// check, which runs again on each call that gets that far.
bool AutoUpdater::isUpdateInstallable() {
    if (!updateHandler_ || updateHandler_->hasFailed()) return false;
    const QString path = updateHandler_->getDownloadedInstallerPath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Update not installable";
        return false;
    }
    if (!checkDownloadedFileSignature(path, true)) {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Update signature check failed";
        return false;
    }
    if (!updateHandler_->isUpdateSupportedOnThisOS()) {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "OS does not support current update";
        return false;
    }
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Update installable";
    return true;
}

// Starts nothing by itself: it leads to the same question as an automatic check. The false
// argument means that a yes runs the downloaded file instead of opening the URL.
void AutoUpdater::installLatestAvailableUpdate() {
    const QString version = getLatestAvailableUpdateVersion();
    if (isUpdateVersionFromServerNewerThanCurrent(version)) {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Try installation";
        emit askUserAboutNewUpdateSignal(version, false);
    } else {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Downloaded version is not newer than current, nothing to do.";
    }
}

// Shows the question and acts on the answer. On yes, an operating system that is too old comes
// first and blocks both routes; then the manual route opens the download URL, and otherwise the
// installer runs.
void AutoUpdater::askUserAboutNewUpdate(const QString& newVersion, bool doManualInstallation) {
    if (newUpdateDialogOpen) return;
    newUpdateDialogOpen = true;
    QString message = translated("desktop_message_new_update_available");
    // The longer placeholder goes first. Replacing "%1" first would turn "%1$s" into "2.1.0$s" and
    // leave the "$s" in the text.
    message.replace("%1$s", newVersion).replace("%1", newVersion);
    auto dialog = HLXDialog::create();
    dialog->setHeader(text(translated("desktop_message_title_new_update_available")))
        .setNoActivate(true)
        .setMessage(text(message))
        .setButtonText(1, text(translated("desktop_message_new_update_available_download")))
        .setButtonText(2, text(translated("desktop_message_new_update_available_not_now")))
        .setDefaultButton(1)
        .setCallback([this, doManualInstallation](std::shared_ptr<HLXDialog>, HLXDialog::Event& event) {
            if (event.type != 0) return;
            if (event.button == 1) {
                HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "User decided to start upgrade now";
                // The box is also shown on the manual route, where there may be no handler. The
                // support test is then skipped, and the URL can still be opened.
                if (updateHandler_ && !updateHandler_->isUpdateSupportedOnThisOS()) {
                    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Current OS version too old";
                    oneButtonDialog(1, "desktop_message_title_new_update_available",
                                    translated("desktop_message_new_update_available_old_os"), "ok")
                        ->exec();
                } else if (doManualInstallation) {
                    if (controller_) controller_->openUrl(downloadUrl());
                } else if (updateHandler_) {
                    executeDownloadedInstaller(updateHandler_->getDownloadedInstallerPath());
                }
            } else if (event.button == 2) {
                HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "User chose not to upgrade now";
                // When an upgrade is required, declining it closes the program.
                if (upgradeRequired_) {
                    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Exiting, too old client";
                    if (controller_) controller_->quit();
                }
            }
        });
    dialog->exec();
    newUpdateDialogOpen = false;
}

// The steps depend on their order: count the attempt, copy the file, check the copy, record the
// installation id, then start. Counting first means that each try costs an attempt, including one
// the user declines at the elevation prompt.
void AutoUpdater::executeDownloadedInstaller(const QString& path) {
    incrementUpdateAttemptCounter();
    // The shared download folder may change under us: what is checked and started is this
    // user's private copy, through the one open descriptor.
    PrivateInstallerCopy copy;
    if (const int error = copy.make(text(path), privateCopyParent())) {
        HLXLogLine(JV::LogLevel::Error, kAutoUpdaterTag) << "Couldn't open shared read handle to the update file, err:" << error;
        // The user asked to install: a full or read-only disk must not end in silence.
        showUserDownloadedInstallerExecuteFailedError();
        return;
    }
    // The check reads the descriptor that is later handed to the start call, so replacing the file
    // at that path in between does not change what was checked. The signature must also carry the
    // expected signer name.
    const auto result = winutil::checkOpenFileSignature(copy.fd(), QString::fromStdString(copy.path()).toStdU16String(),
                                                        winutil::kMakerSignerName);
    if (result != winutil::SignatureCheckResult::Success) {
        HLXLogLine(JV::LogLevel::Error, kAutoUpdaterTag)
            << text(path) << " failed signature check: "
            << text(QString::fromStdU16String(winutil::signatureCheckResultName(static_cast<int>(result))));
        emit showUserUpdateSignatureCheckFailedErrorSignal();
        // Clears the original in the download folder, not the private copy, so that the rejected
        // file is not offered again.
        if (updateHandler_) updateHandler_->clearProblematicUpdate(path);
        return;
    }
    // Lets a test step in at the point between the check and the start.
    if (seams_.beforeInstallerStart) seams_.beforeInstallerStart();
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Executing installer: " << text(path);
    const QString id = QUuid::createUuid().toString();
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Installation uuid:" << text(id);
    // The id is recorded before the installer starts, so even one that finishes at once reports
    // under an id already known here. The same id is passed on the command line.
    installationResultHandler_.installationStarted(id);
    const plat::DWORD started =
        plat::runElevated(copy.fd(), copy.path(), {"--elevated", "--silent", "--install-id", text(id)});
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Installer ret val:" << started;
    if (started == plat::ERROR_SUCCESS) return;
    if (started == plat::ERROR_CANCELLED) {
        // The user said no to elevation: nothing starts.
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Installer elevation declined";
        return;
    }
    HLXLogLine(JV::LogLevel::Error, kAutoUpdaterTag) << "ShellExecute runas error:" << started;
    // Just a system that does not support elevation gets the second try; other errors go straight
    // to the failure message. This start passes no arguments, so it is neither silent nor given
    // the installation id.
    if (started == plat::ERROR_NOT_SUPPORTED && plat::runUnelevated(copy.fd(), copy.path()) == plat::ERROR_SUCCESS) return;
    HLXLogLine(JV::LogLevel::Error, kAutoUpdaterTag) << "Failed to start installer";
    showUserDownloadedInstallerExecuteFailedError();
}

void AutoUpdater::showUserUpdateSignatureCheckFailedError() {
    QString header = translated("desktop_message_title_signature_check_failed");
    // The translated text may carry bold tags, which do not belong in the header.
    header.remove("<b>").remove("</b>");
    // Read once and captured by value, so the button opens the same URL the message shows even if
    // the setting changes while the box is up.
    const QString url = downloadUrl();
    auto dialog = HLXDialog::create();
    dialog->setHeader(text(header))
        .setMessage(text(translated("desktop_message_signature_check_failed") + url))
        .setButtonText(1, text(translated("button_update_now")))
        .setButtonText(2, text(translated("button_later")))
        .setCallback([this, url](std::shared_ptr<HLXDialog>, HLXDialog::Event& event) {
            if (event.type == 0 && event.button == 1 && controller_) controller_->openUrl(url);
        });
    dialog->exec();
}

void AutoUpdater::showUserDownloadedInstallerExecuteFailedError() {
    QString where = downloadUrl();
    // The message ends with a place to get the installer: the download URL or, if none is set, the
    // path of the file already downloaded.
    if (where.isEmpty() && updateHandler_) where = updateHandler_->getDownloadedInstallerPath();
    oneButtonDialog(1, "desktop_message_title_update_execute_failed",
                    translated("desktop_message_update_execute_failed") + where, "ok")
        ->exec();
}

// The signal is queued and can arrive after its handler was freed. Inactive is then reported
// whatever the argument says, so that listeners do not stay in the checking state.
void AutoUpdater::onIsActiveChanged(bool isActive) {
    if (updateHandler_) {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Is checking for update:" << isActive;
        emit updateCheckStateChanged(isActive);
    } else {
        HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "No more update handler, report is inactive";
        emit updateCheckStateChanged(false);
    }
}

void AutoUpdater::handleInstallationCompletedSuccessfully() {
    HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Update installation completed successfully";
    // A tray message, since nothing has to be answered. Without a controller the success is just
    // logged.
    if (controller_)
        controller_->showTrayMessage(11, translated("desktop_update_installation_completed_title"),
                                     translated("desktop_update_installation_completed_text"),
                                     QMessageBox::Information, 10000);
}

void AutoUpdater::handleInstallationErrorDetectedRebootRequiredToComplete() {
    HLXLogLine(JV::LogLevel::Error, kAutoUpdaterTag) << "Installation Error: reboot required to complete";
    auto dialog = oneButtonDialog(1, "desktop_update_installation_completed_title",
                                  translated("desktop_update_installation_completed_reboot_required_text"), "action_quit");
    // Attached before exec(), so the single button, labelled as quit, really ends the program. Any
    // other event leaves it running.
    dialog->setCallback([this](std::shared_ptr<HLXDialog>, HLXDialog::Event& event) {
            if (event.type != 0 || event.button != 1) return;
            HLXLogLine(JV::LogLevel::Info, kAutoUpdaterTag) << "Quit from app due reboot required";
            if (controller_) controller_->quit();
        });
    dialog->exec();
}

// Unlike the reboot case above, this installation did not take place, so the box has the critical
// icon and its button just closes it.
void AutoUpdater::handleInstallationErrorCannotContinueBeforeReboot() {
    HLXLogLine(JV::LogLevel::Error, kAutoUpdaterTag) << "Installation Error: reboot required before can install";
    oneButtonDialog(3, "desktop_update_installation_failed_title",
                    translated("desktop_update_installation_failed_reboot_required_text"), "ok")
        ->exec();
}

// The error code goes to the log; the user sees the same general text for every code.
void AutoUpdater::handleInstallationErrorGeneric(int errorCode) {
    HLXLogLine(JV::LogLevel::Error, kAutoUpdaterTag) << "Installation Error: generic failure:" << errorCode;
    oneButtonDialog(3, "desktop_update_installation_failed_title",
                    translated("desktop_update_installation_failed_generic_error_text"), "ok")
        ->exec();
}
