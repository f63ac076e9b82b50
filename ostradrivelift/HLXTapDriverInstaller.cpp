/*
 * Installs the product's TAP network adapter and keeps the registry's record of it in step.
 * installTapDriver first looks for a present device that carries the stored GUID; if there is
 * none, it removes old adapters, and installDriver creates a device, has `update` put the driver
 * on it, waits for the GUID to appear, stores it and renames the connection. When the update fails
 * or no GUID turns up, the new device is removed again. The stored GUID is what links one run to
 * the next.
 */
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/logging/JvBrxLogger.h"
#include "common/text/HLXStringUtils.h"
#include "ostradrivelift/DriveliftSettings.h"
#include "ostradrivelift/HLXDriveliftUtils.h"
#include "ostradrivelift/HLXTapDriver.h"
#include "platform/Guid.h"
#include "platform/Registry.h"
#include "platform/SystemLibraries.h"
#include "platform/dns/SystemCommand.h"

namespace Drivelift {
namespace {

const char* const kInstallTag = "Drivelift::installTapDriver";
const char* const kInstallDriverTag = "Drivelift::installDriver";
const char* const kUpdateTag = "Drivelift::update";
const char* const kFindTag = "Drivelift::findDriverWithGuid";
const char* const kGuidTag = "Drivelift::findGuidAndVersionNumberOfDev";
const char* const kRenameTag = "Drivelift::updateConnectionName";
// Milliseconds, used when the registry gives no value: 10000 / 1000 = 10 attempts with nine waits
// of one second between them.
const plat::DWORD kDefaultMaxWaitForGuid = 10000;
const plat::DWORD kMaxPath = 260;
const plat::DWORD kMaxDeviceId = 200;

// Has no lock, unlike the service wait in HLXDriveliftUtils: set it before the commands run and
// from the same thread.
std::function<void(unsigned)> guidWaitOverride;

void waitBeforeGuidCheck(unsigned milliseconds) {
    if (guidWaitOverride)
        guidWaitOverride(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void printConsole(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void printFailedWith(int code) {
    std::printf("Failed with err:%d\n", code);
    std::fflush(stdout);
}

// The INF's full path, 0 (with the error set) when it does not fit in kMaxPath characters.
std::u16string fullPathOf(const std::u16string& path) {
    std::error_code error;
    // The update call needs a full path, so a relative one is resolved against the current
    // directory. lexically_normal folds ".." by text alone.
    const std::filesystem::path full =
        std::filesystem::absolute(std::filesystem::path(HLXStringUtils::wideToUtf8(path)), error);
    if (error) return {};
    std::u16string text = HLXStringUtils::utf8ToWide(full.lexically_normal().string());
    // 259 characters is the longest path that passes, leaving room for the NUL. The last error is
    // set because installDriver logs it when it gets an empty path.
    if (text.empty() || text.size() >= kMaxPath) {
        plat::SetLastError(plat::ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    return text;
}

bool fileExists(const std::u16string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(HLXStringUtils::wideToUtf8(path)), error);
}

// `guid` goes in with its braces. The fixed GUID is Windows' class for network adapters; the key's
// Name value is the connection name.
std::u16string connectionKeyPath(const std::u16string& guid) {
    return u"SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" + guid +
           u"\\Connection";
}

bool hasControlOrQuote(const std::u16string& text) {
    for (char16_t c : text)
        if (c == u'"' || c < 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

int installTapDriver() {
    jvBrxLogPrintW(4, kInstallTag, u"installing");
    const std::u16string guid = getDriverGuid();
    if (!guid.empty()) {
        plat::HDEVINFO set = plat::INVALID_HANDLE_VALUE_DEVINFO;
        plat::SP_DEVINFO_DATA data{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
        std::u16string version;
        const bool found = findDriverWithGuid(guid, set, data, version);
        // findDriverWithGuid can leave the set open on a miss as well, so it is destroyed before
        // the result is looked at.
        if (set != plat::INVALID_HANDLE_VALUE_DEVINFO) plat::SetupDiDestroyDeviceInfoList(set);
        if (found) {
            std::u16string name;
            // The connection may have been renamed since the install, so the name is put right
            // again. The answer stays 7 even if that fails.
            if (updateConnectionName(guid, name)) storeDriverInterfaceName(name);
            return 7;
        }
        jvBrxLogPrintW(3, kInstallTag, u"Found GUID from registry, but driver not found. Reinstalling.");
    }
    // The path is worked out before anything is removed, so a failure here leaves the existing
    // adapters in place.
    const std::u16string infPath =
        HLXDriveliftUtils::getTunnelingDriverFilePath(driveliftSettings().driverName + u".inf");
    if (infPath.empty()) return 2;
    jvBrxLogPrintW(4, kInstallTag, u"Uninstall all old drivers first");
    // False keeps the driver packages. The result is ignored: having no old adapter is normal on a
    // first install.
    uninstallAllVelmoraTapDrivers(false);
    return installDriver(infPath, driveliftSettings().driverName);
}

// `failure` acts as a gate: after the first failed step the later ones are skipped. The order
// matters, because `update` finds the device by its hardware id and so needs it registered with
// that id.
int installDriver(const std::u16string& infPath, const std::u16string& hardwareId) {
    jvBrxLogPrintW(4, kInstallDriverTag, u"installing %ls, id:%ls", infPath.c_str(), hardwareId.c_str());
    bool restart = false;
    plat::HDEVINFO set = plat::INVALID_HANDLE_VALUE_DEVINFO;
    plat::SP_DEVINFO_DATA data{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
    int failure = 0;
    std::u16string deviceId;
    const std::u16string fullPath = fullPathOf(infPath);
    if (fullPath.empty()) {
        HLXDriveliftUtils::logLastError();
        failure = 2;
    } else if (hardwareId.size() >= 256) {
        failure = 2;
    }
    plat::GUID classGuid{};
    char16_t className[plat::MAX_CLASS_NAME_LEN] = {};
    if (!failure && !plat::SetupDiGetINFClassW(fullPath.c_str(), &classGuid, className, plat::MAX_CLASS_NAME_LEN,
                                               nullptr)) {
        jvBrxLogPrintW(2, kInstallDriverTag, u"SetupDiGetINFClass failed 0x%X", unsigned(plat::GetLastError()));
        failure = 2;
    }
    if (!failure) {
        set = plat::SetupDiCreateDeviceInfoList(&classGuid, nullptr);
        if (set == plat::INVALID_HANDLE_VALUE_DEVINFO) {
            jvBrxLogPrintW(2, kInstallDriverTag, u"SetupDiCreateDeviceInfoList failed 0x%X",
                           unsigned(plat::GetLastError()));
            failure = 2;
        }
    }
    // DICD_GENERATE_ID lets Windows make a unique instance id from the class name. The device
    // exists only in this set until DIF_REGISTERDEVICE.
    if (!failure && !plat::SetupDiCreateDeviceInfoW(set, className, &classGuid, nullptr, nullptr,
                                                    plat::DICD_GENERATE_ID, &data)) {
        jvBrxLogPrintW(2, kInstallDriverTag, u"SetupDiCreateDeviceInfo failed 0x%X", unsigned(plat::GetLastError()));
        failure = 2;
    }
    if (!failure) {
        // SPDRP_HARDWAREID is a list of texts, each closed by a NUL and the list by one more. For
        // "abc" that is 3 + 2 = 5 units, passed as 10 bytes.
        const std::u16string ids = hardwareId + u'\0' + u'\0';
        if (!plat::SetupDiSetDeviceRegistryPropertyW(set, &data, plat::SPDRP_HARDWAREID,
                                                     reinterpret_cast<const plat::BYTE*>(ids.data()),
                                                     static_cast<plat::DWORD>(ids.size() * 2))) {
            jvBrxLogPrintW(2, kInstallDriverTag, u"SetupDiSetDeviceRegistryProperty failed 0x%X",
                           unsigned(plat::GetLastError()));
            failure = 2;
        }
    }
    if (!failure && !plat::SetupDiCallClassInstaller(plat::DIF_REGISTERDEVICE, set, &data)) {
        jvBrxLogPrintW(2, kInstallDriverTag, u"SetupDiCallClassInstaller failed 0x%X", unsigned(plat::GetLastError()));
        failure = 2;
    }
    if (!failure) {
        plat::SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
        detail.cbSize = sizeof detail;
        char16_t id[kMaxDeviceId] = {};
        if (!plat::SetupDiGetDeviceInfoListDetailW(set, &detail)) {
            jvBrxLogPrintW(2, kInstallDriverTag, u"SetupDiGetDeviceInfoListDetail: 0x%X",
                           unsigned(plat::GetLastError()));
            failure = 2;
        } else if (plat::CM_Get_Device_ID_ExW(data.DevInst, id, kMaxDeviceId, 0, detail.RemoteMachineHandle) !=
                   plat::CR_SUCCESS) {
            HLXDriveliftUtils::logLastError();
            failure = 2;
        } else {
            deviceId = id;
        }
    }
    if (failure) {
        jvBrxLogPrintW(2, kInstallDriverTag, u"Failed with err:%d, reboot needed: %d", failure, int(restart));
        printFailedWith(failure);
        if (set != plat::INVALID_HANDLE_VALUE_DEVINFO) plat::SetupDiDestroyDeviceInfoList(set);
        return restart ? 1 : 2;
    }

    jvBrxLogPrintW(5, kInstallDriverTag, u"Install update");
    int result = update(infPath, hardwareId, restart);
    if (result == 0 || result == 1) {
        jvBrxLogPrintW(5, kInstallDriverTag, u"Getting GUID for Driver ID: %ls", deviceId.c_str());
        plat::DWORD maxWait = 0;
        // The value is in milliseconds and is divided by 1000 for whole attempts: 2500 gives 2,
        // and 500 gives 0, which findGuidAndVersionNumberOfDev raises to 1.
        if (!HLXDriveliftUtils::readDwordFromRegistry(driveliftProductKey(), u"MaxWaitForDriverGuid", maxWait))
            maxWait = kDefaultMaxWaitForGuid;
        std::u16string version;
        const std::u16string guid = findGuidAndVersionNumberOfDev(set, data, version, maxWait / 1000);
        if (!guid.empty()) {
            jvBrxLogPrintW(4, kInstallDriverTag, u"Installed GUID:%ls", guid.c_str());
            // Stored before the rename, so that a rename that fails still leaves an adapter later
            // runs can find.
            storeDriverGuid(guid);
            std::u16string name;
            if (updateConnectionName(guid, name)) storeDriverInterfaceName(name);
        } else {
            // Without a stored GUID nobody could use or remove the adapter: take it away again.
            jvBrxLogPrintW(3, kInstallDriverTag, u"Unable to locate GUID for device id: %s", deviceId.c_str());
            std::printf("Unable to locate GUID for device id:%s\n", HLXStringUtils::wideToUtf8(deviceId).c_str());
            std::fflush(stdout);
            uninstallDriver(set, data);
            result = 2;
        }
    } else {
        jvBrxLogPrintW(2, kInstallDriverTag, u"Update failed, uninstall new driver");
        // Works through `set`, so the set is destroyed only after this. `update` decided whether
        // `restart` is on.
        uninstallDriver(set, data);
        result = restart ? 1 : 2;
    }
    plat::SetupDiDestroyDeviceInfoList(set);
    return result;
}

// `internal` goes only to the log and console: 4 for a problem with the INF, 2 for one with
// newdev.dll or the update. A missing INF thus prints 4 but returns 2.
int update(const std::u16string& infPath, const std::u16string& hardwareId, bool& restart) {
    restart = false;
    int internal = 0;
    int result = 2;
    plat::HMODULE newdev = nullptr;
    const std::u16string fullPath = fullPathOf(infPath);
    if (fullPath.empty()) {
        printConsole("inf pathname too long");
        jvBrxLogPrintW(2, kUpdateTag, u"inf path too long");
        internal = 4;
    } else if (!fileExists(fullPath)) {
        printConsole("Error: inf not found\n");
        jvBrxLogPrintW(2, kUpdateTag, u"inf not found");
        internal = 4;
    } else if (!(newdev = plat::LoadLibraryW(u"newdev.dll"))) {
        printConsole("failed to load newdev.dll");
        jvBrxLogPrintW(1, kUpdateTag, u"Failed to load newdev.dll");
        internal = 2;
    } else {
        auto updateFn = reinterpret_cast<decltype(&plat::UpdateDriverForPlugAndPlayDevicesW)>(
            plat::GetProcAddress(newdev, "UpdateDriverForPlugAndPlayDevicesW"));
        if (!updateFn) {
            internal = 2;
        } else {
            plat::BOOL reboot = plat::FALSE;
            // Windows applies the INF to devices whose hardware id matches. INSTALLFLAG_FORCE
            // replaces the driver even if the present one ranks higher.
            if (updateFn(nullptr, hardwareId.c_str(), fullPath.c_str(), plat::INSTALLFLAG_FORCE, &reboot)) {
                jvBrxLogPrintW(4, kUpdateTag, u"Updated OK");
                restart = reboot != plat::FALSE;
                result = restart ? 1 : 0;
            } else {
                const plat::DWORD error = HLXDriveliftUtils::logLastError();
                jvBrxLogPrintW(2, kUpdateTag, u"UpdateDriverForPlugAndPlayDevices failed: %lu, reboot: %d",
                               static_cast<unsigned long>(error), int(reboot));
                printConsole("UpdateFn failed\n");
                // Two error codes and the reboot flag count as a pending restart. `result` stays
                // 2, but installDriver turns `restart` into 1.
                if (error == 1072 || error == 1460 || reboot) {
                    jvBrxLogPrintW(2, kUpdateTag, u"Ask to reboot");
                    restart = true;
                }
                internal = 2;
            }
        }
    }
    if (internal) {
        jvBrxLogPrintW(2, kUpdateTag, u"Failed with err:%d", internal);
        printFailedWith(internal);
        result = 2;
    }
    if (newdev) plat::FreeLibrary(newdev);
    return result;
}

// CLSIDFromString serves only as a format check; the stored text itself is returned, because
// findDriverWithGuid compares text. installTapDriver takes empty text as not installed.
std::u16string getDriverGuid() {
    const std::u16string text = HLXDriveliftUtils::readStringFromRegistry(driveliftProductKey(), u"DriverGuid");
    if (text.empty()) return {};
    plat::GUID guid{};
    const plat::HRESULT converted = plat::CLSIDFromString(text.c_str(), &guid);
    if (converted != 0) {
        jvBrxLogPrintW(2, "Drivelift::getDriverGuid", u"Invalid GUID (%s), CLSIDFromString err:%d", text.c_str(),
                       static_cast<int>(converted));
        return {};
    }
    return text;
}

// `guid` must not be empty: a device whose GUID cannot be read gives empty text too and would
// match. On success `data` names the matching device inside `set`.
bool findDriverWithGuid(const std::u16string& guid, plat::HDEVINFO& set, plat::SP_DEVINFO_DATA& data,
                        std::u16string& version) {
    // All classes are listed, but only devices present now; an adapter that Windows merely
    // remembers is not found.
    set = plat::SetupDiGetClassDevsExW(nullptr, nullptr, nullptr, plat::DIGCF_ALLCLASSES | plat::DIGCF_PRESENT,
                                       nullptr, nullptr, nullptr);
    if (set == plat::INVALID_HANDLE_VALUE_DEVINFO) {
        jvBrxLogPrintW(2, kFindTag, u"No devices found");
        return false;
    }
    plat::SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof detail;
    if (!plat::SetupDiGetDeviceInfoListDetailW(set, &detail)) return false;
    data = plat::SP_DEVINFO_DATA{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
    for (plat::DWORD index = 0; plat::SetupDiEnumDeviceInfo(set, index, &data); ++index) {
        char16_t id[kMaxDeviceId] = {};
        if (plat::CM_Get_Device_ID_ExW(data.DevInst, id, kMaxDeviceId, 0, detail.RemoteMachineHandle) !=
            plat::CR_SUCCESS)
            continue;
        for (const std::u16string& hardwareId : getDeviceHardwareIds(set, data)) {
            if (hardwareId != driveliftSettings().driverName) continue;
            std::u16string deviceVersion;
            // One attempt means no waiting here. The version goes to a local first, so the
            // caller's `version` changes only on a match.
            const std::u16string deviceGuid = findGuidAndVersionNumberOfDev(set, data, deviceVersion, 1);
            jvBrxLogPrintW(5, kFindTag, u"Found guid:%ls", deviceGuid.c_str());
            // Compared as text, upper and lower case apart. That works because installDriver
            // stored the text it read from this same NetCfgInstanceId value.
            if (deviceGuid == guid) {
                version = deviceVersion;
                jvBrxLogPrintW(4, kFindTag, u"found matching guid:%ls, version:%ls", guid.c_str(), version.c_str());
                return true;
            }
        }
    }
    return false;
}

// Waits one second before each try but the first, so 10 attempts wait nine seconds at most; 0
// counts as 1.
std::u16string findGuidAndVersionNumberOfDev(plat::HDEVINFO set, plat::SP_DEVINFO_DATA& data,
                                             std::u16string& version, unsigned long attempts) {
    jvBrxLogPrintW(5, kGuidTag, u"findGuidAndVersionNumberOfDev, num attempts:%lu", attempts);
    if (attempts < 1) attempts = 1;
    for (unsigned long attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) {
            jvBrxLogPrintW(4, kGuidTag, u"GUID of device not yet available, waiting...");
            waitBeforeGuidCheck(1000);
        }
        // Opened anew on each try, because the driver key may appear only after the device is set
        // up. Failure is reported as -1, not as null.
        plat::HKEY key = plat::SetupDiOpenDevRegKey(set, &data, plat::DICS_FLAG_GLOBAL, 0, plat::DIREG_DRV,
                                                    plat::KEY_READ);
        if (key == reinterpret_cast<plat::HKEY>(-1)) {
            jvBrxLogPrintW(3, kGuidTag, u"Cannot open devinfo reg key err:0x%X", unsigned(plat::GetLastError()));
            continue;
        }
        char16_t text[kMaxPath] = {};
        plat::DWORD size = sizeof text;
        // RRF_RT_REG_SZ rejects other value types, and RegGetValueW guarantees a closing NUL, so
        // the buffer can be used as plain text.
        plat::LSTATUS status =
            plat::RegGetValueW(key, nullptr, u"NetCfgInstanceId", plat::RRF_RT_REG_SZ, nullptr, text, &size);
        if (status != plat::ERROR_SUCCESS) {
            jvBrxLogPrintW(3, kGuidTag, u"Cannot read NetCfgInstanceId err:0x%X", unsigned(status));
            plat::RegCloseKey(key);
            continue;
        }
        const std::u16string guid = text;
        char16_t versionText[kMaxPath] = {};
        // The previous call overwrote `size`, so it is reset. The version is optional: if it
        // cannot be read, `version` keeps its content and the GUID is still returned.
        size = sizeof versionText;
        status = plat::RegGetValueW(key, nullptr, u"DriverVersion", plat::RRF_RT_REG_SZ, nullptr, versionText, &size);
        if (status == plat::ERROR_SUCCESS)
            version = versionText;
        else
            jvBrxLogPrintW(3, kGuidTag, u"Failed to read version number from reg, err:0x%X", unsigned(status));
        plat::RegCloseKey(key);
        return guid;
    }
    return {};
}

std::vector<std::u16string> getDeviceHardwareIds(plat::HDEVINFO set, plat::SP_DEVINFO_DATA& data) {
    std::vector<char16_t> buffer(8192 / 2 + 2, u'\0');
    plat::DWORD type = 0;
    plat::DWORD size = 0;
    // The first buffer has 4098 units but offers 8192 bytes, holding back two units for closing
    // NULs. If that is too small, `size` carries the need: 10000 bytes give 5002 units. Other
    // errors give an empty list.
    while (!plat::SetupDiGetDeviceRegistryPropertyW(set, &data, plat::SPDRP_HARDWAREID, &type,
                                                    reinterpret_cast<plat::BYTE*>(buffer.data()),
                                                    static_cast<plat::DWORD>((buffer.size() - 2) * 2), &size)) {
        if (plat::GetLastError() != plat::ERROR_INSUFFICIENT_BUFFER || type != plat::REG_MULTI_SZ) return {};
        buffer.assign(size / 2 + 2, u'\0');
    }
    buffer[size / 2] = u'\0';
    std::vector<std::u16string> ids;
    // Walks the list text by text. For "a", "b" the units are a NUL b NUL NUL: `at` goes 0, 2, 4
    // and stops on the empty text that ends the list.
    for (size_t at = 0; at < size / 2 && buffer[at] != u'\0';) {
        std::u16string id(buffer.data() + at);
        at += id.size() + 1;
        ids.push_back(std::move(id));
    }
    return ids;
}

bool storeDriverGuid(const std::u16string& text) {
    return HLXDriveliftUtils::storeStringInRegistry(driveliftProductKey(), u"DriverGuid", text);
}

bool storeDriverInterfaceName(const std::u16string& text) {
    return HLXDriveliftUtils::storeStringInRegistry(driveliftProductKey(), u"DriverInterfaceName", text);
}

// A name that already contains the product, wherever it stands, is kept. An empty current name or
// product also gives true, so `name` can come back empty.
bool updateConnectionName(const std::u16string& guid, std::u16string& name) {
    const std::u16string current = HLXDriveliftUtils::readStringFromRegistry(connectionKeyPath(guid), u"Name");
    const std::u16string& product = driveliftSettings().product;
    jvBrxLogPrintW(5, kRenameTag, u"Current network name: %s", current.c_str());
    if (current.empty() || product.empty() || current.find(product) != std::u16string::npos) {
        jvBrxLogPrintW(4, kRenameTag, u"Network name is already good: %s", current.c_str());
        name = current;
        return true;
    }
    const std::u16string base = product + u"VPNConnection";
    // Another connection may already have the name, so numbered ones follow: for product "Foo"
    // FooVPNConnection, then FooVPNConnection1 up to FooVPNConnection4. If all fail, `name` is
    // left as it was.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::u16string candidate =
            attempt == 0 ? base : base + HLXStringUtils::utf8ToWide(std::to_string(attempt));
        if (updateConnectionNameTo(current, candidate)) {
            name = candidate;
            jvBrxLogPrintW(4, kRenameTag, u"Network name set to: %s", candidate.c_str());
            return true;
        }
    }
    jvBrxLogPrintW(2, kRenameTag, u"Renaming connection name failed");
    return false;
}

bool updateConnectionNameTo(const std::u16string& current, const std::u16string& next) {
    const char* const tag = "Drivelift::updateConnectionNameTo";
    jvBrxLogPrintW(4, tag, u"Rename '%s' to '%s'", current.c_str(), next.c_str());
    // The names go to the command runner as one argument each; a quote could end one early.
    if (hasControlOrQuote(current) || hasControlOrQuote(next)) {
        jvBrxLogPrintW(2, tag, u"Refusing a connection name with a quote or control character");
        return false;
    }
    const std::u16string command =
        u"netsh interface set interface name=\"" + current + u"\" newname=\"" + next + u"\"";
    jvBrxLogPrintW(4, tag, u"Executing: '%s'", command.c_str());
    // Flushes the open output streams, so that text printed so far comes before the output of the
    // command.
    std::fflush(nullptr);
    errno = 0;
    const int status = plat::dns::runSystemCommand(command);
    jvBrxLogPrintW(4, tag, u"system returned: %d, errno: %d", status, errno);
    return status == 0;
}

namespace testhooks {
void setGuidWaitSleep(std::function<void(unsigned)> sleep) { guidWaitOverride = std::move(sleep); }
}  // namespace testhooks

}  // namespace Drivelift
