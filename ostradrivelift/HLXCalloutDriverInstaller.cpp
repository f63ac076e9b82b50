/*
 * Installs, removes and version-checks a WFP callout driver through newdev.dll and the service
 * manager. Installation stops if the service is already there and otherwise clears leftovers
 * first. Both uninstall entry points end in doUninstall, which removes the package, then the
 * service, then the driver file; the update variant skips it when the installed and shipped
 * versions are equal. The functions share no changing state: the driver name is passed along and
 * the rest is asked of the system each time. Results are 0 for done, 1 for done with a reboot
 * needed, 2 for failed, 5 for not found and 7 for already in place.
 */
#include "ostradrivelift/HLXCalloutDriverInstaller.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "common/logging/JvBrxLogger.h"
#include "common/text/HLXStringUtils.h"
#include "common/util/HLXVersionInfo.h"
#include "ostradrivelift/HLXDriveliftUtils.h"
#include "platform/KnownFolders.h"
#include "platform/SystemLibraries.h"
#include "platform/devices/SetupApi.h"
#include "platform/service/ServiceControl.h"

namespace HLXCalloutDriverInstaller {
namespace {

const char* const kHLXCalloutDriverInstallerTag = "HLXCalloutDriverInstaller";
const std::string kSystemRootPrefix = "\\systemroot\\system32\\";

using DiDriverFunction = plat::BOOL (*)(plat::HWND, plat::LPCWSTR, plat::DWORD, plat::PBOOL);

// A false answer is a failure (2) for installation but success (0) for the uninstall functions,
// which then have nothing to do. doUninstall does not ask, so its callers must check first.
bool isSupportedOs() {
    return HLXDriveliftUtils::isMatchingOsVersion(false) &&
           HLXDriveliftUtils::canUseWfpCalloutDriver(HLXDriveliftUtils::isMatchingOsVersion(true));
}

// Owns a service-manager handle.
struct ScHandle {
    plat::SC_HANDLE handle = nullptr;
    explicit ScHandle(plat::SC_HANDLE h) : handle(h) {}
    ~ScHandle() {
        if (handle) plat::CloseServiceHandle(handle);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
};

// Leans towards true: if the manager cannot be opened, or the service cannot for a reason other
// than not existing, such as denied access, the answer is still yes. removePackageImage therefore
// deletes only on a definite no.
bool serviceExists(const std::u16string& driverName) {
    ScHandle manager(plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT));
    if (!manager.handle) return true;
    ScHandle service(plat::OpenServiceW(manager.handle, driverName.c_str(), plat::SERVICE_QUERY_STATUS));
    return service.handle != nullptr || plat::GetLastError() != plat::ERROR_SERVICE_DOES_NOT_EXIST;
}

// The service's image when the package put it in the system's drivers folder (a service
// pointing anywhere else names a file that is not ours to delete); else empty.
std::u16string packageImageOf(const std::u16string& driverName) {
    std::u16string path;
    if (!getSysFilePathOfCurrentlyInstalledService(driverName, path)) return {};
    const std::string system = getSystemDirectory();
    const std::string file = HLXStringUtils::wideToUtf8(path);
    // With the system directory /w/system32/, the image /w/system32/drivers/foo.sys leaves the
    // name foo.sys, while /w/system32/foo.sys fails the comparison and gives an empty result.
    const std::string drivers = system + "drivers/";
    // An empty system directory would shrink the prefix to a relative drivers/, so it is ruled
    // out.
    if (system.empty() || file.compare(0, drivers.size(), drivers) != 0) return {};
    const std::string name = file.substr(drivers.size());
    // What remains must be a plain file name: a further slash would mean a subfolder, and a dot
    // entry is no file.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
    return path;
}

// The image goes with its service; while the service is still there (marked for deletion) it
// stays for a later run.
void removePackageImage(const std::u16string& driverName, const std::u16string& image) {
    if (image.empty() || serviceExists(driverName)) return;
    const std::string file = HLXStringUtils::wideToUtf8(image);
    if (::unlink(file.c_str()) == 0)
        jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"Driver file removed:%ls", image.c_str());
    else if (errno != ENOENT)
        jvBrxLogPrintW(3, kHLXCalloutDriverInstallerTag, u"Failed to remove driver file:%ls, err:%d", image.c_str(), errno);
}

}  // namespace

// The check for an existing service comes before the clean-up, which would otherwise remove an
// installed driver; in that case the result is 7 and nothing is changed.
int installWfpCalloutDriver(const std::u16string& driverName) {
    jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"installing wfp callout driver");
    if (driverName.empty()) {
        jvBrxLogPrintW(3, kHLXCalloutDriverInstallerTag, u"Driver name missing");
        return 2;
    }
    if (!isSupportedOs()) {
        jvBrxLogPrintW(3, kHLXCalloutDriverInstallerTag, u"Trying to install wfp callout driver in unsupported OS");
        return 2;
    }
    const std::u16string infPath = getWfpCalloutDriverFilePath(driverName, u"inf");
    if (isDriverServiceInstalled(driverName)) {
        jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"Wfp callout driver service exists already (name:%ls)", driverName.c_str());
        return 7;
    }
    jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"Uninstall all old wfp callout drivers");
    // The result is not used: it can be 5 when there was no earlier package, which is no reason to
    // stop.
    uninstallAllWfpCalloutDrivers(driverName);

    plat::HMODULE newdev = plat::LoadLibraryW(u"newdev.dll");
    if (!newdev) {
        jvBrxLogPrintW(1, kHLXCalloutDriverInstallerTag, u"Failed to load newdev.dll");
        return 2;
    }
    auto install = reinterpret_cast<DiDriverFunction>(plat::GetProcAddress(newdev, "DiInstallDriverW"));
    int result = 2;
    if (!install) {
        jvBrxLogPrintW(1, kHLXCalloutDriverInstallerTag, u"Failed to find DiInstallDriverW");
    } else {
        plat::BOOL needReboot = plat::FALSE;
        if (install(nullptr, infPath.c_str(), 0, &needReboot)) {
            jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"Driver installed, need reboot:%d", static_cast<int>(needReboot));
            result = needReboot ? 1 : 0;
        } else {
            jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"DiInstallDriver failed, err:0x%X", static_cast<unsigned>(plat::GetLastError()));
        }
    }
    plat::FreeLibrary(newdev);
    return result;
}

int uninstallAllWfpCalloutDrivers(const std::u16string& driverName) {
    const char* const tag = "HLXCalloutDriverInstaller::uninstallAllWfpCalloutDrivers";
    jvBrxLogPrintW(4, tag, u"Uninstalling all wfp callout drivers of name:%ls", driverName.c_str());
    if (driverName.empty()) {
        jvBrxLogPrintW(3, tag, u"Driver name missing");
        return 2;
    }
    if (!isSupportedOs()) {
        jvBrxLogPrintW(4, tag, u"No need to uninstall in unsupported OS");
        return 0;
    }
    return doUninstall(driverName);
}

// Expects callers to have checked the name and the system. If newdev.dll does not load, it returns
// before anything is removed; past that point the service and file are dealt with even if the
// package call fails, and the result reports the package call alone.
int doUninstall(const std::u16string& driverName) {
    plat::HMODULE newdev = plat::LoadLibraryW(u"newdev.dll");
    if (!newdev) {
        jvBrxLogPrintW(1, kHLXCalloutDriverInstallerTag, u"Failed to load newdev.dll");
        return 2;
    }
    // Read before the service goes: the installation copied this file for it.
    const std::u16string image = packageImageOf(driverName);
    const std::u16string infPath = getWfpCalloutDriverFilePath(driverName, u"inf");
    auto uninstall = reinterpret_cast<DiDriverFunction>(plat::GetProcAddress(newdev, "DiUninstallDriverW"));
    int result = 2;
    if (!uninstall) {
        jvBrxLogPrintW(1, kHLXCalloutDriverInstallerTag, u"Failed to find DiUninstallDriverW");
    } else {
        plat::BOOL needReboot = plat::FALSE;
        if (uninstall(nullptr, infPath.c_str(), 0, &needReboot)) {
            jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"Driver uninstalled, need reboot:%d", static_cast<int>(needReboot));
            result = needReboot ? 1 : 0;
        } else if (plat::GetLastError() == plat::ERROR_NOT_FOUND) {
            jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"DiUninstallDriver failed since driver not found");
            result = 5;
        } else {
            jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"DiUninstallDriver failed, err:0x%X", static_cast<unsigned>(plat::GetLastError()));
        }
    }
    plat::FreeLibrary(newdev);
    // The service goes whatever the package call gave.
    HLXDriveliftUtils::uninstallDriverServiceWithDescription(driverName, u"", true);
    // Has to follow the service removal, since the file is kept as long as the service can still
    // be found.
    removePackageImage(driverName, image);
    return result;
}

int uninstallAllWfpCalloutDriversIfUpdateRequired(const std::u16string& driverName) {
    jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"Check if need to uninstall all wfp callout drivers of name:%ls", driverName.c_str());
    if (driverName.empty()) {
        jvBrxLogPrintW(3, kHLXCalloutDriverInstallerTag, u"Driver name missing");
        return 2;
    }
    if (!isSupportedOs()) {
        jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"No need to uninstall in unsupported OS");
        return 0;
    }
    const std::u16string sysPath = getWfpCalloutDriverFilePath(driverName, u"sys");
    std::u16string installedPath;
    if (sysPath.empty()) {
        jvBrxLogPrintW(3, kHLXCalloutDriverInstallerTag, u"Sysfile path not found");
    } else if (!getSysFilePathOfCurrentlyInstalledService(driverName, installedPath)) {
        jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"Could not find sys filepath for current");
    } else {
        // These start values are never compared, because the comparison is reached only after both
        // files have been read.
        HLXVersionInfo included(0, 0, 0, -1);
        HLXVersionInfo installed(0, 0, 0, -1);
        if (getVersionInfoOfFile(sysPath, included) && getVersionInfoOfFile(installedPath, installed)) {
            if (HLXVersionInfo::compare(included, installed) == 0) {
                jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"Current driver already correct, no need to uninstall, version is:%hs",
                               included.toString().c_str());
                return 7;
            }
            jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"Versions differ, new:%hs, current:%hs", included.toString().c_str(),
                           installed.toString().c_str());
        }
    }
    jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"Uninstalling required");
    return doUninstall(driverName);
}

// Builds the path from the program's own location, not the working directory, and does not test
// that the file exists. The name foo with the extension inf ends in
// /driver-x64/win10-retpoline/foo.inf.
std::u16string getWfpCalloutDriverFilePath(const std::u16string& driverName, const std::u16string& extension) {
    char16_t program[260] = {};
    const plat::DWORD length = plat::GetModuleFileNameW(nullptr, program, 260);
    if (length == 0 || length >= 260) {
        jvBrxLogPrintW(1, kHLXCalloutDriverInstallerTag, u"GetModuleFileNameW failed");
        HLXDriveliftUtils::logWindowsError(plat::GetLastError());
        return {};
    }
    return HLXDriveliftUtils::getDirectoryOfPath(HLXDriveliftUtils::getDirectoryOfPath(std::u16string(program, length))) +
           u"/driver-x64/win10-retpoline/" + driverName + u"." + extension;
}

// True only if the service can be opened and its status read, whatever its state, stopped
// included. Unlike in serviceExists, a question that cannot be answered gives false here.
bool isDriverServiceInstalled(const std::u16string& driverName) {
    const char* const tag = "HLXCalloutDriverInstaller::isDriverServiceInstalled";
    ScHandle manager(plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT));
    if (!manager.handle) {
        jvBrxLogPrintW(2, tag, u"Failed to get service manager handle, err:%d", static_cast<int>(plat::GetLastError()));
        return false;
    }
    ScHandle service(plat::OpenServiceW(manager.handle, driverName.c_str(), plat::SERVICE_QUERY_STATUS));
    if (!service.handle) {
        jvBrxLogPrintW(4, tag, u"Failed to open service, err:%d", static_cast<int>(plat::GetLastError()));
        return false;
    }
    plat::SERVICE_STATUS_PROCESS status{};
    plat::DWORD bytes = 0;
    if (!plat::QueryServiceStatusEx(service.handle, plat::SC_STATUS_PROCESS_INFO, reinterpret_cast<plat::LPBYTE>(&status),
                                    sizeof status, &bytes)) {
        jvBrxLogPrintW(4, tag, u"QueryServiceStatusEx failed, err:%d", static_cast<int>(plat::GetLastError()));
        return false;
    }
    jvBrxLogPrintW(4, tag, u"Current service state is:%d", static_cast<int>(status.dwCurrentState));
    return true;
}

// Reads the image path from the service's configuration and hands it back in converted form. On
// false, path is left as it was.
bool getSysFilePathOfCurrentlyInstalledService(const std::u16string& driverName, std::u16string& path) {
    ScHandle manager(plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT));
    if (!manager.handle) {
        jvBrxLogPrintW(2, kHLXCalloutDriverInstallerTag, u"Failed to get service manager handle, err:%d", static_cast<int>(plat::GetLastError()));
        return false;
    }
    ScHandle service(plat::OpenServiceW(manager.handle, driverName.c_str(), plat::SERVICE_QUERY_CONFIG));
    if (!service.handle) {
        jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"Failed to open service, err:%d", static_cast<int>(plat::GetLastError()));
        return false;
    }
    // The first call passes no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER,
    // leaving the required byte count here.
    plat::DWORD needed = 0;
    if (!plat::QueryServiceConfigW(service.handle, nullptr, 0, &needed) &&
        plat::GetLastError() != plat::ERROR_INSUFFICIENT_BUFFER) {
        jvBrxLogPrintW(2, kHLXCalloutDriverInstallerTag, u"QueryServiceConfig failed, err:0x%X", static_cast<unsigned>(plat::GetLastError()));
        return false;
    }
    // 8-byte aligned block for the configuration and its texts.
    std::vector<uint64_t> block((std::max<plat::DWORD>(needed, sizeof(plat::QUERY_SERVICE_CONFIGW)) + 7) / 8, 0);
    // The block is rounded up to whole 8-byte units: 300 bytes become (300 + 7) / 8 = 38 units, or
    // 304 bytes. The texts that config points to lie in the same block, so they are valid only
    // while it lives.
    auto* config = reinterpret_cast<plat::QUERY_SERVICE_CONFIGW*>(block.data());
    if (!plat::QueryServiceConfigW(service.handle, config, static_cast<plat::DWORD>(block.size() * 8), &needed)) {
        jvBrxLogPrintW(2, kHLXCalloutDriverInstallerTag, u"QueryServiceConfig failed for allocated buf, err:0x%X",
                       static_cast<unsigned>(plat::GetLastError()));
        return false;
    }
    if (!config->lpBinaryPathName) return false;
    jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"Found driver path:%ls", config->lpBinaryPathName);
    path = convertSystemRootPath(config->lpBinaryPathName);
    jvBrxLogPrintW(4, kHLXCalloutDriverInstallerTag, u"Driver path after conversion:%ls", path.c_str());
    return true;
}

// Replaces the system root prefix, in any letter case, with the real directory:
// \SystemRoot\System32\drivers\foo.sys becomes the system directory followed by drivers/foo.sys. A
// path without the prefix comes back unchanged, as does any path when the system directory is
// unknown.
std::u16string convertSystemRootPath(const std::u16string& path) {
    const std::string utf8 = HLXStringUtils::wideToUtf8(path);
    std::string lower = utf8;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // A path shorter than the prefix also compares as unequal, so the substr below cannot start
    // past the end.
    if (lower.compare(0, kSystemRootPrefix.size(), kSystemRootPrefix) != 0) return path;
    const std::string systemDirectory = getSystemDirectory();
    if (systemDirectory.empty()) return path;
    // Cut from utf8 rather than lower, so the rest keeps its letter case; the lowering changes no
    // lengths, so the prefix length fits both.
    std::string rest = utf8.substr(kSystemRootPrefix.size());
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return HLXStringUtils::utf8ToWide(systemDirectory + rest);
}

// The result ends in a slash, which callers rely on when they append to it directly; it is empty
// on failure.
std::string getSystemDirectory() {
    std::vector<char16_t> buffer(260, u'\0');
    plat::UINT length = plat::GetSystemDirectoryW(buffer.data(), static_cast<plat::UINT>(buffer.size()));
    // On success the call returns the length without the terminator, but for a short buffer the
    // size needed including it. A 300-character path first gives 301, the buffer grows to 301, and
    // the second call returns 300, which fits.
    if (length >= buffer.size()) {
        buffer.assign(length, u'\0');
        length = plat::GetSystemDirectoryW(buffer.data(), static_cast<plat::UINT>(buffer.size()));
        if (length >= buffer.size()) length = 0;
    }
    if (length == 0) {
        jvBrxLogPrintW(3, kHLXCalloutDriverInstallerTag, u"Failed to get system dir, err:0x%X", static_cast<unsigned>(plat::GetLastError()));
        return {};
    }
    std::string directory = HLXStringUtils::wideToUtf8(std::u16string(buffer.data(), length));
    if (directory.back() != '/') directory += '/';
    return directory;
}

}  // namespace HLXCalloutDriverInstaller
