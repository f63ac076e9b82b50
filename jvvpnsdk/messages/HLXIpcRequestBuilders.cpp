#include "jvvpnsdk/messages/HLXIpcRequestBuilders.h"

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/messages/HLXIpcRequestMessages.h"
#include "jvvpnsdk/messages/HLXJsonException.h"

namespace {

// Renders the request into the envelope. A text that is not valid UTF-8 must not throw into
// the SDK operation: it is logged and the request is not sent.
bool store(JVVpnSDK::JVVpnIpcData& data, HLXIpcMessageBase& request, const char* tag) {
    try {
        unsigned int size = 0;
        const unsigned char* text = request.getRequestData(size);
        return data.setData(text, size);
    } catch (const HLXJsonException& e) {
        HLXLogLine(JV::LogLevel::Error, tag) << "cannot serialize request, err:" << e.what();
        return false;
    }
}

bool storeHttpsMode(JVVpnSDK::JVVpnIpcData& data, bool tracking, int mode, const char* tag) {
    HLXIpcMessageUpdateHttpsBlockingMode request;
    request.updateTracking = tracking;
    request.updateBrowsing = !tracking;
    request.mode = mode;
    return store(data, request, tag);
}

}  // namespace

bool buildSetVpnEnabledRequest(JVVpnSDK::JVVpnIpcData& data, bool enabled, const std::string& siteId) {
    if (!enabled) {
        HLXIpcSetVpnOff request;
        return store(data, request, "buildSetVpnEnabledRequest");
    }
    HLXIpcSetVpnOn request;
    request.siteId = siteId;
    return store(data, request, "buildSetVpnEnabledRequest");
}

bool buildInitRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& appUserAgent,
                      const std::string& currentLanguage, const std::string& backendUrl,
                      const std::string& backendCaPem) {
    HLXIpcMessageInit request;
    request.appUserAgent = appUserAgent;
    if (!currentLanguage.empty()) request.currentLanguage = currentLanguage;
    request.backendUrl = backendUrl;
    request.backendCaPem = backendCaPem;
    return store(data, request, "buildInitRequest");
}

bool buildReadyForEventRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& eventName) {
    HLXIpcMessageReadyForEvent request;
    request.eventName = eventName;
    return store(data, request, "buildReadyForEventRequest");
}

bool buildUpdateTrackingProtectionRequest(JVVpnSDK::JVVpnIpcData& data, bool enabled) {
    HLXIpcMessageUpdateTrackingProtection request;
    request.enabled = enabled;
    return store(data, request, "buildUpdateTrackingProtectionRequest");
}

bool buildUpdateBrowsingProtectionRequest(JVVpnSDK::JVVpnIpcData& data, bool enabled) {
    HLXIpcMessageUpdateBrowsingProtection request;
    request.enabled = enabled;
    return store(data, request, "buildUpdateBrowsingProtectionRequest");
}

bool buildGetStatusRequest(JVVpnSDK::JVVpnIpcData& data, bool isForeground) {
    HLXIpcMessageGetStatus request;
    request.isPeriodic = true;
    request.isForeground = isForeground;
    return store(data, request, "buildGetStatusRequest");
}

bool buildGetStatusRequestWithId(JVVpnSDK::JVVpnIpcData& data, const std::string& requestId) {
    HLXIpcMessageGetStatus request;
    request.requestId = requestId;
    return store(data, request, "buildGetStatusRequestWithId");
}

bool buildBringOtherGuiInstanceToForegroundRequest(JVVpnSDK::JVVpnIpcData& data) {
    HLXIpcMessageBringOtherGuiInstanceToForeground request;
    return store(data, request, "buildBringOtherGuiInstanceToForegroundRequest");
}

bool buildSetCurrentSiteRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& siteId) {
    HLXIpcSetCurrentSite request;
    request.siteId = siteId;
    return store(data, request, "buildSetCurrentSiteRequest");
}

bool buildSetAutomaticSiteSelectionRequest(JVVpnSDK::JVVpnIpcData& data, bool isAutomatic) {
    HLXIpcSetAutomaticSiteSelection request;
    request.isAutomatic = isAutomatic;
    return store(data, request, "buildSetAutomaticSiteSelectionRequest");
}

bool buildSetVpnProtocolRequest(JVVpnSDK::JVVpnIpcData& data, int protocol) {
    HLXIpcSetVpnProtocol request;
    request.protocol = protocol;
    return store(data, request, "buildSetVpnProtocolRequest");
}

bool buildSetKillswitchRequest(JVVpnSDK::JVVpnIpcData& data, bool enabled) {
    HLXIpcSetKillswitch request;
    request.enabled = enabled;
    return store(data, request, "buildSetKillswitchRequest");
}

bool buildSetTrustedNetworkRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& uniqueId,
                                   bool trusted) {
    HLXIpcSetTrustedNetwork request;
    request.uniqueId = uniqueId;
    request.trusted = trusted;
    return store(data, request, "buildSetTrustedNetworkRequest");
}

bool buildGetNetworksRequest(JVVpnSDK::JVVpnIpcData& data) {
    HLXIpcGetNetworks request;
    return store(data, request, "buildGetNetworksRequest");
}

bool buildTrackingHttpsModeRequest(JVVpnSDK::JVVpnIpcData& data, int mode) {
    return storeHttpsMode(data, true, mode, "buildTrackingHttpsModeRequest");
}

bool buildBrowsingHttpsModeRequest(JVVpnSDK::JVVpnIpcData& data, int mode) {
    return storeHttpsMode(data, false, mode, "buildBrowsingHttpsModeRequest");
}

bool buildAcknowledgeBackendMessageRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& messageId,
                                           bool shownAsSystemNotification) {
    HLXIpcMessageAcknowledgeBackendMessage request;
    request.messageId = messageId;
    request.shownAsSystemNotification = shownAsSystemNotification;
    return store(data, request, "buildAcknowledgeBackendMessageRequest");
}

bool buildSetLanguageRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& language) {
    HLXIpcMessageSetLanguage request;
    request.language = language;
    return store(data, request, "buildSetLanguageRequest");
}

bool buildGetSiteFlagRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& flagId,
                             const std::string& flagFilePath, bool forceDownload) {
    HLXIpcGetSiteFlag request;
    request.flagId = flagId;
    request.flagFilePath = flagFilePath;
    request.forceDownload = forceDownload;
    return store(data, request, "buildGetSiteFlagRequest");
}

bool buildSetVpnBypassAppsRequest(JVVpnSDK::JVVpnIpcData& data, const std::vector<std::string>& apps) {
    HLXIpcSetVpnBypassApps request;
    request.bypassApps = apps;
    return store(data, request, "buildSetVpnBypassAppsRequest");
}

bool buildSetServerConfigurationRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& backendUrl,
                                        const std::string& backendCaPem) {
    HLXIpcMessageSetServerConfiguration request;
    request.backendUrl = backendUrl;
    request.backendCaPem = backendCaPem;
    return store(data, request, "buildSetServerConfigurationRequest");
}

bool buildSetLoweredProtectionRequest(JVVpnSDK::JVVpnIpcData& data, bool enabled) {
    HLXIpcSetLoweredProtection request;
    request.enabled = enabled;
    return store(data, request, "buildSetLoweredProtectionRequest");
}

bool buildSetConnectAtStartupRequest(JVVpnSDK::JVVpnIpcData& data, bool enabled) {
    HLXIpcSetConnectAtStartup request;
    request.enabled = enabled;
    return store(data, request, "buildSetConnectAtStartupRequest");
}
