#pragma once
// Branding and backend parameters of this installation: the customization library's
// enciphered key=value text, deciphered once per process into one map, with one accessor per
// key (built-in default when the key is missing or empty) and the values derived from them.
//
// Threads: loadCustomizationData runs first (the main thread, before other threads); after it
// every accessor may be called from any thread. The map is never changed once kept.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/crypto/HLXCrypto.h"

namespace HLXCustomizationConfig {

using Map = std::map<std::string, std::string>;

// ---- key material (never built into the code: a root-owned key file, else the defaults)
// <state root>/crypto/customization.key and <state root>/crypto/customization-ca.key, each in
// the form of the settings key file (HLXCrypto.h): one "key=" and one "iv=" line of 32 hex
// digits, a regular root-owned file without group or other access. A file that breaks the
// rules is refused (the data then cannot be deciphered); no file: the configured defaults.
std::string customizationKeyFilePath();
std::string caKeyFilePath();
HLXCrypto::AesKeyMaterial defaultCustomizationKeyMaterial();
HLXCrypto::AesKeyMaterial defaultCaKeyMaterial();

// ---- loading
// Loads the map unless one is kept already. True when the kept map holds at least one key:
// a later call after a failed first one reports that failure again (nothing is re-read).
bool loadCustomizationData(bool flag);
// The library's block deciphered and parsed; always a map, possibly empty.
Map parseCustomizationData();
// AES-128-CBC with PKCS#7 padding. False on any failure, also for an empty plain text.
bool decryptBlob(const std::vector<uint8_t>& input, std::vector<uint8_t>& output,
                 const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv);
// The CA data, fetched and deciphered on every call. False (output cleared) when the
// library has none; false when it cannot be deciphered.
bool caData(std::vector<uint8_t>& output);

// ---- lookups: the stored value when present and not empty, else the default
std::string value(const std::string& key, const std::string& defaultValue);
std::string stringValue(const std::string& key, const char* defaultValue);
// Exactly "true" or "1" is true; any other stored text false; absent or empty: the default.
bool boolValue(const std::string& key, bool defaultValue);

// ---- names and texts
std::string appName();                            // "VelmoraAppName", ""
std::string autoLaunchAppName();                  // "AutoLaunchAppName", ""
std::string sdkCompanyName();                     // "SdkCompanyName", "Corvalt"
std::string sdkProductName();                     // "SdkProductName", "Velmora"
std::string conflictingProductSdkCompanyName();   // "ConflictingProductSdkCompanyName", ""
std::string conflictingProductSdkProductName();   // "ConflictingProductSdkProductName", ""
std::string dnsAddressForLeakPrevention();        // "DnsAddressForLeakPrevention", ""
std::string dnsLeakPreventionMode();              // "DnsLeakPreventionMode", ""
std::string ipv6Behavior();                       // "IPv6Behavior", "0"
std::string userAgentPrefix();                    // "UserAgentPrefix", ""
std::string version();                            // "Version", "9.9.9.9"
std::string openVpnTapDriverName();               // "OpenVpnTapDriverName", ""
std::string openVpnTunnelingDriverName();         // "OpenVpnTunnelingDriverName", "jvvelmorawintun"
std::string wfpCalloutDriverName();               // "WfpCalloutDriverName", "jvvelmorawfpcallout"
std::string wfpCalloutBindV4();                   // "WfpCalloutBindV4", ""
std::string wfpCalloutBindV6();                   // "WfpCalloutBindV6", ""
std::string wfpCalloutConnectV4();                // "WfpCalloutConnectV4", ""
std::string wfpCalloutConnectV6();                // "WfpCalloutConnectV6", ""
// The GUI's additions.
std::string userAgentAppName();                   // "UserAgentAppName", "app"
std::string vorn2UpdateDownloadUrl();             // "Vorn2UpdateDownloadUrl", ""
std::string vorn2UpdateChannelName();             // "Vorn2UpdateChannelName", ""
std::string updateDownloadUrl();                  // "UpdateDownloadUrl", ""
// Company "." app name, every space removed.
std::string appUserModelId();

// "U1" ... "T3" widened byte by byte (no UTF-8 decoding).
std::u16string valueU1();
std::u16string valueT1();
std::u16string valueU2();
std::u16string valueT2();
std::u16string valueU3();
std::u16string valueT3();

// ---- HTTPS modes: "ServerDefault" 0, "Enabled" 1, "Disabled" 2, anything else 0 (exact).
int32_t httpsModeFromText(const std::string& text);
int32_t browsingProtectionHttpsModeDefault();     // "BrowsingProtectionHTTPSModeDefault"
int32_t trackingProtectionHttpsModeDefault();     // "TrackingProtectionHTTPSModeDefault"

// ---- switches
bool browsingProtectionEnabledByDefault();        // "BrowsingProtectionEnabledByDefault", true
bool trackingProtectionEnabledByDefault();        // "TrackingProtectionEnabledByDefault", true
bool allowProvisioningUrlOverride();              // "AllowProvisioningUrlOverride", false
bool ipSecSupported();                            // "IpSecSupported", false
bool useIpSecByDefault();                         // "UseIpSecByDefault", false
bool useKillSwitchByDefault();                    // "UseKillSwitchByDefault", false
bool openVpn64Supported();                        // "IsOpenVpn64Supported", true
bool openVpnPeerIdEnabled();                      // "IsOpenVpnPeerIdEnabled", false
bool reportVpnConnectivityIssues();               // "ReportVpnConnectivityIssues", true
bool wintunSupported();                           // "WintunSupported", true
bool setDefaultRouteFlag();                       // "SetDefaultRoute", false
bool useDnsAddressInLeakPrevention();             // "UseDnsAddressInLeakPrevention", false
bool isWindowsClientAuthorizationEnabled();       // "IsWindowsClientAuthorizationEnabled", true
// "UserAgentAppName" (default "app") contains "jvhlx".
bool isPlatformClientBuild();

// ---- derived values
// "https://" + "ProvisionHost". Empty when there is no provisioning host, whatever the
// override switch says: a bare scheme is no address, and callers treat empty as missing.
std::string provisionHost();
// prefix "/" version; empty without a "UserAgentPrefix".
std::string userAgentProduct();
// "VelmoraAppName" + " IPsec Connection".
std::string ipsecConnectionName();
// "HKEY_LOCAL_MACHINE\" (unless withoutRoot), the namespace-qualified
// Software\<company>[\NS\<namespace>]\<product>, then "\".
std::string productRegistryKeyPath(bool withoutRoot);
// The common application-data folder, "/", then <company>[/NS/<namespace>]/<product>.
std::u16string programDataFolder();
// Windows 10 or later; computed once (a failed query answers false for good).
bool isOsVersionSupportedForIpSec();

}  // namespace HLXCustomizationConfig

// "hlx" for a platform client build, else "default": the IPC namespace when none was given.
std::string getDefaultIpcNamespace();
