/*
 * Undoes the service's DNS changes in the registry and deletes the product's keys and autostart
 * values. clearDnsSettings() gathers the interface keys and hands each one, and each key directly
 * below it, to setNameServerToOriginal(), which decides alone whether the value is the product's.
 * It must run before removeProductKey(), because the DNS address it compares with may be stored in
 * the product key. removeRunEntries() can come after, since the Configuration already holds its
 * list of folders. Failures are logged and the work goes on, so a broken entry does not stop the
 * rest.
 */
#include "newInstaller/uninstall/RegistryCleaner.h"

#include <boost/asio/ip/address.hpp>
#include <exception>
#include <vector>

#include "common/logging/JvBrxLogger.h"
#include "common/winutil/Win32Registry.h"
#include "newInstaller/install-common/JVVpnCustomization.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "newInstaller/uninstall/UninstallConfiguration.h"
#include "platform/Text.h"
#include "platform/dns/DnsClient.h"

namespace yp {
namespace {

// A key that was not found is passed over in silence: there was nothing to delete.
void logKeyResult(const std::string& key, const std::string& sub, bool deleted, int error) {
    const char* tag = "`anonymous-namespace'::deleteSubkeyIf";
    if (deleted)
        jvBrxLogPrintW(kInfo, tag, u"Deleted key: %hs\\%hs", key.c_str(), sub.c_str());
    else if (error != Win32Registry::NotFound)
        jvBrxLogPrintW(kWarning, tag, u"Failed to deleted key: %hs\\%hs %d", key.c_str(), sub.c_str(), error);
}

// Deletes `name` below `parent` only when no subkey of it is left. With `deleteSubkeys` the
// children are deleted first, so one that resists keeps the key too; without it, existing children
// alone are enough to keep it. An empty parent or name does nothing, which guards against a path
// that would mean a whole branch.
void deleteSubkeyIf(const std::string& parent, const std::string& name, bool deleteSubkeys) {
    if (parent.empty() || name.empty()) return;
    Win32Registry registry;
    const std::string key = parent + "\\" + name;
    std::vector<std::string> subKeys;
    if (deleteSubkeys) {
        registry.getSubKeys(key, subKeys);
        for (const auto& sub : subKeys) {
            int error = 0;
            logKeyResult(key, sub, registry.deleteTree(key, sub, &error), error);
        }
    }
    subKeys.clear();
    if (registry.getSubKeys(key, subKeys) == 0) {
        int error = 0;
        logKeyResult(parent, name, registry.deleteTree(parent, name, &error), error);
    }
}

// An empty prefix matches nothing; otherwise an empty product name would make every NameServer
// count as the product's.
bool startsWith(const std::u16string& text, const std::u16string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// An override that can be read is returned as it is, without falling back when it is empty.
std::string RegistryCleaner::getUninstallDnsAddress() {
    Win32Registry registry;
    std::string address;
    if (registry.getString(configuration_->productRegistryKey(), "OverrideDnsAddressForLeakPrevention", address))
        return address;
    return setup::JVVpnCustomization::get("DnsAddressForLeakPrevention", "");
}

void RegistryCleaner::setNameServerToOriginal(const std::string& keyPath, const std::u16string& productName,
                                              const std::string& address, const std::string& mappedAddress) {
    const char* tag = "yp::RegistryCleaner::setNameServerToOriginal";
    Win32Registry registry;
    std::string current;
    if (!registry.getString(keyPath, nameServer_, current)) return;
    const std::u16string current16 = plat::toUtf16(current);
    const bool ours = startsWith(current16, productName) || (!address.empty() && current == address) ||
                      (!mappedAddress.empty() && current == mappedAddress);
    // A NameServer set by someone else since then must survive, so neither it nor the backup is
    // touched.
    if (!ours) return;
    std::string backup;
    if (!registry.getString(keyPath, nameServerBackup_, backup)) return;
    jvBrxLogPrintW(kInfo, tag, u"Found network interface with modified DNS, path:'%hs', curr value:'%hs', backup value:'%hs'",
                   keyPath.c_str(), current.c_str(), backup.c_str());
    // A backup that holds the product's own text is no original. Clearing it here, before
    // `restoreToNone` is worked out, lets the marker with such a backup end in deletion as well.
    if (startsWith(plat::toUtf16(backup), productName)) {
        jvBrxLogPrintW(kWarning, tag, u"Backup invalid for interface path:%hs", keyPath.c_str());
        backup.clear();
    }
    int error = 0;
    // The service's marker for an interface that had no NameServer, with its empty backup:
    // the value goes again, an empty one would be a value the interface never had.
    const bool restoreToNone = backup.empty() && !productName.empty() && current16 == productName + u"2";
    if (restoreToNone) {
        if (!registry.deleteValue(keyPath, nameServer_, &error))
            jvBrxLogPrintW(kWarning, tag, u"Failed to restore value from backup for interface path:%hs, err:%d",
                           keyPath.c_str(), error);
    } else if (!registry.setString(keyPath, nameServer_, backup, &error)) {
        jvBrxLogPrintW(kWarning, tag, u"Failed to restore value from backup for interface path:%hs, err:%d",
                       keyPath.c_str(), error);
    }
    if (!registry.deleteValue(keyPath, nameServerBackup_, &error))
        jvBrxLogPrintW(kWarning, tag, u"Failed to delete backup value from interface path:%hs, err:%d",
                       keyPath.c_str(), error);
}

void RegistryCleaner::clearDnsSettings() {
    const char* tag = "yp::RegistryCleaner::clearDnsSettings";
    const std::u16string productName = plat::toUtf16(configuration_->product());
    const std::string address = getUninstallDnsAddress();
    std::string mapped;
    if (!address.empty()) {
        try {
            const auto parsed = boost::asio::ip::make_address(address);
            mapped = boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, parsed.to_v4()).to_string();
        } catch (const std::exception& e) {
            jvBrxLogPrintW(kError, tag, u"Exception %hs", e.what());
        }
    }
    Win32Registry registry;
    // The two CurrentControlSet paths are listed outright, so they are handled even when the
    // enumeration below yields nothing.
    std::vector<std::string> interfaceKeys = {ipv4Interfaces_, ipv6Interfaces_};
    std::vector<std::string> controlSets;
    int error = 0;
    if (registry.getSubKeys(systemRoot_, controlSets, &error) == 0)
        jvBrxLogPrintW(kWarning, tag, u"Failed to enumerate system registry, err:%d", error);
    for (const auto& name : controlSets) {
        // The first 10 characters must be "ControlSet": "ControlSet001" passes,
        // "CurrentControlSet" does not and is already listed. Should two paths lead to the same
        // keys, the second visit finds the value restored and leaves it.
        if (name.compare(0, 10, "ControlSet") != 0) continue;
        interfaceKeys.push_back(systemRoot_ + "\\" + name + "\\Services\\Tcpip\\Parameters\\Interfaces");
        interfaceKeys.push_back(systemRoot_ + "\\" + name + "\\Services\\TCPIP6\\Parameters\\Interfaces");
    }
    // A count of 0 can mean an empty key or a failure; the error code tells them apart, so that
    // only a failure is logged.
    auto listSubKeys = [&](const std::string& key, std::vector<std::string>& names) {
        int listError = 0;
        names.clear();
        if (registry.getSubKeys(key, names, &listError) == 0 && listError != Win32Registry::Success)
            jvBrxLogPrintW(kWarning, tag, u"Failed to enumerate system registry path:%hs, err:%d", key.c_str(),
                           listError);
    };
    for (const auto& interfaces : interfaceKeys) {
        std::vector<std::string> names;
        listSubKeys(interfaces, names);
        for (const auto& name : names) {
            const std::string interfaceKey = interfaces + "\\" + name;
            setNameServerToOriginal(interfaceKey, productName, address, mapped);
            std::vector<std::string> below;
            listSubKeys(interfaceKey, below);
            for (const auto& sub : below) setNameServerToOriginal(interfaceKey + "\\" + sub, productName, address, mapped);
        }
    }
    // Stands for the system taking up the changed keys: the resolver file follows them.
    std::string renderError;
    // Comes after the last restored key, because the file is rendered from those keys.
    if (!plat::dns::renderResolverConfiguration(&renderError))
        jvBrxLogPrintW(kWarning, tag, u"Failed to apply the restored DNS settings: %hs", renderError.c_str());
}

int RegistryCleaner::uninstall() {
    clearDnsSettings();
    removeProductKey();
    removeRunEntries();
    return 0;
}

// For a caller that still needs the product key and calls removeProductKey() itself later.
int RegistryCleaner::uninstallKeepingProductKey() {
    clearDnsSettings();
    removeRunEntries();
    return 0;
}

void RegistryCleaner::removeProductKey() {
    // The product key goes first: while it exists, the company key has a subkey and would be kept.
    deleteSubkeyIf(configuration_->companyRegistryKey(), configuration_->product(), true);
    deleteSubkeyIf("SOFTWARE", configuration_->company(), false);
}

void RegistryCleaner::removeRunEntries() {
    const char* tag = "yp::RegistryCleaner::uninstall";
    const std::string runKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    Win32Registry registry;
    std::vector<std::string> names;
    registry.getValueNames(runKey, names);
    // The names were collected beforehand, so deleting values inside the loop does not disturb the
    // enumeration.
    for (const auto& name : names) {
        std::u16string data;
        if (!registry.getString(plat::toUtf16(runKey), plat::toUtf16(name), data)) continue;
        jvBrxLogPrintW(kDebug, tag, u"Checking if we need to delete %hs, value %ls", name.c_str(), data.c_str());
        // The data is a command line; isPathCovered() takes the quoted program out of it. The test
        // looks at folders on disk, so it has to run before they are removed.
        if (!configuration_->isPathCovered(data)) continue;
        jvBrxLogPrintW(kInfo, tag, u"Deleting %hs, value %ls", name.c_str(), data.c_str());
        registry.deleteValue(runKey, name);
    }
}

}  // namespace yp
