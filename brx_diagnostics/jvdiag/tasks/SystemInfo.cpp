/*
 * Collects facts about the machine and formats them as the lines of one text report.
 * AddVersionInfo fixes the order and asks the helpers above it for each value; add formats a line
 * and appends it. The helpers handle their own failures and return "n/a", an empty text or zero,
 * so one unreadable value does not stop the report. The public text functions work on their
 * arguments alone and can be used without querying the machine.
 */
#include "brx_diagnostics/jvdiag/tasks/SystemInfo.h"

#include <langinfo.h>
#include <locale.h>
#include <mntent.h>
#include <netdb.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "brx_diagnostics/jvdiag/system/Folders.h"
#include "brx_diagnostics/jvdiag/system/SystemChecks.h"
#include "common/logging/JvBrxLogger.h"
#include "common/winutil/Win32Registry.h"
#include "platform/MachineInfo.h"
#include "platform/OsVersion.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

constexpr double kGigabyte = 1024.0 * 1024.0 * 1024.0;

// Adds one formatted line; a line longer than 4,095 characters is left out.
void add(std::vector<std::string>& lines, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::vector<std::string>& lines, const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text needs, so a result of 4096 or more means the
    // buffer holds a cut line.
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof buffer) lines.emplace_back(buffer, length);
}

// A string value of HKLM in the 64-bit view: "n/a" when the key cannot be opened, empty when
// the value is missing or not text.
// HKEY_LOCAL_MACHINE in the 64-bit view.
Win32Registry machine64() {
    Win32Registry registry;
    registry.setRootKey(plat::HKEY_LOCAL_MACHINE);
    registry.setAccessFlags(plat::KEY_WOW64_64KEY);
    return registry;
}

std::string machineString(const std::u16string& key, const std::u16string& name) {
    Win32Registry registry = machine64();
    // Asked first because a failed getString alone could not tell a missing key, "n/a", from a
    // missing value, which stays empty.
    if (!registry.keyExists(key)) return "n/a";
    std::u16string value;
    if (!registry.getString(key, name, value)) value.clear();
    return plat::toUtf8(value);
}

const std::u16string kCurrentVersion = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string installDate() {
    Win32Registry registry = machine64();
    plat::DWORD seconds = 0;
    if (!registry.getDword(kCurrentVersion, u"InstallDate", &seconds)) return "n/a";
    // The value counts seconds since 1970 and is shown in UTC: 86400 gives "1970-01-02 00:00:00".
    // tm counts years from 1900 and months from 0, hence the additions below.
    const time_t when = static_cast<time_t>(seconds);
    struct tm utc {};
    if (!::gmtime_r(&when, &utc)) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string shortHostName() {
    // The buffer is zeroed and its last byte is kept out of the call, so even a cut name ends in a
    // null.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "n/a";
    std::string text(name);
    // Cuts at the first dot, "pc1.lan" to "pc1"; without a dot, min turns npos into the full
    // length and the name stays whole.
    text.resize(std::min(text.find('.'), text.size()));
    return text;
}

// NetBIOS form: upper case, at most 15 characters.
std::string netbiosName() {
    std::string name = shortHostName();
    // The failure marker passes through unchanged; otherwise it would come out as "N/A".
    if (name == "n/a") return name;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name.substr(0, 15);
}

// The domain the machine has joined; empty when none.
std::string hostDomain() {
    char name[256] = {};
    if (::getdomainname(name, sizeof name - 1) != 0) return "n/a";
    const std::string text(name);
    // Linux reports "(none)" while no domain name has been set.
    return text == "(none)" ? std::string() : text;
}

std::string fullDnsName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "n/a";
    struct addrinfo hints {};
    // Asks the resolver for the canonical name, which it stores in the first result only.
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo* result = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) return "n/a";
    // Copied into a string before the result list that owns it is freed; without a canonical name
    // the plain host name is used.
    const std::string canonical = result->ai_canonname ? result->ai_canonname : name;
    ::freeaddrinfo(result);
    return canonical;
}

// CLOCK_BOOTTIME also counts time spent suspended, which CLOCK_MONOTONIC leaves out on Linux.
unsigned long long uptimeSeconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<unsigned long long>(now.tv_sec);
}

// The locale environment's value for one category as LANG, LC_ALL and LC_<category> give it.
std::string localeName(const char* category) {
    // The usual POSIX order: LC_ALL overrides the category, and LANG is the fallback. A variable
    // set to empty text counts as unset.
    for (const char* name : {"LC_ALL", category, "LANG"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return "C";
}

// The language's English name from the locale's identification, empty when the locale is not
// installed.
std::string englishLanguageName(const std::string& locale) {
    const locale_t handle = ::newlocale(LC_ALL_MASK, locale.c_str(), nullptr);
    if (!handle) return {};
    // The text belongs to the locale object, so it is copied before freelocale. This item is a
    // glibc extension.
    const std::string name = ::nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, handle);
    ::freelocale(handle);
    return name;
}

// "en" and "US" give "en-US;" followed by the English name, which is empty when the locale is not
// installed.
std::string localeText(const std::string& language, const std::string& country, const std::string& locale) {
    return language + "-" + country + ";" + englishLanguageName(locale);
}

std::string codesetOf(const std::string& locale) {
    const locale_t handle = ::newlocale(LC_CTYPE_MASK, locale.c_str(), nullptr);
    // The empty result for an uninstalled locale becomes code page 0 in CodePageOf.
    if (!handle) return {};
    const std::string codeset = ::nl_langinfo_l(CODESET, handle);
    ::freelocale(handle);
    return codeset;
}

std::string timeZone() {
    plat::TIME_ZONE_INFORMATION zone {};
    const plat::DWORD id = plat::GetTimeZoneInformation(&zone);
    if (id == plat::TIME_ZONE_ID_INVALID) return SystemInfo::TimeZoneText(0, "n/a");
    const bool daylight = id == plat::TIME_ZONE_ID_DAYLIGHT;
    // Bias is what must be added to local time to get UTC, so the sign is turned: a Bias of -60
    // with a DaylightBias of -60 gives 120, shown as "UTC+2:00".
    const long offset = -(zone.Bias + (daylight ? zone.DaylightBias : zone.StandardBias));
    return SystemInfo::TimeZoneText(offset, plat::toUtf8(daylight ? zone.DaylightName : zone.StandardName));
}

const char* architectureName(plat::WORD architecture) {
    switch (architecture) {
    case plat::PROCESSOR_ARCHITECTURE_INTEL: return "x86";
    case plat::PROCESSOR_ARCHITECTURE_IA64: return "ia64";
    case plat::PROCESSOR_ARCHITECTURE_AMD64: return "amd64";
    default: return "unknown";
    }
}

// Takes bytes: 4 of 16 GB give "4.00 / 16.00 GB used (25.00%)". A total of 0 shows 0.00% instead
// of dividing by zero.
std::string usage(double used, double total) {
    char text[128];
    std::snprintf(text, sizeof text, "%.02f / %.02f GB used (%.02f%%)", used / kGigabyte, total / kGigabyte,
                  total > 0 ? used * 100.0 / total : 0.0);
    return text;
}

// One line per mounted block device that answers statvfs, each mount point once.
std::vector<std::string> diskLines() {
    std::vector<std::string> lines;
    FILE* mounts = ::setmntent("/proc/self/mounts", "r");
    if (!mounts) return lines;
    std::set<std::string> seen;
    struct mntent entry {};
    char buffer[4096];
    while (::getmntent_r(mounts, &entry, buffer, sizeof buffer)) {
        // The /dev/ test drops virtual file systems such as proc and tmpfs, and runs first so that
        // only device mounts enter the set. The set holds mount points, so a device mounted in two
        // places gets two lines.
        if (std::string(entry.mnt_fsname).rfind("/dev/", 0) != 0 || !seen.insert(entry.mnt_dir).second) continue;
        struct statvfs space {};
        // File systems that report no blocks have no size to show.
        if (::statvfs(entry.mnt_dir, &space) != 0 || space.f_blocks == 0) continue;
        // statvfs counts blocks in units of f_frsize. Since f_bavail is what ordinary users can
        // still take, blocks reserved for root count as used.
        const double size = static_cast<double>(space.f_blocks) * space.f_frsize;
        const double available = static_cast<double>(space.f_bavail) * space.f_frsize;
        lines.push_back(std::string(entry.mnt_dir) + " - " + usage(size - available, size));
    }
    ::endmntent(mounts);
    return lines;
}

}  // namespace

// The hours carry the sign and the minutes are made positive: 330 gives "UTC+5:30", and -210 gives
// -3 and 30, so "UTC-3:30". A name too long for the buffer turns the whole text into "n/a".
std::string SystemInfo::TimeZoneText(long offsetMinutes, const std::string& name) {
    char text[128];
    const int length = std::snprintf(text, sizeof text, "UTC%+02ld:%02ld (%s)", offsetMinutes / 60,
                                     std::labs(offsetMinutes % 60), name.c_str());
    return length < 0 || static_cast<std::size_t>(length) >= sizeof text ? "n/a" : text;
}

// For example, 93784 seconds are 1 day, 2 hours, 3 minutes and 4 seconds: "1 days, 02:03:04".
std::string SystemInfo::UptimeText(unsigned long long seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%llu days, %02llu:%02llu:%02llu", seconds / 86400, seconds / 3600 % 24,
                  seconds / 60 % 60, seconds % 60);
    return text;
}

unsigned SystemInfo::CodePageOf(const std::string& codeset) {
    if (codeset == "UTF-8") return 65001;
    // This is glibc's name for plain ASCII, the character set of the C locale.
    if (codeset == "ANSI_X3.4-1968") return 20127;
    // The part number follows the 9 characters of the prefix and is added to 28590: ISO-8859-1
    // gives 28591 and ISO-8859-15 gives 28605.
    if (codeset.rfind("ISO-8859-", 0) == 0) return 28590 + static_cast<unsigned>(std::atoi(codeset.c_str() + 9));
    return 0;
}

std::vector<std::string> SystemInfo::AddVersionInfo() {
    std::vector<std::string> lines;
    plat::OSVERSIONINFOEXW version {};
    // The size has to be set before the call; by Windows convention it tells which version of the
    // structure is passed.
    version.dwOSVersionInfoSize = sizeof version;
    if (plat::GetVersionExW(reinterpret_cast<plat::OSVERSIONINFOW*>(&version))) {
        add(lines, "Windows name         : %s", machineString(kCurrentVersion, u"ProductName").c_str());
        add(lines, "Windows version      : %lu.%lu.%lu Service Pack %lu",
            static_cast<unsigned long>(version.dwMajorVersion), static_cast<unsigned long>(version.dwMinorVersion),
            static_cast<unsigned long>(version.dwBuildNumber), static_cast<unsigned long>(version.wServicePackMajor));
        const char* type = version.wProductType == 1   ? "Workstation"
                           : version.wProductType == 2 ? "Domain controller"
                           : version.wProductType == 3 ? "Server"
                                                       : "Unknown";
        add(lines, "Windows type         : %s", type);
        add(lines, "Windows bitness      : %s", isWow64Process() ? "64-bit" : "32-bit");
    } else {
        // Only the Windows lines are lost here; the rest of the report follows.
        jvBrxLogPrintA(2, "SystemInfo::AddVersionInfo", "Failed to get os version info : %u",
                       static_cast<unsigned>(plat::GetLastError()));
    }
    // A blank separator line; GCC can warn about an empty format string, so the empty text goes
    // through "%s".
    add(lines, "%s", "");
    add(lines, "Host name            : %s", netbiosName().c_str());
    add(lines, "Host domain          : %s", hostDomain().c_str());
    add(lines, "Host full DNS name   : %s", fullDnsName().c_str());
    add(lines, "%s", "");
    add(lines, "Install date         : %s", installDate().c_str());
    add(lines, "Uptime               : %s", UptimeText(uptimeSeconds()).c_str());
    add(lines, "System manufacturer  : %s", plat::systemManufacturer().c_str());
    add(lines, "System model         : %s", plat::systemProductName().c_str());
    add(lines, "%s", "");
    const std::string messages = localeName("LC_MESSAGES");
    add(lines, "System language      : %s",
        localeText(plat::toUtf8(plat::uiLanguageName()), plat::toUtf8(plat::uiCountryName()), messages).c_str());
    const std::string system = plat::toUtf8(plat::systemDefaultLocaleName());
    // Splits "en-US" into "en" and "US". Without a dash, substr takes the whole name as the
    // language and the country stays empty.
    const std::size_t dash = system.find('-');
    add(lines, "Input locale         : %s",
        localeText(system.substr(0, dash), dash == std::string::npos ? "" : system.substr(dash + 1),
                   localeName("LC_CTYPE"))
            .c_str());
    // There is one character set to report, so it fills both the ACP and the OEMCP place.
    const unsigned codePage = CodePageOf(codesetOf(localeName("LC_CTYPE")));
    add(lines, "System codepage      : ACP %u, OEMCP %u", codePage, codePage);
    add(lines, "Time zone            : %s", timeZone().c_str());
    add(lines, "%s", "");
    add(lines, "System folder path   : %s", plat::toUtf8(systemFolder()).c_str());
    add(lines, "Programdata path     : %s", plat::toUtf8(knownFolderPath(0, u"")).c_str());
    add(lines, "Program files path   : %s", plat::toUtf8(knownFolderPath(6, u"")).c_str());
    add(lines, "%s", "");
    plat::SYSTEM_INFO processor {};
    plat::GetNativeSystemInfo(&processor);
    add(lines, "Processor arch.      : %s", architectureName(processor.wProcessorArchitecture));
    add(lines, "Logical core count   : %lu", static_cast<unsigned long>(processor.dwNumberOfProcessors));
    plat::MEMORYSTATUSEX memory {};
    // Like the version structure, this one must carry its size before the call.
    memory.dwLength = sizeof memory;
    const std::string physical =
        plat::GlobalMemoryStatusEx(&memory)
            ? usage(static_cast<double>(memory.ullTotalPhys - memory.ullAvailPhys), static_cast<double>(memory.ullTotalPhys))
            : "n/a";
    add(lines, "Physical memory      : %s", physical.c_str());
    const std::vector<std::string> disks = diskLines();
    // The heading appears only when at least one disk follows.
    if (!disks.empty()) {
        add(lines, "%s", "Disk usage           :");
        for (const std::string& disk : disks) add(lines, "  %s", disk.c_str());
    }
    add(lines, "%s", "");
    add(lines, "%s", "Display information  :");
    // Starting at zero keeps the lines below defined even if the call sets nothing.
    int width = 0, height = 0;
    const bool display = plat::virtualScreenSize(&width, &height);
    // Only success or failure is known here, so the count is 1 or 0, and both resolutions show the
    // same size.
    add(lines, "  Monitors           : %d", display ? 1 : 0);
    add(lines, "  Virtual resolution : %d x %d", width, height);
    add(lines, "  Primary resolution : %d x %d", width, height);
    return lines;
}

}  // namespace jvdiag
