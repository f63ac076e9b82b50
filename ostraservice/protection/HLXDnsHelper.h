#pragma once
// Keeps name resolution inside the tunnel while the VPN is up: rewrites the static DNS server
// value ("NameServer") of every interface but the tunnel's in the TCP/IP registry, with the
// former value kept in "_NameServer", and puts everything back in every control set when the
// VPN goes off; or lowers the tunnel adapter's metric. The markers and backups in the
// registry and the setting TmpDnsAddress are the state that survives a restart.
//
// Agent thread only: no lock, never entered from two threads at once.
#include <memory>
#include <string>
#include <vector>

class HLXSettingsStorage;
class SettingsManager;

class HLXDnsHelper {
public:
    HLXDnsHelper();
    virtual ~HLXDnsHelper();
    HLXDnsHelper(const HLXDnsHelper&) = delete;
    HLXDnsHelper& operator=(const HLXDnsHelper&) = delete;

    // Reads the DNS entry values and starts the DNS client; called once, at the end of the
    // agent's construction.
    void initialize();
    // Points the system DNS at the tunnel (lower-case adapter GUID text, may be empty),
    // keeping backups.
    void changeDnsSettings(const std::string& interfaceId);
    // Puts the backed-up settings back; false when initialize has not run or the change is not
    // all undone yet (a value that could not be written back: the original resolver file is
    // then put back while its copy stays, for a retry).
    bool restoreDnsSettings();
    // Whether the resolver configuration took the last change: false when the keys were written
    // but it could not be rendered (a full disk). A later change renders it again.
    bool changeInEffect() const;
    // Lowers the tunnel interface's metric; true when one of the two families took it.
    bool enableMetricBasedDnsLeakPrevention();

    bool tryUseRealIpAddressForLeakPrevention(const std::string& ipv4RootPath, const std::string& interfaceId);

    // "0.0.0.0" gives "::"; any other text must be one dotted quad.
    static bool toIpv4AndMappedIpv6(const std::string& text, std::string& ipv4, std::string& ipv6);

private:
    void setNameServerToVelmora(HLXSettingsStorage& key, const std::string& interfaceName,
                                std::vector<std::string>& interfaces, bool ipv6);
    void setNameServerToOriginal(HLXSettingsStorage& key, const std::string& interfaceName,
                                 std::vector<std::string>& interfaces, bool ipv6);
    void doSetNameServerToOrig(HLXSettingsStorage& key, const std::string& value, bool restoreToNone);
    void writeNameServerWithBackup(HLXSettingsStorage& key, const std::string& interfaceName,
                                   std::vector<std::string>& interfaces, const std::string& newValue,
                                   const std::string& backupValue);
    bool isOwnNameServerValue(const std::string& text, bool ipv6) const;
    // A tunnel address an earlier change wrote (TmpDnsAddress before this change) that is no
    // longer the current one: still ours, its key's backup must survive.
    bool isPreviousTunnelValue(const std::string& text, bool ipv6) const;
    std::string nameServerValueToWrite(bool hadValue, bool ipv6) const;
    bool entryValuesInitialized() const;
    void clearTunnelDns();

    SettingsManager& settings_;
    std::string firstDnsEntryValue_;
    std::string secondDnsEntryValue_;
    std::string tunnelDnsIpv4_;
    std::string tunnelDnsIpv6_;
    // A restore found a NameServer of its own that it could not put back.
    bool ownValueLeft_ = false;
    // The last change's render failed; the next change renders even with nothing new to write.
    bool changeRenderFailed_ = false;
    std::string previousTunnelDnsIpv4_;
    std::string previousTunnelDnsIpv6_;
};

// Free functions of the helper, open for tests.
namespace dnshelper {

bool doSystemCommand(const std::u16string& commandLine);
// False without running anything when the name holds '"' or a control character, or the
// metric is not a number from 1 to 9999.
bool setInterfaceMetric(const std::string& connectionName, const std::string& family, const std::string& metric);
void doFlushDnsCache();
void doDhcpNotifyChange(const std::string& interfaceId);
std::string getDllLoadDir();
bool containsNameIgnoringCase(const std::vector<std::string>& names, const std::string& name);

}  // namespace dnshelper
