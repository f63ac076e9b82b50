#pragma once
// Device records in the machine hive (see SetupApi.h for the keys) and what a driver
// installation and a removal do to them. Any thread; writes need root.
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/devices/InfFile.h"

namespace plat::devices {

struct Device {
    std::string instanceId;  // "ROOT\NET\0000"
    std::string classGuid;   // braced, lower case
    std::string className;   // "Net"
    std::vector<std::string> hardwareIds;
    std::string driverKey;   // "{class}\0000" once a driver is installed
};

// The next free ROOT\<CLASS>\NNNN (class name upper-cased), also not among `pending`.
std::string nextInstanceId(const std::string& className, const std::vector<std::string>& pending = {});
// Writes the Enum key; ERROR_DEVINST_ALREADY_EXISTS when the id is taken.
DWORD registerDevice(const Device& device);
bool readDevice(const std::string& instanceId, Device& device);
// Every registered device, in key order.
std::vector<Device> registeredDevices();
// A device with a driver of the network class is present while its adapter's link exists;
// any other registered device is present.
bool isPresent(const Device& device);
// The machine's own links, those the interface map pairs with no adapter GUID, as network-class
// devices ("NETLINK\LINK\<index>", hardware id "netlink\<name>", no driver key): they stand for
// the network cards and system adapters a machine always has. They have no records, so nothing
// can remove them.
std::vector<Device> machineNetworkDevices();
// Path of the device's driver key under HKLM ("SYSTEM\...\Class\{class}\0000"), or empty.
std::u16string driverKeyPath(const Device& device);

// Installs the package's model on the device: its driver key (NetCfgInstanceId kept or newly
// drawn, DriverDesc, DriverVersion, DeviceInstanceID, InfPath, ProviderName,
// MatchingDeviceId) and, for the network class, its adapter (a persistent tun) and
// connection name. 0 or a Win32 error.
DWORD installDriverOnDevice(Device& device, const InfFile& inf, const InfModel& model,
                            const std::string& publishedName);
// The device and everything its driver made go.
DWORD removeDevice(const Device& device);
// Whether a registered device's driver key names that published package.
bool packageInUse(const std::string& publishedName);

}  // namespace plat::devices
