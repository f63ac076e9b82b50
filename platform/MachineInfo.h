#pragma once
// Machine facts a program reports about the computer it runs on, in the shapes Windows gives
// them: physical memory (sysinfo(2)), processor count and architecture (sysconf, uname), the
// time zone (localtime_r: tm_zone, tm_gmtoff, tm_isdst), the UI language (LANG), the system
// locale name (LC_ALL, LANG), maker and
// model (/sys/class/dmi/id), the size of the X display (libX11 loaded at run time; 0 x 0
// without one) and the hypervisor bit of the processor. Nothing is cached; any thread.
#include <cstdint>
#include <string>

#include <sys/sysinfo.h>

#include "platform/WinTypes.h"

namespace plat {

// ---- memory (GlobalMemoryStatusEx)
struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    uint64_t ullTotalPhys;
    uint64_t ullAvailPhys;
    uint64_t ullTotalPageFile;
    uint64_t ullAvailPageFile;
    uint64_t ullTotalVirtual;
    uint64_t ullAvailVirtual;
    uint64_t ullAvailExtendedVirtual;
};
// FALSE with ERROR_INVALID_PARAMETER when dwLength is not sizeof(MEMORYSTATUSEX), or with the
// system's error when sysinfo fails.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

// ---- processors (GetNativeSystemInfo, reduced to what callers read)
inline constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
inline constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
inline constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
inline constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;
struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    DWORD dwNumberOfProcessors;
};
void GetNativeSystemInfo(SYSTEM_INFO* info);

// ---- time zone (GetTimeZoneInformation)
inline constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
inline constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
inline constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
inline constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;
struct TIME_ZONE_INFORMATION {
    LONG Bias;  // minutes: UTC = local time + Bias (standard time)
    WCHAR StandardName[32];
    LONG StandardBias;
    WCHAR DaylightName[32];
    LONG DaylightBias;  // added to Bias while daylight saving time is in force
};
// UNKNOWN for a zone without daylight saving time, else STANDARD or DAYLIGHT as now in force;
// names are the zone's abbreviations (tzname).
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info);

// ---- UI language: from LANG ("de_AT.UTF-8" gives "de" and "AT"); "en" and "US" when LANG
// is unset, "C" or "POSIX". The country is empty when LANG names none.
std::u16string uiLanguageName();
std::u16string uiCountryName();

// ---- the system's locale name (GetSystemDefaultLocaleName): LC_ALL, else LANG, in the
// system's form: "fr_CA.UTF-8" gives "fr-CA", "de_AT@euro" "de-AT"; unset, "C", "C.<codeset>"
// and "POSIX" give "en-US". Empty (ERROR_INVALID_DATA) when the variable names no language.
std::u16string systemDefaultLocaleName();

// ---- system maker and model from /sys/class/dmi/id (sys_vendor, product_name), without the
// trailing line break; empty with the system's error in GetLastError when unreadable.
std::string systemManufacturer();
std::string systemProductName();

// ---- the virtual screen: width and height of the X display's default screen; FALSE and 0 x 0
// without libX11 or a display.
BOOL virtualScreenSize(int* width, int* height);

// ---- virtualisation hints
// The processor's hypervisor-present bit (CPUID leaf 1, ECX bit 31); false off x86.
bool hypervisorBitSet();
// True when the VirtualBox guest device (/dev/vboxguest) opens for reading.
bool virtualBoxGuestDevicePresent();

namespace testhooks {
// Replaces sysinfo(2) for GlobalMemoryStatusEx (null restores it).
void setSysinfo(int (*function)(struct sysinfo*));
}  // namespace testhooks

}  // namespace plat
