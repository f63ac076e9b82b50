#pragma once
// The product's entry in the system's list of installed programs. One thread.
#include <string>

class Win32Registry;

namespace UninstallationEntries {

inline constexpr const char16_t* kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char16_t* kEntryName = u"Corvalt Velmora";

// Publisher, UninstallString, DisplayIcon, DisplayName, DisplayVersion in this order; failures
// are logged and the next value is written all the same.
void Install(const std::u16string& applicationName, const std::u16string& uninstallerPath);
void Install(Win32Registry& registry, const std::u16string& applicationName, const std::u16string& uninstallerPath);

}  // namespace UninstallationEntries

// "major.minor.build.revision" of the product, built in.
std::u16string getProductVersionText();
