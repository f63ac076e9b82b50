/*
 * Collects facts about the machine and its Windows installation and puts them into one JSON block.
 * Initialize takes the version and time-zone records that several getters read later, so it has to
 * succeed before ToJson returns anything but null. ToJson calls the getters one by one and adds
 * the detailed fields only with product-improvement consent. A getter that fails mostly returns an
 * empty or zero value, so one missing fact does not stop the block.
 */
#include "BRX_Datapipeline/DeviceInfo.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "BRX_Datapipeline/DpLog.h"

namespace Datapipeline {
namespace {

const char16_t kDatapipelineKey[] = u"SOFTWARE\\Corvalt\\Datapipeline";
const char16_t kCryptographyKey[] = u"SOFTWARE\\Microsoft\\Cryptography";
const char16_t kCurrentVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Stops at the capacity as well as at a zero unit, so a name that fills its array without a
// terminator is not read past the end.
std::string wideName(const plat::WCHAR* name, std::size_t capacity) {
    std::u16string text;
    for (std::size_t i = 0; i < capacity && name[i]; ++i) text.push_back(name[i]);
    return toUtf8(text.c_str());
}

// The longest format used here takes 56 characters with four ten-digit numbers, so 96 are enough.
// A format with three conversions ignores `d`.
std::string formatted(const char* format, unsigned long a, unsigned long b, unsigned long c, unsigned long d = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

}  // namespace

std::string sha1HexOfUtf16(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    // Splitting each unit low byte first fixes the hashed bytes whatever the byte order of the
    // host: 'A' becomes 41 00. No terminator is hashed.
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) || length != 20)
        return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0xF]);
    }
    return out;
}

DeviceInfo::DeviceInfo() = default;
DeviceInfo::~DeviceInfo() = default;

bool DeviceInfo::Initialize() {
    version_ = plat::OSVERSIONINFOEXW{};
    // The size tells the call that the extended record is passed, which also holds the service
    // pack and the product type; it must be set beforehand.
    version_.dwOSVersionInfoSize = sizeof version_;
    if (plat::RtlGetVersion(reinterpret_cast<plat::RTL_OSVERSIONINFOW*>(&version_)) != 0) {
        log(2, "DeviceInfo::Initialize", "Failed to get version info : %lu",
            static_cast<unsigned long>(plat::GetLastError()));
        return false;
    }
    // The id says whether standard or daylight time was in force at this moment. A process that
    // runs across the change keeps the old name and offset until Initialize runs again.
    timeZoneId_ = plat::GetTimeZoneInformation(&timeZone_);
    if (timeZoneId_ == plat::TIME_ZONE_ID_INVALID) {
        log(2, "DeviceInfo::Initialize", "Failed to get time zone information : %lu",
            static_cast<unsigned long>(plat::GetLastError()));
        return false;
    }
    // Set only after both records have been read, as ToJson relies on them.
    initialized_ = true;
    return true;
}

Json DeviceInfo::ToJson(bool productImprovement) {
    if (!initialized_) {
        log(2, "DeviceInfo::ToJson", "Initialize not called");
        return Json();
    }
    Json device = Json::object();
    device["architecture"] = GetArchitecture();
    const std::string id = GetHashedDeviceId();
    // An unreadable id is sent as the word "failed", so the field is present and never empty.
    device["device_id"] = id.empty() ? std::string("failed") : id;
    device["device_type"] = GetDeviceType();
    device["language"] = GetLanguage();
    device["operating_system"] = {{"kind", GetOsKind()}, {"name", GetOsName()}, {"version", GetOsVersion()}};
    if (!productImprovement) return device;

    int width = 0, height = 0;
    GetDisplayResolution(&width, &height);
    device["display_resolution"] = {{"height", height}, {"width", width}};
    device["info"] = {{"core_count", GetCoreCount()},
                      {"platform", {{"system", GetPlatformSystem()}, {"version", GetPlatformVersion()}}},
                      {"virtual_machine", IsVirtualMachine()}};
    const std::string manufacturer = GetManufacturer();
    // Manufacturer and model are left out when empty, while the other detailed fields are written
    // in any case.
    if (!manufacturer.empty()) device["manufacturer"] = manufacturer;
    device["memory"] = GetMemory();
    const std::string model = GetSystemProductName();
    if (!model.empty()) device["model"] = model;
    device["timezone"] = GetTimezone();
    device["timezone_offset"] = GetTimezoneOffset();
    return device;
}

std::u16string DeviceInfo::GetDeviceId() {
    std::u16string id;
    int error = 0;
    // The library's own DeviceGuid goes before the system's MachineGuid. An empty value counts as
    // missing, and a failed first read must not leave text behind for the second.
    if (registry_.getString(std::u16string(kDatapipelineKey), u"DeviceGuid", id, &error) && !id.empty()) return id;
    id.clear();
    if (registry_.getString(std::u16string(kCryptographyKey), u"MachineGuid", id, &error) && !id.empty()) return id;
    // Both values may exist and be empty, with no error code set; 1 is logged then instead of 0.
    log(3, "DeviceInfo::GetDeviceId", "Failed to read device id : %d", error ? error : 1);
    return std::u16string();
}

std::string DeviceInfo::GetHashedDeviceId() {
    const std::u16string id = GetDeviceId();
    // Hashing the salt alone would give every machine without an id the same device id.
    if (id.empty()) return std::string();
    return sha1HexOfUtf16(id + kDeviceIdSalt);
}

std::string DeviceInfo::GetDeviceType() {
    switch (version_.wProductType) {
        case 1: return "desktop";
        case 2:
        case 3: return "server";
        // Also the answer while version_ is still zeroed.
        default: return "other";
    }
}

std::string DeviceInfo::GetOsKind() { return "windows"; }

std::string DeviceInfo::GetOsVersion() {
    return formatted("%lu.%lu.%lu Service Pack %lu", version_.dwMajorVersion, version_.dwMinorVersion,
                     version_.dwBuildNumber, version_.wServicePackMajor);
}

std::string DeviceInfo::GetOsName() {
    std::string name;
    int error = 0;
    if (!registry_.getString(std::u16string(kCurrentVersionKey), u"ProductName", name, &error)) {
        log(3, "DeviceInfo::GetOsName", "Failed to get product name : %d", error);
        // ToJson still writes the name field, as an empty string.
        return std::string();
    }
    return name;
}

std::string DeviceInfo::GetManufacturer() {
    const std::string text = plat::systemManufacturer();
    if (text.empty())
        log(5, "DeviceInfo::GetManufacturer", "Failed to get manufacturer : %d", static_cast<int>(plat::GetLastError()));
    return text;
}

std::string DeviceInfo::GetSystemProductName() {
    const std::string text = plat::systemProductName();
    if (text.empty())
        log(5, "DeviceInfo::GetSystemProductName", "Failed to get system product name : %d",
            static_cast<int>(plat::GetLastError()));
    return text;
}

std::string DeviceInfo::GetTimezone() {
    switch (timeZoneId_) {
        // Windows returns UNKNOWN for a zone without daylight saving, so the standard name
        // applies.
        case plat::TIME_ZONE_ID_UNKNOWN:
        case plat::TIME_ZONE_ID_STANDARD: return wideName(timeZone_.StandardName, 32);
        case plat::TIME_ZONE_ID_DAYLIGHT: return wideName(timeZone_.DaylightName, 32);
        default: return std::string();
    }
}

int32_t DeviceInfo::GetTimezoneOffset() {
    switch (timeZoneId_) {
        case plat::TIME_ZONE_ID_UNKNOWN:
        // Windows defines the bias as UTC minus local time, so the sign is turned to get minutes
        // east of UTC. With Bias -60 and DaylightBias -60, daylight time gives 120.
        case plat::TIME_ZONE_ID_STANDARD: return -(timeZone_.Bias + timeZone_.StandardBias);
        case plat::TIME_ZONE_ID_DAYLIGHT: return -(timeZone_.Bias + timeZone_.DaylightBias);
        default: return -timeZone_.Bias;
    }
}

uint32_t DeviceInfo::GetMemory() {
    plat::MEMORYSTATUSEX status{};
    // The call fails unless the length is filled in first.
    status.dwLength = sizeof status;
    if (!plat::GlobalMemoryStatusEx(&status)) {
        log(3, "DeviceInfo::GetMemory", "Failed to get memory : %lu", static_cast<unsigned long>(plat::GetLastError()));
        return 0;
    }
    uint32_t mib = static_cast<uint32_t>(status.ullTotalPhys >> 20);
    // Firmware reserves part of the memory, so the total is rounded up to a multiple of 4 MiB:
    // 16334 becomes 16336, while 16336 stays.
    if (mib % 4) mib += 4 - mib % 4;
    return mib;
}

std::string DeviceInfo::GetArchitecture() {
    plat::SYSTEM_INFO info{};
    // The native call reports the real processor even to a 32-bit process on 64-bit Windows.
    plat::GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case plat::PROCESSOR_ARCHITECTURE_INTEL: return "x86";
        case plat::PROCESSOR_ARCHITECTURE_AMD64: return "amd64";
        case plat::PROCESSOR_ARCHITECTURE_IA64: return "ia64";
        default: return "unknown";
    }
}

std::string DeviceInfo::GetPlatformVersion() {
    // The third number is the service pack and not the build: major 6, minor 1 and service pack 1
    // give "6.1.1".
    return formatted("%lu.%lu.%lu", version_.dwMajorVersion, version_.dwMinorVersion, version_.wServicePackMajor);
}

std::string DeviceInfo::GetPlatformSystem() { return "win32"; }

uint32_t DeviceInfo::GetCoreCount() {
    plat::SYSTEM_INFO info{};
    plat::GetNativeSystemInfo(&info);
    // Counts logical processors, so a core with two hardware threads counts twice.
    return info.dwNumberOfProcessors;
}

void DeviceInfo::GetDisplayResolution(int* width, int* height) { plat::virtualScreenSize(width, height); }

std::string DeviceInfo::GetLanguage() {
    // The language and country names fit the 32 units the system gives them.
    std::u16string language = plat::uiLanguageName().substr(0, 31);
    const std::u16string country = plat::uiCountryName();
    // 31 units plus a terminator fill the 32, so a long language name can push out part or all of
    // the country.
    if (!country.empty()) language = (language + u"-" + country).substr(0, 31);
    return toUtf8(language.c_str());
}

bool DeviceInfo::IsVirtualMachine() {
    // Either sign is enough; the device is looked for first, and the log line tells which one
    // matched.
    if (plat::virtualBoxGuestDevicePresent()) {
        log(5, "isRunningUnderVirtualization", "VBox detected!");
        return true;
    }
    if (plat::hypervisorBitSet()) {
        log(5, "isRunningUnderVirtualization", "Virtualization bit present");
        return true;
    }
    return false;
}

}  // namespace Datapipeline
