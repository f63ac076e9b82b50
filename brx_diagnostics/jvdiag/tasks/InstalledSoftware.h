#pragma once
// The programs registered for uninstallation (HKLM ...\CurrentVersion\Uninstall, 32-bit view
// then 64-bit view) and the packages dpkg's database holds installed, as quoted CSV lines "name","publisher","version", sorted by name and
// version ignoring case, identical records once. Any thread.
#include <string>
#include <vector>

class Win32Registry;

namespace jvdiag {

struct SoftwareRecord {
    std::u16string name;
    std::u16string publisher;
    std::u16string version;
};

inline constexpr const char16_t* kUninstallKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// One entry below the Uninstall key of the registry's root and view; true when it has a name.
bool ReadUninstallEntry(Win32Registry& registry, const std::u16string& subKeyName, SoftwareRecord& record);
// The packages of a dpkg status file whose status is "install ok installed": package name,
// maintainer, version.
std::vector<SoftwareRecord> InstalledPackages(const std::string& statusPath = "/var/lib/dpkg/status");
// The lines, without header.
std::vector<std::string> ListInstalledSoftware();

}  // namespace jvdiag
