/*
 * Does the Windows groundwork for the driver installers: picks the driver folder that fits the
 * running system, reads and writes values under HKEY_LOCAL_MACHINE, and removes driver services
 * and packages. The folder choice runs from getTunnelingDriverFilePath through isMatchingOsVersion
 * to canUseRetpolineDriver, which takes build and update level from the registry. Failures are
 * logged and mostly come back as false or empty text, so a caller often cannot tell a missing
 * value from a failed read. The only shared state is the replaceable wait used while a service
 * stops; a mutex guards it.
 */
#include "ostradrivelift/HLXDriveliftUtils.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "common/logging/HLXNamespace.h"
#include "common/logging/JvBrxLogger.h"
#include "common/text/HLXStringUtils.h"
#include "common/util/HLXVersionInfo.h"
#include "platform/ErrorText.h"
#include "platform/FileVersion.h"
#include "platform/KnownFolders.h"
#include "platform/OsVersion.h"
#include "platform/Registry.h"
#include "platform/SystemLibraries.h"
#include "platform/devices/SetupApi.h"
#include "platform/service/ServiceControl.h"

namespace HLXDriveliftUtils {
namespace {

const char* const kHLXDriveliftUtilsTag = "HLXDriveliftUtils";
const char16_t* const kCurrentVersionKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// In bytes, so 16384 UTF-16 units; a longer value makes the query fail and reads as empty text.
constexpr plat::DWORD kRegistryTextBytes = 32768;
// Inclusive: build 19041 is refused and 19042 accepted.
constexpr unsigned long kWfpCalloutMinimumBuild = 19042;

struct RetpolineRow {
    unsigned long build;
    unsigned long minimumUbr;
};
// Checked in this order: the first row not above the running build decides.
const RetpolineRow kRetpolineTable[] = {
    {17763, 0}, {17134, 320}, {16299, 699}, {15063, 1358}, {14393, 2515},
};

std::mutex sleepMutex;
std::function<void(unsigned)> sleepOverride;

// Copies the override under the lock and calls it after release, so a long wait does not block
// setSleep and an override may call setSleep itself.
void sleepMilliseconds(unsigned milliseconds) {
    std::function<void(unsigned)> sleep;
    {
        std::lock_guard<std::mutex> lock(sleepMutex);
        sleep = sleepOverride;
    }
    if (sleep)
        sleep(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// CurrentBuild as strtoul base 0 reads it; false (logged) when it is missing or no number.
bool readCurrentBuild(unsigned long& build) {
    const std::u16string text = readStringFromRegistry(kCurrentVersionKey, u"CurrentBuild");
    if (text.empty()) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"Couldn't read CurrentBuild");
        return false;
    }
    const std::string narrow = HLXStringUtils::wideToUtf8(text);
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise look like a failure here.
    errno = 0;
    build = std::strtoul(narrow.c_str(), &end, 0);
    // Without digits `end` stays at the start. Trailing text is accepted: "19045x" gives 19045.
    // The last test matters where unsigned long has 64 bits.
    if (end == narrow.c_str() || errno == ERANGE || build > 0xFFFFFFFFul) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"Failed to convert build num str to int");
        return false;
    }
    return true;
}

}  // namespace

std::u16string productRegistryKeyPath(const std::string& company, const std::string& product) {
    return HLXStringUtils::utf8ToWide(HLXNamespace::instance().registryKeyPath(company, product, true));
}

void logWindowsError(plat::DWORD code) {
    jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"%x: %ls", static_cast<unsigned>(code), plat::systemMessage(code).c_str());
}

// Fetches the code before logging, which could change the thread's last error, and returns it for
// callers that decide on it, as Drivelift::update does.
plat::DWORD logLastError() {
    const plat::DWORD code = plat::GetLastError();
    logWindowsError(code);
    return code;
}

// Asks ntdll's RtlGetVersion because GetVersionEx can report an older version to a program whose
// manifest does not name the running system. A failed lookup gives false, the same answer as an
// older system.
bool isMatchingOsVersion(bool exactMatch) {
    plat::HMODULE ntdll = plat::GetModuleHandleW(u"ntdll.dll");
    if (!ntdll) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"Failed to load ntdll.dll");
        return false;
    }
    using RtlGetVersionFunction = plat::NTSTATUS (*)(plat::RTL_OSVERSIONINFOW*);
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(plat::GetProcAddress(ntdll, "RtlGetVersion"));
    if (!rtlGetVersion) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"Failed to find RtlGetVersion");
        return false;
    }
    plat::RTL_OSVERSIONINFOEXW info{};
    // The size must be set before the call: it tells RtlGetVersion that the larger EX structure
    // was passed behind the cast pointer.
    info.dwOSVersionInfoSize = sizeof info;
    if (rtlGetVersion(reinterpret_cast<plat::RTL_OSVERSIONINFOW*>(&info)) != 0) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"Failed to RtlGetVersion");
        return false;
    }
    jvBrxLogPrintW(4, kHLXDriveliftUtilsTag, u"OS ver: %d, %d", static_cast<int>(info.dwMajorVersion),
                   static_cast<int>(info.dwMinorVersion));
    if (!exactMatch) return info.dwMajorVersion >= 10;
    return info.dwMajorVersion == 10 && info.dwMinorVersion == 0;
}

// Takes the two answers of isMatchingOsVersion. Only exactly 10.0 needs the registry; if build or
// update level cannot be read, the answer is false and the plain win10 folder is used.
bool canUseRetpolineDriver(bool isWin10OrLater, bool isExactly10_0) {
    if (!isWin10OrLater) return false;
    if (!isExactly10_0) return true;
    unsigned long build = 0;
    if (!readCurrentBuild(build)) return false;
    plat::DWORD ubr = 0;
    if (!readDwordFromRegistry(kCurrentVersionKey, u"UBR", ubr)) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"Failed to read UBR from registry");
        return false;
    }
    jvBrxLogPrintW(5, kHLXDriveliftUtilsTag, u"Current build:%lu, update level:%lu", build, static_cast<unsigned long>(ubr));
    // Build 17134 with update level 300 skips the 17763 row and is refused by its own, which
    // requires 320. Build 17700 lands on that same row. The rows must stay in descending order, or
    // a newer build would be measured against an older row.
    for (const RetpolineRow& row : kRetpolineTable) {
        if (row.build > build) continue;
        if (row.minimumUbr > ubr) {
            jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"Too old update level:%lu, required:%lu", static_cast<unsigned long>(ubr),
                           row.minimumUbr);
            return false;
        }
        return true;
    }
    return true;
}

// False for `isExactly10_0` is taken to mean a newer system and skips the build check, so the
// caller has to rule out systems before Windows 10.
bool canUseWfpCalloutDriver(bool isExactly10_0) {
    if (!isExactly10_0) return true;
    unsigned long build = 0;
    if (!readCurrentBuild(build)) return false;
    if (build < kWfpCalloutMinimumBuild) {
        jvBrxLogPrintW(5, kHLXDriveliftUtilsTag, u"Too old build for wfp callout:%lu", build);
        return false;
    }
    return true;
}

std::u16string getTunnelingDriverFilePath(const std::u16string& fileName) {
    char16_t program[260] = {};
    // On truncation GetModuleFileNameW returns the buffer size, so 260 counts as a failure just
    // like 0; 259 characters is the longest path that passes.
    const plat::DWORD length = plat::GetModuleFileNameW(nullptr, program, 260);
    if (length == 0 || length >= 260) {
        jvBrxLogPrintW(1, kHLXDriveliftUtilsTag, u"GetModuleFileNameW failed");
        logLastError();
        return {};
    }
    std::u16string path =
        getDirectoryOfPath(getDirectoryOfPath(std::u16string(program, length))) + u"/driver-x64/";
    // A Windows 10 that is too old, or whose update level cannot be read, gets win10/. Older
    // systems and a failed version check stay at driver-x64/ itself. Whether the file exists is
    // not checked here.
    if (isMatchingOsVersion(false)) {
        if (canUseRetpolineDriver(true, isMatchingOsVersion(true))) {
            jvBrxLogPrintW(5, kHLXDriveliftUtilsTag, u"Using retpoline optimized driver");
            path += u"win10-retpoline/";
        } else {
            path += u"win10/";
        }
    }
    return path + fileName;
}

// "/a/b/c" gives "/a/b" and "/c" gives empty text, so applying it twice climbs two levels.
std::u16string getDirectoryOfPath(const std::u16string& path) {
    const size_t at = path.rfind(u'/');
    return at == std::u16string::npos ? path : path.substr(0, at);
}

// Missing key, failed query and empty value all give empty text; only the log tells them apart.
// The value's type is not checked.
std::u16string readStringFromRegistry(const std::u16string& keyPath, const std::u16string& valueName) {
    plat::HKEY key = nullptr;
    const plat::LSTATUS opened = plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, plat::KEY_READ, &key);
    if (opened != plat::ERROR_SUCCESS) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"RegOpenKeyEx failed 0x%X for %s", static_cast<unsigned>(opened), keyPath.c_str());
        return {};
    }
    std::vector<plat::BYTE> data(kRegistryTextBytes, 0);
    plat::DWORD size = kRegistryTextBytes;
    const plat::LSTATUS status =
        plat::RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, data.data(), &size);
    jvBrxLogPrintW(5, kHLXDriveliftUtilsTag, u"RegQueryValueEx result: %d, len=%lu", static_cast<int>(status),
                   static_cast<unsigned long>(size));
    std::u16string text;
    if (status != plat::ERROR_SUCCESS) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"RegQueryValueExW failed err 0x%X for %s\\%s", static_cast<unsigned>(status),
                       keyPath.c_str(), valueName.c_str());
        logWindowsError(static_cast<plat::DWORD>(status));
    } else if (size > 0) {
        // Registry text need not end in a NUL, so the returned size bounds the scan. "abc" with
        // its NUL is 8 bytes: 4 units, length 3. An odd last byte is dropped by the division.
        const size_t units = size / sizeof(char16_t);
        const auto* chars = reinterpret_cast<const char16_t*>(data.data());
        size_t length = 0;
        while (length < units && chars[length] != u'\0') ++length;
        text.assign(chars, length);
    }
    plat::RegCloseKey(key);
    return text;
}

// Clears `number` first, so a failed read leaves 0 and not an old value. A value of more than four
// bytes makes the query fail; an empty one counts as not read.
bool readDwordFromRegistry(const std::u16string& keyPath, const std::u16string& valueName, plat::DWORD& number) {
    number = 0;
    plat::HKEY key = nullptr;
    const plat::LSTATUS opened = plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, plat::KEY_READ, &key);
    if (opened != plat::ERROR_SUCCESS) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"RegOpenKeyEx failed 0x%X for %s", static_cast<unsigned>(opened), keyPath.c_str());
        return false;
    }
    plat::DWORD value = 0;
    plat::DWORD size = sizeof value;
    const plat::LSTATUS status = plat::RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr,
                                                        reinterpret_cast<plat::BYTE*>(&value), &size);
    jvBrxLogPrintW(5, kHLXDriveliftUtilsTag, u"RegQueryValueEx result: %d, len=%d", static_cast<int>(status), static_cast<int>(size));
    bool read = false;
    if (status != plat::ERROR_SUCCESS) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"RegQueryValueExW failed err 0x%X for %s\\%s", static_cast<unsigned>(status),
                       keyPath.c_str(), valueName.c_str());
        logWindowsError(static_cast<plat::DWORD>(status));
    } else if (size > 0) {
        number = value;
        read = true;
    }
    plat::RegCloseKey(key);
    return read;
}

// Opens the key, or creates it with any missing parents, and replaces an old value. Needs write
// access to HKEY_LOCAL_MACHINE.
bool storeStringInRegistry(const std::u16string& keyPath, const std::u16string& valueName, const std::u16string& text) {
    plat::HKEY key = nullptr;
    const plat::LSTATUS created = plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr,
                                                        plat::REG_OPTION_NON_VOLATILE, plat::KEY_WRITE, nullptr, &key,
                                                        nullptr);
    if (created != plat::ERROR_SUCCESS) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"RegCreateKeyEx failed 0x%X for %s", static_cast<unsigned>(created), keyPath.c_str());
        return false;
    }
    // The size is in bytes and includes the closing NUL, as REG_SZ expects: "abc" is stored as (3
    // + 1) * 2 = 8 bytes and empty text as 2.
    const plat::LSTATUS status =
        plat::RegSetValueExW(key, valueName.c_str(), 0, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(text.c_str()),
                             static_cast<plat::DWORD>((text.size() + 1) * sizeof(char16_t)));
    if (status != plat::ERROR_SUCCESS)
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"RegSetValueEx failed err 0x%X for %s\\%s", static_cast<unsigned>(status),
                       keyPath.c_str(), valueName.c_str());
    plat::RegCloseKey(key);
    return status == plat::ERROR_SUCCESS;
}

// Nothing is returned: failures are only logged, and a failed stop does not prevent the deletion.
// Opening the manager and the service with full access needs administrator rights.
void uninstallDriverServiceWithDescription(const std::u16string& serviceName, const std::u16string& displayName,
                                           bool stopFirst) {
    const char* const tag = "HLXDriveliftUtils::uninstallDriverServiceWithDescription";
    plat::SC_HANDLE manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        jvBrxLogPrintW(2, tag, u"Failed to open SCM: %lu", static_cast<unsigned long>(plat::GetLastError()));
        return;
    }
    plat::SC_HANDLE service = plat::OpenServiceW(manager, serviceName.c_str(), plat::SERVICE_ALL_ACCESS);
    if (!service) {
        jvBrxLogPrintW(4, tag, u"Service '%s' not found, error: %lu", serviceName.c_str(),
                       static_cast<unsigned long>(plat::GetLastError()));
        plat::CloseServiceHandle(manager);
        return;
    }
    // 8-byte aligned block for the configuration and the texts behind it.
    std::vector<uint64_t> block(4096 / sizeof(uint64_t), 0);
    auto* config = reinterpret_cast<plat::QUERY_SERVICE_CONFIGW*>(block.data());
    plat::DWORD needed = 0;
    bool proceed = true;
    // Without a configuration the display name cannot be compared, so the service is left alone,
    // even when no name was asked for.
    if (!plat::QueryServiceConfigW(service, config, 4096, &needed)) {
        jvBrxLogPrintW(2, tag, u"Failed to query service config: %lu.", static_cast<unsigned long>(plat::GetLastError()));
        proceed = false;
    }
    if (proceed && !displayName.empty()) {
        const std::u16string actual = config->lpDisplayName ? std::u16string(config->lpDisplayName) : std::u16string();
        if (actual != displayName) {
            jvBrxLogPrintW(4, tag, u"Found service '%s' but display name is different: %s", serviceName.c_str(),
                           actual.c_str());
            proceed = false;
        }
    }
    if (proceed) {
        jvBrxLogPrintW(4, tag, u"Found service '%s'", serviceName.c_str());
        if (stopFirst) {
            jvBrxLogPrintW(4, tag, u"Stopping service...");
            plat::SERVICE_STATUS status{};
            if (!plat::ControlService(service, plat::SERVICE_CONTROL_STOP, &status)) {
                jvBrxLogPrintW(3, tag, u"Could not stop service, err:0x%X", static_cast<unsigned>(plat::GetLastError()));
            } else {
                jvBrxLogPrintW(4, tag, u"Stopped service");
                // A successful stop request only means that the service was told to stop; it may
                // stay pending for a while. The waits add up to at most 4 * 500 ms = 2 s, then the
                // deletion goes ahead in any state.
                for (int query = 0; query < 5; ++query) {
                    if (query > 0) sleepMilliseconds(500);
                    plat::SERVICE_STATUS_PROCESS current{};
                    plat::DWORD bytes = 0;
                    if (!plat::QueryServiceStatusEx(service, plat::SC_STATUS_PROCESS_INFO,
                                                    reinterpret_cast<plat::LPBYTE>(&current), sizeof current, &bytes)) {
                        jvBrxLogPrintW(3, tag, u"QueryServiceStatusEx failed, err:0x%X",
                                       static_cast<unsigned>(plat::GetLastError()));
                        break;
                    }
                    jvBrxLogPrintW(4, tag, u"Current service state is:%d", static_cast<int>(current.dwCurrentState));
                    if (current.dwCurrentState == plat::SERVICE_STOPPED) break;
                }
            }
        }
        jvBrxLogPrintW(4, tag, u"Deleting service");
        // Windows only marks the service for deletion here. It disappears once it has stopped and
        // the open handles to it, including the one closed below, are gone.
        if (!plat::DeleteService(service))
            jvBrxLogPrintW(3, tag, u"Could not delete service, err:0x%X", static_cast<unsigned>(plat::GetLastError()));
    }
    plat::CloseServiceHandle(service);
    plat::CloseServiceHandle(manager);
}

// Expects the package's name in the Windows INF folder, without a path. With flags of 0 Windows
// refuses while a device still uses the package, so adapters have to go first.
void removeInfFile(const std::u16string& infFileName) {
    const char* const tag = "HLXDriveliftUtils::removeInfFile";
    jvBrxLogPrintW(4, tag, u"Trying to remove inf:%s", infFileName.c_str());
    if (!plat::SetupUninstallOEMInfW(infFileName.c_str(), 0, nullptr))
        jvBrxLogPrintW(2, tag, u"Failed to remove inf, err:%lu", static_cast<unsigned long>(plat::GetLastError()));
}

// A missing path, unreadable version text or unreadable file gives false, the same answer as a
// different version; only the log shows the reason.
bool isSameVersionAsInSysFile(const std::u16string& sysFilePath, const std::u16string& installedVersion) {
    if (sysFilePath.empty()) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"Did not find path for current sys file");
        return false;
    }
    if (installedVersion.empty()) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"Empty version str, cannot compare");
        return false;
    }
    HLXVersionInfo installed(0, 0, 0, -1);
    if (!HLXVersionInfo::parseVersion(HLXStringUtils::wideToUtf8(installedVersion), installed)) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"Failed to parse version str:%ls", installedVersion.c_str());
        return false;
    }
    HLXVersionInfo included(0, 0, 0, -1);
    if (!readVersionOfFile(sysFilePath, included)) {
        jvBrxLogPrintW(3, kHLXDriveliftUtilsTag, u"Failed to get version number of file:%ls", sysFilePath.c_str());
        return false;
    }
    jvBrxLogPrintW(5, kHLXDriveliftUtilsTag, u"Compare driver version strings, installed:%hs, included:%hs",
                   installed.toString().c_str(), included.toString().c_str());
    return HLXVersionInfo::compare(installed, included) == 0;
}

namespace testhooks {
void setSleep(std::function<void(unsigned)> sleep) {
    std::lock_guard<std::mutex> lock(sleepMutex);
    sleepOverride = std::move(sleep);
}
}  // namespace testhooks

}  // namespace HLXDriveliftUtils
