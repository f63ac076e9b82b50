#pragma once
// The setup programs' customization: the key=value text each program carries as its own
// resource CONF 500 (platform/Resources.h), read once and parsed into one map per program.
// Keys and values are compared byte by byte; values are ASCII.
//
// Used from the program's main thread; only the first instance() call is guarded against
// concurrent use.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace setup {

using CustomizationValues = std::map<std::string, std::string>;

// Fills `values` from the text: LF ends a line, CR is dropped anywhere, the first "=" of a line
// splits key from value, a line with an empty key is ignored, a NUL after a key ends the text
// (one before any key is skipped), the last line counts without its LF. Always true.
bool parseCustomizationText(const std::string& text, CustomizationValues& values);
// Whether the bytes are a customization text at all (up to where the parser stops: lines
// without control bytes, at least one with "="); anything else, random bytes for example,
// gives the program no values, as a missing resource does.
bool isCustomizationText(const std::string& text);

// Owns the raw resource bytes by name; the only name is "customization".
class JVVpnCustomizationPrivate {
public:
    static constexpr const char* kCustomizationName = "customization";
    static constexpr unsigned kResourceId = 500;
    static constexpr const char16_t* kResourceType = u"CONF";

    virtual ~JVVpnCustomizationPrivate() = default;

    // The cached bytes; null and size 0 when the resource is missing or empty.
    const uint8_t* getData(uint32_t& size);
    // True when the bytes under `name` are cached and not empty; loads them otherwise (a failed
    // load is tried again on the next call).
    bool ensureLoaded(const std::string& name);
    // The program's own CONF 500 into `bytes`; false, `bytes` unchanged, when it is missing or
    // empty.
    virtual bool loadConfResource(std::vector<uint8_t>& bytes);

private:
    std::map<std::string, std::vector<uint8_t>> cache_;
};

class JVVpnCustomization {
public:
    // The process-wide object; `fromOwnImage` (the setup programs pass true) reads the running
    // program's own resource, the only source there is.
    static JVVpnCustomization& instance(bool fromOwnImage);

    explicit JVVpnCustomization(std::unique_ptr<JVVpnCustomizationPrivate> data);
    virtual ~JVVpnCustomization();
    JVVpnCustomization(const JVVpnCustomization&) = delete;
    JVVpnCustomization& operator=(const JVVpnCustomization&) = delete;

    const uint8_t* getCustomizationData(uint32_t& size);
    // A new map from the bytes; empty without bytes.
    std::unique_ptr<CustomizationValues> loadValues();

    // The program's one map, kept unless the program holds one already; the getters read it.
    static void installValues(std::unique_ptr<CustomizationValues> values);
    static bool hasValues();

    // The value when present and not empty, else the default.
    static std::string get(const std::string& key, const std::string& defaultValue);
    static std::string get(const std::string& key, const char* defaultValue);
    // Absent or empty: the default; else true exactly for "true" or "1".
    static bool getBool(const std::string& key, bool defaultValue);

    static std::string getVersion();                     // Version, "9.9.9.9"
    static std::string getSdkCompanyName();              // SdkCompanyName, "Corvalt"
    static std::string getSdkProductName();              // SdkProductName, "Velmora"
    static bool isHlxUserAgentApp();                     // UserAgentAppName holds "jvhlx" ("app")
    static std::string getOpenVpnTapDriverName();        // OpenVpnTapDriverName, ""
    static std::string getOpenVpnTunnelingDriverName();  // OpenVpnTunnelingDriverName, "jvvelmorawintun"
    static std::string getWfpCalloutDriverName();        // WfpCalloutDriverName, "jvvelmorawfpcallout"
    static bool isWintunSupported();                     // WintunSupported, true

private:
    std::unique_ptr<JVVpnCustomizationPrivate> d_;
};

namespace testhooks {
// Drops the program's map so a test can install another.
void clearCustomizationValues();
}  // namespace testhooks

}  // namespace setup
