#pragma once
// One builder per request (SDK side): makes the request, renders it and stores the text in
// the caller's envelope, which the caller created with the transport kind (1, or 4 for
// "get_networks") and sends only after a true result. A builder that cannot render its request
// (a text that is not valid UTF-8) logs the reason and returns false, leaving the envelope as
// it was. Runs on the thread of the SDK operation that calls it.
#include <string>
#include <vector>

#include "jvvpnsdk/sdk/JVVpnIpcData.h"


// "connect" with the site id when enabled (an empty id lets the service pick), else
// "disconnect".
bool buildSetVpnEnabledRequest(JVVpnSDK::JVVpnIpcData& data, bool enabled, const std::string& siteId);
bool buildInitRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& appUserAgent,
                      const std::string& currentLanguage, const std::string& backendUrl,
                      const std::string& backendCaPem);
// "backend_message" or "telemetry_event".
bool buildReadyForEventRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& eventName);
bool buildUpdateTrackingProtectionRequest(JVVpnSDK::JVVpnIpcData& data, bool enabled);
bool buildUpdateBrowsingProtectionRequest(JVVpnSDK::JVVpnIpcData& data, bool enabled);
// The poller's periodic "get_status".
bool buildGetStatusRequest(JVVpnSDK::JVVpnIpcData& data, bool isForeground);
// A forced (empty id) or backend (new id) "get_status"; never periodic or foreground.
bool buildGetStatusRequestWithId(JVVpnSDK::JVVpnIpcData& data, const std::string& requestId);
// The caller installs the user-id provider first: it gives "userId".
bool buildBringOtherGuiInstanceToForegroundRequest(JVVpnSDK::JVVpnIpcData& data);
bool buildSetCurrentSiteRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& siteId);
bool buildSetAutomaticSiteSelectionRequest(JVVpnSDK::JVVpnIpcData& data, bool isAutomatic);
bool buildSetVpnProtocolRequest(JVVpnSDK::JVVpnIpcData& data, int protocol);
bool buildSetKillswitchRequest(JVVpnSDK::JVVpnIpcData& data, bool enabled);
bool buildSetTrustedNetworkRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& uniqueId,
                                   bool trusted);
// The one request sent as kind 4.
bool buildGetNetworksRequest(JVVpnSDK::JVVpnIpcData& data);
bool buildTrackingHttpsModeRequest(JVVpnSDK::JVVpnIpcData& data, int mode);
bool buildBrowsingHttpsModeRequest(JVVpnSDK::JVVpnIpcData& data, int mode);
bool buildAcknowledgeBackendMessageRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& messageId,
                                           bool shownAsSystemNotification);
bool buildSetLanguageRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& language);
bool buildGetSiteFlagRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& flagId,
                             const std::string& flagFilePath, bool forceDownload);
bool buildSetVpnBypassAppsRequest(JVVpnSDK::JVVpnIpcData& data, const std::vector<std::string>& apps);
bool buildSetServerConfigurationRequest(JVVpnSDK::JVVpnIpcData& data, const std::string& backendUrl,
                                        const std::string& backendCaPem);
bool buildSetLoweredProtectionRequest(JVVpnSDK::JVVpnIpcData& data, bool enabled);
bool buildSetConnectAtStartupRequest(JVVpnSDK::JVVpnIpcData& data, bool enabled);
