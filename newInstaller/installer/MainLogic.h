#pragma once
// The installation itself, run once by the installer program on its one thread after the
// installer framework has laid the files into the program's own folder: the service, the
// earlier installation's drivers, programs, shortcuts and files, the registry values, the
// tunnel driver, the uninstall entry, the shortcuts, the service start.
#include <string>

// Where the program records, after each finished installation, the folder it ran from.
inline constexpr const char16_t* kModuleKey = u"SOFTWARE\\Corvalt\\Velmora\\modules\\velmora-win32";

class MainLogic {
public:
    enum Result : int { Done = 0, NoRights = 1, NoCustomization = 9, RebootNeeded = 100 };

    // Exceptions no step catches (the service manager, the registry wrapper) reach the caller.
    int execute(bool silent);
};

// The variable's value, or the default (logged) when unset, empty or longer than 1022 units.
std::u16string GetEnvVariable(const std::u16string& name, const std::u16string& defaultValue);
// The 32-bit program on a 64-bit system: the driver tool is the 64-bit one.
bool IsWow64();
// The driver tool below an installation folder.
std::u16string driveliftPath(const std::u16string& folder);
