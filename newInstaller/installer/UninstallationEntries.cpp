/*
 * Writes the values under the product's uninstall key, from which the system lists and removes it.
 * The shorter Install supplies a registry object of its own and passes it to the other one, which
 * creates the key and then sends each value through setValue, so one failed write does not hold
 * back the rest.
 */
#include "newInstaller/installer/UninstallationEntries.h"

#include "common/logging/JvBrxLogger.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/install-common/SetupLogLevels.h"

namespace UninstallationEntries {

namespace {

void setValue(Win32Registry& registry, const std::u16string& key, const char* name, const std::u16string& value) {
    int error = 0;
    // The name is widened unit by unit, which is right only for ASCII names such as those passed
    // below.
    if (!registry.setString(key, std::u16string(name, name + std::char_traits<char>::length(name)), value, &error))
        jvBrxLogPrintW(kError, "SetRegistryValue", u"Failed to set %hs. Error = %d", name, error);
}

}  // namespace

void Install(const std::u16string& applicationName, const std::u16string& uninstallerPath) {
    Win32Registry registry;
    Install(registry, applicationName, uninstallerPath);
}

void Install(Win32Registry& registry, const std::u16string& applicationName, const std::u16string& uninstallerPath) {
    jvBrxLogPrintW(kInfo, "UninstallationEntries::Install", u"Adding uninstall entry for '%ls', '%ls'",
                   applicationName.c_str(), uninstallerPath.c_str());
    int error = 0;
    // A failure here does not end the work, since the writes below report their own errors.
    if (!registry.createKey(kUninstallKey, kEntryName, &error))
        jvBrxLogPrintW(kInfo, "UninstallationEntries::Install",
                       u"Error creating subkey. It is fine if everything else succeeds. Error = %d", error);
    const std::u16string key = std::u16string(kUninstallKey) + u"\\" + kEntryName;
    setValue(registry, key, "Publisher", u"Corvalt Corporation");
    setValue(registry, key, "UninstallString", uninstallerPath);
    // The icon is taken from the uninstaller program, so both values hold the same path.
    setValue(registry, key, "DisplayIcon", uninstallerPath);
    setValue(registry, key, "DisplayName", applicationName);
    setValue(registry, key, "DisplayVersion", getProductVersionText());
}

}  // namespace UninstallationEntries

std::u16string getProductVersionText() {
    const std::string text = std::to_string(JV_PRODUCT_VERSION_MAJOR) + "." + std::to_string(JV_PRODUCT_VERSION_MINOR) +
                             "." + std::to_string(JV_PRODUCT_VERSION_BUILD) + "." +
                             std::to_string(JV_PRODUCT_VERSION_REVISION);
    return std::u16string(text.begin(), text.end());
}
