// Device and driver keys, adapters and connection names of installed devices.
#include "platform/devices/DeviceRecords.h"

#include "platform/devices/SetupApi.h"

#include <net/if.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/Guid.h"
#include "platform/InterfaceMap.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/net/Adapters.h"
#include "platform/net/ConnectionNames.h"

namespace plat::devices {
namespace {

constexpr DWORD kDeviceInUse = 2404;  // ERROR_DEVICE_IN_USE: someone is attached to the adapter
const std::u16string kControlSet = u"SYSTEM\\CurrentControlSet\\";
const std::string kNetClass = "{4d36e972-e325-11ce-bfc1-08002be10318}";

std::u16string enumKey(const std::string& instanceId) { return kControlSet + u"Enum\\" + toUtf16(instanceId); }
std::u16string classKey(const std::string& classGuid) {
    return kControlSet + u"Control\\Class\\" + toUtf16(asciiLower(classGuid));
}

// "0000", "0001", ...: the first not among the subkeys (nor `more`).
std::string nextNumber(const std::u16string& path, const std::vector<std::string>& more = {}) {
    auto taken = dns::subkeyNames(path);
    taken.insert(taken.end(), more.begin(), more.end());
    for (unsigned n = 0;; ++n) {
        char text[8];
        std::snprintf(text, sizeof text, "%04u", n);
        if (std::find(taken.begin(), taken.end(), text) == taken.end()) return text;
    }
}

bool writeMulti(const std::u16string& path, const char16_t* name, const std::vector<std::string>& strings) {
    std::u16string data;
    for (const std::string& s : strings) data += toUtf16(s) + u'\0';
    data += u'\0';
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS status = RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                          static_cast<DWORD>(data.size() * 2));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

std::vector<std::string> readMulti(const std::u16string& path, const char16_t* name) {
    DWORD size = 0;
    const DWORD flags = RRF_RT_REG_MULTI_SZ | RRF_SUBKEY_WOW6464KEY;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, flags, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return {};
    std::u16string data(size / 2 + 1, u'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, flags, nullptr, data.data(), &size) != ERROR_SUCCESS)
        return {};
    std::vector<std::string> out;
    for (std::size_t at = 0; at < data.size() && data[at] != u'\0';) {
        const std::size_t end = data.find(u'\0', at);
        out.push_back(toUtf8(data.substr(at, end - at)));
        at = end + 1;
    }
    return out;
}

std::string text(const std::u16string& path, const char16_t* name) {
    std::string value;
    dns::readText(path, name, value, KEY_WOW64_64KEY);
    return value;
}

std::string newGuidText() {
    GUID guid{};
    CoCreateGuid(&guid);
    RPC_WSTR text = nullptr;
    UuidToStringW(&guid, &text);
    std::string out = "{" + toUtf8(text) + "}";
    RpcStringFreeW(&text);
    return asciiLower(out);
}

}  // namespace

std::string nextInstanceId(const std::string& className, const std::vector<std::string>& pending) {
    const std::string prefix = "ROOT\\" + asciiUpper(className);
    std::vector<std::string> numbers;
    for (const std::string& id : pending)
        if (asciiUpper(id).rfind(prefix + "\\", 0) == 0) numbers.push_back(id.substr(prefix.size() + 1));
    return prefix + "\\" + nextNumber(enumKey(prefix), numbers);
}

DWORD registerDevice(const Device& device) {
    Device existing;
    if (readDevice(device.instanceId, existing)) return ERROR_DEVINST_ALREADY_EXISTS;
    const std::u16string key = enumKey(device.instanceId);
    if (!writeMulti(key, u"HardwareID", device.hardwareIds) ||
        !dns::writeText(key, u"ClassGUID", device.classGuid, KEY_WOW64_64KEY) ||
        !dns::writeText(key, u"Class", device.className, KEY_WOW64_64KEY))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

bool readDevice(const std::string& instanceId, Device& device) {
    const std::u16string key = enumKey(instanceId);
    Device out;
    if (!dns::readText(key, u"ClassGUID", out.classGuid, KEY_WOW64_64KEY)) return false;
    out.instanceId = instanceId;
    out.className = text(key, u"Class");
    out.hardwareIds = readMulti(key, u"HardwareID");
    out.driverKey = text(key, u"Driver");
    device = std::move(out);
    return true;
}

std::vector<Device> registeredDevices() {
    std::vector<Device> devices;
    for (const std::string& kind : dns::subkeyNames(enumKey("ROOT")))
        for (const std::string& number : dns::subkeyNames(enumKey("ROOT\\" + kind))) {
            Device device;
            if (readDevice("ROOT\\" + kind + "\\" + number, device)) devices.push_back(std::move(device));
        }
    return devices;
}

std::vector<Device> machineNetworkDevices() {
    std::vector<Device> devices;
    struct if_nameindex* links = ::if_nameindex();
    if (!links) return devices;
    for (const struct if_nameindex* link = links; link->if_index != 0 && link->if_name; ++link) {
        const std::string name = link->if_name;
        // One of the product's adapters: its device record says whether it is there.
        if (!guidForInterfaceName(name).empty()) continue;
        Device device;
        device.instanceId = "NETLINK\\LINK\\" + std::to_string(link->if_index);
        device.classGuid = kNetClass;
        device.className = "Net";
        device.hardwareIds = {"netlink\\" + name};
        devices.push_back(std::move(device));
    }
    ::if_freenameindex(links);
    return devices;
}

std::u16string driverKeyPath(const Device& device) {
    return device.driverKey.empty() ? std::u16string() : kControlSet + u"Control\\Class\\" + toUtf16(device.driverKey);
}

bool isPresent(const Device& device) {
    if (asciiLower(device.classGuid) != kNetClass || device.driverKey.empty()) return true;
    const std::string guid = text(driverKeyPath(device), u"NetCfgInstanceId");
    const std::string link = guid.empty() ? std::string() : interfaceNameForGuid(guid);
    return !link.empty() && ::if_nametoindex(link.c_str()) != 0;
}

DWORD installDriverOnDevice(Device& device, const InfFile& inf, const InfModel& model,
                            const std::string& publishedName) {
    const std::string classGuid = asciiLower(device.classGuid);
    if (device.driverKey.empty()) device.driverKey = classGuid + "\\" + nextNumber(classKey(classGuid));
    const std::u16string key = driverKeyPath(device);
    std::string guid = text(key, u"NetCfgInstanceId");
    const bool network = classGuid == kNetClass;
    if (network && guid.empty()) guid = newGuidText();
    const std::pair<const char16_t*, std::string> values[] = {
        {u"DriverDesc", model.description},        {u"DriverVersion", inf.driverVersion()},
        {u"DriverDate", inf.driverDate()},         {u"DeviceInstanceID", device.instanceId},
        {u"InfPath", publishedName},               {u"InfSection", model.installSection},
        {u"ProviderName", inf.provider()},         {u"MatchingDeviceId", model.hardwareId},
    };
    for (const auto& [name, value] : values)
        if (!dns::writeText(key, name, value, KEY_WOW64_64KEY)) return ERROR_ACCESS_DENIED;
    const std::u16string deviceKey = enumKey(device.instanceId);
    if (!dns::writeText(deviceKey, u"Driver", device.driverKey, KEY_WOW64_64KEY) ||
        !dns::writeText(deviceKey, u"DeviceDesc", model.description, KEY_WOW64_64KEY) ||
        !dns::writeText(deviceKey, u"Mfg", inf.manufacturer(), KEY_WOW64_64KEY))
        return ERROR_ACCESS_DENIED;
    if (!network) return ERROR_SUCCESS;
    // The adapter first: a key naming a GUID without its link would be a device never present.
    std::string why;
    if (!ensurePersistentTunnel(guid, &why)) return ERROR_GEN_FAILURE;
    if (!dns::writeText(key, u"NetCfgInstanceId", guid, KEY_WOW64_64KEY)) return ERROR_ACCESS_DENIED;
    const std::u16string connection = net::connectionKey(guid);
    if (net::connectionName(guid).empty() && !net::setConnectionName(guid, net::nextFreeConnectionName()))
        return ERROR_ACCESS_DENIED;
    dns::writeText(connection, u"PnpInstanceID", device.instanceId, KEY_WOW64_64KEY);
    return ERROR_SUCCESS;
}

DWORD removeDevice(const Device& device) {
    const std::u16string driver = driverKeyPath(device);
    const std::string guid = driver.empty() ? std::string() : text(driver, u"NetCfgInstanceId");
    if (!guid.empty()) {
        if (!removePersistentTunnel(guid)) return kDeviceInUse;
        unregisterInterface(guid);
        // The adapter's TCP/IP settings go with it, as the system drops them with the adapter.
        for (const dns::Family family : {dns::Family::V4, dns::Family::V6})
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, dns::interfaceKey(family, guid).c_str());
        const std::u16string connection = net::connectionKey(guid);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, connection.substr(0, connection.rfind(u'\\')).c_str());
    }
    if (!driver.empty()) RegDeleteTreeW(HKEY_LOCAL_MACHINE, driver.c_str());
    const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, enumKey(device.instanceId).c_str());
    return status == ERROR_SUCCESS ? ERROR_SUCCESS : static_cast<DWORD>(status);
}

bool packageInUse(const std::string& publishedName) {
    for (const Device& device : registeredDevices())
        if (!device.driverKey.empty() && asciiLower(text(driverKeyPath(device), u"InfPath")) == asciiLower(publishedName))
            return true;
    return false;
}

}  // namespace plat::devices
