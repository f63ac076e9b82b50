/*
 * Turns events such as a changed setting, a new language or a VPN connection into config downloads
 * and uploads, which it hands to the request sender. Some hooks go straight to updateServerConfig,
 * others to updateServerConfigIfNeeded, which first compares stored revisions and times; the two
 * protection toggles arrive through a delayed task. What has to outlast a call is kept in
 * SettingsManager. updateServerConfig records a revision as uploading, and the upload counts as
 * confirmed once handleConfigUploadCompleted stores the same revision as uploaded.
 */
#include "ostraservice/backend/HLXBackendConfigHandler.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/streams/HLXUuid.h"
#include "ostraservice/core/HLXDeviceInfoProvider.h"
#include "ostraservice/core/OstraAgentInterfaces.h"

namespace Keys = HLXSettingsKeys;

namespace {

const char* onOff(bool on) { return on ? "on" : "off"; }

}  // namespace

// A null clock is replaced by the system clock, so nowSecs can use clock_ unchecked. The sender,
// the service state and the scheduler may be null and are tested before use.
HLXBackendConfigHandler::HLXBackendConfigHandler(IProvisioningManagerConfigRequestSender* configRequestSender,
                                                 IHLXServiceStateProvider* serviceState,
                                                 std::shared_ptr<HLX::TaskScheduler> scheduler,
                                                 std::shared_ptr<HLX::TaskClock> clock)
    : configRequestSender_(configRequestSender),
      serviceState_(serviceState),
      scheduler_(std::move(scheduler)),
      clock_(clock ? std::move(clock) : HLX::systemTaskClock()) {}

// The toggle task captures this and names it as owner, so it has to leave the scheduler before the
// object goes.
HLXBackendConfigHandler::~HLXBackendConfigHandler() {
    if (scheduler_) scheduler_->removeTasksOfOwner(this);
}

// Ticks per millisecond times 1000 gives ticks per second; the integer division drops the
// fraction.
int64_t HLXBackendConfigHandler::nowSecs() const {
    return clock_->wallTicks() / (HLX::kTicksPerMillisecond * 1000);
}

// ---------------------------------------------------------------- hooks

bool HLXBackendConfigHandler::postSettingsToggle(const char* tag) {
    HLXLogLine(JV::LogLevel::Debug, tag) << tag;
    if (!scheduler_) return false;
    // A later toggle replaces the waiting task, so a burst ends in one upload.
    scheduler_->postTaskReplacing(std::make_unique<HLX::UniqueFuncTask>(
                                      kSettingsToggleTaskName, [this] { completeUserInitiatedSettingsToggle(); }, this),
                                  kSettingsToggleDelayMs, 0);
    // True means that the task was posted; the result of the later upload is not reported to the
    // caller.
    return true;
}

bool HLXBackendConfigHandler::browsingProtectionChanged() {
    return postSettingsToggle("HLXBackendConfigHandler::browsingProtectionChanged");
}

bool HLXBackendConfigHandler::trackingProtectionChanged() {
    return postSettingsToggle("HLXBackendConfigHandler::trackingProtectionChanged");
}

bool HLXBackendConfigHandler::credentialsRequestCompleted() {
    HLXLogLine(JV::LogLevel::Debug, "HLXBackendConfigHandler::credentialsRequestCompleted");
    // The empty revision makes updateServerConfig create a fresh one, and false keeps the download
    // under its hourly limit.
    return updateServerConfig(std::string(), false);
}

bool HLXBackendConfigHandler::languageChanged() {
    HLXLogLine(JV::LogLevel::Debug, "HLXBackendConfigHandler::languageChanged");
    // A language change forces the download, so the hourly limit does not hold it back.
    return updateServerConfig(std::string(), true);
}

bool HLXBackendConfigHandler::userAgentChanged() {
    HLXLogLine(JV::LogLevel::Debug, "HLXBackendConfigHandler::userAgentChanged");
    return updateServerConfig(std::string(), false);
}

bool HLXBackendConfigHandler::refreshIfNeeded() {
    HLXLogLine(JV::LogLevel::Debug, "HLXBackendConfigHandler::refreshIfNeeded");
    return downloadConfigIfNeeded(false);
}

bool HLXBackendConfigHandler::uiInitialized() {
    HLXLogLine(JV::LogLevel::Debug, "HLXBackendConfigHandler::uiInitialized");
    return updateServerConfigIfNeeded();
}

bool HLXBackendConfigHandler::vpnConnected() {
    HLXLogLine(JV::LogLevel::Debug, "HLXBackendConfigHandler::vpnConnected");
    // Without a service state the VPN counts as not connected, and nothing is sent.
    if (!serviceState_ || !serviceState_->isVpnConnected()) return false;
    return updateServerConfigIfNeeded();
}

void HLXBackendConfigHandler::handleConfigDownloadCompleted(const std::vector<uint8_t>& body) {
    HLXLogLine(JV::LogLevel::Debug, "HLXBackendConfigHandler::handleConfigDownloadCompleted");
    SettingsManager& settings = SettingsManager::instance();
    // The time is stored on completion, not on request, so a download that never completes does
    // not start a new hourly interval.
    settings.setLongLongValue(Keys::ClusterConfigDownloaded.name, nowSecs());
    settings.setByteArrayValue(Keys::SiteList.name, body);
}

void HLXBackendConfigHandler::handleConfigUploadCompleted(const std::string& revision) {
    constexpr const char* tag = "HLXBackendConfigHandler::handleConfigUploadCompleted";
    HLXLogLine(JV::LogLevel::Debug, tag) << tag;
    HLXLogLine(JV::LogLevel::Info, tag) << "Completed upload of config revision:" << revision;
    SettingsManager& settings = SettingsManager::instance();
    // Once this equals the uploading revision, updateServerConfigIfNeeded stops resending and
    // looks only at the age of the upload.
    settings.setUploadedConfigRevision(revision);
    settings.setUploadedConfigTime(nowSecs());
}

// ---------------------------------------------------------------- decisions

bool HLXBackendConfigHandler::downloadConfigIfNeeded(bool force) {
    constexpr const char* tag = "HLXBackendConfigHandler::downloadConfigIfNeeded";
    if (!configRequestSender_) return false;
    if (force) return configRequestSender_->downloadConfig(true);
    SettingsManager& settings = SettingsManager::instance();
    const int64_t last = settings.int64Setting(Keys::ClusterConfigDownloaded);
    const int64_t now = nowSecs();
    // A stored time in the future would block downloads until the clock caught up. With last 10000
    // and now 4000, 4000 is stored, and the next unforced download becomes due at 7601, as the
    // comparison below is strict.
    if (last > now) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Time switched backwards, update stored time";
        settings.setLongLongValue(Keys::ClusterConfigDownloaded.name, now);
        return false;
    }
    if (now > last + kDownloadIntervalSecs) return configRequestSender_->downloadConfig(false);
    return false;
}

bool HLXBackendConfigHandler::updateServerConfig(const std::string& revision, bool forceDownload) {
    constexpr const char* tag = "HLXBackendConfigHandler::updateServerConfig";
    // During shutdown neither the download nor the upload is started.
    if (serviceState_ && serviceState_->isShuttingDown()) return false;
    HLXLogLine(JV::LogLevel::Info, tag) << "Updating server config";
    // The result is ignored on purpose of order: the upload below goes ahead whether or not a
    // download was due or accepted.
    downloadConfigIfNeeded(forceDownload);
    std::string used = revision;
    if (!used.empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Using override config rev:" << used;
    } else {
        used = HLXUuid::createUuid();
    }
    const std::string body = buildUploadBody(used);
    // A null sender gives false here, and the stored revision then stays as it was.
    const bool result = configRequestSender_ && configRequestSender_->uploadConfig(body, used);
    if (result) {
        // Recorded only after the sender accepted the upload. Until completion is reported, the
        // uploading and uploaded revisions differ, which marks the upload as unconfirmed.
        SettingsManager::instance().setUploadingConfigRevision(used);
        // The body just handed over was built from the current settings, so a waiting toggle task
        // would only send them again.
        if (scheduler_) scheduler_->removeTasks(kSettingsToggleTaskName, 1);
    }
    return result;
}

bool HLXBackendConfigHandler::updateServerConfigIfNeeded() {
    constexpr const char* tag = "HLXBackendConfigHandler::updateServerConfigIfNeeded";
    SettingsManager& settings = SettingsManager::instance();
    const std::string uploading = settings.getUploadingConfigRevision();
    const std::string uploaded = settings.getUploadedConfigRevision();
    const int64_t last = settings.getUploadedConfigTime();
    HLXLogLine(JV::LogLevel::Debug, tag) << "uploading rev:" << uploading << ", uploaded rev:" << uploaded
                                         << ", last time uploaded (time_t):" << last;
    // An unconfirmed upload is repeated under its old revision: with uploading "B" and uploaded
    // "A", "B" is sent again. The body is rebuilt, so it carries the settings of now, not those of
    // the first try.
    if (uploading != uploaded) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Upload config as uploaded revision not matching with uploading rev";
        return updateServerConfig(uploading, false);
    }
    const int64_t now = nowSecs();
    // As with downloads, a stored time ahead of the clock is pulled back to now, and the day is
    // counted from there.
    if (last > now) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Time switched backwards, update stored time";
        settings.setUploadedConfigTime(now);
        return false;
    }
    // With a last upload at 1000, the first moment that passes is 87401, one second after the full
    // day.
    if (now > last + kUploadIntervalSecs) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Upload config as too long time since last config upload";
        return updateServerConfig(std::string(), false);
    }
    return false;
}

void HLXBackendConfigHandler::completeUserInitiatedSettingsToggle() {
    HLXLogLine(JV::LogLevel::Info, "HLXBackendConfigHandler::completeUserInitiatedSettingsToggle")
        << "Complete user initiated settings toggle";
    updateServerConfig(std::string(), false);
}

// ---------------------------------------------------------------- upload body

std::string HLXBackendConfigHandler::httpsModeText(int32_t mode, bool featureEnabled) {
    // The feature switch is tested before the mode, so mode 1 with the feature off still gives
    // "off".
    if (!featureEnabled) return "off";
    if (mode == 1) return "on";
    if (mode == 2) return "off";
    return std::string();
}

std::string HLXBackendConfigHandler::buildUploadBody(const std::string& revision) {
    constexpr const char* tag = "HLXBackendConfigHandler::updateServerConfig";
    SettingsManager& settings = SettingsManager::instance();
    const bool tracking = settings.boolSetting(Keys::TrackingProtection);
    const bool browsing = settings.boolSetting(Keys::BrowsingProtection);
    nlohmann::json features = nlohmann::json::object();
    features["allowUpstream"] = onOff(settings.isImproveServiceEnabled());
    features["antiTracking"] = onOff(tracking);
    const std::string trackingMode = httpsModeText(settings.getTrackingProtectionHttpsMode(), tracking);
    // An empty text leaves the key out altogether: with tracking on and mode 0, the body has
    // antiTracking "on" and no antiTrackingHTTPS.
    if (!trackingMode.empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Tracking protection HTTPS mode:" << trackingMode;
        features["antiTrackingHTTPS"] = trackingMode;
    }
    // A constant, not read from the settings.
    features["antiVirus"] = "off";
    features["browsingProtection"] = onOff(browsing);
    const std::string browsingMode = httpsModeText(settings.getBrowsingProtectionHttpsMode(), browsing);
    if (!browsingMode.empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Browsing protection HTTPS mode:" << browsingMode;
        features["browsingProtectionHTTPS"] = browsingMode;
    }
    nlohmann::json body = nlohmann::json::object();
    // Indexing the missing "config" member creates it as an object, so it needs no setup of its
    // own.
    body["config"]["features"] = features;
    body["configRevision"] = revision;
    body["sessionid"] = HLXDeviceInfoProvider::instance().getSessionId(true, true, true);
    // With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
    // default handler would throw. The indent of -1 keeps the text on one line.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
