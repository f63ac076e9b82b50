#pragma once
// The uninstaller's work on an installation: the service's certificate request, the services
// and drivers stopped and deleted, the GUI ended, the shortcuts, the registry and DNS restore,
// the folders, the uninstall entry and last the product key, each by installation type. One
// thread.
#include <string>

namespace yp {

class Configuration;

// The driver tool below the application folder.
std::u16string getDriveliftPath(Configuration& configuration);

// doUninstall's result when a reboot is needed.
inline constexpr int kRebootRequired = 100;

// 0, or kRebootRequired when a reboot is needed. Throws what the configuration's registry reads or the
// security objects for the folder removal throw.
int doUninstall(Configuration& configuration);

}  // namespace yp
