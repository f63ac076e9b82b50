// Answers of the settings manager that are decisions rather than stored values: the backend
// address and CA set, the Accept-Language and User-Agent texts, where OpenVPN lies, the IPsec
// root CA and trusted-roots address, the high-DPI, IPsec and client-check switches, and the
// allowed client folders and virtual adapters.
#include <mutex>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/device/HLXClientDataKey.h"
#include "common/logging/HLXLogLine.h"
#include "common/paths/HLXFilePath.h"
#include "common/settings/HLXSettingsManagerPrivate.h"
#include "common/settings/SettingsManager.h"
#include "common/util/HLXUtils.h"
#include "platform/OsVersion.h"

namespace {

namespace Keys = HLXSettingsKeys;
namespace C = HLXCustomizationConfig;

constexpr const char* kHttpsScheme = "https://";
constexpr const char* kDefaultLanguage = "en";
constexpr const char* kAcceptLanguageTail = ";q=1.0, en;q=0.5";
// Longest language tag taken from the settings ("zh-Hant-TW", "sr-Latn-RS" and the like fit).
constexpr std::size_t kMaxLanguageLength = 35;
constexpr const char* kDefaultIpSecRootCaName = "ISRG Root X1";
// A test site whose server certificate chains to the root CA above.
constexpr const char* kTrustedRootsUpdateUrl = "https://valid-isrgrootx1.letsencrypt.org";
// This platform's OpenVPN: the distribution's program, one build for every bitness.
constexpr const char* kOpenVpnProgram = "/usr/sbin/openvpn";
constexpr const char* kBuiltInVirtualInterfaces[] = {"ROOT\\VMS_MP", "ROOT\\IANSMINIPORT"};

// The derived answers that are computed once and kept; read and refreshed under this mutex.
std::mutex& derivedCacheMutex() {
    static std::mutex mutex;
    return mutex;
}

struct HighDpiDecision {
    bool computed = false;
    bool enabled = false;
};

HighDpiDecision& highDpiDecision() {
    static HighDpiDecision decision;
    return decision;
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// A language as it may appear in a header: ASCII letters, digits, '-' and '_' only, so no
// CR, LF or other control character can reach the request.
bool isHeaderSafeLanguage(const std::string& language) {
    if (language.empty() || language.size() > kMaxLanguageLength) return false;
    for (const char c : language) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

// A value the client stored: the enciphered bytes followed by one zero byte.
std::string readClientValue(const SettingsManager& settings, const char* key, const char* tag) {
    if (!C::allowProvisioningUrlOverride()) return std::string();
    std::vector<uint8_t> stored = settings.getByteArrayValue(key);
    if (stored.empty()) return std::string();
    stored.pop_back();
    const std::vector<uint8_t> plain = HLXClientDataKey::decrypt(stored);
    if (plain.empty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Could not extract data";
        return std::string();
    }
    return std::string(plain.begin(), plain.end());
}

// Enciphers a client's value and stores it with one zero byte after it; true only when the
// store holds exactly those bytes afterwards (a refused or failed write is no success).
bool storeClientValue(SettingsManager& settings, const char* key, const std::string& value, const char* tag) {
    std::vector<uint8_t> cipher = HLXClientDataKey::encrypt(std::vector<uint8_t>(value.begin(), value.end()));
    if (cipher.empty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Could not store data";
        return false;
    }
    cipher.push_back(0);
    settings.setByteArrayValue(key, cipher);
    return !settings.isReadOnly() && settings.getByteArrayValue(key) == cipher;
}

}  // namespace

// ---------------------------------------------------------------- backend address and CAs

bool SettingsManager::storeBackendUrlFromClient(const std::string& address) {
    return storeClientValue(*this, Keys::ServiceInitData1.name, address, "SettingsManager::storeBackendUrlFromClient");
}

bool SettingsManager::storeBackendCasFromClient(const std::string& pem) {
    return storeClientValue(*this, Keys::ServiceInitData2.name, pem, "SettingsManager::storeBackendCasFromClient");
}

std::string SettingsManager::getApiAddress() const {
    std::string address =
        readClientValue(*this, Keys::ServiceInitData1.name, "SettingsManager::getBackendUrlOverride");
    if (address.empty()) return C::provisionHost();
    if (address.compare(0, std::char_traits<char>::length(kHttpsScheme), kHttpsScheme) != 0)
        address = kHttpsScheme + address;
    HLXLogLine(JV::LogLevel::Debug, "SettingsManager::getApiAddress") << "Using backend API address from client:"
                                                                      << address;
    return address;
}

std::string SettingsManager::getCas() const {
    const std::string cas = readClientValue(*this, Keys::ServiceInitData2.name, "SettingsManager::getBackendCasOverride");
    if (!cas.empty()) {
        HLXLogLine(JV::LogLevel::Debug, "SettingsManager::getCas") << "Using CAs from client";
        return cas;
    }
    std::vector<uint8_t> data;
    if (!C::caData(data)) {
        HLXLogLine(JV::LogLevel::Fatal, "SettingsManager::getCas") << "Invalid configuration";
        return std::string();
    }
    return std::string(data.begin(), data.end());
}

// ---------------------------------------------------------------- request headers

std::string SettingsManager::getAcceptLanguage(bool refresh) {
    constexpr const char* tag = "SettingsManager::getAcceptLanguage";
    auto& values = HLXSettingsManagerPrivate::processValues();
    {
        std::lock_guard<std::mutex> lock(derivedCacheMutex());
        if (!values.acceptLanguage.empty() && !refresh) return values.acceptLanguage;
    }
    // Read outside the cache lock: the first call may initialise the settings.
    std::string language = readOnlyInstance().getStringValueOrDefault(Keys::Language.name, kDefaultLanguage);
    if (!isHeaderSafeLanguage(language)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Language setting refused (" << static_cast<unsigned long>(language.size())
                                               << " bytes, not a language tag); using " << kDefaultLanguage;
        language = kDefaultLanguage;
    }
    const std::string text = HLXUtils::replaceAll(language, "_", "-") + kAcceptLanguageTail;
    std::lock_guard<std::mutex> lock(derivedCacheMutex());
    values.acceptLanguage = text;
    HLXLogLine(JV::LogLevel::Debug, tag) << text;
    return text;
}

std::string SettingsManager::getUserAgent(const std::string& application) const {
    std::string agent = application + " " + C::userAgentProduct();
    int major = 0;
    int minor = 0;
    int build = 0;
    if (HLXUtils::currentOSVersion(major, minor, build)) {
        agent += " OS-Version/" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) +
                 ".0";
    }
    return agent;
}

// ---------------------------------------------------------------- OpenVPN and IPsec

std::string SettingsManager::getOpenVpnAbsolutePath() const {
    if (plat::isWow64()) {
        const bool use64 = boolSetting(Keys::OpenVpn64Supported);
        // The Windows product ships a separate x64 build; the distribution's program is one
        // native build, so the choice only shows in the log.
        if (use64) HLXLogLine(JV::LogLevel::Debug, "SettingsManager::getOpenVpnAbsolutePath") << "Using 64-bit OpenVPN";
    }
    return kOpenVpnProgram;
}

std::string SettingsManager::ipsecServerCertRootCaFriendlyName() const {
    if (!contains(Keys::OverrideIpSecServerCertRootCaFriendlyName.name)) return kDefaultIpSecRootCaName;
    const std::string name = getStringValue(Keys::OverrideIpSecServerCertRootCaFriendlyName.name);
    HLXLogLine(JV::LogLevel::Warning, "SettingsManager::ipsecServerCertRootCaFriendlyName")
        << "Using ipsec root ca friendlyname override:" << name;
    return name;
}

std::string SettingsManager::ipsecTrustedRootsUpdateUrl() const {
    if (boolSetting(Keys::DisableIpSecTrustedRootsUpdate)) {
        HLXLogLine(JV::LogLevel::Warning, "SettingsManager::ipsecTrustedRootsUpdateUrl")
            << "ipsec trusted roots update disabled";
        return std::string();
    }
    return kTrustedRootsUpdateUrl;
}

// ---------------------------------------------------------------- switches

bool SettingsManager::isHighDpiScalingEnabled() const {
    constexpr const char* tag = "SettingsManager::isHighDpiScalingEnabled";
    std::lock_guard<std::mutex> lock(derivedCacheMutex());
    HighDpiDecision& decision = highDpiDecision();
    if (decision.computed) return decision.enabled;
    if (contains(Keys::HighDpiScalingEnabled.name)) {
        decision.enabled = getBoolValueOrDefault(Keys::HighDpiScalingEnabled.name, true);
    } else {
        int major = 0;
        int minor = 0;
        int build = 0;
        if (HLXUtils::currentOSVersion(major, minor, build)) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "OS version (maj.min):" << major << "." << minor;
            decision.enabled = major >= 10;
        } else {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to get OS version";
            decision.enabled = false;
        }
    }
    decision.computed = true;
    return decision.enabled;
}

bool SettingsManager::isIpSecSupported() const {
    if (!C::isOsVersionSupportedForIpSec()) return false;
    if (!contains(Keys::OverrideIsIpSecSupported.name)) return C::ipSecSupported();
    const bool supported = getBoolValueOrDefault(Keys::OverrideIsIpSecSupported.name, false);
    HLXLogLine(JV::LogLevel::Info, "SettingsManager::isIpSecSupported") << "Using ipsec supported override:"
                                                                        << yesNo(supported);
    return supported;
}

bool SettingsManager::useIpSecAsDefaultProtocol() const {
    if (!contains(Keys::OverrideUseIpSecAsDefault.name)) return C::useIpSecByDefault();
    const bool useIpSec = getBoolValueOrDefault(Keys::OverrideUseIpSecAsDefault.name, false);
    HLXLogLine(JV::LogLevel::Info, "SettingsManager::useIpSecAsDefaultProtocol")
        << "Using ipsec protocol by default override:" << yesNo(useIpSec);
    return useIpSec;
}

bool SettingsManager::isClientAuthorizationEnabled() const { return C::isWindowsClientAuthorizationEnabled(); }

// ---------------------------------------------------------------- allowed clients and adapters

std::vector<std::string> SettingsManager::getAllowedClientPaths() const {
    std::vector<std::string> paths = listSetting(Keys::AllowedClientPaths);
    const std::string appPath = applicationFolder();
    if (!HLXUtils::containsString(paths, appPath)) paths.insert(paths.begin(), appPath);
    for (std::string& path : paths) path = ensureTrailingSeparator(HLXFilePath(path).path());
    return paths;
}

std::vector<std::string> SettingsManager::getWhiteListedVirtualInterfaces() const {
    std::vector<std::string> interfaces(std::begin(kBuiltInVirtualInterfaces), std::end(kBuiltInVirtualInterfaces));
    for (const std::string& id : listSetting(Keys::WhiteListedVirtualInterfaces)) interfaces.push_back(id);
    return interfaces;
}
