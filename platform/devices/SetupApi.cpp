// SetupAPI, configuration manager and newdev calls over the device records and driver store.
#include "platform/devices/SetupApi.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/devices/DriverStore.h"
#include "platform/devices/InfFile.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/service/DriverServices.h"
#include "platform/service/ServiceRecords.h"

namespace plat {

// Implements device setup calls over in-memory sets of devices, backed by the device records and
// the driver store. A set handle points straight at its set, and callers name a device in it by an
// instance number shared across the process. Creating a device only adds it to the set; it needs
// hardware ids and then the register function before a record exists. A driver list must be built
// on a device before it can be enumerated or detailed. The package calls at the end skip sets and
// work directly on the records and the store.
struct DriverEntry {
    std::string description, manufacturer, provider, version, section, hardwareId, infPath;
};

// One device of a set, holding a copy of its record as it was when added. Later changes to the
// stored record don't show up here, so calls that need current data read it again.
struct DeviceElement {
    devices::Device device;
    // True once a record exists for the device: set by DIF_REGISTERDEVICE, or from the start for
    // devices a class query brings in.
    bool registered = false;
    // A removed device stays in the set, hidden from lookup and enumeration, so its install flags
    // can still be read afterwards.
    bool removed = false;
    DWORD installFlags = 0;
    // Filled by SetupDiBuildDriverInfoList. A position in this list is what callers carry around
    // as a driver's identity, so rebuilding it makes earlier ones stale.
    std::vector<DriverEntry> drivers;
};

struct DeviceInfoSet {
    std::string classGuid;  // empty: any class
    // Held by pointer so an element's address stays the same when the vector grows.
    std::vector<std::unique_ptr<DeviceElement>> elements;
};

namespace {

constexpr DWORD kKeyDoesNotExist = 0xE0000204;  // ERROR_KEY_DOES_NOT_EXIST

// Gives the braced, lower-case form, so class ids can be compared as plain strings. UuidToStringW
// allocates text without braces, which must go back through RpcStringFreeW.
std::string guidText(const GUID& guid) {
    RPC_WSTR text = nullptr;
    UuidToStringW(&guid, &text);
    std::string out = "{" + toUtf8(text) + "}";
    RpcStringFreeW(&text);
    return asciiLower(out);
}

// The text needs its braces, as guidText writes them.
bool parseGuid(const std::string& text, GUID& guid) { return CLSIDFromString(toUtf16(text).c_str(), &guid) == S_OK; }

// Device instance numbers as the configuration manager hands them out, one per instance id.
struct DevInstTable {
    // Guards both maps, which must change together.
    std::mutex lock;
    // Keyed by the lower-case id, so spellings that differ only in case share one number.
    std::map<std::string, DEVINST> byId;
    // Keeps the id as first seen, which is the spelling handed back to callers.
    std::map<DEVINST, std::string> ids;
};

DevInstTable& devInsts() {
    // Allocated once and never freed, so the table outlives static destruction and late callers
    // can still use it.
    static auto* table = new DevInstTable;
    return *table;
}

DEVINST devInstFor(const std::string& instanceId) {
    DevInstTable& t = devInsts();
    std::lock_guard<std::mutex> guard(t.lock);
    // Numbers start at 1, so 0 never names a device. Using size() + 1 stays unique only because
    // entries are never erased; erasing one would let a number be given out twice.
    auto [it, added] = t.byId.emplace(asciiLower(instanceId), static_cast<DEVINST>(t.byId.size() + 1));
    if (added) t.ids[it->second] = instanceId;
    return it->second;
}

// Empty for a number that was never handed out.
std::string instanceIdFor(DEVINST devInst) {
    DevInstTable& t = devInsts();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.ids.find(devInst);
    return it == t.ids.end() ? std::string() : it->second;
}

// Finds a live element by instance number. A null or invalid set, null data, a foreign number and
// a removed device all give null, which callers report as ERROR_INVALID_HANDLE.
DeviceElement* elementOf(HDEVINFO set, const SP_DEVINFO_DATA* data) {
    if (!set || set == INVALID_HANDLE_VALUE_DEVINFO || !data) return nullptr;
    for (auto& element : set->elements)
        if (!element->removed && devInstFor(element->device.instanceId) == data->DevInst) return element.get();
    return nullptr;
}

// Tolerates null because the data argument of SetupDiCreateDeviceInfoW is optional. Asking for the
// number also enters the device in the table if it is new.
void fillData(const DeviceElement& element, SP_DEVINFO_DATA* data) {
    if (!data) return;
    data->cbSize = sizeof(SP_DEVINFO_DATA);
    parseGuid(element.device.classGuid, data->ClassGuid);
    data->DevInst = devInstFor(element.device.instanceId);
    data->Reserved = 0;
}

// The root-only test value named after the call: an error to fail with, or a restart to ask for.
bool injected(const char* call, DWORD& error, bool& restart) {
    const std::u16string key = u"SOFTWARE\\JvTest\\Devices";
    DWORD value = 0, size = sizeof value;
    // Reads the 64-bit registry view, as does the text read below, so both look at the same key.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), toUtf16(call).c_str(), RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY,
                     nullptr, &value, &size) == ERROR_SUCCESS) {
        error = value;
        // A DWORD of 5 makes the call fail with error 5. Zero means no failure, and the text form
        // is then not looked at.
        return value != 0;
    }
    std::string text;
    // Returns false even when a restart is asked for: the call goes on with its work and reports
    // the restart at the end.
    if (dns::readText(key, toUtf16(call), text, KEY_WOW64_64KEY) && text == "restart") restart = true;
    return false;
}

// Null and empty paths count as a failed load, so callers need no test of their own before this.
bool loadInf(LPCWSTR path, devices::InfFile& inf) { return path && *path && inf.load(toUtf8(path)); }

// "a.b.c.d" as four 16-bit parts from the most significant.
ULONGLONG packedVersion(const std::string& text) {
    ULONGLONG out = 0;
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        unsigned long value = 0;
        if (at < text.size()) {
            // The last part has no dot after it; min turns npos into the end of the text.
            const std::size_t end = std::min(text.find('.', at), text.size());
            try {
                value = std::stoul(text.substr(at, end - at));
            } catch (...) {
                value = 0;
            }
            // After the last part this passes the end, so missing parts stay 0: "2.1" gives
            // 0x0002000100000000.
            at = end + 1;
        }
        // Keeps the low 16 bits, so a part of 65537 counts as 1 and cannot spill into its
        // neighbour.
        out = (out << 16) | (value & 0xFFFF);
    }
    return out;
}

// Capacity counts 16-bit units including the terminator and must be at least 1, or the subtraction
// wraps. Longer text is cut to capacity - 1 units.
void copyText(WCHAR* out, std::size_t capacity, const std::string& text) {
    const std::u16string wide = toUtf16(text).substr(0, capacity - 1);
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * 2);
}

bool hasHardwareId(const devices::Device& device, const std::string& id) {
    return std::any_of(device.hardwareIds.begin(), device.hardwareIds.end(),
                       [&](const std::string& own) { return asciiLower(own) == asciiLower(id); });
}

// The package's model for a hardware id, or null.
const devices::InfModel* modelFor(const std::vector<devices::InfModel>& models, const std::string& id) {
    // The first match wins. The result points into the caller's vector, so that vector must
    // outlive it.
    for (const auto& model : models)
        if (asciiLower(model.hardwareId) == asciiLower(id)) return &model;
    return nullptr;
}

// A software package's AddService: the kernel-driver record with its Parameters, its SYS
// copied into the drivers folder under the name ServiceBinary gives it.
DWORD installPackageService(const devices::InfFile& inf, const std::string& infPath) {
    devices::InfService service;
    // The decorated section is preferred over the plain one. A package that adds no service is not
    // an error: there is nothing to do.
    if (!inf.service("DefaultInstall.NTamd64", service) && !inf.service("DefaultInstall", service))
        return ERROR_SUCCESS;
    std::string binary = service.serviceBinary;
    std::replace(binary.begin(), binary.end(), '/', '\\');
    // `%12%\x.sys` gives `x.sys`. Without a backslash, npos + 1 wraps to 0 and the whole text is
    // the name.
    const std::string image = binary.substr(binary.find_last_of('\\') + 1);
    // The image name is joined to the drivers folder below, so it must be a real file name and not
    // a reference to a folder.
    if (image.empty() || image == "." || image == ".." || service.name.empty() ||
        !servicerecords::isValidServiceName(toUtf16(service.name)))
        return ERROR_INVALID_DATA;
    const auto sources = inf.sourceFiles();
    // Only the first listed file is copied. It must sit beside the INF, so a name containing '/'
    // is refused.
    if (sources.empty() || sources.front().find('/') != std::string::npos) return ERROR_FILE_NOT_FOUND;
    // Keeps the trailing slash: "/a/b/x.inf" gives "/a/b/". A bare file name gives an empty
    // folder, meaning the current directory.
    const std::string folder = infPath.substr(0, infPath.find_last_of('/') + 1);
    const std::string drivers = knownFolderPath(KnownFolder::System, std::nullopt, true) + "/drivers";
    if (!makeDirectories(drivers, 0755)) return ERROR_ACCESS_DENIED;
    {
        // The source is opened before the target, so a missing source leaves an already installed
        // image alone. The block closes both streams before the service record is written.
        std::ifstream in(folder + sources.front(), std::ios::binary);
        if (!in) return ERROR_FILE_NOT_FOUND;
        std::ofstream out(drivers + "/" + image, std::ios::binary | std::ios::trunc);
        // Inserting a stream buffer that yields no characters sets the fail bit, so an empty
        // source file ends as ERROR_ACCESS_DENIED.
        out << in.rdbuf();
        if (!out) return ERROR_ACCESS_DENIED;
    }
    servicerecords::Record record;
    // Reading first lets an update keep what the existing record holds beyond the fields set
    // below. The result is not checked, because a new service has no record yet.
    servicerecords::read(service.name, record);
    record.type = service.serviceType;
    record.start = service.startType;
    record.errorControl = service.errorControl;
    record.imagePath = u"\\SystemRoot\\System32\\drivers\\" + toUtf16(image);
    record.displayName = toUtf16(service.displayName.empty() ? service.name : service.displayName);
    // Written before the parameters. A failure from here on returns without undoing the copied
    // file.
    if (const DWORD error = servicerecords::write(service.name, record)) return error;
    const std::u16string parameters = std::u16string(kServicesKey) + u"\\" + toUtf16(service.name) + u"\\Parameters";
    for (const auto& [name, value] : service.parameters)
        if (!dns::writeText(parameters, toUtf16(name), value, KEY_WOW64_64KEY)) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

}  // namespace

BOOL SetupDiGetINFClassW(LPCWSTR infName, GUID* classGuid, LPWSTR className, DWORD classNameSize,
                         LPDWORD requiredSize) {
    devices::InfFile inf;
    if (!loadInf(infName, inf)) return failWithError(ERROR_FILE_NOT_FOUND);
    // Parsed into a local so the caller's GUID is written only once the buffer check has passed as
    // well.
    GUID guid{};
    if (!classGuid || inf.classGuid().empty() || !parseGuid(inf.classGuid(), guid))
        return failWithError(ERROR_INVALID_PARAMETER);
    const std::u16string name = toUtf16(inf.className());
    // Set before the buffer test, so a caller can ask for the size first. It counts characters
    // with the terminator: "Net" needs 4. The GUID pointer is required even for that query.
    if (requiredSize) *requiredSize = static_cast<DWORD>(name.size() + 1);
    if (!className || classNameSize < name.size() + 1) return failWithError(ERROR_INSUFFICIENT_BUFFER);
    *classGuid = guid;
    std::memcpy(className, name.c_str(), (name.size() + 1) * 2);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// No class leaves classGuid empty, and the set then accepts devices of any class. The caller owns
// the result and frees it with SetupDiDestroyDeviceInfoList.
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND) {
    auto set = std::make_unique<DeviceInfoSet>();
    if (classGuid) set->classGuid = guidText(*classGuid);
    return set.release();
}

BOOL SetupDiCreateDeviceInfoW(HDEVINFO set, LPCWSTR deviceName, const GUID* classGuid, LPCWSTR description, HWND,
                              DWORD flags, SP_DEVINFO_DATA* data) {
    if (!set || set == INVALID_HANDLE_VALUE_DEVINFO) return failWithError(ERROR_INVALID_HANDLE);
    if (!classGuid || !deviceName || !*deviceName) return failWithError(ERROR_INVALID_PARAMETER);
    const std::string guid = guidText(*classGuid);
    // A set bound to a class takes only that class. Both sides come from guidText, so a plain
    // comparison is enough.
    if (!set->classGuid.empty() && set->classGuid != guid) return failWithError(ERROR_INVALID_CLASS);
    const std::string name = toUtf8(deviceName);
    // Only generated ids are supported. The name becomes part of the id, so it may not contain a
    // separator.
    if (!(flags & DICD_GENERATE_ID) || name.find('\\') != std::string::npos || name.find('/') != std::string::npos)
        return failWithError(ERROR_INVALID_PARAMETER);
    auto element = std::make_unique<DeviceElement>();
    // An id this set holds but has not registered yet is taken too.
    std::vector<std::string> pending;
    // Without these, two devices created in a row before either is registered could get the same
    // id. Registered ones are left out because their records already hold their ids.
    for (const auto& other : set->elements)
        if (!other->registered) pending.push_back(other->device.instanceId);
    element->device.instanceId = devices::nextInstanceId(name, pending);
    element->device.classGuid = guid;
    // With a generated id, the device name given by the caller also serves as the class name.
    element->device.className = name;
    (void)description;
    // Must come before the move below, which leaves the local pointer null.
    fillData(*element, data);
    set->elements.push_back(std::move(element));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiSetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, const BYTE* buffer,
                                       DWORD size) {
    DeviceElement* element = elementOf(set, data);
    if (!element) return failWithError(ERROR_INVALID_HANDLE);
    // Hardware ids are the one property that can be set. Size is in bytes, so 2 is the least that
    // holds one unit.
    if (property != SPDRP_HARDWAREID || !buffer || size < 2) return failWithError(ERROR_INVALID_PARAMETER);
    // An odd last byte is dropped: 7 bytes give 3 units. Copying into a string also avoids reading
    // 16-bit units from an unaligned buffer.
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), buffer, units.size() * 2);
    std::vector<std::string> ids;
    // Reads a double-null-terminated list: A, null, B, null, null gives A and B. An empty string
    // ends it, and so does the end of the buffer if terminators are missing.
    for (std::size_t at = 0; at < units.size() && units[at] != u'\0';) {
        const std::size_t end = std::min(units.find(u'\0', at), units.size());
        ids.push_back(toUtf8(units.substr(at, end - at)));
        at = end + 1;
    }
    if (ids.empty()) return failWithError(ERROR_INVALID_PARAMETER);
    // Replaces the whole list in this set's copy only. The record gets it when DIF_REGISTERDEVICE
    // runs, so ids must be set before that.
    element->device.hardwareIds = ids;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, LPDWORD type,
                                       BYTE* buffer, DWORD size, LPDWORD requiredSize) {
    DeviceElement* element = elementOf(set, data);
    if (!element) return failWithError(ERROR_INVALID_HANDLE);
    if (property != SPDRP_HARDWAREID) return failWithError(ERROR_INVALID_DATA);
    std::u16string units;
    // Ids "A" and "B" come to 5 units, or 10 bytes: one null after each id and one to close the
    // list. No ids gives a lone null.
    for (const std::string& id : element->device.hardwareIds) units += toUtf16(id) + u'\0';
    units += u'\0';
    const DWORD needed = static_cast<DWORD>(units.size() * 2);
    if (type) *type = REG_MULTI_SZ;
    // Type and size are stored even when the buffer is missing or too small, so callers can query
    // first and allocate after.
    if (requiredSize) *requiredSize = needed;
    if (!buffer || size < needed) return failWithError(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, units.data(), needed);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiSetClassInstallParamsW(HDEVINFO set, SP_DEVINFO_DATA* data, SP_CLASSINSTALL_HEADER* params, DWORD size) {
    if (!elementOf(set, data)) return failWithError(ERROR_INVALID_HANDLE);
    // Null params are accepted. Otherwise both the buffer size and the header's own cbSize are
    // checked, and nothing from the header is stored.
    if (params && (size < sizeof(SP_CLASSINSTALL_HEADER) || params->cbSize != sizeof(SP_CLASSINSTALL_HEADER)))
        return failWithError(ERROR_INVALID_USER_BUFFER);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, SP_DEVINFO_DATA* data) {
    DeviceElement* element = elementOf(set, data);
    if (!element) return failWithError(ERROR_INVALID_HANDLE);
    // Any other function is answered with ERROR_DI_DO_DEFAULT, before the elevation test, so it
    // gives the same result for every user.
    if (function != DIF_REGISTERDEVICE && function != DIF_REMOVE) return failWithError(ERROR_DI_DO_DEFAULT);
    if (!isElevated()) return failWithError(ERROR_ACCESS_DENIED);
    DWORD error = 0;
    bool restart = false;
    if (injected(function == DIF_REMOVE ? "DIF_REMOVE" : "DIF_REGISTERDEVICE", error, restart)) return failWithError(error);
    if (function == DIF_REGISTERDEVICE) {
        if (element->registered) return failWithError(ERROR_DEVINST_ALREADY_EXISTS);
        // Hardware ids are what drivers are later matched by, so a device without them is refused.
        if (element->device.hardwareIds.empty()) return failWithError(ERROR_NO_DRIVER_SELECTED);
        if ((error = devices::registerDevice(element->device)) != ERROR_SUCCESS) return failWithError(error);
        element->registered = true;
    } else {
        if (!element->registered) return failWithError(ERROR_NO_SUCH_DEVINST);
        devices::Device current;
        // Reads the record again so that removal works on what is stored now, not on the copy
        // taken when the element joined the set.
        if (!devices::readDevice(element->device.instanceId, current)) return failWithError(ERROR_NO_SUCH_DEVINST);
        if ((error = devices::removeDevice(current)) != ERROR_SUCCESS) return failWithError(error);
        // Marked rather than erased, so the restart flag set below can still be fetched. A second
        // removal fails with ERROR_INVALID_HANDLE, because elementOf skips the element.
        element->removed = true;
    }
    if (restart) element->installFlags |= DI_NEEDRESTART;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO set, SP_DEVINFO_DATA* data, SP_DEVINSTALL_PARAMS_W* params) {
    DeviceElement* element = nullptr;
    // Searches on its own instead of through elementOf because removed devices must be found too:
    // callers ask about DI_NEEDRESTART after DIF_REMOVE. If an id occurs twice, the later element
    // wins.
    if (set && set != INVALID_HANDLE_VALUE_DEVINFO && data)
        for (auto& candidate : set->elements)
            if (devInstFor(candidate->device.instanceId) == data->DevInst) element = candidate.get();
    if (!element) return failWithError(ERROR_INVALID_HANDLE);
    if (!params || params->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W)) return failWithError(ERROR_INVALID_USER_BUFFER);
    // Only Flags is filled in; the rest of the caller's struct stays as it was.
    params->Flags = element->installFlags;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiGetDeviceInfoListDetailW(HDEVINFO set, SP_DEVINFO_LIST_DETAIL_DATA_W* detail) {
    if (!set || set == INVALID_HANDLE_VALUE_DEVINFO) return failWithError(ERROR_INVALID_HANDLE);
    if (!detail || detail->cbSize != sizeof(SP_DEVINFO_LIST_DETAIL_DATA_W)) return failWithError(ERROR_INVALID_USER_BUFFER);
    // An all-zero class tells the caller that the set is open to any class.
    detail->ClassGuid = GUID{};
    if (!set->classGuid.empty()) parseGuid(set->classGuid, detail->ClassGuid);
    detail->RemoteMachineHandle = nullptr;
    detail->RemoteMachineName[0] = u'\0';
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HDEVINFO SetupDiGetClassDevsExW(const GUID* classGuid, LPCWSTR, HWND, DWORD flags, HDEVINFO existing, LPCWSTR machine,
                                void*) {
    // Remote machines are not supported, and a query must name a class or ask for all of them. The
    // enumerator argument is ignored.
    if ((machine && *machine) || (!classGuid && !(flags & DIGCF_ALLCLASSES))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE_DEVINFO;
    }
    // DIGCF_ALLCLASSES overrides a class that is also given; empty text then means no filter.
    const std::string wanted = classGuid && !(flags & DIGCF_ALLCLASSES) ? guidText(*classGuid) : std::string();
    // Results are appended to an existing set, whose own class stays unchanged. No check is made
    // for devices it already holds. If nothing matches, the set is still returned, only without
    // new elements.
    HDEVINFO set = existing && existing != INVALID_HANDLE_VALUE_DEVINFO ? existing : new DeviceInfoSet;
    if (set != existing) set->classGuid = wanted;
    for (devices::Device& device : devices::registeredDevices()) {
        if (!wanted.empty() && asciiLower(device.classGuid) != wanted) continue;
        if ((flags & DIGCF_PRESENT) && !devices::isPresent(device)) continue;
        auto element = std::make_unique<DeviceElement>();
        // registeredDevices() returned this list for the loop alone, so its entries can be moved
        // from.
        element->device = std::move(device);
        element->registered = true;
        set->elements.push_back(std::move(element));
    }
    // The machine's own links: present network devices as a machine's cards are, so a network
    // device (and its class-driver list) is there to be found once the last adapter is gone.
    if (wanted.empty() || wanted == asciiLower(toUtf8(kNetClassGuidText)))
        for (devices::Device& device : devices::machineNetworkDevices()) {
            auto element = std::make_unique<DeviceElement>();
            element->device = std::move(device);
            element->registered = true;
            set->elements.push_back(std::move(element));
        }
    SetLastError(ERROR_SUCCESS);
    return set;
}

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags) {
    return SetupDiGetClassDevsExW(classGuid, enumerator, parent, flags, nullptr, nullptr, nullptr);
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) {
    if (!set || set == INVALID_HANDLE_VALUE_DEVINFO) return failWithError(ERROR_INVALID_HANDLE);
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) return failWithError(ERROR_INVALID_USER_BUFFER);
    DWORD seen = 0;
    for (auto& element : set->elements) {
        if (element->removed) continue;
        // The index counts only devices not yet removed. Removing the one at index 0 makes the
        // former index 1 the new 0, so a loop that removes as it goes must not advance after a
        // removal.
        if (seen++ == index) {
            fillData(*element, data);
            SetLastError(ERROR_SUCCESS);
            return TRUE;
        }
    }
    return failWithError(ERROR_NO_MORE_ITEMS);
}

HKEY SetupDiOpenDevRegKey(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD scope, DWORD, DWORD keyType, REGSAM access) {
    // Failure is reported as this value, not as null. The comma expressions below set the last
    // error and then yield it.
    const HKEY invalid = reinterpret_cast<HKEY>(-1);
    DeviceElement* element = elementOf(set, data);
    if (!element) return failWithError(ERROR_INVALID_HANDLE), invalid;
    // Only the driver key in the global scope can be opened.
    if (scope != DICS_FLAG_GLOBAL || keyType != DIREG_DRV) return failWithError(ERROR_INVALID_FLAGS), invalid;
    DWORD error = 0;
    bool restart = false;
    if (injected("SetupDiOpenDevRegKey", error, restart)) return failWithError(error), invalid;
    devices::Device current;
    // Read afresh so that a driver key assigned since the set was built is seen. A device without
    // one has no driver installed and no key to open.
    if (!devices::readDevice(element->device.instanceId, current) || current.driverKey.empty())
        return failWithError(kKeyDoesNotExist), invalid;
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, devices::driverKeyPath(current).c_str(), 0,
                                         access | KEY_WOW64_64KEY, &key);
    // Any failure to open, including denied access, is reported as a missing key. On success the
    // caller must close the key.
    if (status != ERROR_SUCCESS) return failWithError(kKeyDoesNotExist), invalid;
    SetLastError(ERROR_SUCCESS);
    return key;
}

BOOL SetupDiBuildDriverInfoList(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD driverType) {
    DeviceElement* element = elementOf(set, data);
    if (!element) return failWithError(ERROR_INVALID_HANDLE);
    if (driverType != SPDIT_CLASSDRIVER) return failWithError(ERROR_INVALID_PARAMETER);
    // Rebuilding starts from nothing, so repeated calls don't double the entries.
    element->drivers.clear();
    for (const std::string& name : devices::publishedPackages()) {
        devices::InfFile inf;
        const std::string path = devices::driverStoreFolder() + "/" + name;
        // Packages that cannot be read are passed over rather than failing the call. Selection is
        // by class alone, so models for other hardware are listed as well.
        if (!inf.load(path) || asciiLower(inf.classGuid()) != asciiLower(element->device.classGuid)) continue;
        for (const devices::InfModel& model : inf.models())
            element->drivers.push_back({model.description, inf.manufacturer(), inf.provider(), inf.driverVersion(),
                                        model.installSection, model.hardwareId, path});
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiEnumDriverInfoW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD driverType, DWORD index,
                            SP_DRVINFO_DATA_W* driver) {
    DeviceElement* element = elementOf(set, data);
    if (!element) return failWithError(ERROR_INVALID_HANDLE);
    if (driverType != SPDIT_CLASSDRIVER || !driver || driver->cbSize != sizeof(SP_DRVINFO_DATA_W))
        return failWithError(ERROR_INVALID_PARAMETER);
    // A list that was never built is empty, so the first index already gives ERROR_NO_MORE_ITEMS.
    if (index >= element->drivers.size()) return failWithError(ERROR_NO_MORE_ITEMS);
    const DriverEntry& entry = element->drivers[index];
    driver->DriverType = SPDIT_CLASSDRIVER;
    // Carries the list position to SetupDiGetDriverInfoDetailW, so the caller must pass this
    // struct back unchanged.
    driver->Reserved = index;
    copyText(driver->Description, 256, entry.description);
    copyText(driver->MfgName, 256, entry.manufacturer);
    copyText(driver->ProviderName, 256, entry.provider);
    driver->DriverDate = FILETIME_SETUP{0, 0};
    driver->DriverVersion = packedVersion(entry.version);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiGetDriverInfoDetailW(HDEVINFO set, SP_DEVINFO_DATA* data, SP_DRVINFO_DATA_W* driver,
                                 SP_DRVINFO_DETAIL_DATA_W* detail, DWORD size, LPDWORD requiredSize) {
    DeviceElement* element = elementOf(set, data);
    if (!element) return failWithError(ERROR_INVALID_HANDLE);
    // Reserved is the position stored during enumeration. It is meaningful only while the same
    // driver list is in place.
    if (!driver || driver->Reserved >= element->drivers.size()) return failWithError(ERROR_INVALID_PARAMETER);
    const DriverEntry& entry = element->drivers[driver->Reserved];
    const std::u16string ids = toUtf16(entry.hardwareId) + u'\0' + u'\0';
    // The ids are a variable tail, so the size is the offset of HardwareID plus the text. Id "ab"
    // with its two nulls takes 4 units, or 8 bytes past that offset.
    const DWORD needed = static_cast<DWORD>(offsetof(SP_DRVINFO_DETAIL_DATA_W, HardwareID) + ids.size() * 2);
    if (requiredSize) *requiredSize = needed;
    if (!detail || size < needed) return failWithError(ERROR_INSUFFICIENT_BUFFER);
    // cbSize must be the fixed struct size, while the size argument covers the whole buffer
    // including the tail.
    if (detail->cbSize != sizeof(SP_DRVINFO_DETAIL_DATA_W)) return failWithError(ERROR_INVALID_USER_BUFFER);
    detail->InfDate = FILETIME_SETUP{0, 0};
    // Counted in characters from the start of HardwareID, past the id and its null: 3 for "ab".
    // The length of 0 below says there are no compatible ids.
    detail->CompatIDsOffset = static_cast<DWORD>(toUtf16(entry.hardwareId).size() + 1);
    detail->CompatIDsLength = 0;
    copyText(detail->SectionName, 256, entry.section);
    copyText(detail->InfFileName, 260, entry.infPath);
    copyText(detail->DrvDescription, 256, entry.description);
    std::memcpy(detail->HardwareID, ids.data(), ids.size() * 2);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiDestroyDriverInfoList(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD) {
    DeviceElement* element = elementOf(set, data);
    if (!element) return failWithError(ERROR_INVALID_HANDLE);
    // Positions handed out earlier no longer resolve; the device itself stays in the set.
    element->drivers.clear();
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    if (!set || set == INVALID_HANDLE_VALUE_DEVINFO) return failWithError(ERROR_INVALID_HANDLE);
    // Frees the elements and their driver lists too. Instance numbers live in the process-wide
    // table, so CM_Get_Device_ID_ExW still resolves them afterwards.
    delete set;
    return TRUE;
}

CONFIGRET CM_Get_Device_ID_ExW(DEVINST devInst, LPWSTR buffer, ULONG length, ULONG, HMACHINE) {
    const std::string id = instanceIdFor(devInst);
    if (id.empty()) return CR_INVALID_DEVINST;
    const std::u16string wide = toUtf16(id);
    // Length counts characters and must leave room for the terminator. Errors come back as the
    // return value here, not through the last error.
    if (!buffer || length < wide.size() + 1) return CR_BUFFER_SMALL;
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * 2);
    return CR_SUCCESS;
}

BOOL UpdateDriverForPlugAndPlayDevicesW(HWND, LPCWSTR hardwareId, LPCWSTR fullInfPath, DWORD, PBOOL rebootRequired) {
    if (rebootRequired) *rebootRequired = FALSE;
    if (!hardwareId || !*hardwareId || !fullInfPath) return failWithError(ERROR_INVALID_PARAMETER);
    if (!isElevated()) return failWithError(ERROR_ACCESS_DENIED);
    DWORD error = 0;
    bool restart = false;
    if (injected("UpdateDriverForPlugAndPlayDevicesW", error, restart)) {
        if (rebootRequired) *rebootRequired = restart;
        return failWithError(error);
    }
    devices::InfFile inf;
    if (!loadInf(fullInfPath, inf)) return failWithError(ERROR_FILE_NOT_FOUND);
    // Kept in a local because the chosen model is a pointer into it and is used until the last
    // device is done.
    const auto models = inf.models();
    const devices::InfModel* model = modelFor(models, toUtf8(hardwareId));
    if (!model) return failWithError(ERROR_NO_DRIVER_SELECTED);
    std::vector<devices::Device> matching;
    for (devices::Device& device : devices::registeredDevices())
        if (hasHardwareId(device, model->hardwareId)) matching.push_back(std::move(device));
    // Devices are gathered before publishing, so a package that fits no registered device never
    // reaches the store.
    if (matching.empty()) return failWithError(ERROR_NO_SUCH_DEVINST);
    const std::string published = devices::publishPackage(toUtf8(fullInfPath), error);
    if (published.empty()) return failWithError(error);
    // Stops at the first failure. Devices handled before it keep the new driver, and the package
    // stays published.
    for (devices::Device& device : matching)
        if ((error = devices::installDriverOnDevice(device, inf, *model, published)) != ERROR_SUCCESS) return failWithError(error);
    if (rebootRequired) *rebootRequired = restart;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DiInstallDriverW(HWND, LPCWSTR infPath, DWORD, PBOOL needReboot) {
    if (needReboot) *needReboot = FALSE;
    if (!infPath || !*infPath) return failWithError(ERROR_INVALID_PARAMETER);
    if (!isElevated()) return failWithError(ERROR_ACCESS_DENIED);
    DWORD error = 0;
    bool restart = false;
    if (injected("DiInstallDriverW", error, restart)) return failWithError(error);
    devices::InfFile inf;
    if (!loadInf(infPath, inf)) return failWithError(ERROR_FILE_NOT_FOUND);
    if (inf.classGuid().empty()) return failWithError(ERROR_INVALID_PARAMETER);
    const std::string path = toUtf8(infPath);
    // The service goes in before the package is published, so a failure here leaves the store
    // unchanged.
    if ((error = installPackageService(inf, path)) != ERROR_SUCCESS) return failWithError(error);
    const std::string published = devices::publishPackage(path, error);
    if (published.empty()) return failWithError(error);
    // Devices that match one of the package's models get it as well.
    for (devices::Device& device : devices::registeredDevices())
        for (const devices::InfModel& model : inf.models())
            if (hasHardwareId(device, model.hardwareId) &&
                (error = devices::installDriverOnDevice(device, inf, model, published)) != ERROR_SUCCESS)
                return failWithError(error);
    // Reached even if no device matched: unlike UpdateDriverForPlugAndPlayDevicesW, installing a
    // package ahead of its device succeeds.
    if (needReboot) *needReboot = restart;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DiUninstallDriverW(HWND, LPCWSTR infPath, DWORD, PBOOL needReboot) {
    if (needReboot) *needReboot = FALSE;
    if (!infPath || !*infPath) return failWithError(ERROR_INVALID_PARAMETER);
    if (!isElevated()) return failWithError(ERROR_ACCESS_DENIED);
    DWORD error = 0;
    bool restart = false;
    if (injected("DiUninstallDriverW", error, restart)) return failWithError(error);
    // The caller gives the path of an INF; the store is asked under which name it was published,
    // and everything below works with that name.
    const std::string published = devices::findPublishedPackage(toUtf8(infPath));
    if (published.empty()) return failWithError(ERROR_NOT_FOUND);
    for (const devices::Device& device : devices::registeredDevices()) {
        std::string inf;
        // A device belongs to the package if InfPath in its driver key names it. Devices without a
        // driver key are passed over.
        if (!device.driverKey.empty() && dns::readText(devices::driverKeyPath(device), u"InfPath", inf, KEY_WOW64_64KEY) &&
            asciiLower(inf) == asciiLower(published) && (error = devices::removeDevice(device)) != ERROR_SUCCESS)
            return failWithError(error);
    }
    // Comes after the devices so that none is left with a driver key naming a deleted package. If
    // a removal above fails, the package stays.
    if (!devices::removePublishedPackage(published)) return failWithError(ERROR_ACCESS_DENIED);
    if (needReboot) *needReboot = restart;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupUninstallOEMInfW(LPCWSTR infFileName, DWORD flags, void*) {
    if (!infFileName || !*infFileName) return failWithError(ERROR_INVALID_PARAMETER);
    if (!isElevated()) return failWithError(ERROR_ACCESS_DENIED);
    DWORD error = 0;
    bool restart = false;
    if (injected("SetupUninstallOEMInfW", error, restart)) return failWithError(error);
    // Expects the published name itself, not a path, since it is compared whole with the store's
    // list after folding to lower case.
    const std::string name = asciiLower(toUtf8(infFileName));
    const auto packages = devices::publishedPackages();
    if (std::find(packages.begin(), packages.end(), name) == packages.end()) return failWithError(ERROR_FILE_NOT_FOUND);
    // Without SUOI_FORCEDELETE, a package still used by a device is kept. With it, only the
    // package goes: unlike DiUninstallDriverW, this call removes no devices.
    if (!(flags & SUOI_FORCEDELETE) && devices::packageInUse(name)) return failWithError(ERROR_INF_IN_USE_BY_DEVICES);
    if (!devices::removePublishedPackage(name)) return failWithError(ERROR_ACCESS_DENIED);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace plat
