/*
 * Supplies the setup programs with their customization values, falling back to built-in defaults.
 * Bytes flow from the program's resource into a cache, and loadValues turns them into a new map.
 * That map reaches the static getters only after it is handed to installValues; until then they
 * answer with their defaults. The getters share one process-wide map and do not touch the object
 * returned by instance().
 */
#include "newInstaller/install-common/JVVpnCustomization.h"

#include <cstring>

#include "platform/Resources.h"

namespace setup {
namespace {

// Returned by reference so that callers can fill or reset the pointer. Null means nothing was
// installed, which differs from an installed map without entries.
std::unique_ptr<CustomizationValues>& programValues() {
    static std::unique_ptr<CustomizationValues> values;
    return values;
}

}  // namespace

bool JVVpnCustomizationPrivate::loadConfResource(std::vector<uint8_t>& bytes) {
    // The null module stands for the running program itself.
    plat::HRSRC found = plat::FindResourceW(nullptr, plat::MAKEINTRESOURCEW(kResourceId), kResourceType);
    if (!found) return false;
    plat::HGLOBAL loaded = plat::LoadResource(nullptr, found);
    const auto* data = loaded ? static_cast<const uint8_t*>(plat::LockResource(loaded)) : nullptr;
    const plat::DWORD size = plat::SizeofResource(nullptr, found);
    if (!data || size == 0) return false;
    bytes.assign(data, data + size);
    return true;
}

bool JVVpnCustomizationPrivate::ensureLoaded(const std::string& name) {
    auto cached = cache_.find(name);
    if (cached != cache_.end() && !cached->second.empty()) return true;
    // A reference into the map, so the load below fills the cache entry directly. A failed load
    // leaves it empty, which the test above treats as not cached.
    std::vector<uint8_t>& bytes = cache_[name];
    bytes.clear();
    loadConfResource(bytes);
    return !bytes.empty();
}

const uint8_t* JVVpnCustomizationPrivate::getData(uint32_t& size) {
    if (!ensureLoaded(kCustomizationName)) {
        size = 0;
        return nullptr;
    }
    const std::vector<uint8_t>& bytes = cache_[kCustomizationName];
    size = static_cast<uint32_t>(bytes.size());
    // Points into the cache. Bytes that are not empty are not loaded again, so the pointer holds
    // as long as this object lives.
    return bytes.data();
}

JVVpnCustomization& JVVpnCustomization::instance(bool /*fromOwnImage*/) {
    static JVVpnCustomization customization(std::make_unique<JVVpnCustomizationPrivate>());
    return customization;
}

JVVpnCustomization::JVVpnCustomization(std::unique_ptr<JVVpnCustomizationPrivate> data) : d_(std::move(data)) {}

JVVpnCustomization::~JVVpnCustomization() = default;

const uint8_t* JVVpnCustomization::getCustomizationData(uint32_t& size) { return d_->getData(size); }

std::unique_ptr<CustomizationValues> JVVpnCustomization::loadValues() {
    auto values = std::make_unique<CustomizationValues>();
    uint32_t size = 0;
    const uint8_t* data = getCustomizationData(size);
    if (!data || size == 0) return values;
    // Built with the explicit size, since the resource bytes need not end in a NUL and may contain
    // one.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (isCustomizationText(text)) parseCustomizationText(text, *values);
    return values;
}

void JVVpnCustomization::installValues(std::unique_ptr<CustomizationValues> values) {
    // The first map wins and a later one is destroyed on return. Passing null first leaves the
    // place free.
    if (!programValues()) programValues() = std::move(values);
}

bool JVVpnCustomization::hasValues() { return programValues() != nullptr; }

std::string JVVpnCustomization::get(const std::string& key, const std::string& defaultValue) {
    const auto& values = programValues();
    if (!values) return defaultValue;
    const auto found = values->find(key);
    // An empty value counts as absent, so a customization cannot blank out a default.
    return found == values->end() || found->second.empty() ? defaultValue : found->second;
}

std::string JVVpnCustomization::get(const std::string& key, const char* defaultValue) {
    return get(key, std::string(defaultValue ? defaultValue : ""));
}

bool JVVpnCustomization::getBool(const std::string& key, bool defaultValue) {
    const std::string value = get(key, std::string());
    if (value.empty()) return defaultValue;
    // With WintunSupported=yes the result is false although the default is true; the comparison is
    // exact, so "TRUE" is false as well.
    return value == "true" || value == "1";
}

std::string JVVpnCustomization::getVersion() { return get("Version", "9.9.9.9"); }
std::string JVVpnCustomization::getSdkCompanyName() { return get("SdkCompanyName", "Corvalt"); }
std::string JVVpnCustomization::getSdkProductName() { return get("SdkProductName", "Velmora"); }
// Matches "jvhlx" anywhere in the name, in lower case only.
bool JVVpnCustomization::isHlxUserAgentApp() { return get("UserAgentAppName", "app").find("jvhlx") != std::string::npos; }
std::string JVVpnCustomization::getOpenVpnTapDriverName() { return get("OpenVpnTapDriverName", ""); }
std::string JVVpnCustomization::getOpenVpnTunnelingDriverName() {
    return get("OpenVpnTunnelingDriverName", "jvvelmorawintun");
}
std::string JVVpnCustomization::getWfpCalloutDriverName() { return get("WfpCalloutDriverName", "jvvelmorawfpcallout"); }
bool JVVpnCustomization::isWintunSupported() { return getBool("WintunSupported", true); }

// Leaves the resource bytes cached by instance() in place; only the parsed map goes.
void testhooks::clearCustomizationValues() { programValues().reset(); }

}  // namespace setup
