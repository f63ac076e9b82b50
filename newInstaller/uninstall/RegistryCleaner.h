#pragma once
// The uninstall step that puts back the DNS servers the service replaced (every control set)
// and removes the product's registry traces: its key, the company key when nothing else is
// left in it, and Run values of programs being removed. One thread.
#include <string>

namespace yp {

class Configuration;

// One step of the uninstall.
class Uninstaller {
public:
    virtual ~Uninstaller() = default;
    virtual int uninstall() = 0;
};

class RegistryCleaner : public Uninstaller {
public:
    explicit RegistryCleaner(Configuration* configuration) : configuration_(configuration) {}

    // DNS restore, product and company keys, Run values; always 0.
    int uninstall() override;
    // The same but for the product and company keys, which removeProductKey() deletes; always 0.
    int uninstallKeepingProductKey();
    // The product key with everything in it, then the company key when nothing is left in it.
    void removeProductKey();
    // Restores the interfaces of CurrentControlSet and each ControlSet*, then has the DNS
    // client render the resolver file from the restored keys.
    void clearDnsSettings();
    // One interface key: a NameServer the product wrote gets its backup back (emptied when
    // the backup is the product's own text) and the backup goes; the marker of an interface
    // that had none (product name + "2") with an empty backup is deleted. A NameServer the
    // product did not write keeps its backup.
    void setNameServerToOriginal(const std::string& keyPath, const std::u16string& productName,
                                 const std::string& address, const std::string& mappedAddress);

    // The product key's OverrideDnsAddressForLeakPrevention, else the customization's
    // DnsAddressForLeakPrevention (default empty).
    std::string getUninstallDnsAddress();

private:
    // Run values whose program lies in the folders to remove (while those folders exist).
    void removeRunEntries();

    Configuration* configuration_;
    const std::string nameServer_ = "NameServer";
    const std::string nameServerBackup_ = "_NameServer";
    const std::string ipv4Interfaces_ = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
    const std::string ipv6Interfaces_ = "System\\CurrentControlSet\\Services\\TCPIP6\\Parameters\\Interfaces";
    const std::string systemRoot_ = "System";
};

}  // namespace yp
