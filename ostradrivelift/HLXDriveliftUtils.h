#pragma once
// Helpers of the driver tool shared by its driver installers: Windows error logging, the OS
// checks that pick a driver build, the TAP driver folder, HKLM registry access, removal of a
// driver service and of a driver package, and driver version checks. Stateless; any thread.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/WinTypes.h"

namespace HLXDriveliftUtils {

// HKLM key of the tool's values: Software\Wow6432Node\<company>[\NS\<ns>]\<product>, so the
// 64-bit tool writes where the 32-bit service reads; empty without a company.
std::u16string productRegistryKeyPath(const std::string& company, const std::string& product);

void logWindowsError(plat::DWORD code);
plat::DWORD logLastError();

// Windows 10 or later; with `exactMatch` only version 10.0 (Windows 11 reports 10.0 too).
bool isMatchingOsVersion(bool exactMatch);
bool canUseRetpolineDriver(bool isWin10OrLater, bool isExactly10_0);
bool canUseWfpCalloutDriver(bool isExactly10_0);

// <parent of the program's folder>/driver-x64/[win10-retpoline/|win10/]<fileName>; empty on
// failure.
std::u16string getTunnelingDriverFilePath(const std::u16string& fileName);
// Text before the last '/'; a path without one comes back unchanged.
std::u16string getDirectoryOfPath(const std::u16string& path);

// Key paths are relative to HKEY_LOCAL_MACHINE, in this process's registry view.
std::u16string readStringFromRegistry(const std::u16string& keyPath, const std::u16string& valueName);
bool readDwordFromRegistry(const std::u16string& keyPath, const std::u16string& valueName, plat::DWORD& number);
bool storeStringInRegistry(const std::u16string& keyPath, const std::u16string& valueName, const std::u16string& text);

// Stops (when asked) and deletes the service, only when its display name is `displayName`
// (any name when empty). Waits at most five status queries, 500 ms apart, for the stop.
void uninstallDriverServiceWithDescription(const std::u16string& serviceName, const std::u16string& displayName,
                                           bool stopFirst);
void removeInfFile(const std::u16string& infFileName);
// True when the version text equals the SYS file's version (a missing fourth number matches).
bool isSameVersionAsInSysFile(const std::u16string& sysFilePath, const std::u16string& installedVersion);

namespace testhooks {
// Replaces the wait between status queries (milliseconds); an empty function restores it.
void setSleep(std::function<void(unsigned)> sleep);
}  // namespace testhooks

}  // namespace HLXDriveliftUtils
