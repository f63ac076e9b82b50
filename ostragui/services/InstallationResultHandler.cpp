/*
 * Carries an installation's identity across a restart of the GUI and turns the installer's result
 * code into a signal. installationStarted stores an id and a start time before the installer runs.
 * In a later process checkLatestInstallationResult arms a timer, and doCheckInstallationResult
 * reads the record back, asks the settings storage for a result under that id and passes a recent
 * one to handleInstallationResultNotification. Both processes must use the same user settings,
 * since the record is their one link. A record stays until a result is found for it.
 */
#include "ostragui/services/InstallationResultHandler.h"

#include <QTimer>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostragui/services/ServiceClock.h"

namespace {
// These keys are written by one process and read by a later one, so renaming them loses a record
// that is still pending.
const char kLatestInstallId[] = "LatestInstallId";
const char kLatestInstallationStartTime[] = "LatestInstallationStartTime";
// A result older than this belongs to an earlier installation found late: not shown.
constexpr int64_t kMaxResultAgeSecs = 120;
}  // namespace

// Company and product name pick the storage. They must be the same in the process that starts the
// installer and in the one that looks for the result.
InstallationResultHandler::InstallationResultHandler(QObject* parent)
    : QObject(parent),
      userSettings_(new QSettings(QSettings::UserScope, QString::fromStdString(HLXCustomizationConfig::sdkCompanyName()),
                                  QString::fromStdString(HLXCustomizationConfig::sdkProductName()))) {}

bool InstallationResultHandler::installationStarted(const QString& id) {
    if (!userSettings_) return false;
    // The time is kept as unsigned 32-bit seconds and read back with toUInt, so both sides must
    // keep the same width.
    const auto now = static_cast<uint32_t>(ServiceClock::nowSeconds());
    HLXLogLine(JV::LogLevel::Info, "InstallationResultHandler::installationStarted")
        << "Storing info about installation start, id:" << id.toStdString() << ", time:" << now;
    userSettings_->setValue(kLatestInstallId, id);
    userSettings_->setValue(kLatestInstallationStartTime, now);
    // Written out at once rather than at some later event loop pass, because the process may end
    // soon after the installer starts.
    userSettings_->sync();
    return true;
}

void InstallationResultHandler::checkLatestInstallationResult() {
    HLXLogLine(JV::LogLevel::Info, "InstallationResultHandler::checkLatestInstallationResult") << "in " << checkDelayMs_
                                                                                               << " ms";
    // With this object as the timer's context, the call is dropped if the object is destroyed
    // before the delay is over.
    if (userSettings_) QTimer::singleShot(checkDelayMs_, this, &InstallationResultHandler::doCheckInstallationResult);
}

void InstallationResultHandler::doCheckInstallationResult() {
    const char tag[] = "InstallationResultHandler::doCheckInstallationResult";
    HLXLogLine(JV::LogLevel::Info, tag) << "Doing delayed installation result check";
    if (!userSettings_) return;
    const QString id = userSettings_->value(kLatestInstallId).toString();
    // No id means no installation is waiting for a result, which is the normal case at most
    // starts.
    if (id.isEmpty()) return;
    HLXLogLine(JV::LogLevel::Info, tag) << "Searching for results for installation id:" << id.toStdString();
    const uint32_t started = userSettings_->value(kLatestInstallationStartTime, 0u).toUInt();
    // 0 stands for a missing or unreadable start time; such a record is treated as incomplete and
    // left alone.
    if (started == 0) return;
    HLXLogLine(JV::LogLevel::Info, tag) << "Latest installation started at:" << started;
    int32_t code = 0, time = 0;
    // When nothing is found the record is kept, so the next start of the GUI looks again under the
    // same id.
    if (!SettingsManager::readOnlyInstance().getInstallationResult(id.toStdString(), code, time)) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Didn't find installation result";
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Found installation result:" << code << ", occured at:" << time;
    // Removed before the age is tested, so a result is reported at most once and a stale one does
    // not come back at each start.
    userSettings_->remove(kLatestInstallId);
    userSettings_->remove(kLatestInstallationStartTime);
    userSettings_->sync();
    // The age counts from the result's own time, not from the stored start. A result at 1000 read
    // at 1120 is 120 s old and shown; at 1121 it is dropped. A result time ahead of the clock
    // gives a negative age and is shown.
    const int64_t age = ServiceClock::nowSeconds() - time;
    HLXLogLine(JV::LogLevel::Info, tag) << "Result is " << age << " secs old";
    if (age <= kMaxResultAgeSecs) handleInstallationResultNotification(code);
}

void InstallationResultHandler::handleInstallationResultNotification(int code) {
    const char tag[] = "InstallationResultHandler::handleInstallationResultNotification";
    switch (code) {
    case 0:
        HLXLogLine(JV::LogLevel::Info, tag) << "Installation completed ok";
        emit installationCompletedSuccessfully();
        break;
    case 100:
        HLXLogLine(JV::LogLevel::Info, tag) << "Reboot required to complete installation";
        emit installationErrorDetectedRebootRequiredToComplete();
        break;
    case 101:
        HLXLogLine(JV::LogLevel::Info, tag) << "Reboot required before can install";
        emit installationErrorCannotContinueBeforeReboot();
        break;
    // Each code other than 0, 100 and 101 ends here, and the receiver gets the number itself to
    // tell them apart.
    default:
        HLXLogLine(JV::LogLevel::Warning, tag) << "Installation failed";
        emit installationErrorGeneric(code);
        break;
    }
}
