#include "jvvpnsdk/messages/HLXIpcMessageCurrentServiceStatus.h"

#include "jvvpnsdk/messages/HLXIpcNotificationBody.h"
#include "jvvpnsdk/messages/HLXJsonHelper.h"

using hlx_ipc_body::holds;
using nlohmann::json;
namespace H = HLXJsonHelper;

HLXIpcMessageCurrentServiceStatus::HLXIpcMessageCurrentServiceStatus(const json& root) {
    const json& body = hlx_ipc_body::bodyOf(root, "current_service_status");
    if (holds(body, "tracking_protection_enabled")) {
        trackingProtectionEnabled = H::getBool(body, "tracking_protection_enabled", true);
    }
    if (holds(body, "browsing_protection_enabled")) {
        browsingProtectionEnabled = H::getBool(body, "browsing_protection_enabled", true);
    }
    if (holds(body, "tracking_protection_https_mode")) {
        trackingProtectionHttpsMode = H::getInt(body, "tracking_protection_https_mode", true);
    }
    if (holds(body, "browsing_protection_https_mode")) {
        browsingProtectionHttpsMode = H::getInt(body, "browsing_protection_https_mode", true);
    }
    if (holds(body, "bytes_transferred")) {
        bytesTransferred = H::getInt64(body, "bytes_transferred", true);
    }
    if (holds(body, "protection_statistics")) {
        const json& statistics = body.at("protection_statistics");
        harmfulSites = H::getInt64(statistics, "harmful_sites", true);
        trackingAttempts = H::getInt64(statistics, "tracking_attempts", true);
    }
    if (holds(body, "state")) state = H::getInt(body, "state", true);
    selectedSiteId = hlx_ipc_body::readSelectedSiteId(body);
    if (holds(body, "current_vpn_protocol")) {
        currentVpnProtocol = H::getInt(body, "current_vpn_protocol", true);
    }
    supportedVpnProtocols.clear();
    if (holds(body, "supported_vpn_protocols") && body.at("supported_vpn_protocols").is_array()) {
        for (const json& protocol : body.at("supported_vpn_protocols")) {
            supportedVpnProtocols.push_back(H::toInt(protocol));
        }
    }
    if (holds(body, "killswitch_enabled")) {
        killswitchEnabled = H::getBool(body, "killswitch_enabled", true);
    }
    if (holds(body, "bypass_supported")) {
        bypassSupported = H::getBool(body, "bypass_supported", true);
    }
    bypassApps.clear();
    if (holds(body, "bypass_apps") && body.at("bypass_apps").is_array()) {
        for (const json& app : body.at("bypass_apps")) bypassApps.push_back(H::toString(app));
    }
    loweredProtectionEnabled = H::getBool(body, "lowered_protection_enabled", true);
    automaticSiteSelectionEnabled = H::getBool(body, "automatic_site_selection_enabled", true);
    connectAtStartupEnabled = H::getBool(body, "connect_at_startup_enabled", true);
    rebootRequired = H::getBool(body, "reboot_required", true);
}

const unsigned char* HLXIpcMessageCurrentServiceStatus::getNotificationData(unsigned int& size) {
    json body = json::object();
    body["state"] = state;
    body["tracking_protection_enabled"] = trackingProtectionEnabled;
    body["browsing_protection_enabled"] = browsingProtectionEnabled;
    body["tracking_protection_https_mode"] = trackingProtectionHttpsMode;
    body["browsing_protection_https_mode"] = browsingProtectionHttpsMode;
    body["bytes_transferred"] = bytesTransferred;
    body["protection_statistics"] = {{"tracking_attempts", trackingAttempts},
                                     {"harmful_sites", harmfulSites}};
    if (!selectedSiteId.empty()) body["selected_site"] = {{"id", selectedSiteId}};
    body["current_vpn_protocol"] = currentVpnProtocol;
    body["supported_vpn_protocols"] = supportedVpnProtocols;
    body["killswitch_enabled"] = killswitchEnabled;
    body["bypass_supported"] = bypassSupported;
    if (!bypassApps.empty()) body["bypass_apps"] = bypassApps;
    body["lowered_protection_enabled"] = loweredProtectionEnabled;
    body["automatic_site_selection_enabled"] = automaticSiteSelectionEnabled;
    body["connect_at_startup_enabled"] = connectAtStartupEnabled;
    body["reboot_required"] = rebootRequired;
    return renderNotification("current_service_status", std::move(body), size);
}

void HLXIpcMessageCurrentServiceStatus::reset() {
    const std::string siteId = selectedSiteId;
    *this = HLXIpcMessageCurrentServiceStatus();
    selectedSiteId = siteId;
}
