#pragma once
// The request keys only the service's dispatcher reads. The keys the SDK and the GUI spell
// too (init, foreground, the envelope's sender, ...) are in common/keys/HLXGlobalKeys.h.
namespace UiRequestKeys {

inline constexpr const char* kAck = "ack";
inline constexpr const char* kGetNetworks = "get_networks";

inline constexpr const char* kConnect = "connect";
inline constexpr const char* kClientReadyForEvent = "client_ready_for_event";
inline constexpr const char* kSetAutomaticSiteSelection = "set_automatic_site_selection";
inline constexpr const char* kSetCurrentSite = "set_current_site";
inline constexpr const char* kSetVpnProtocol = "set_vpn_protocol";
inline constexpr const char* kDisconnect = "disconnect";
inline constexpr const char* kUpdateBrowsingProtection = "update_browsing_protection";
inline constexpr const char* kUpdateHttpsProtectionMode = "update_https_protection_mode";
inline constexpr const char* kGetProtectionLogStatus = "get_protection_log_status";
inline constexpr const char* kClearExpiredProtectionLog = "clear_expired_protection_log";
inline constexpr const char* kUpdateProtectionLogConfig = "update_protection_log_config";
inline constexpr const char* kRequestProtectionLog = "request_protection_log";
inline constexpr const char* kChangeCurrentLanguage = "change_current_language";
inline constexpr const char* kUpdateTrackingProtection = "update_tracking_protection";
inline constexpr const char* kLaunchAtStartup = "launch_at_startup";
inline constexpr const char* kNotificationsEnabled = "notifications_enabled";
inline constexpr const char* kSetConnectAtStartup = "set_connect_at_startup";
inline constexpr const char* kImproveService = "improve_service";
inline constexpr const char* kKillswitch = "killswitch";
inline constexpr const char* kSetLoweredProtection = "set_lowered_protection";
inline constexpr const char* kProtectionLogNotificationShown = "protectionLogNotificationShown";
inline constexpr const char* kTrayNotification = "tray_notification";
inline constexpr const char* kGetSiteList = "get_site_list";
inline constexpr const char* kGetStatus = "get_status";
inline constexpr const char* kSurvey1ShownCounter = "Survey1ShownCounter";
inline constexpr const char* kSetUpdateAttemptsPerVersion = "setUpdateAttemptsPerVersion";
inline constexpr const char* kTriggerDaemonToInstallUpgrade = "triggerDaemonToInstallUpgrade";
inline constexpr const char* kSetCurrentlyDownloadedUpdateVersion = "setCurrentlyDownloadedUpdateVersion";
inline constexpr const char* kImproveServiceOptInOutStatusSentOnce = "ImproveServiceOptInOutStatusSentOnce";
inline constexpr const char* kProtectionLogTutorialShown = "ProtectionLogTutorialShown";
inline constexpr const char* kSetTrustedNetwork = "set_trusted_network";
inline constexpr const char* kLocaleChangeNotification = "LocaleChangeNotification";
inline constexpr const char* kAckBackendMessage = "ack_backend_message";
inline constexpr const char* kGetSiteFlag = "get_site_flag";
inline constexpr const char* kSetBypassApps = "set_bypass_apps";
inline constexpr const char* kSetConfig = "set_config";

}  // namespace UiRequestKeys
