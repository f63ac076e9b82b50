/*
 * Steers name resolution into the tunnel by rewriting the NameServer registry values of the
 * interfaces other than the VPN's, and puts the earlier values back afterwards. A change first
 * settles which tunnel address to use, then walks the IPv4 and IPv6 interface keys, keeps the
 * replaced value beside the new one, and finally has the DNS client render the result. A restore
 * walks the same keys in each control set, recognises the values written here and undoes them from
 * what was kept. Both refuse to work until initialization has set the two marker values. The
 * tunnel address is also stored in the settings, so a later run can still recognise it in the
 * keys.
 */
#include "ostraservice/protection/HLXDnsHelper.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXSettingsStorage.h"
#include "common/settings/SettingsManager.h"
#include "common/text/HLXStringUtils.h"
#include "common/util/HLXUtils.h"
#include "platform/KnownFolders.h"
#include "platform/dns/DnsClient.h"
#include "platform/dns/SystemCommand.h"

using dnshelper::containsNameIgnoringCase;
using dnshelper::doDhcpNotifyChange;
using dnshelper::doFlushDnsCache;
using dnshelper::doSystemCommand;
using dnshelper::setInterfaceMetric;

namespace {

const char* const kIpv4Root = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
const char* const kIpv6Root = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\TCPIP6\\Parameters\\Interfaces";
const char* const kSystemKey = "HKEY_LOCAL_MACHINE\\System";
// Settings entry holding the IPv4 form of the tunnel address last chosen for the keys. The IPv6
// form is derived from it again when needed.
const char* const kTmpDnsAddress = "TmpDnsAddress";

// The log texts of one walk over one address family's roots.
struct WalkMessages {
    // Each text ends in "path:" because the walk appends the registry path that could not be
    // opened.
    const char* rootFailed;
    const char* interfaceFailed;
    const char* subInterfaceFailed;
};

const WalkMessages kChangeV4{"Could not open interfaces registry path:", "Could not open network interface, path:",
                             "Could not open sub network interface, path:"};
const WalkMessages kChangeV6{"Could not open interfaces v6 registry path:",
                             "Could not open network interface v6, path:",
                             "Could not open sub network interface v6, path:"};
const WalkMessages kRestoreV4{"Could not open interface registry, path:", "Could not open network interface, path:",
                              "Could not open sub network interface, path:"};
const WalkMessages kRestoreV6{"Could not open interface v6 registry, path:",
                              "Could not open network interface v6, path:",
                              "Could not open sub network interface v6, path:"};

// Gives null when the key cannot be opened, which callers test before use. It serves keys that are
// merely listed or read; those that get written go through openFullAccess.
std::shared_ptr<HLXSettingsStorage> openReadOnly(const std::string& path) {
    return HLXSettingsStorage::create(path, HLXSettingsStorage::LocalMachineReadOnly,
                                      jv::registry::RegistryView::Default);
}

std::shared_ptr<HLXSettingsStorage> openFullAccess(const std::string& path) {
    return HLXSettingsStorage::create(path, HLXSettingsStorage::LocalMachineReadWrite,
                                      jv::registry::RegistryView::Default);
}

// The key's own value, not one of a subkey's.
bool hasValue(HLXSettingsStorage& key, const std::string& name) {
    return containsNameIgnoringCase(key.allKeys(), name) && key.contains(name);
}

// Runs `step` on every interface key under the root and on each of its subkeys (which count
// for the same interface). With `skipped` not empty, the interface of that lower-case name is
// left out. Keys that cannot be opened are logged and skipped.
template <typename Step>
void walkInterfaces(const std::string& rootPath, const std::string& skipped, const WalkMessages& messages,
                    const char* tag, Step step) {
    // The root is just listed, so read access is enough; the keys below it are handed to the step
    // for writing.
    const auto root = openReadOnly(rootPath);
    if (!root) {
        HLXLogLine(JV::LogLevel::Warning, tag) << messages.rootFailed << rootPath;
        return;
    }
    for (const std::string& name : root->childGroups()) {
        if (!skipped.empty() && HLXUtils::toLower(name) == skipped) continue;
        const std::string interfacePath = rootPath + "\\" + name;
        // An interface key that does not open takes its subkeys out of the walk as well, since
        // they are listed through it.
        const auto key = openFullAccess(interfacePath);
        if (!key) {
            HLXLogLine(JV::LogLevel::Warning, tag) << messages.interfaceFailed << interfacePath;
            continue;
        }
        step(*key, name);
        for (const std::string& subName : key->childGroups()) {
            const std::string subPath = interfacePath + "\\" + subName;
            const auto subKey = openFullAccess(subPath);
            if (!subKey) {
                HLXLogLine(JV::LogLevel::Warning, tag) << messages.subInterfaceFailed << subPath;
                continue;
            }
            // The step gets the parent's name, not the subkey's, so a change made in
            // Interfaces\X\Y is later notified for interface X.
            step(*subKey, name);
        }
    }
}

// Lower-casing makes one entry of an interface met several times under different spellings: in the
// IPv4 and the IPv6 tree, in a subkey or in another control set. Each interface is thus notified
// once per run.
void addInterface(std::vector<std::string>& interfaces, const std::string& name) {
    const std::string lower = HLXUtils::toLower(name);
    if (std::find(interfaces.begin(), interfaces.end(), lower) == interfaces.end()) interfaces.push_back(lower);
}

// Used after a restore. With an empty list it does not even flush, so a retry that finds the keys
// already restored has to ask for the flush itself.
void notifyInterfaces(const std::vector<std::string>& interfaces) {
    if (interfaces.empty()) return;
    doFlushDnsCache();
    for (const auto& id : interfaces) doDhcpNotifyChange(id);
}

// doFlushDnsCache and doDhcpNotifyChange with their results: the stand-in renders the resolver
// configuration at each call.
int flushDnsCache() {
    HLXLogLine(JV::LogLevel::Verbose, "doFlushDnsCache") << dnshelper::getDllLoadDir();
    // Here a nonzero result means success, unlike the DHCP call below, which reports success as
    // ERROR_SUCCESS.
    const int result = plat::dns::DnsFlushResolverCache();
    HLXLogLine(JV::LogLevel::Verbose, "doFlushDnsCache") << "DoDnsFlushResolverCache, ret:" << result;
    return result;
}

unsigned long dhcpNotifyChange(const std::string& interfaceId) {
    std::u16string adapter = HLXStringUtils::utf8ToWide(interfaceId);
    const unsigned long result =
        plat::dns::DhcpNotifyConfigChange(nullptr, adapter.data(), plat::FALSE, 0, 0, 0, 0);
    HLXLogLine(JV::LogLevel::Verbose, "doDhcpNotifyChange") << "DhcpNotifyConfigChange, ret:" << result;
    return result;
}

// As notifyInterfaces, also with no interface named; true when the last render, the one that
// counts, took effect.
bool renderInterfaces(const std::vector<std::string>& interfaces) {
    // Each call renders the configuration anew, so a later result replaces an earlier one instead
    // of being combined with it. With two interfaces, a failed flush, a failed first notification
    // and a successful second one give true; the reverse order of the two notifications gives
    // false.
    bool rendered = flushDnsCache() != 0;
    for (const auto& id : interfaces) rendered = dhcpNotifyChange(id) == plat::ERROR_SUCCESS;
    return rendered;
}

// What the resolver configuration takes from each mapped link, so that a log shows which
// input left a server out (a link absent or without carrier, or keys that give none).
void logRenderedLinks(const char* tag) {
    for (const auto& link : plat::dns::renderedLinks()) {
        HLXLogLine line(JV::LogLevel::Debug, tag);
        line << "resolver link:" << link.link << ", index:" << link.index << ", id:" << link.guid;
        // A skipped link gives its reason and no servers or metrics.
        if (link.skipped) {
            line << ", skipped:" << link.skipped;
            continue;
        }
        line << ", servers:";
        if (link.servers[0].empty() && link.servers[1].empty()) line << " none";
        for (int family : {0, 1})
            for (const auto& server : link.servers[family]) line << " " << server;
        line << ", metrics:" << link.metric[0] << "/" << link.metric[1];
    }
}

// The DNS client still keeps the original resolver file aside, or resolved's links are not all
// handed back: what it renders is not the original.
bool originalResolverFileHeld() { return plat::dns::changesHeld(); }

bool hasControlCharacter(const std::string& text) {
    // The unsigned char parameter matters: bytes of 0x80 and above, as in UTF-8 names, would be
    // negative as signed char and count as control characters.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Accepts one to four ASCII digits with a value from 1 to 9999: "25" and "0025" pass, while "0",
// "0000", "-1", "10000" and an empty text do not.
bool isMetricText(const std::string& metric) {
    if (metric.empty() || metric.size() > 4 ||
        !std::all_of(metric.begin(), metric.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return false;
    // The length and digit checks come first so that std::stoi can neither throw nor overflow
    // here.
    const int value = std::stoi(metric);
    return value >= 1 && value <= 9999;
}

}  // namespace

HLXDnsHelper::HLXDnsHelper() : settings_(SettingsManager::instance()) {}

HLXDnsHelper::~HLXDnsHelper() = default;

// Both markers must be set before keys are compared with them. An empty marker would equal an
// empty NameServer value, and the user's own setting would be taken for one written here.
bool HLXDnsHelper::entryValuesInitialized() const {
    return !firstDnsEntryValue_.empty() && !secondDnsEntryValue_.empty();
}

void HLXDnsHelper::clearTunnelDns() {
    tunnelDnsIpv4_.clear();
    tunnelDnsIpv6_.clear();
}

// Has to run before a change or a restore. The two markers differ so that a restore can tell what
// was there before: the plain name replaced an existing value, the name with "2" stood where there
// was none. If the product name is "Abc", they are "Abc" and "Abc2". An empty name leaves the
// helper uninitialized, and changes and restores then stop with a fatal log line.
void HLXDnsHelper::initialize() {
    firstDnsEntryValue_ = HLXCustomizationConfig::sdkProductName();
    secondDnsEntryValue_ = firstDnsEntryValue_ + "2";
    HLXLogLine(JV::LogLevel::Debug, "HLXDnsHelper::initialize") << "dns entry id:" << firstDnsEntryValue_;

    // The resolver configuration follows the registry from here on.
    const plat::dns::StartResult started = plat::dns::startDnsClient();
    // The states differ in what is logged; none of them stops the helper, and the registry work
    // below does not depend on the outcome.
    switch (started.state) {
    case plat::dns::ClientState::Active:
        HLXLogLine(JV::LogLevel::Debug, "HLXDnsHelper::initialize")
            << "resolver configuration " << (started.seeded ? "seeded" : "kept")
            << (started.restoredOriginal ? ", original restored" : "");
        break;
    case plat::dns::ClientState::ResolvedLinks:
        HLXLogLine(JV::LogLevel::Info, "HLXDnsHelper::initialize")
            << "Resolver configuration managed by systemd-resolved, its links follow the registry";
        break;
    case plat::dns::ClientState::SystemdResolved:
        HLXLogLine(JV::LogLevel::Info, "HLXDnsHelper::initialize")
            << "Resolver configuration managed by systemd-resolved, left alone:" << started.detail;
        break;
    case plat::dns::ClientState::NoFile:
        HLXLogLine(JV::LogLevel::Info, "HLXDnsHelper::initialize") << "No resolver configuration:" << started.detail;
        break;
    case plat::dns::ClientState::Failed:
        HLXLogLine(JV::LogLevel::Warning, "HLXDnsHelper::initialize")
            << "Resolver configuration failed:" << started.detail;
        break;
    }
}

// Turns false when a change wrote its keys but the last render failed, and stays so until a later
// change renders successfully or a restore gets as far as walking the keys. A change that returns
// early leaves it as it was.
bool HLXDnsHelper::changeInEffect() const { return !changeRenderFailed_; }

// Works in a fixed order: remember the address of an earlier change, choose the current one,
// rewrite the keys, then render. The interface named by the argument, the VPN's own, is left out
// of both walks. Running it again with the same address finds its own values in place and writes
// nothing.
void HLXDnsHelper::changeDnsSettings(const std::string& interfaceId) {
    const char* tag = "HLXDnsHelper::changeDnsSettings";
    HLXLogLine(JV::LogLevel::Info, tag) << "change DNS";
    if (!settings_.isDnsLeakPreventionByNameServer()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Registry based DNS leak prevention is disabled";
        return;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "vpn interface id:" << interfaceId;
    if (!entryValuesInitialized()) {
        HLXLogLine(JV::LogLevel::Fatal, tag) << "DNS entry values not initialized";
        return;
    }

    // The address an earlier change may have left in NameServer values.
    previousTunnelDnsIpv4_.clear();
    previousTunnelDnsIpv6_.clear();
    if (settings_.contains(kTmpDnsAddress) &&
        !toIpv4AndMappedIpv6(settings_.getStringValue(kTmpDnsAddress), previousTunnelDnsIpv4_,
                             previousTunnelDnsIpv6_)) {
        previousTunnelDnsIpv4_.clear();
        previousTunnelDnsIpv6_.clear();
    }

    std::vector<std::string> interfaces;
    if (openReadOnly(kIpv4Root)) {
        // The outcome reaches the walks through the tunnel address members, so the return value is
        // not needed. If no usable address is found, those members are empty and the markers are
        // written instead.
        if (settings_.useDnsAddressInLeakPrevention() && !interfaceId.empty())
            tryUseRealIpAddressForLeakPrevention(kIpv4Root, interfaceId);
    }
    // Both walks add to the same list, so an interface changed in the IPv4 and the IPv6 tree is
    // rendered once.
    walkInterfaces(kIpv4Root, interfaceId, kChangeV4, tag, [&](HLXSettingsStorage& key, const std::string& name) {
        setNameServerToVelmora(key, name, interfaces, false);
    });
    walkInterfaces(kIpv6Root, interfaceId, kChangeV6, tag, [&](HLXSettingsStorage& key, const std::string& name) {
        setNameServerToVelmora(key, name, interfaces, true);
    });
    // The earlier address has a meaning just during the walks; from here on the keys hold current
    // values.
    previousTunnelDnsIpv4_.clear();
    previousTunnelDnsIpv6_.clear();

    // Keys written earlier by a change whose render failed give nothing new to write here: the
    // render is still due.
    if (!interfaces.empty() || changeRenderFailed_) {
        changeRenderFailed_ = !renderInterfaces(interfaces);
        if (changeRenderFailed_)
            HLXLogLine(JV::LogLevel::Error, tag) << "Resolver configuration not rendered, DNS not in the tunnel yet";
    }
    // These commands come on top of the render and their results do not affect whether the change
    // counts as in effect.
    if (settings_.isVpnServiceDnsRegisterEnabled()) {
        doSystemCommand(u"ipconfig.exe /flushdns");
        doSystemCommand(u"ipconfig.exe /registerdns");
    }
    logRenderedLinks(tag);
    HLXLogLine(JV::LogLevel::Debug, tag) << "done";
}

// Chooses the tunnel address: one given in the settings wins, otherwise the DhcpNameServer value
// of the VPN interface is taken. A usable address is stored in the settings and in both address
// members; an unusable one clears all three, so the walks fall back to the markers. If the
// interface key cannot be opened, it returns before touching any of them.
bool HLXDnsHelper::tryUseRealIpAddressForLeakPrevention(const std::string& ipv4RootPath,
                                                        const std::string& interfaceId) {
    const char* tag = "HLXDnsHelper::tryUseRealIpAddressForLeakPrevention";
    HLXLogLine(JV::LogLevel::Info, tag) << "Try to find VPN DNS address";
    const std::string path = ipv4RootPath + "\\" + interfaceId;
    const auto key = openReadOnly(path);
    if (!key) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Could not open registry for reading, path:" << path;
        return false;
    }
    std::string address = settings_.getDnsAddressForLeakPrevention();
    if (!address.empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Using value from registry for dns:" << address;
    } else if (hasValue(*key, "DhcpNameServer")) {
        address = key->getString("DhcpNameServer", std::string());
        HLXLogLine(JV::LogLevel::Debug, tag) << "Using value from tunneling interface:" << address;
    }
    std::string ipv4, ipv6;
    // An address that was found nowhere is still empty here and fails the conversion like any
    // other unusable text.
    if (toIpv4AndMappedIpv6(address, ipv4, ipv6)) {
        HLXLogLine(JV::LogLevel::Info, tag) << "tunneling interface DNS addresses: ipv4:" << ipv4 << ", ipv6:" << ipv6;
        settings_.setStringValue(kTmpDnsAddress, ipv4);
        tunnelDnsIpv4_ = ipv4;
        tunnelDnsIpv6_ = ipv6;
        return true;
    }
    HLXLogLine(JV::LogLevel::Warning, tag) << "Cannot convert attempted address to valid IPv4 and IPv6 addresses";
    settings_.remove(kTmpDnsAddress);
    clearTunnelDns();
    return false;
}

bool HLXDnsHelper::toIpv4AndMappedIpv6(const std::string& text, std::string& ipv4, std::string& ipv6) {
    if (text == "0.0.0.0") {
        ipv4 = "0.0.0.0";
        ipv6 = "::";
        return true;
    }
    unsigned char v4[4];
    if (inet_pton(AF_INET, text.c_str(), v4) != 1) return false;
    char v4Text[22];
    if (!inet_ntop(AF_INET, v4, v4Text, sizeof v4Text)) return false;
    // The mapped form is ten zero bytes, two bytes of 0xff and then the four IPv4 bytes, which the
    // copy puts at offset 12.
    unsigned char v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    std::copy(v4, v4 + 4, v6 + 12);
    char v6Text[65];
    if (!inet_ntop(AF_INET6, v6, v6Text, sizeof v6Text)) return false;
    ipv4 = v4Text;
    ipv6 = v6Text;
    return true;
}

void HLXDnsHelper::setNameServerToVelmora(HLXSettingsStorage& key, const std::string& interfaceName,
                                          std::vector<std::string>& interfaces, bool ipv6) {
    const char* tag = "HLXDnsHelper::setNameServerToVelmora";
    if (hasValue(key, "NameServer")) {
        const std::string current = key.getString("NameServer", std::string());
        // Already changed: saving the current value now would overwrite the user's backup with our
        // own. The interface is not listed either, as nothing new needs rendering.
        if (isOwnNameServerValue(current, ipv6)) return;
        if (isPreviousTunnelValue(current, ipv6)) {
            // Ours from an earlier change: the backup beside it is the user's and stays.
            key.setString("NameServer", nameServerValueToWrite(true, ipv6));
            addInterface(interfaces, interfaceName);
            HLXLogLine(JV::LogLevel::Verbose, tag) << "NameServer changed for interface (backup kept):" << key.keyPath();
            return;
        }
        writeNameServerWithBackup(key, interfaceName, interfaces, nameServerValueToWrite(true, ipv6), current);
        HLXLogLine(JV::LogLevel::Verbose, tag) << "NameServer changed for interface:" << key.keyPath();
    } else {
        const std::string& tunnel = ipv6 ? tunnelDnsIpv6_ : tunnelDnsIpv4_;
        if (!tunnel.empty()) {
            // An address says nothing of whether a value was there; no backup says "none",
            // so restore deletes the value again instead of leaving an empty one.
            key.setString("NameServer", tunnel);
            addInterface(interfaces, interfaceName);
        } else {
            writeNameServerWithBackup(key, interfaceName, interfaces, nameServerValueToWrite(false, ipv6),
                                      std::string());
        }
        HLXLogLine(JV::LogLevel::Verbose, tag) << "NameServer changed for interface (no orig value):" << key.keyPath();
    }
}

void HLXDnsHelper::writeNameServerWithBackup(HLXSettingsStorage& key, const std::string& interfaceName,
                                             std::vector<std::string>& interfaces, const std::string& newValue,
                                             const std::string& backupValue) {
    // The backup is written before the value it protects. If the run stops between the two writes,
    // NameServer still holds the user's setting; in the other order the setting could be lost.
    key.setString("_NameServer", backupValue);
    key.setString("NameServer", newValue);
    addInterface(interfaces, interfaceName);
}

// A tunnel address takes the place of both markers, so the value itself then no longer tells
// whether one was there before; the presence of a backup does.
std::string HLXDnsHelper::nameServerValueToWrite(bool hadValue, bool ipv6) const {
    const std::string& tunnel = ipv6 ? tunnelDnsIpv6_ : tunnelDnsIpv4_;
    if (!tunnel.empty()) return tunnel;
    return hadValue ? firstDnsEntryValue_ : secondDnsEntryValue_;
}

bool HLXDnsHelper::isOwnNameServerValue(const std::string& text, bool ipv6) const {
    if (text == firstDnsEntryValue_ || text == secondDnsEntryValue_) return true;
    const std::string& tunnel = ipv6 ? tunnelDnsIpv6_ : tunnelDnsIpv4_;
    // The check for an empty address keeps an empty NameServer value from matching when no tunnel
    // address is known.
    return !tunnel.empty() && text == tunnel;
}

bool HLXDnsHelper::isPreviousTunnelValue(const std::string& text, bool ipv6) const {
    const std::string& previous = ipv6 ? previousTunnelDnsIpv6_ : previousTunnelDnsIpv4_;
    return !previous.empty() && text == previous;
}

// Undoes the changes in the current and the numbered control sets and returns true once the keys
// are back and the DNS client no longer holds the original resolver configuration. A false result
// can be answered with another call: keys already restored no longer hold our values and are
// passed over. It does not depend on the leak prevention setting, so values written earlier are
// undone even if that has since been switched off.
bool HLXDnsHelper::restoreDnsSettings() {
    const char* tag = "HLXDnsHelper::restoreDnsSettings";
    HLXLogLine(JV::LogLevel::Info, tag) << "Restore DNS";
    if (!entryValuesInitialized()) {
        HLXLogLine(JV::LogLevel::Fatal, tag) << "DNS entry values not initialized";
        return false;
    }
    // An address written by an earlier run can be recognised in the keys just by comparing it with
    // this entry. If the entry does not convert, the markers are all that is left to recognise.
    if (settings_.contains(kTmpDnsAddress)) {
        std::string ipv4, ipv6;
        if (toIpv4AndMappedIpv6(settings_.getStringValue(kTmpDnsAddress), ipv4, ipv6)) {
            tunnelDnsIpv4_ = ipv4;
            tunnelDnsIpv6_ = ipv6;
            HLXLogLine(JV::LogLevel::Debug, tag)
                << "tunneling interface DNS addresses from settings: ipv4:" << ipv4 << ", ipv6:" << ipv6;
        } else {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Cannot convert tunneling DNS address to IPv4 and IPv6 addresses";
            settings_.remove(kTmpDnsAddress);
            clearTunnelDns();
        }
    }

    std::vector<std::string> ipv4Roots{kIpv4Root};
    std::vector<std::string> ipv6Roots{kIpv6Root};
    if (const auto system = openReadOnly(kSystemKey)) {
        for (const std::string& name : system->childGroups()) {
            // Takes names such as "ControlSet001". "CurrentControlSet" does not start with the
            // prefix, and its roots are already in the lists.
            if (name.size() < 10 || name.compare(0, 10, "ControlSet") != 0) continue;
            ipv4Roots.push_back(std::string(kSystemKey) + "\\" + name + "\\Services\\Tcpip\\Parameters\\Interfaces");
            ipv6Roots.push_back(std::string(kSystemKey) + "\\" + name + "\\Services\\TCPIP6\\Parameters\\Interfaces");
        }
    } else {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Could not open registry for reading, path:" << kSystemKey;
    }

    std::vector<std::string> interfaces;
    ownValueLeft_ = false;
    // Once the keys go back, a render still due from a failed change has no purpose.
    changeRenderFailed_ = false;
    for (const auto& root : ipv4Roots) {
        // The empty name means no interface is left out, unlike in a change. Where two control set
        // paths lead to the same key, the second visit finds the restored value and does nothing.
        walkInterfaces(root, std::string(), kRestoreV4, tag, [&](HLXSettingsStorage& key, const std::string& name) {
            setNameServerToOriginal(key, name, interfaces, false);
        });
    }
    for (const auto& root : ipv6Roots) {
        walkInterfaces(root, std::string(), kRestoreV6, tag, [&](HLXSettingsStorage& key, const std::string& name) {
            setNameServerToOriginal(key, name, interfaces, true);
        });
    }
    // This exit comes before the clean-up below, so the stored address and the tunnel members
    // survive; a retry needs them to recognise an address that is still in a key.
    if (ownValueLeft_) {
        // Rendered now, the keys would leave the resolver file without any server while the VPN
        // is off: the original goes back as it was, its copy kept until a retry restores the keys.
        std::string error;
        if (!plat::dns::putOriginalBack(&error))
            HLXLogLine(JV::LogLevel::Error, tag) << "Original resolver configuration not put back:" << error;
        logRenderedLinks(tag);
        HLXLogLine(JV::LogLevel::Warning, tag) << "restoreDnsSettings done, succeeded:" << "no";
        return false;
    }
    notifyInterfaces(interfaces);

    // Forgotten after the walks have succeeded, since from here on no key is known to hold the
    // address.
    settings_.remove(kTmpDnsAddress);
    clearTunnelDns();
    // The keys are back; the resolver file is only once the DNS client has given back the
    // original (a tunnel link that still carries its servers holds it). Asked again on a retry.
    if (originalResolverFileHeld()) doFlushDnsCache();
    logRenderedLinks(tag);
    if (originalResolverFileHeld()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "restoreDnsSettings done, succeeded:" << "no";
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "restoreDnsSettings done, succeeded:" << "yes";
    return true;
}

// Restores one key if its value is one written here; a value set by someone else since the change
// is left alone, and so is its backup. The plain marker or a tunnel address goes back to the
// backup, while the marker ending in "2" means there was no value, so NameServer is removed even
// though an empty backup exists.
void HLXDnsHelper::setNameServerToOriginal(HLXSettingsStorage& key, const std::string& interfaceName,
                                           std::vector<std::string>& interfaces, bool ipv6) {
    const char* tag = "HLXDnsHelper::setNameServerToOriginal";
    const std::string current = key.getString("NameServer", std::string());
    if (!isOwnNameServerValue(current, ipv6)) return;
    const bool restoreToNone = current == secondDnsEntryValue_;
    const bool hasBackup = hasValue(key, "_NameServer");
    if (hasBackup) {
        const std::string backup = key.getString("_NameServer", std::string());
        // A backup that is itself one of our values would put the change straight back. It is
        // discarded, and NameServer becomes empty, or is removed if the marker says there was
        // none.
        if (isOwnNameServerValue(backup, ipv6)) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Backup invalid for interface:" << key.keyPath();
            doSetNameServerToOrig(key, std::string(), restoreToNone);
        } else {
            doSetNameServerToOrig(key, backup, restoreToNone);
        }
    } else {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Backup missing for interface:" << key.keyPath();
        // Without a backup there was no value to keep (an address written over none).
        doSetNameServerToOrig(key, std::string(), true);
    }
    // The storage only logs a write it could not make (a full disk): the value is read back,
    // and the backup stays until it is no longer needed.
    if (isOwnNameServerValue(key.getString("NameServer", std::string()), ipv6)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "NameServer not restored for interface:" << key.keyPath();
        // One such key makes the whole restore report failure, though the walk goes on to the
        // remaining keys.
        ownValueLeft_ = true;
        return;
    }
    if (hasBackup) key.remove("_NameServer");
    addInterface(interfaces, interfaceName);
}

// Removing the value and writing an empty one are kept apart, because an interface that had an
// empty NameServer value gets exactly that back.
void HLXDnsHelper::doSetNameServerToOrig(HLXSettingsStorage& key, const std::string& value, bool restoreToNone) {
    const char* tag = "HLXDnsHelper::doSetNameServerToOrig";
    if (restoreToNone) {
        key.remove("NameServer");
        HLXLogLine(JV::LogLevel::Verbose, tag) << "NameServer restored to <none> for interface:" << key.keyPath();
    } else {
        key.setString("NameServer", value);
        HLXLogLine(JV::LogLevel::Verbose, tag)
            << "NameServer restored to:" << value << " for interface:" << key.keyPath();
    }
}

bool HLXDnsHelper::enableMetricBasedDnsLeakPrevention() {
    const char* tag = "HLXDnsHelper::enableMetricBasedDnsLeakPrevention";
    HLXLogLine(JV::LogLevel::Debug, tag) << "";
    const std::string name = settings_.getDriverInterfaceName();
    if (name.empty()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "Driver interface name missing";
        return false;
    }
    const std::string metric = settings_.getMetricValueForLeakPrevention();
    // Both commands run before the results are joined, so a success for IPv4 does not skip IPv6.
    // One family succeeding is enough, as the other may be missing on the interface.
    const bool ipv4 = setInterfaceMetric(name, "ipv4", metric);
    const bool ipv6 = setInterfaceMetric(name, "ipv6", metric);
    if (ipv4 || ipv6) return true;
    HLXLogLine(JV::LogLevel::Warning, tag) << "Metric change failed for both ipv4 and ipv6";
    return false;
}

namespace dnshelper {

// Exit code 0 counts as success and anything else as failure. The caller is responsible for the
// quoting and content of the command line, which is passed on as given.
bool doSystemCommand(const std::u16string& commandLine) {
    HLXLogLine(JV::LogLevel::Info, "doSystemCommand") << "Running command:" << commandLine;
    // Puts out buffered output now, so that it comes before whatever the command prints.
    std::fflush(nullptr);
    // Cleared so that the number logged on failure is not left over from an earlier call.
    errno = 0;
    const int exitCode = plat::dns::runSystemCommand(commandLine);
    if (exitCode != 0) {
        HLXLogLine(JV::LogLevel::Warning, "doSystemCommand")
            << "system returned with error:" << exitCode << ", errno:" << errno;
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, "doSystemCommand") << "command completed";
    return true;
}

// Builds the command from checked parts: name "tun 0", family "ipv4" and metric "5" give netsh
// interface ipv4 set interface "tun 0" metric=5. Spaces in the name are fine inside the quotes,
// but a quote would end them early. The family goes in unchecked, so callers must pass a fixed
// word, as enableMetricBasedDnsLeakPrevention does.
bool setInterfaceMetric(const std::string& connectionName, const std::string& family, const std::string& metric) {
    // The name and metric are settings: nothing in them may turn into more command.
    if (connectionName.find('"') != std::string::npos || hasControlCharacter(connectionName) ||
        !isMetricText(metric)) {
        HLXLogLine(JV::LogLevel::Warning, "setInterfaceMetric")
            << "Refused interface name or metric, name:" << connectionName << ", metric:" << metric;
        return false;
    }
    return doSystemCommand(HLXStringUtils::utf8ToWide("netsh interface " + family + " set interface \"" +
                                                      connectionName + "\" metric=" + metric));
}

// Returns the system directory with a trailing backslash, or an empty string if the lookup fails.
// The flush uses it for its log line alone.
std::string getDllLoadDir() {
    char16_t buffer[260] = {};
    const unsigned length = plat::GetSystemDirectoryW(buffer, 259);
    if (length == 0) {
        HLXLogLine(JV::LogLevel::Error, "getDllLoadDir") << "Failed to get system dir " << plat::GetLastError();
        return std::string();
    }
    return HLXStringUtils::wideToUtf8(std::u16string(buffer, length)) + "\\";
}

void doFlushDnsCache() { flushDnsCache(); }

void doDhcpNotifyChange(const std::string& interfaceId) { dhcpNotifyChange(interfaceId); }

// Registry names ignore case, so an entry spelled "nameserver" must be found when "NameServer" is
// asked for. Both sides are lower-cased for the comparison, and an empty list gives false.
bool containsNameIgnoringCase(const std::vector<std::string>& names, const std::string& name) {
    const std::string wanted = HLXUtils::toLower(name);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& candidate) { return HLXUtils::toLower(candidate) == wanted; });
}

}  // namespace dnshelper
