#pragma once
// The driver tool's TAP adapter commands: install (a root-enumerated network device with the
// hardware id `driverName`, its driver forced onto it, its GUID and connection name stored
// under the product key) and removal (every adapter of the product, the legacy "tap0901"
// service, on request the product's packages). Results are the tool's exit codes. One thread.
#include <functional>
#include <string>
#include <vector>

#include "platform/devices/SetupApi.h"

namespace Drivelift {

int installTapDriver();
// 0 installed; 1 installed, or failed with a restart pending; 2 failed.
int installDriver(const std::u16string& infPath, const std::u16string& hardwareId);
// 0 updated; 1 updated, restart needed; 2 failed.
int update(const std::u16string& infPath, const std::u16string& hardwareId, bool& restart);

// The stored braced GUID, or empty (also for text that is no GUID).
std::u16string getDriverGuid();
// A present device whose driver key carries the GUID; `set` is the caller's to destroy when valid.
bool findDriverWithGuid(const std::u16string& guid, plat::HDEVINFO& set, plat::SP_DEVINFO_DATA& data,
                        std::u16string& version);
std::u16string findGuidAndVersionNumberOfDev(plat::HDEVINFO set, plat::SP_DEVINFO_DATA& data,
                                             std::u16string& version, unsigned long attempts);
std::vector<std::u16string> getDeviceHardwareIds(plat::HDEVINFO set, plat::SP_DEVINFO_DATA& data);
bool storeDriverGuid(const std::u16string& text);
bool storeDriverInterfaceName(const std::u16string& text);
bool updateConnectionName(const std::u16string& guid, std::u16string& name);
bool updateConnectionNameTo(const std::u16string& current, const std::u16string& next);

// 0 removed; 5 some adapter not present; 6 none known.
int uninstallAllVelmoraTapDrivers(bool removeInfs);
// 7 when the installed driver has the installation SYS file's version.
int uninstallIfUpdateRequired();
// 0 removed; 2 failed.
int uninstallDriver(plat::HDEVINFO set, plat::SP_DEVINFO_DATA& data);
void findGuidsOfTapDevices(std::vector<std::u16string>& guids, const std::u16string& keyPath, bool isClassKey,
                           const std::u16string& deviceInstanceId, const std::u16string& description);
void removeLegacyTapService();
void removeDriverInfs();
bool findAllOwnTapDriverInfFiles(std::vector<std::u16string>& infs);

// `product` + " TAP driver".
std::u16string adapterDescription();

namespace testhooks {
// Replaces the 1 s wait between GUID attempts; an empty function restores it.
void setGuidWaitSleep(std::function<void(unsigned)> sleep);
}  // namespace testhooks

}  // namespace Drivelift
