#include "platform/MachineInfo.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace plat {
namespace {

std::atomic<int (*)(struct sysinfo*)> g_sysinfo{nullptr};

void copyName(WCHAR* target, std::size_t capacity, const char* name) {
    const std::u16string wide = name ? toUtf16(name) : std::u16string();
    const std::size_t n = wide.size() < capacity - 1 ? wide.size() : capacity - 1;
    std::memcpy(target, wide.data(), n * sizeof(WCHAR));
    target[n] = 0;
}

// "de_AT.UTF-8@euro" -> language "de", country "AT".
void splitLocale(std::string* language, std::string* country) {
    const char* lang = std::getenv("LANG");
    std::string text = lang ? lang : "";
    if (text.empty() || text == "C" || text == "POSIX" || text.rfind("C.", 0) == 0) {
        *language = "en";
        *country = "US";
        return;
    }
    const std::size_t end = text.find_first_of(".@");
    if (end != std::string::npos) text.resize(end);
    const std::size_t underscore = text.find('_');
    *language = text.substr(0, underscore);
    *country = underscore == std::string::npos ? std::string() : text.substr(underscore + 1);
}

std::string dmiText(const char* file) {
    const std::string path = std::string("/sys/class/dmi/id/") + file;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        SetLastError(win32ErrorFromErrno(errno));
        return std::string();
    }
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(win32ErrorFromErrno(errno));
            return std::string();
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct sysinfo info {};
    int (*query)(struct sysinfo*) = g_sysinfo.load();
    if ((query ? query(&info) : ::sysinfo(&info)) != 0) {
        SetLastError(win32ErrorFromErrno(errno));
        return FALSE;
    }
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    const DWORD length = status->dwLength;
    std::memset(status, 0, sizeof *status);
    status->dwLength = length;
    status->ullTotalPhys = uint64_t{info.totalram} * unit;
    status->ullAvailPhys = (uint64_t{info.freeram} + info.bufferram) * unit;
    status->ullTotalPageFile = (uint64_t{info.totalram} + info.totalswap) * unit;
    status->ullAvailPageFile = (uint64_t{info.freeram} + info.freeswap) * unit;
    if (status->ullTotalPhys && status->ullAvailPhys <= status->ullTotalPhys)
        status->dwMemoryLoad = static_cast<DWORD>(100 - status->ullAvailPhys * 100 / status->ullTotalPhys);
    return TRUE;
}

void GetNativeSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
    struct utsname name {};
    if (::uname(&name) == 0) {
        const std::string machine = name.machine;
        if (machine == "x86_64") info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
        else if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0)
            info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
        else if (machine == "ia64") info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_IA64;
        else if (machine == "aarch64") info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
        else if (machine.rfind("arm", 0) == 0) info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
    }
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = count > 0 ? static_cast<DWORD>(count) : 1;
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    std::memset(info, 0, sizeof *info);
    ::tzset();
    const time_t now = ::time(nullptr);
    struct tm local {};
    if (!::localtime_r(&now, &local)) {
        SetLastError(win32ErrorFromErrno(errno));
        return TIME_ZONE_ID_INVALID;
    }
    // glibc's `timezone` is the standard offset in seconds west of UTC.
    info->Bias = static_cast<LONG>(::timezone / 60);
    info->StandardBias = 0;
    copyName(info->StandardName, 32, ::tzname[0]);
    if (!::daylight) return TIME_ZONE_ID_UNKNOWN;
    copyName(info->DaylightName, 32, ::tzname[1]);
    if (local.tm_isdst > 0) {
        info->DaylightBias = static_cast<LONG>(-local.tm_gmtoff / 60) - info->Bias;
        return TIME_ZONE_ID_DAYLIGHT;
    }
    info->DaylightBias = -60;  // the usual hour; the zone is on standard time now
    return TIME_ZONE_ID_STANDARD;
}

std::u16string uiLanguageName() {
    std::string language, country;
    splitLocale(&language, &country);
    return toUtf16(language);
}

std::u16string uiCountryName() {
    std::string language, country;
    splitLocale(&language, &country);
    return toUtf16(country);
}

std::u16string systemDefaultLocaleName() {
    const char* all = std::getenv("LC_ALL");
    const char* lang = std::getenv("LANG");
    std::string text = all && *all ? all : (lang ? lang : "");
    if (text.empty() || text == "C" || text == "POSIX" || text.rfind("C.", 0) == 0) return u"en-US";
    const std::size_t end = text.find_first_of(".@");
    if (end != std::string::npos) text.resize(end);
    if (text.empty()) {
        SetLastError(ERROR_INVALID_DATA);
        return std::u16string();
    }
    for (char& c : text) {
        if (c == '_') c = '-';
    }
    return toUtf16(text);
}

std::string systemManufacturer() { return dmiText("sys_vendor"); }
std::string systemProductName() { return dmiText("product_name"); }

BOOL virtualScreenSize(int* width, int* height) {
    *width = 0;
    *height = 0;
    struct Library {
        void* handle = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        ~Library() {
            if (handle) ::dlclose(handle);
        }
    } x11;
    if (!x11.handle) return FALSE;
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using DefaultScreen = int (*)(void*);
    using DisplaySize = int (*)(void*, int);
    auto open = reinterpret_cast<OpenDisplay>(::dlsym(x11.handle, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseDisplay>(::dlsym(x11.handle, "XCloseDisplay"));
    auto screenOf = reinterpret_cast<DefaultScreen>(::dlsym(x11.handle, "XDefaultScreen"));
    auto widthOf = reinterpret_cast<DisplaySize>(::dlsym(x11.handle, "XDisplayWidth"));
    auto heightOf = reinterpret_cast<DisplaySize>(::dlsym(x11.handle, "XDisplayHeight"));
    if (!open || !close || !screenOf || !widthOf || !heightOf) return FALSE;
    void* display = open(nullptr);
    if (!display) return FALSE;
    const int screen = screenOf(display);
    *width = widthOf(display, screen);
    *height = heightOf(display, screen);
    close(display);
    return TRUE;
}

bool hypervisorBitSet() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (ecx >> 31) & 1u;
#else
    return false;
#endif
}

bool virtualBoxGuestDevicePresent() {
    UniqueFd fd(::open("/dev/vboxguest", O_RDONLY | O_CLOEXEC));
    return fd.valid();
}

namespace testhooks {
void setSysinfo(int (*function)(struct sysinfo*)) { g_sysinfo.store(function); }
}  // namespace testhooks

}  // namespace plat
