#pragma once
// Kernel-driver services as the service control manager knows them: a record under
// `HKLM\SYSTEM\CurrentControlSet\Services\<name>` (64-bit view) with `Type` 1 and `ImagePath`
// naming a driver image that runs inside this process (a stand-in registered with
// `registerDriverImage`). The driver tool writes such records; tests write them too.
//
// A record may script what the manager reports, for tests of callers' waits: `StatusScript`
// (REG_MULTI_SZ) before a start and `StartScript` after `StartServiceW`, each entry
// "state checkPoint waitHint exitCode", one entry per status query, the last one staying.
// With a `StartScript` the image is not run.
//
// Reached through ServiceControl.h (OpenServiceW, QueryServiceStatusEx, StartServiceW) for
// names without a service host record. Any thread (one lock).
#include <functional>
#include <string>

#include "platform/service/ServiceControl.h"

namespace plat {

inline constexpr DWORD SERVICE_KERNEL_DRIVER = 0x1;

// Loads the image for a service: 0 when it runs, else a Win32 error (its exit code).
using DriverImageStart = std::function<DWORD(const std::string& serviceName)>;
using DriverImageStop = std::function<void(const std::string& serviceName)>;

// Makes an image name (ImagePath's last part, letter case ignored) known to the manager.
void registerDriverImage(const std::string& image, DriverImageStart start, DriverImageStop stop);

// Where driver records live, under HKEY_LOCAL_MACHINE.
inline constexpr const char16_t* kServicesKey = u"SYSTEM\\CurrentControlSet\\Services";

namespace driverservices {
// Whether a kernel-driver record exists for the name.
bool exists(const std::string& serviceName);
// Fills the status; false with a Win32 error when the record is gone.
bool query(const std::string& serviceName, SERVICE_STATUS_PROCESS& status, DWORD& error);
// Starts the driver: ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DOES_NOT_EXIST, the image's
// error, or 0.
DWORD start(const std::string& serviceName);
// Stops a running driver (the image's stop); forgets what a script consumed.
void stop(const std::string& serviceName);
}  // namespace driverservices

}  // namespace plat
