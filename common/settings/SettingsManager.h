#pragma once
// The one place through which the programs read and write their persistent settings: one
// HLXSettingsStorage on the product's registry key, typed access with defaults, the named
// accessors of every key (HLXSettingsKeys.h), and writes refused in read-only mode.
//
// Two process-wide instances: instance() (read-write) and readOnlyInstance(). Each is
// initialised on first use under one process-wide mutex; once either call has returned,
// every member may be called from any thread: store calls take the instance's store lock,
// the process-wide values the settings mutex.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/settings/HLXSettingsKeys.h"

class HLXBypassAppInfo;
class HLXCertificate;
class HLXSettingsManagerPrivate;

class SettingsManager {
public:
    // Called after every non-silent write or remove with the setting's name.
    using ChangeNotification = std::function<void(const std::string& key)>;

    static SettingsManager& instance();
    // Makes sure the read-write instance exists and is initialised first.
    static SettingsManager& readOnlyInstance();

    virtual ~SettingsManager();
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    bool isReadOnly() const;
    // Replaces the notification; an empty one switches it off. Set it before other threads write.
    void setChangeNotification(ChangeNotification notification);

    // ---- generic readers: the store's value, else the default (also with no store open)
    bool getBoolValue(const std::string& key) const;
    bool getBoolValueOrDefault(const std::string& key, bool defaultValue) const;
    int32_t getIntValue(const std::string& key) const;
    int32_t getIntValueOrDefault(const std::string& key, int32_t defaultValue) const;
    int64_t getLongLongValue(const std::string& key) const;
    std::string getStringValue(const std::string& key) const;
    std::string getStringValueOrDefault(const std::string& key, const std::string& defaultValue) const;
    std::vector<std::string> getStringListValue(const std::string& key) const;
    std::vector<uint8_t> getByteArrayValue(const std::string& key) const;
    bool contains(const std::string& key) const;

    // ---- generic writers: refused (error line) on the read-only instance or with no store.
    // A value the store could not keep (a full or read-only disk) is not announced; the store
    // reads from disk, so a caller that must know reads the value back.
    void setBoolValue(const std::string& key, bool value, bool silent = false);
    void setIntValue(const std::string& key, int32_t value, bool silent = false);
    void setLongLongValue(const std::string& key, int64_t value, bool silent = false);
    void setStringValue(const std::string& key, const std::string& value, bool silent = false);
    void setStringListValue(const std::string& key, const std::vector<std::string>& value, bool silent = false);
    void setByteArrayValue(const std::string& key, const std::vector<uint8_t>& value, bool silent = false);
    // Silently nothing on the read-only instance. Removing "RID" forgets the device identity.
    void remove(const std::string& key, bool silent = false);

    // ---- table readers: a key's type, default and rule as HLXSettingsKeys states them.
    // `suffix` completes a prefix key's name. A Caller-default key takes the caller's value.
    bool boolSetting(const HLXSettingKey& key, const std::string& suffix = std::string()) const;
    bool boolSettingOr(const HLXSettingKey& key, bool callerDefault) const;
    int32_t intSetting(const HLXSettingKey& key, const std::string& suffix = std::string()) const;
    int32_t intSettingOr(const HLXSettingKey& key, int32_t callerDefault) const;
    // Without the key's clamp.
    int32_t intSettingRaw(const HLXSettingKey& key) const;
    int64_t int64Setting(const HLXSettingKey& key, const std::string& suffix = std::string()) const;
    std::string textSetting(const HLXSettingKey& key) const;
    std::vector<std::string> listSetting(const HLXSettingKey& key) const;
    std::vector<uint8_t> bytesSetting(const HLXSettingKey& key) const;

    // ---- sites and connection
    int32_t getVpnProtocol(int32_t defaultValue) const;
    void setVpnProtocol(int32_t protocol);
    std::string getDefaultSite() const;
    void setDefaultSite(const std::string& site);
    void removeDefaultSite();
    std::string getNearestSite() const;
    // Newest first, at most 3; a site already listed keeps its place.
    void addRecentlyUsedSite(const std::string& site);
    bool isAutomaticSelectionEnabled() const;
    bool isKillSwitchEnabled() const;
    int32_t getMaxVpnAutoRetries() const;
    int32_t getUiStartDelay() const;

    // ---- OpenVPN and the tunnel adapter
    int32_t getOpenVpnSigTermMaxWaitMsecs() const;
    int32_t getOpenVpnMaxTcpRemotes() const;
    int32_t getOpenVpnMaxUdpRemotes() const;
    bool isOpenVpnDhcpPreReleaseEnabled() const;
    bool isOpenVpnDnsRegisterEnabled() const;
    bool isOpenVpnSocketSizeModEnabled() const;
    bool isOpenVpnSuppressTimestampsEnabled() const;
    bool openVpnPeerIdEnabled() const;
    bool isSetDefaultRoute() const;
    std::vector<std::string> getAdditionalOpenVpnConfigs() const;
    std::vector<std::string> getAdditionalOpenVpnTcpConfigs() const;
    std::vector<std::string> getAdditionalOpenVpnUdpConfigs() const;
    bool isPostponeHoldReleaseInSleepState() const;
    bool isRestartAdapterOnDhcpError() const;
    std::string getDriverInterfaceName() const;
    std::string currentlySelectedDriverName() const;
    bool isTunnelingDriverChangeDone() const;
    void setTunnelingDriverChangeDone(bool done);
    bool isWintunSupported() const;
    bool isVpnServiceDnsRegisterEnabled() const;
    // Always empty: there is no OpenVPN path override.
    std::string getOpenVpnOverridePath() const { return std::string(); }

    // ---- DNS, routes and connectivity
    std::string getDnsLeakPreventionMode() const;
    bool isDnsLeakPreventionEnabled() const;       // mode 1-4
    bool isDnsLeakPreventionByMetric() const;      // mode 3, 4
    bool isDnsLeakPreventionByNameServer() const;  // mode 0, 2, 4
    std::string getDnsAddressForLeakPrevention() const;
    bool useDnsAddressInLeakPrevention() const;
    std::string getMetricValueForLeakPrevention() const;
    std::string getIPv6Behavior() const;
    int32_t getHealthCheckDelay() const;
    int32_t getHealthAndRouteCheckDelay() const;
    std::string getRouteCheckDestinationIPv4() const;
    std::string getRouteCheckDestinationIPv6() const;
    int32_t getVpnConnectivityCheckInterval() const;
    int32_t getVpnConnectivityCheckIntervalRaw() const;
    bool isVpnConnectivityReportingEnabled() const;

    // ---- protection features
    int32_t getBrowsingProtectionHttpsMode() const;
    // Writes only a different mode; true when it wrote.
    bool setBrowsingProtectionHttpsMode(int32_t mode);
    int32_t getTrackingProtectionHttpsMode() const;
    bool setTrackingProtectionHttpsMode(int32_t mode);
    std::vector<uint8_t> getTrustedNetworks() const;
    void setTrustedNetworks(const std::vector<uint8_t>& networks);
    bool isTrustedNetworkAlways() const;
    std::vector<std::string> getVpnBypassApps() const;
    void setVpnBypassApps(const std::vector<std::string>& apps);
    // The entries that parse; the others are skipped.
    std::vector<std::shared_ptr<HLXBypassAppInfo>> getVpnBypassAppInfos() const;
    bool isVpnBypassInUse() const;
    // 64-bit Windows 10 build 19042 or later (decided once per process).
    static bool isSupportedOsForVpnBypassFeature();
    bool isCaptivePortalChecksEnabled() const;
    int32_t getMaxCaptivePortalChecks() const;
    bool isTelemetryEventDisabled(const std::string& eventName) const;

    // ---- backend client
    int64_t getCertRenewalCheckTime() const;
    void setCertRenewalCheckTime(int64_t time);
    std::string getUploadedConfigRevision() const;
    void setUploadedConfigRevision(const std::string& revision);
    int64_t getUploadedConfigTime() const;
    void setUploadedConfigTime(int64_t time);
    std::string getUploadingConfigRevision() const;
    void setUploadingConfigRevision(const std::string& revision);
    void setOverrideUpdateChannelName(const std::string& name);
    void setProtectionLogConfig(const std::string& userId, const std::vector<uint8_t>& config);
    // Forgets the stored protection log: owner, configuration, next data time, ended notice.
    void removeProtectionLogSettings();
    // The current UTC time ("%m/%d/%y %H:%M:%S") under the id, or the id + "_sysnf".
    void storeBackendMessageSeenTime(const std::string& messageId);
    void storeSystemNotificationShownTime(const std::string& messageId);
    static constexpr int32_t minClientStatusRequestIntervalSecs = 20;
    static constexpr int64_t backgroundUpdateIntervalMs = 86400000;

    // ---- user-interface state
    bool isLaunchAtStartup() const;
    void setLaunchAtStartup(bool launch);
    bool isLaunchWhenSystemStarts() const;
    bool isImproveServiceEnabled() const;
    // The GUI's: false when "inst_res_" + version is absent; else both values (time 0 when absent).
    bool getInstallationResult(const std::string& version, int32_t& result, int32_t& time) const;
    // The override when set, else the customization's update channel.
    std::string getUpdateChannelName() const;

    // ---- folders, credential files and device identity (SettingsManagerCredentials.cpp)
    static std::string clientCertificateFileName();  // "client.crt"
    static std::string privateKeyFileName();         // "client.key"
    static std::string renewalPrivateKeyFileName();  // "clientRenewal.key"
    // The protected credentials folder (made and protected on first use by the service);
    // empty when it cannot be had.
    std::string credentialsFolder() const;
    // The folder of the service's programs, with a trailing separator.
    std::string applicationFolder() const;
    // True once this process made and protected its credentials folder (owner root, nobody
    // else may enter). An elevated program for which this stays false must not start.
    bool isCredentialsFolderProtected() const;
    // The files of the credentials folder; empty results when they are missing.
    std::string getClientCertificateAsPem() const;
    std::shared_ptr<HLXCertificate> getClientCertificate() const;  // never null
    bool getEncryptedPrivateKey(bool logIfEmpty, std::vector<uint8_t>& bytes) const;
    std::string getPrivateKeyAsEncryptedPem() const;
    // Unchanged when the bytes are PEM text, else deciphered with the key-file key material.
    static std::vector<uint8_t> decryptIfNotPem(const std::vector<uint8_t>& bytes);
    static std::vector<uint8_t> encryptWithBuiltInKey(const std::vector<uint8_t>& bytes);
    // Refused on the read-only instance and while no protected credentials folder exists.
    bool storeEncryptedPrivateKey(const std::string& path, const std::vector<uint8_t>& bytes) const;
    void removePrivateKey(const std::string& fileName) const;
    bool privateKeyAndCertificateExists() const;
    std::string getIpSecKeysFolder() const;
    // SHA-256 (hex) of the machine GUID and the device-id salt; empty when unavailable.
    std::string getRid() const;
    // SHA-256 of the SHA-256 of the machine GUID.
    std::string getHashedMachineGuid() const;
    bool isDeviceIdAvailable() const;
    // SHA-256 of the application folder text, computed once.
    std::string getApplicationPathHash() const;
    // The GUI's additions: the process user's SID text, the single-instance key, the
    // telemetry cache file and the update signer's root certificate.
    std::string getUserAccountId() const;
    std::string getInstallationInstanceId() const;
    std::string getDataPipelineCacheFileName() const;
    std::string getKytRootCertificatePath() const;

    // ---- derived settings (SettingsManagerDerived.cpp)
    // The backend base address ("https://...") and CA certificates (PEM): the client's when
    // the customization allows overrides and they decipher, else the built-in ones.
    std::string getApiAddress() const;
    std::string getCas() const;
    bool storeBackendUrlFromClient(const std::string& address);
    bool storeBackendCasFromClient(const std::string& pem);
    // "<Language>;q=1.0, en;q=0.5" with "_" as "-"; a language that is not a plain tag gives
    // "en". Kept until a caller refreshes it.
    static std::string getAcceptLanguage(bool refresh = false);
    std::string getUserAgent(const std::string& application) const;
    std::string getOpenVpnAbsolutePath() const;
    std::string ipsecServerCertRootCaFriendlyName() const;
    std::string ipsecTrustedRootsUpdateUrl() const;
    // Decided by the first call.
    bool isHighDpiScalingEnabled() const;
    bool isIpSecSupported() const;
    bool useIpSecAsDefaultProtocol() const;
    bool isClientAuthorizationEnabled() const;
    std::vector<std::string> getAllowedClientPaths() const;
    std::vector<std::string> getWhiteListedVirtualInterfaces() const;
    bool isOpenVpnServerNameValidationEnabled() const { return true; }
    std::string getOpenVpnServerValidationName(const std::string& name) const { return name; }

private:
    friend class HLXSettingsManagerPrivate;
    explicit SettingsManager(bool readOnly);

    std::unique_ptr<HLXSettingsManagerPrivate> d;
};
