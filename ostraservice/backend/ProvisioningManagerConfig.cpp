// Configuration download and upload, and the evaluation of a configuration reply.
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/streams/HLXUuid.h"
#include "ostraservice/backend/HLXProvisioningManagerPrivate.h"
#include "ostraservice/backend/ProvisioningErrors.h"
#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/backend/HLXSiteListHelper.h"
#include "ostraservice/core/HLXServiceKeys.h"
#include "ostraservice/core/OstraAgentInterfaces.h"

namespace Keys = HLXSettingsKeys;

namespace {

constexpr const char* kServiceConfigPath = "/hlx-prov/0/a/config";
constexpr const char* kClientConfigPath = "/hlx-prov/0/a/client-config";

// A null observer is allowed and simply means nobody is told. The request kind is fixed to
// configuration, so credentials results do not go through here.
void report(IProvisioningManagerObserver* observer, int32_t error, int32_t httpStatus) {
    if (observer)
        observer->provisioningUpdate(error, kRequestKindConfiguration, httpStatus, std::string(), std::string(),
                                     std::string());
}

}  // namespace

// Returns what enqueueRequest returns, so true says nothing yet about the configuration itself.
// The outcome comes later through receivedConfig or errorReceivingConfig. Without credentials it
// returns false and the observer is not called.
bool ProvisioningManager::downloadConfig(bool force) {
    constexpr const char* tag = "ProvisioningManager::downloadConfig";
    HLXLogLine(JV::LogLevel::Info, tag) << "download config, force:" << (force ? "true" : "false");
    // State 0 means no credentials, 1 a credentials request under way, 2 a stored client
    // certificate. Anything but 2 stops the call before a request is built.
    if (credentialsState_ != 2) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "credentials not yet available, cannot download config";
        return false;
    }
    // A forced download must never pass for a duplicate of an earlier one.
    const std::string salt = force ? HLXUuid::createUuid() : std::string();
    auto request = createRequest(apiUrl(kServiceConfigPath), std::string(), salt);
    // Both callbacks hold a bare this, so the manager has to outlive the queued request. The last
    // argument is where the credentials request passes its back-off; configuration requests pass
    // none.
    return enqueueRequest(
        request, [this](const std::vector<uint8_t>& body) { receivedConfig(body); },
        [this](int32_t error, int32_t status) { errorReceivingConfig(error, status); }, false, nullptr);
}

// The reply takes the same route as a download but with upload set to true, and a failure ends in
// the same error handler. The result of enqueueRequest is returned, not the backend's verdict on
// the upload.
bool ProvisioningManager::uploadConfig(const std::string& body, const std::string& revision) {
    constexpr const char* tag = "ProvisioningManager::uploadConfig";
    HLXLogLine(JV::LogLevel::Info, tag) << "upload, config rev:" << revision;
    if (credentialsState_ != 2) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "credentials not yet available, cannot upload config";
        return false;
    }
    // Two uploads of one revision are the same call.
    auto request = createRequest(tunnelAwareUrl(kClientConfigPath), body, std::string(), revision);
    return enqueueRequest(
        request, [this](const std::vector<uint8_t>& reply) { configUploadCompleted(reply); },
        [this](int32_t error, int32_t status) { errorReceivingConfig(error, status); }, false, nullptr);
}

void ProvisioningManager::receivedConfig(const std::vector<uint8_t>& body) {
    HLXLogLine(JV::LogLevel::Info, "ProvisioningManager::receivedConfig") << "ProvisioningManager::receivedConfig";
    handleConfigReply(body, false);
}

void ProvisioningManager::configUploadCompleted(const std::vector<uint8_t>& body) {
    HLXLogLine(JV::LogLevel::Info, "ProvisioningManager::configUploadCompleted")
        << "ProvisioningManager::configUploadCompleted";
    handleConfigReply(body, true);
}

// Failure handler for downloads and uploads alike.
void ProvisioningManager::errorReceivingConfig(int32_t error, int32_t httpStatus) {
    HLXLogLine(JV::LogLevel::Warning, "ProvisioningManager::errorReceivingConfig")
        << "config download failed, err:" << error << ", http resp:" << httpStatus;
    // A refusal by the queue stays in the log; other errors reach the observer together with their
    // HTTP status.
    if (error != ProvisioningErrors::kRefusedByQueue) report(privatePart_->observer, error, httpStatus);
}

// Judges replies to both calls. For a download, true means the reply was handed on as the new
// configuration; for an upload, that it was an object with a "result". An empty reply is reported
// as an error in either case, since that check comes before the two paths part.
bool ProvisioningManager::handleConfigReply(const std::vector<uint8_t>& body, bool upload) {
    constexpr const char* tag = "ProvisioningManager::handleConfigReply";
    HLXProvisioningManagerPrivate& d = *privatePart_;
    HLXLogLine(JV::LogLevel::Info, tag) << tag;
    const std::shared_ptr<nlohmann::json> json = HLXProvisioningManagerPrivate::getConfigAsJson(body);
    // A null pointer, null, {} and [] all count as no answer. Something like [1] passes, but find
    // on a non-object gives end() and no lists are taken from it, so a download still ends as
    // kHttpError below.
    if (!json || json->is_null() || ((json->is_object() || json->is_array()) && json->empty())) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "empty response, ignore";
        report(d.observer, ProvisioningErrors::kHttpError, 0);
        return false;
    }
    if (json->is_object() && d.verifyIfServerResponseContainsFailWithMessage(*json)) return false;
    if (!upload) {
        // Without a state provider the VPN counts as inactive. While it is active, loadConfig is
        // told not to overwrite the nearest site.
        const bool active = d.stateProvider && d.stateProvider->isVpnActive();
        // An empty list is an answer only from a reply that says it succeeded.
        const auto result = json->find("result");
        // Only the string "fail" counts as failure here; a missing "result" or one of another type
        // does not. The type test must come before get, which throws on a mismatch.
        const bool failed = result != json->end() && result->is_string() && result->get<std::string>() == "fail";
        // Sites kept from an earlier reply do not make this one usable: stored, it would
        // leave the next start without any.
        const bool used = loadConfig(*json, !active) && replyListsTaken_;
        // Relies on loadConfig having just set both flags. Say 12 sites are held and a reply
        // brings no lists: loadConfig returns true, but replyListsTaken_ is false, so the reply
        // ends as kHttpError. If both lists parse and the site list is empty, offersNoSites_ is
        // true and the reply is accepted, unless its "result" is "fail".
        const bool noSites = !used && offersNoSites_ && !failed;
        if (used || noSites) {
            if (noSites) HLXLogLine(JV::LogLevel::Warning, tag) << "The backend offers no sites";
            // The handler gets the raw bytes, not the parsed JSON, and gets them before the
            // observer hears of success, so an observer that reacts at once comes after the
            // handover.
            d.backendConfigHandler.handleConfigDownloadCompleted(body);
            report(d.observer, ProvisioningErrors::kSuccess, 0);
            return true;
        }
        report(d.observer, ProvisioningErrors::kHttpError, 0);
        return false;
    }
    // From here on only uploads are handled, and this function makes no further report to the
    // observer.
    if (!json->is_object() || !json->contains("result")) return false;
    const auto result = json->find("result");
    const auto revisionValue = json->find("configRevision");
    // A missing or non-string revision becomes an empty string and is still passed to the handler.
    const std::string revision =
        revisionValue != json->end() && revisionValue->is_string() ? revisionValue->get<std::string>() : std::string();
    // get<std::string> would throw on a number or an object, so other types are logged through
    // dump.
    HLXLogLine(JV::LogLevel::Debug, tag) << "result " << (result->is_string() ? result->get<std::string>() : result->dump())
                                         << ", rev:" << revision;
    d.backendConfigHandler.handleConfigUploadCompleted(revision);
    return true;
}

namespace {

// "prot-log" when present, else "protection-log-mode"; off without a duration.
bool protectionLogSwitch(const nlohmann::json& config) {
    bool enabled = false;
    const auto flag = config.find("prot-log");
    // The presence of "prot-log" decides, not its value: with "prot-log" false and
    // "protection-log-mode" "enabled" the result is off. A non-boolean "prot-log" also means off,
    // with no fallback to the mode.
    if (flag != config.end()) {
        enabled = flag->is_boolean() && flag->get<bool>();
    } else {
        const auto mode = config.find("protection-log-mode");
        const std::string text = mode != config.end() && mode->is_string() ? mode->get<std::string>() : std::string();
        enabled = text == "enabled" || text == "beta";
    }
    const auto duration = config.find("prot-log-duration");
    // The duration overrules the switch: "prot-log" true without a duration gives false, and so
    // does a duration of 0 or the text "30". The number itself is not kept here.
    if (duration == config.end() || !duration->is_number() || duration->get<double>() == 0) {
        HLXLogLine(JV::LogLevel::Warning, "ProvisioningManager::loadConfig") << "pro-log-duration not defined";
        return false;
    }
    return enabled;
}

}  // namespace

// Applies the backend's switches first and the site lists after them, so the switches take effect
// even when updateSitesFromConfig then refuses the lists. The return value is that of
// updateSitesFromConfig.
bool ProvisioningManager::loadConfig(const nlohmann::json& json, bool applyNearestSite) {
    constexpr const char* tag = "ProvisioningManager::loadConfig";
    HLXLogLine(JV::LogLevel::Debug, tag) << tag;
    privatePart_->showMessageOfTheDayIfNeeded(json);
    if (json.is_object()) {
        const auto config = json.find("config");
        if (config != json.end() && config->is_object()) {
            // Both flags are cleared before they are read, so a config object that no longer
            // carries a disable entry lifts the earlier one. A reply without a config object
            // leaves them as they were.
            backendIpSecDisabled_ = false;
            backendTcpOnlyDisabled_ = false;
            const auto survey = config->find("survey");
            const bool surveys = survey != config->end() && survey->is_boolean() && survey->get<bool>();
            HLXLogLine(JV::LogLevel::Debug, tag) << (surveys ? "surveys enabled" : "surveys disabled");
            // Written on each config object; a missing or non-boolean "survey" therefore turns
            // surveys off.
            settings_->setBoolValue(Keys::SurveysEnabled.name, surveys);
            privatePart_->protectionLog.backendEnabled = protectionLogSwitch(*config);
            const auto ipsec = config->find("ipsec-disable");
            if (ipsec != config->end() && ipsec->is_boolean() && ipsec->get<bool>()) {
                backendIpSecDisabled_ = true;
                HLXLogLine(JV::LogLevel::Info, tag) << "IPsec disabled by backend";
            }
            const auto tcpOnly = config->find("openvpn-tcp-only-disable");
            if (tcpOnly != config->end() && tcpOnly->is_boolean() && tcpOnly->get<bool>()) {
                backendTcpOnlyDisabled_ = true;
                HLXLogLine(JV::LogLevel::Info, tag) << "OpenVPN-TCP-only disabled by backend";
            }
        }
    }
    return updateSitesFromConfig(json, applyNearestSite);
}

// Returns whether any sites are known afterwards, including ones kept from earlier. Whether this
// reply supplied them is told by replyListsTaken_, and whether it supplied an empty list by
// offersNoSites_.
bool ProvisioningManager::updateSitesFromConfig(const nlohmann::json& json, bool applyNearestSite) {
    constexpr const char* tag = "ProvisioningManager::updateSitesFromConfig";
    // Cleared before the first return, so the caller never reads flags left by an earlier reply.
    offersNoSites_ = false;
    replyListsTaken_ = false;
    if (!json.is_object()) return !sites_.empty();
    // Gives an empty string for a missing key or a value that is not text, where get alone would
    // throw.
    const auto textIn = [](const nlohmann::json& object, const char* key) {
        const auto found = object.find(key);
        return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    std::string nearest;
    const auto autoSelection = json.find("auto-selection");
    if (autoSelection != json.end() && autoSelection->is_object()) nearest = textIn(*autoSelection, "nearest-site");

    const HLXSiteListHelper& helper = privatePart_->siteListHelper;
    bool failed = false;
    std::shared_ptr<HLXSiteConfigList> sites;
    const auto sitesValue = json.find("sites");
    if (sitesValue != json.end() && sitesValue->is_array()) {
        // The helper takes text, so the array is written out again. A missing or wrongly typed
        // list is just a warning; an array that does not parse sets failed and rejects the reply
        // before sites_ or the site settings are touched.
        sites = helper.parseSites(sitesValue->dump());
        if (!sites) {
            HLXLogLine(JV::LogLevel::Error, tag) << "Failed to parse sitelist";
            failed = true;
        }
    } else {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No sites in config";
    }
    const std::string oldDefault = settings_->getDefaultSite();
    std::shared_ptr<HLXSiteGroupList> groups;
    const auto groupsValue = json.find("groups");
    if (groupsValue != json.end() && groupsValue->is_array()) {
        groups = helper.parseSiteGroups(groupsValue->dump());
        if (!groups) {
            HLXLogLine(JV::LogLevel::Error, tag) << "Failed to parse sitegroups";
            failed = true;
        }
    } else {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No groups in config";
    }
    // A list that does not parse would leave the stored default and nearest site pointing at
    // sites nobody knows: such a reply is refused whole.
    if (failed) return false;
    // Sites and groups are replaced together or not at all, so the two members come from the same
    // reply. With only one of them present, the earlier pair stays.
    if (sites && groups) {
        sites_ = *sites;
        siteGroups_ = *groups;
        offersNoSites_ = sites_.empty();
        replyListsTaken_ = true;
    }

    std::string removed;
    if (!oldDefault.empty()) {
        bool present = false;
        // Searches the list now in force, which is the earlier one if this reply brought none. If
        // that list is empty, a stored default is not found and is removed.
        for (const HLXSiteConfigPriv& site : sites_) present = present || site.id == oldDefault;
        if (!present) {
            HLXLogLine(JV::LogLevel::Info, tag) << "current site not available anymore, change to new default site";
            removed = oldDefault;
            settings_->removeDefaultSite();
        }
    }
    // Empty either because no default was ever stored or because it was removed just above. The
    // nearest site is preferred over the "default" object. Example: stored "fi", new sites "de"
    // and "se", nearest "se": removed becomes "fi", the candidate is "se", and automatic selection
    // stays as it was.
    if (settings_->getDefaultSite().empty()) {
        std::string candidate = nearest;
        if (nearest.empty()) {
            const auto defaultValue = json.find("default");
            if (defaultValue != json.end() && defaultValue->is_object()) {
                candidate = textIn(*defaultValue, "id");
            } else {
                HLXLogLine(JV::LogLevel::Warning, tag) << "Default site missing from config!";
            }
        } else if (removed.empty()) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Enabling automatic site selection";
            // Reached only when no default was stored before and the reply names a nearest site.
            // Replacing a vanished default must not change the selection mode already set.
            settings_->setBoolValue(Keys::AutomaticSelectionEnabled.name, true);
        }
        HLXLogLine(JV::LogLevel::Info, tag) << "New default site:" << candidate;
        // The candidate is stored as received; it is empty when the reply names neither a nearest
        // nor a default site.
        settings_->setDefaultSite(candidate);
    }
    if (applyNearestSite) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Set nearest site:" << nearest;
        // Also written when the reply names no nearest site, which clears the old value.
        settings_->setStringValue(Keys::NearestSite.name, nearest);
    } else if (!removed.empty() && settings_->getNearestSite() == removed) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Change nearest site because old was removed, old:" << removed
                                             << ", new:" << nearest;
        // Even with the VPN active, the setting may not go on naming a site that was just removed
        // as default; other values are left alone.
        settings_->setStringValue(Keys::NearestSite.name, nearest);
    }
    return !sites_.empty();
}
