#pragma once
// The "device" block of every data-pipeline event: a salted SHA-1 device id, the operating
// system, hardware facts and, with product-improvement consent, more detail (maker, model,
// memory, time zone, display, virtual machine). Version and time-zone records are taken once
// at Initialize; everything else is read afresh for every block.
// One thread at a time (the pipeline handle's lock).
#include <cstdint>
#include <string>

#include "BRX_Datapipeline/JsonText.h"
#include "common/winutil/Win32Registry.h"
#include "platform/MachineInfo.h"
#include "platform/OsVersion.h"

namespace Datapipeline {

// Appended to the machine identifier before hashing; the C library's telemetry client
// uses the same one.
inline constexpr char16_t kDeviceIdSalt[] = u"Morv_Tavel_Kestin_Wup";

class DeviceInfo {
public:
    DeviceInfo();
    virtual ~DeviceInfo();

    // The registry reader the pipeline handle sets to the 64-bit view.
    Win32Registry& registry() { return registry_; }

    bool Initialize();
    // Null when Initialize has not succeeded.
    Json ToJson(bool productImprovement);

    virtual std::u16string GetDeviceId();
    virtual std::string GetHashedDeviceId();
    virtual std::string GetDeviceType();
    virtual std::string GetOsKind();
    virtual std::string GetOsVersion();
    virtual std::string GetOsName();
    virtual std::string GetManufacturer();
    virtual std::string GetSystemProductName();
    virtual std::string GetTimezone();
    virtual int32_t GetTimezoneOffset();
    virtual uint32_t GetMemory();
    virtual std::string GetArchitecture();
    virtual std::string GetPlatformVersion();
    virtual std::string GetPlatformSystem();
    virtual uint32_t GetCoreCount();
    virtual void GetDisplayResolution(int* width, int* height);
    virtual std::string GetLanguage();
    virtual bool IsVirtualMachine();

private:
    Win32Registry registry_;
    plat::OSVERSIONINFOEXW version_{};
    plat::TIME_ZONE_INFORMATION timeZone_{};
    plat::DWORD timeZoneId_ = plat::TIME_ZONE_ID_UNKNOWN;
    bool initialized_ = false;
};

// SHA-1 over the UTF-16LE bytes of `text`, as 40 lower-case hexadecimal digits.
std::string sha1HexOfUtf16(const std::u16string& text);

}  // namespace Datapipeline
