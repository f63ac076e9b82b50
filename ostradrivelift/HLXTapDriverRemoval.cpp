/*
 * Removes the product's TAP network adapters from Windows and, on request, their driver INF files.
 * The main path gathers adapter GUIDs from the registry's network class key, adds the stored
 * driver GUID, then resolves each one to a SetupAPI device and has the class installer remove it.
 * The update check sits in front of that path and ends early when the installed version matches
 * the SYS file. INF files come last and are found through whatever network device is still
 * present. Results are plain numbers: 0 done, 5 adapter not found, 6 no GUID known, 7 already up
 * to date.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/logging/JvBrxLogger.h"
#include "ostradrivelift/DriveliftSettings.h"
#include "ostradrivelift/HLXDriveliftUtils.h"
#include "ostradrivelift/HLXTapDriver.h"
#include "platform/Guid.h"
#include "platform/Registry.h"

namespace Drivelift {
namespace {

const char* const kUninstallAllTag = "Drivelift::uninstallAllVelmoraTapDrivers";
const char* const kUninstallTag = "Drivelift::uninstallDriver";
const char* const kFindGuidsTag = "Drivelift::findGuidsOfTapDevices";
const char* const kInfsTag = "Drivelift::findAllOwnTapDriverInfFiles";
const char16_t* const kNetClassKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";
const char16_t* const kManufacturer = u"Corvalt Corporation";

// Reads a string value of an open key into `text`; the buffer is larger than the key's largest value.
plat::LSTATUS readText(plat::HKEY key, const char16_t* name, plat::DWORD maxValueBytes, std::u16string& text) {
    // Registry strings need not end in a zero, so the spare units supply one. For a largest value
    // of 78 bytes this makes 41 units, or 82 bytes, and at least the last two units stay zero.
    std::vector<char16_t> buffer(maxValueBytes / 2 + 2, u'\0');
    plat::DWORD size = static_cast<plat::DWORD>(buffer.size() * 2);
    const plat::LSTATUS status =
        plat::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<plat::BYTE*>(buffer.data()), &size);
    // Assigning from the pointer cuts the text at the first zero. On failure `text` keeps its old
    // content.
    if (status == plat::ERROR_SUCCESS) text = buffer.data();
    return status;
}

}  // namespace

// This exact text identifies the product's adapters in the registry and its drivers in the class
// driver list, so a change here leaves adapters installed under the old text unmatched.
std::u16string adapterDescription() { return driveliftSettings().product + u" TAP driver"; }

// Returns 6 when there is no GUID to work on, 5 when at least one GUID had no device, otherwise 0.
// The service and INF cleanup runs in each case and has no influence on the number.
int uninstallAllVelmoraTapDrivers(bool removeInfs) {
    std::vector<std::u16string> guids;
    findGuidsOfTapDevices(guids, kNetClassKey, true, u"", adapterDescription());
    // Read before the loop, because a successful uninstallDriver overwrites the stored GUID. It
    // covers an adapter that the registry search did not match.
    const std::u16string stored = getDriverGuid();
    // A GUID listed twice would be looked up again after its device was removed, and that second
    // lookup could turn the result into 5.
    if (!stored.empty() && std::find(guids.begin(), guids.end(), stored) == guids.end()) {
        guids.push_back(stored);
        jvBrxLogPrintW(4, kUninstallAllTag, u"Added installed guid to list");
    }
    if (guids.empty()) {
        jvBrxLogPrintW(3, kUninstallAllTag, u"Driver guids not found");
        removeLegacyTapService();
        if (removeInfs) removeDriverInfs();
        return 6;
    }
    int result = 0;
    for (const std::u16string& guid : guids) {
        jvBrxLogPrintW(4, kUninstallTag, u"Uninstalling: %s", guid.c_str());
        // The invalid value marks that no device list was opened, which the cleanup below tests
        // for both outcomes of the lookup.
        plat::HDEVINFO set = plat::INVALID_HANDLE_VALUE_DEVINFO;
        plat::SP_DEVINFO_DATA data{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
        std::u16string version;
        int code = 0;
        if (findDriverWithGuid(guid, set, data, version)) {
            jvBrxLogPrintW(4, kUninstallTag, u"Uninstalling driver with version number:%s", version.c_str());
            // A failed removal does not change the result: callers rely on it.
            uninstallDriver(set, data);
        } else {
            jvBrxLogPrintW(2, kUninstallTag, u"Not found");
            code = 5;
        }
        if (set != plat::INVALID_HANDLE_VALUE_DEVINFO) plat::SetupDiDestroyDeviceInfoList(set);
        jvBrxLogPrintW(4, kUninstallAllTag, u"Uninstalling %s done with code %d", guid.c_str(), code);
        // A later success does not reset an earlier code: with a missing first adapter and a
        // removed second one, the result stays 5.
        if (code != 0) result = code;
    }
    removeLegacyTapService();
    if (removeInfs) removeDriverInfs();
    return result;
}

// Returns 7 and leaves everything in place only when the stored GUID leads to a device whose
// version equals that of the SYS file. No stored GUID, no device or an unknown version all count
// as outdated and lead to a full uninstall, whose result is passed on.
int uninstallIfUpdateRequired() {
    const char* const tag = "Drivelift::uninstallIfUpdateRequired";
    jvBrxLogPrintW(4, tag, u"Uninstall driver if update of driver required");
    const std::u16string guid = getDriverGuid();
    if (!guid.empty()) {
        plat::HDEVINFO set = plat::INVALID_HANDLE_VALUE_DEVINFO;
        plat::SP_DEVINFO_DATA data{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
        std::u16string version;
        int result = 0;
        if (findDriverWithGuid(guid, set, data, version) && !version.empty()) {
            const std::u16string sys =
                HLXDriveliftUtils::getTunnelingDriverFilePath(driveliftSettings().driverName + u".sys");
            if (HLXDriveliftUtils::isSameVersionAsInSysFile(sys, version)) {
                jvBrxLogPrintW(4, tag, u"Driver uninstallation not required since installed version is already correct:%ls",
                               version.c_str());
                result = 7;
            } else {
                jvBrxLogPrintW(4, tag, u"Driver uninstallation required since versions differ");
            }
        } else {
            jvBrxLogPrintW(4, tag, u"Did not find version number of currently installed driver");
        }
        // Released before the uninstall below, which opens device lists of its own.
        if (set != plat::INVALID_HANDLE_VALUE_DEVINFO) plat::SetupDiDestroyDeviceInfoList(set);
        if (result == 7) return 7;
    }
    jvBrxLogPrintW(4, tag, u"Do uninstall of existing driver(s)");
    // False keeps the driver INF files; only the adapters and the legacy service go.
    return uninstallAllVelmoraTapDrivers(false);
}

// Returns 0 after a removal and 2 when either SetupAPI call fails. `data` must be an element of
// `set`, and the caller keeps ownership of the set.
int uninstallDriver(plat::HDEVINFO set, plat::SP_DEVINFO_DATA& data) {
    // The header's size field takes the size of the header alone, while the call below gets the
    // size of the whole structure. The global scope removes the device from all hardware profiles,
    // so the profile number stays 0.
    plat::SP_REMOVEDEVICE_PARAMS params{{sizeof(plat::SP_CLASSINSTALL_HEADER), plat::DIF_REMOVE},
                                        plat::DI_REMOVEDEVICE_GLOBAL, 0};
    // The parameters must be attached to the device before the class installer runs, as it reads
    // the removal scope from them. If attaching fails, && skips the removal.
    if (plat::SetupDiSetClassInstallParamsW(set, &data, &params.ClassInstallHeader, sizeof params) &&
        plat::SetupDiCallClassInstaller(plat::DIF_REMOVE, set, &data)) {
        jvBrxLogPrintW(4, kUninstallTag, u"Driver uninstalled");
        plat::SP_DEVINSTALL_PARAMS_W install{};
        install.cbSize = sizeof install;
        // The restart flags mean something only after the removal has run. They lead to a log
        // line, and the return value stays 0.
        if (plat::SetupDiGetDeviceInstallParamsW(set, &data, &install) &&
            (install.Flags & (plat::DI_NEEDRESTART | plat::DI_NEEDREBOOT)) != 0)
            jvBrxLogPrintW(3, kUninstallTag, u"Reboot reguired");
        // Reached only after a successful removal, so a failed one leaves the stored GUID as it
        // was.
        storeDriverGuid(u"");
        jvBrxLogPrintW(4, kUninstallTag, u"Exit code: %d", 0);
        return 0;
    }
    jvBrxLogPrintW(2, kUninstallTag, u"failed to invoke DIF_REMOVE");
    jvBrxLogPrintW(2, kUninstallTag, u"Generated exception: %d", 2);
    jvBrxLogPrintW(4, kUninstallTag, u"Exit code: %d", 2);
    return 2;
}

// Works in two levels: for the class key it calls itself once per subkey, and for such an adapter
// key it compares one value and appends the GUID on a match. `guids` is never cleared here, and
// keys that cannot be read add nothing.
void findGuidsOfTapDevices(std::vector<std::u16string>& guids, const std::u16string& keyPath, bool isClassKey,
                           const std::u16string& deviceInstanceId, const std::u16string& description) {
    plat::HKEY key = nullptr;
    const plat::LSTATUS opened = plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, plat::KEY_READ, &key);
    if (opened != plat::ERROR_SUCCESS) {
        jvBrxLogPrintW(4, kFindGuidsTag, u"Cannot open registry for resolving driver GUID %ls, err:0x%X",
                       keyPath.c_str(), unsigned(opened));
        return;
    }
    plat::DWORD subKeys = 0;
    plat::DWORD maxValue = 0;
    // Both numbers are needed later: the subkey count bounds the loop, and the largest value size
    // in bytes sizes readText's buffer.
    if (plat::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, &maxValue,
                               nullptr, nullptr) != plat::ERROR_SUCCESS) {
        plat::RegCloseKey(key);
        return;
    }
    if (!isClassKey) {
        std::u16string guid;
        // A subkey without this value is no usable adapter entry, so it is logged and passed over
        // before any comparison.
        plat::LSTATUS status = readText(key, u"NetCfgInstanceId", maxValue, guid);
        if (status != plat::ERROR_SUCCESS) {
            jvBrxLogPrintW(3, kFindGuidsTag, u"Failed to query NetCfgInstanceId for %s, err:0x%X", keyPath.c_str(),
                           unsigned(status));
        } else {
            // A given instance id takes precedence; the description counts only when that id is
            // empty. The comparison below is exact, including upper and lower case.
            const char16_t* name = deviceInstanceId.empty() ? u"DriverDesc" : u"DeviceInstanceID";
            const std::u16string& wanted = deviceInstanceId.empty() ? description : deviceInstanceId;
            std::u16string value;
            status = readText(key, name, maxValue, value);
            if (status != plat::ERROR_SUCCESS) {
                jvBrxLogPrintW(4, kFindGuidsTag, u"Cannot read %s in %s, err:0x%X", name, keyPath.c_str(),
                               unsigned(status));
            } else if (value == wanted) {
                jvBrxLogPrintW(4, kFindGuidsTag, u"Found driver: %s", guid.c_str());
                guids.push_back(guid);
            }
        }
        plat::RegCloseKey(key);
        return;
    }
    if (subKeys > 0) jvBrxLogPrintW(5, kFindGuidsTag, u"Number of subkeys: %lu", static_cast<unsigned long>(subKeys));
    for (plat::DWORD index = 0; index < subKeys; ++index) {
        char16_t name[256] = {};
        // Set anew in each round, because RegEnumKeyExW replaces it with the length of the name it
        // found. Key names have at most 255 characters, so 256 units also hold the closing zero.
        plat::DWORD length = 256;
        if (plat::RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != plat::ERROR_SUCCESS)
            continue;
        findGuidsOfTapDevices(guids, keyPath + u"\\" + name, false, deviceInstanceId, description);
    }
    plat::RegCloseKey(key);
}

void removeLegacyTapService() {
    HLXDriveliftUtils::uninstallDriverServiceWithDescription(u"tap0901", adapterDescription(), false);
}

// Works without a result: when the search fails or finds nothing, it just returns.
void removeDriverInfs() {
    jvBrxLogPrintW(4, "Drivelift::removeDriverInfs", u"Remove driver inf files");
    std::vector<std::u16string> infs;
    if (!findAllOwnTapDriverInfFiles(infs) || infs.empty()) return;
    for (const std::u16string& path : infs) {
        jvBrxLogPrintW(4, "Drivelift::removeDriverInfs", u"remove inf:%s", path.c_str());
        const size_t slash = path.find_last_of(u"/\\");
        // removeInfFile gets the bare name, so C:\Windows\INF\oem12.inf becomes oem12.inf. A path
        // without a slash is used whole, and one ending in a slash leaves an empty name, which is
        // skipped.
        const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
        if (!name.empty()) HLXDriveliftUtils::removeInfFile(name);
    }
}

// Returns false only when the device set cannot be opened. True with an empty list means that no
// driver matched, so callers must check both.
bool findAllOwnTapDriverInfFiles(std::vector<std::u16string>& infs) {
    infs.clear();
    plat::GUID netClass{};
    plat::CLSIDFromString(plat::kNetClassGuidText, &netClass);
    plat::HDEVINFO set = plat::SetupDiGetClassDevsW(&netClass, nullptr, nullptr, plat::DIGCF_PRESENT);
    if (set == plat::INVALID_HANDLE_VALUE_DEVINFO) return false;
    jvBrxLogPrintW(5, kInfsTag, u"Enumerating all net devices..");
    const std::u16string description = adapterDescription();
    plat::SP_DEVINFO_DATA data{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
    // The class driver list covers the whole network class, not just the device it is built for.
    // One device that yields any entry is therefore enough, and the product's own adapter need not
    // exist any more.
    bool listed = false;
    for (plat::DWORD index = 0; !listed && plat::SetupDiEnumDeviceInfo(set, index, &data); ++index) {
        jvBrxLogPrintW(5, kInfsTag, u"Searching, index:%lu", static_cast<unsigned long>(index));
        if (!plat::SetupDiBuildDriverInfoList(set, &data, plat::SPDIT_CLASSDRIVER)) {
            jvBrxLogPrintW(3, kInfsTag, u"SetupDiBuildDriverInfoList failed, err:%lu",
                           static_cast<unsigned long>(plat::GetLastError()));
            continue;
        }
        plat::SP_DRVINFO_DATA_W driver{};
        driver.cbSize = sizeof driver;
        for (plat::DWORD at = 0; plat::SetupDiEnumDriverInfoW(set, &data, plat::SPDIT_CLASSDRIVER, at, &driver); ++at) {
            // Set before the match test, so a list without the product's driver ends the device
            // search too.
            listed = true;
            if (description != driver.Description || std::u16string(kManufacturer) != driver.MfgName) continue;
            // The version packs four 16-bit parts, highest first: 0x0009000000150002 is logged as
            // 9.0.21.2.
            const std::uint64_t v = driver.DriverVersion;
            jvBrxLogPrintW(4, kInfsTag, u"Match found: desc:%s, mfg:%s, prov:%s, vers:%d.%d.%d.%d", driver.Description,
                           driver.MfgName, driver.ProviderName, int((v >> 48) & 0xFFFF), int((v >> 32) & 0xFFFF),
                           int((v >> 16) & 0xFFFF), int(v & 0xFFFF));
            plat::DWORD needed = 0;
            // This call only asks for the size, since the detail record has a variable length.
            plat::SetupDiGetDriverInfoDetailW(set, &data, &driver, nullptr, 0, &needed);
            // 64-bit elements give the record proper alignment. The division rounds down and the
            // added element makes up for it: 1000 bytes need 126 elements, or 1008 bytes. With a
            // size of 0 there is still room for cbSize.
            std::vector<std::uint64_t> block(needed / 8 + 1);
            auto* detail = reinterpret_cast<plat::SP_DRVINFO_DETAIL_DATA_W*>(block.data());
            detail->cbSize = sizeof(plat::SP_DRVINFO_DETAIL_DATA_W);
            if (needed > 0 && plat::SetupDiGetDriverInfoDetailW(set, &data, &driver, detail, needed, &needed)) {
                const std::u16string inf = detail->InfFileName;
                jvBrxLogPrintW(5, kInfsTag, u"inf:%s", inf.c_str());
                // Several driver entries can come from one INF file, which should be removed once.
                if (std::find(infs.begin(), infs.end(), inf) == infs.end()) infs.push_back(inf);
            }
        }
        // Frees the driver list built for this device; a failed build skips this through
        // `continue`.
        plat::SetupDiDestroyDriverInfoList(set, &data, plat::SPDIT_CLASSDRIVER);
    }
    plat::SetupDiDestroyDeviceInfoList(set);
    return true;
}

}  // namespace Drivelift
