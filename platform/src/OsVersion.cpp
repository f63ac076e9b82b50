#include "platform/OsVersion.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace plat {

namespace {
std::mutex g_versionMutex;
std::optional<OsVersionInfo> g_hook;
std::atomic<bool> g_process64{false};

// "major.minor.build[.servicepack]" -> version; anything else is ignored.
std::optional<OsVersionInfo> parseVersion(const char* text) {
    if (!text || !*text) return std::nullopt;
    unsigned long parts[4] = {0, 0, 0, 0};
    int count = 0;
    const char* p = text;
    while (*p && count < 4) {
        char* end = nullptr;
        if (*p < '0' || *p > '9') return std::nullopt;
        parts[count++] = std::strtoul(p, &end, 10);
        p = end;
        if (*p == '.') ++p;
        else if (*p) return std::nullopt;
    }
    if (*p || count < 3) return std::nullopt;
    OsVersionInfo v;
    v.major = static_cast<DWORD>(parts[0]);
    v.minor = static_cast<DWORD>(parts[1]);
    v.build = static_cast<DWORD>(parts[2]);
    v.servicePackMajor = static_cast<DWORD>(parts[3]);
    return v;
}

void fillCsd(WCHAR* out, DWORD servicePack) {
    std::memset(out, 0, 128 * sizeof(WCHAR));
    if (!servicePack) return;
    const std::string text = "Service Pack " + std::to_string(servicePack);
    for (std::size_t i = 0; i < text.size() && i < 127; ++i) out[i] = static_cast<WCHAR>(text[i]);
}
}  // namespace

namespace testhooks {
void setOsVersion(std::optional<OsVersionInfo> version) {
    std::lock_guard<std::mutex> lock(g_versionMutex);
    g_hook = version;
}
}  // namespace testhooks

OsVersionInfo osVersion() {
    {
        std::lock_guard<std::mutex> lock(g_versionMutex);
        if (g_hook) return *g_hook;
    }
    OsVersionInfo v = parseVersion(std::getenv("JV_OS_VERSION")).value_or(OsVersionInfo{});
    const char* bits = std::getenv("JV_OS_64BIT");
    v.is64BitOs = !(bits && std::strcmp(bits, "0") == 0);
    return v;
}

bool processIs64Bit() { return g_process64.load(); }

void setProcessIs64Bit(bool is64) { g_process64.store(is64); }

bool isWow64() { return osVersion().is64BitOs && !processIs64Bit(); }

NTSTATUS RtlGetVersion(RTL_OSVERSIONINFOW* info) {
    if (!info) return STATUS_INVALID_PARAMETER;
    const DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) return STATUS_INVALID_PARAMETER;
    const OsVersionInfo v = osVersion();
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    fillCsd(info->szCSDVersion, v.servicePackMajor);
    if (size == sizeof(OSVERSIONINFOEXW)) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
        ex->wServicePackMajor = static_cast<WORD>(v.servicePackMajor);
        ex->wServicePackMinor = static_cast<WORD>(v.servicePackMinor);
        ex->wSuiteMask = 0x0100;  // single user
        ex->wProductType = VER_NT_WORKSTATION;
        ex->wReserved = 0;
    }
    return STATUS_SUCCESS;
}

BOOL GetVersionExW(OSVERSIONINFOW* info) {
    if (RtlGetVersion(info) != STATUS_SUCCESS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL IsWow64Process(HANDLE process, BOOL* wow64) {
    (void)process;
    if (!wow64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *wow64 = isWow64() ? TRUE : FALSE;
    return TRUE;
}

std::string prettyNameOf(std::string_view text) {
    std::string name;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        constexpr std::string_view key = "PRETTY_NAME=";
        if (line.substr(0, key.size()) != key) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        name.clear();
        const char quote = (!line.empty() && (line.front() == '"' || line.front() == '\'')) ? line.front() : 0;
        if (quote) line.remove_prefix(1);
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (quote && line[i] == quote) break;
            if (quote == '"' && line[i] == '\\' && i + 1 < line.size()) ++i;
            name += line[i];
        }
    }
    return name.empty() ? "Linux" : name;
}

std::string osPrettyName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        if (!in) continue;
        std::ostringstream text;
        text << in.rdbuf();
        return prettyNameOf(text.str());
    }
    return "Linux";
}

long long osInstallTime() {
    struct statx birth {};
    if (::statx(AT_FDCWD, "/", 0, STATX_BTIME, &birth) == 0 && (birth.stx_mask & STATX_BTIME) &&
        birth.stx_btime.tv_sec > 0)
        return birth.stx_btime.tv_sec;
    struct stat id {};
    if (::stat("/etc/machine-id", &id) == 0) return id.st_mtime;
    return 0;
}

}  // namespace plat
