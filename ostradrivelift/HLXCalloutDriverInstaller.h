#pragma once
// The driver tool's WFP callout commands: install, uninstall and uninstall-if-update-required
// of the callout driver package (no device; its kernel service carries the driver's name).
// The package comes from <parent of the program's folder>/driver-x64/win10-retpoline/.
// Results are the tool's exit codes: 0 done, 1 done with a restart pending, 2 failed,
// 5 package not installed, 7 service already there / driver already current. Any thread.
#include <string>

namespace HLXCalloutDriverInstaller {

int installWfpCalloutDriver(const std::u16string& driverName);
// 0 without doing anything on an OS that cannot run the driver.
int uninstallAllWfpCalloutDrivers(const std::u16string& driverName);
// Removes the package, then stops and deletes the service whatever the package call gave,
// and with the service the image the package put in the system's drivers folder.
int doUninstall(const std::u16string& driverName);
// 7 when the installed driver has the version of the installation's SYS file.
int uninstallAllWfpCalloutDriversIfUpdateRequired(const std::u16string& driverName);

std::u16string getWfpCalloutDriverFilePath(const std::u16string& driverName, const std::u16string& extension);
// The service exists (in any state).
bool isDriverServiceInstalled(const std::u16string& driverName);
// The service's binary as a file path (see convertSystemRootPath).
bool getSysFilePathOfCurrentlyInstalledService(const std::u16string& driverName, std::u16string& path);
// "\SystemRoot\System32\" (any case) becomes the system directory; the rest's '\' become '/'.
std::u16string convertSystemRootPath(const std::u16string& path);
// The system directory with a trailing '/'; empty on failure.
std::string getSystemDirectory();

}  // namespace HLXCalloutDriverInstaller
