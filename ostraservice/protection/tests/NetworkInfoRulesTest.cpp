// The provider's rules on fixtures: the PnP ignore table through the registry, the LAN
// ranges, the link facts read from a hand-laid sysfs and a hand-built nl80211 reply, and the
// network-list model's identities.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/genetlink.h>
// <net/if.h> before <linux/if.h>: the other way round, a later <net/if.h> (a unity batch
// holds this file's neighbours too) defines the IFF_ flags a second time.
#include <net/if.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/nl80211.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/settings/SettingsManager.h"
#include "ostraservice/protection/HLXNetworkInfoProvider.h"
#include "ostraservice/protection/HLXNetworkInfoProviderPrivate.h"
#include "platform/StateRoot.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/net/Adapters.h"
#include "platform/net/Netlink.h"
#include "platform/net/NetworkList.h"
#include "platform/net/Wireless.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// Creates the missing parent directories through the shell, then writes the text. The path sits
// between single quotes, so it must not contain one itself. A failed assertion returns from this
// helper only; the calling test carries on.
void writeFile(const std::string& path, const std::string& text) {
    ASSERT_EQ(jvtest::runCommand("mkdir -p \"$(dirname '" + path + "')\"").exitCode, 0);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next reader finds the whole text on disk.
    std::ofstream(path) << text;
}

// Writes one connection key per row and asks the provider about that adapter. The first rows turn
// on the PnP id, the PCI rows on the adapter's name alone, and the last four on whether a missing
// or empty id is excused by being a PPP link.
TEST(NetworkInfoRules, PnpInstanceIdsAndNamesDecideWhichAdaptersAreIgnored) {
    // Only ROOT\VETH is listed here, so the VMS_MP and IANSMINIPORT rows must pass on the
    // provider's own rules. The value is not removed at the end and can outlive this case within
    // the process.
    SettingsManager::instance().setStringListValue("WhiteListedVirtualInterfaces", {"ROOT\\VETH"});
    struct Case {
        const char* pnpId;  // null: no connection key at all
        const char* name;
        bool isPpp;
        bool ignorable;
    };
    // Neighbouring rows differ in one detail to pin down the match: "Teredo Tunneling" is found in
    // any letter case but not when written as one word, while the id prefix must match in case. A
    // bare "ROOT" with no second part is not ignored.
    const Case cases[] = {
        {"ROOT\\NET\\0000", "Loopback", false, true},
        {"ROOT\\VMS_MP\\0000", "vEthernet", false, false},
        {"ROOT\\IANSMINIPORT\\0001", "Team", false, false},
        {"ROOT\\VETH\\0000", "jvlan0", false, false},       // the setting's white list
        {"ROOT\\veth\\0000", "jvlan0", false, true},        // compared case-sensitively
        {"PCI\\VEN_8086&DEV_15D7\\3&1", "Ethernet", false, false},
        {"PCI\\VEN_8086&DEV_15D7\\3&2", "Teredo Tunneling Pseudo-Interface", false, true},
        {"PCI\\VEN_8086&DEV_15D7\\3&3", "TEREDO TUNNELING X", false, true},
        {"PCI\\VEN_8086&DEV_15D7\\3&4", "TeredoTunneling", false, false},
        {"PCI\\VEN_8086&DEV_15D7\\3&5", "6TO4_adapter", false, true},
        {"PCI\\VEN_8086&DEV_15D7\\3&6", "isatap.{1234}", false, true},
        {"PCI\\VEN_8086&DEV_15D7\\3&7", "IPHTTPSInterface", false, true},
        {"PCI\\VEN_8086&DEV_15D7\\3&8", "Local Area Connection* 2", false, true},
        {"ROOT", "Short", false, false},
        {"", "No id", false, true},
        {"", "Dial-up", true, false},
        {nullptr, "No key", false, true},
        {nullptr, "Dial-up without key", true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        char guid[64];
        // The counter is raised before use, so the first row gets a GUID ending in 000000000001. A
        // fresh GUID per row keeps an id written for one row from answering for the next, which
        // matters most for the rows that must have no key.
        std::snprintf(guid, sizeof guid, "{00000000-0000-0000-0000-%012d}", ++n);
        // A null id writes nothing, whereas an empty one still creates the key with an empty
        // value. Both are expected to be ignored unless the link is PPP.
        if (c.pnpId) {
            ASSERT_TRUE(plat::dns::writeText(plat::net::connectionKey(guid), u"PnpInstanceID", c.pnpId));
        }
        EXPECT_EQ(HLXNetworkInfoProvider::isIgnorableInterface(guid, c.name, c.isPpp), c.ignorable)
            << (c.pnpId ? c.pnpId : "(no key)") << " " << c.name;
    }
}

// Looks addresses up in the IPv4 and IPv6 LAN ranges, then checks the prefix-to-mask conversion
// and the separate link-local test.
TEST(NetworkInfoRules, LanRangesAndTheirMasks) {
    HLXNetworkInfoProviderPrivate ranges;
    struct V4 {
        const char* address;
        int rangePrefix;  // -1: outside every range
    };
    for (const V4& c : {V4{"192.168.1.20", 16}, V4{"10.9.8.7", 8}, V4{"172.16.0.1", 12}, V4{"172.31.255.255", 12},
                        V4{"172.32.0.1", -1}, V4{"203.0.113.5", -1}, V4{"169.254.1.1", -1}}) {
        uint8_t bytes[4];
        // inet_pton fills the bytes in network order, so bytes[0] is the first octet of the
        // address, for example 192.
        ASSERT_EQ(inet_pton(AF_INET, c.address, bytes), 1);
        const auto range = ranges.findIpv4Range(bytes);
        EXPECT_EQ(range ? range->prefixLength : -1, c.rangePrefix) << c.address;
    }
    // A /7 covers both fc and fd as first byte. A /10 on fe80 fixes only the top two bits of the
    // second byte, so it reaches febf and stops before fec0.
    for (const V4& c : {V4{"fd00::1", 7}, V4{"fc12::1", 7}, V4{"fe80::1", 10}, V4{"febf::1", 10}, V4{"fec0::1", -1},
                        V4{"2001:db8::1", -1}}) {
        uint8_t bytes[16];
        ASSERT_EQ(inet_pton(AF_INET6, c.address, bytes), 1);
        const auto range = ranges.findIpv6Range(bytes);
        EXPECT_EQ(range ? range->prefixLength : -1, c.rangePrefix) << c.address;
    }
    std::array<uint8_t, 16> mask{};
    // A prefix of 0 is refused just like 129, which is beyond the 128 bits of an address; callers
    // must check the result before using the mask.
    EXPECT_FALSE(HLXNetworkInfoProviderPrivate::prefixToIpv6Mask(0, mask));
    EXPECT_FALSE(HLXNetworkInfoProviderPrivate::prefixToIpv6Mask(129, mask));
    // Ten bits fill the first byte with 0xff and leave two for the next, binary 11000000 or 0xc0;
    // the following byte stays zero.
    ASSERT_TRUE(HLXNetworkInfoProviderPrivate::prefixToIpv6Mask(10, mask));
    EXPECT_EQ(mask[0], 0xff);
    EXPECT_EQ(mask[1], 0xc0);
    EXPECT_EQ(mask[2], 0x00);
    ASSERT_TRUE(HLXNetworkInfoProviderPrivate::prefixToIpv6Mask(128, mask));
    EXPECT_EQ(mask[15], 0xff);

    HLXIpAddressInfo linkLocal;
    // The zone after the percent sign is a numeric interface index. It must be cut off for the
    // plain address, and must not disturb the link-local test.
    linkLocal.address = "fe80::1%12";
    linkLocal.isIpv6 = true;
    EXPECT_EQ(linkLocal.addressWithoutZone(), "fe80::1");
    EXPECT_TRUE(HLXNetworkInfoProvider::isLinkLocalAddress(linkLocal));
    HLXIpAddressInfo v4;
    v4.address = "169.254.3.4";
    EXPECT_EQ(v4.addressWithoutZone(), "169.254.3.4");
    EXPECT_TRUE(HLXNetworkInfoProvider::isLinkLocalAddress(v4));
    v4.address = "192.168.1.20";
    EXPECT_FALSE(HLXNetworkInfoProvider::isLinkLocalAddress(v4));
}

// Builds a small sysfs tree and passes its root to the lookups, so the results depend on these
// fixtures and not on the hardware of the machine running the test.
TEST(NetworkInfoRules, LinkFactsFromSysfs) {
    const std::string sysfs = plat::statePath("sysfs");
    // A wireless PCI card, a USB Ethernet adapter, a platform device and a veth.
    ASSERT_EQ(jvtest::runCommand("mkdir -p '" + sysfs + "/class/net/wlp2s0/wireless' '" + sysfs +
                                 "/devices/pci0000:00/0000:00:1f.6' '" + sysfs + "/bus/pci' '" + sysfs +
                                 "/bus/usb' '" + sysfs + "/bus/platform' '" + sysfs + "/class/net/enx1' '" + sysfs +
                                 "/class/net/end0' '" + sysfs + "/devices/usb1/1-1:1.0' '" + sysfs +
                                 "/devices/platform/ff540000.ethernet'")
                  .exitCode,
              0);
    writeFile(sysfs + "/devices/pci0000:00/0000:00:1f.6/uevent",
              "DRIVER=iwlwifi\nPCI_CLASS=28000\nPCI_ID=8086:2723\nPCI_SUBSYS_ID=8086:0084\n"
              "PCI_SLOT_NAME=0000:00:1f.6\nMODALIAS=pci:v00008086d00002723\n");
    writeFile(sysfs + "/devices/pci0000:00/0000:00:1f.6/revision", "0x1a\n");
    writeFile(sysfs + "/devices/usb1/1-1:1.0/uevent", "DEVTYPE=usb_interface\nPRODUCT=bda/8153/3000\n");
    // A relative link target is resolved from the directory holding the link: from
    // class/net/wlp2s0, three steps up reach the root of the tree, and devices/ follows from
    // there. The commands are joined with &&, so the one exit code checked below covers them all.
    const std::string links = "ln -s ../../../devices/pci0000:00/0000:00:1f.6 '" + sysfs + "/class/net/wlp2s0/device' && " +
                              "ln -s ../../../../bus/pci '" + sysfs + "/devices/pci0000:00/0000:00:1f.6/subsystem' && " +
                              "ln -s ../../../devices/usb1/1-1:1.0 '" + sysfs + "/class/net/enx1/device' && " +
                              "ln -s ../../../../bus/usb '" + sysfs + "/devices/usb1/1-1:1.0/subsystem' && " +
                              "ln -s ../../../devices/platform/ff540000.ethernet '" + sysfs + "/class/net/end0/device' && " +
                              "ln -s ../../../../bus/platform '" + sysfs + "/devices/platform/ff540000.ethernet/subsystem'";
    ASSERT_EQ(jvtest::runCommand(links).exitCode, 0);

    // Both wlp2s0 and enx1 report ARPHRD_ETHER; the wireless directory under the first is what
    // turns type 6 into 71. The ppp0, lo and tun0 links have no entry in the tree, so their ARPHRD
    // value must be enough.
    EXPECT_EQ(plat::net::ianaTypeFor(ARPHRD_ETHER, "wlp2s0", sysfs), 71u);
    EXPECT_EQ(plat::net::ianaTypeFor(ARPHRD_ETHER, "enx1", sysfs), 6u);
    EXPECT_EQ(plat::net::ianaTypeFor(ARPHRD_PPP, "ppp0", sysfs), 23u);
    EXPECT_EQ(plat::net::ianaTypeFor(ARPHRD_LOOPBACK, "lo", sysfs), 24u);
    EXPECT_EQ(plat::net::ianaTypeFor(ARPHRD_NONE, "tun0", sysfs), 131u);

    // Traced from the files above: PCI_ID 8086:2723 gives VEN and DEV, PCI_SUBSYS_ID 8086:0084 is
    // joined with the halves swapped as 00848086, revision 0x1a becomes 1A, and the device
    // directory name is appended in upper case.
    EXPECT_EQ(plat::net::pnpInstanceIdFor("wlp2s0", "", sysfs),
              "PCI\\VEN_8086&DEV_2723&SUBSYS_00848086&REV_1A\\0000:00:1F.6");
    // PRODUCT drops leading zeros, so bda has to be padded to 0BDA. Its third part, 3000, does not
    // appear in the id.
    EXPECT_EQ(plat::net::pnpInstanceIdFor("enx1", "", sysfs), "USB\\VID_0BDA&PID_8153\\1-1:1.0");
    EXPECT_EQ(plat::net::pnpInstanceIdFor("end0", "", sysfs), "PLATFORM\\FF540000.ETHERNET");
    // With no device in the tree, the link kind names the id. This is the same ROOT\VETH form that
    // the ignore table and its white list work on.
    EXPECT_EQ(plat::net::pnpInstanceIdFor("jvlan0", "veth", sysfs), "ROOT\\VETH\\0000");
    EXPECT_EQ(plat::net::pnpInstanceIdFor("lo", "", sysfs), "ROOT\\NET\\0000");

    struct Oper {
        unsigned char state;
        unsigned flags;
        plat::DWORD status;
    };
    // A definite kernel state decides alone: IF_OPER_DOWN stays 2 even with IFF_UP set. Only for
    // IF_OPER_UNKNOWN do the flags count, and IFF_UP needs IFF_LOWER_UP beside it to give 1
    // instead of 4.
    for (const Oper& c : {Oper{IF_OPER_UP, 0, 1}, Oper{IF_OPER_DOWN, IFF_UP, 2}, Oper{IF_OPER_TESTING, 0, 3},
                          Oper{IF_OPER_UNKNOWN, IFF_UP | IFF_LOWER_UP, 1}, Oper{IF_OPER_UNKNOWN, IFF_UP, 4},
                          Oper{IF_OPER_UNKNOWN, 0, 4}, Oper{IF_OPER_DORMANT, 0, 5}, Oper{IF_OPER_NOTPRESENT, 0, 6},
                          Oper{IF_OPER_LOWERLAYERDOWN, IFF_UP, 7}}) {
        EXPECT_EQ(plat::net::operStatusFor(c.state, c.flags), c.status)
            << int(c.state) << " " << c.flags;
    }
}

// One NL80211_CMD_NEW_INTERFACE reply as the kernel sends it for an associated station.
std::string interfaceReply(const std::string& ssid) {
    // Starts with zeroed room for the netlink and generic netlink headers only; the attributes are
    // appended behind them.
    std::string message(NLMSG_LENGTH(GENL_HDRLEN), '\0');
    // This pointer goes into the string's own buffer. Appending can move that buffer, so the
    // header fields are filled in first and the pointer is not used after that.
    auto* header = reinterpret_cast<nlmsghdr*>(message.data());
    header->nlmsg_type = 0x1c;
    header->nlmsg_len = static_cast<uint32_t>(message.size());
    reinterpret_cast<genlmsghdr*>(message.data() + NLMSG_HDRLEN)->cmd = NL80211_CMD_NEW_INTERFACE;
    const uint32_t index = 3;
    plat::net::appendAttribute(message, NL80211_ATTR_IFINDEX, &index, sizeof index);
    // The length 7 is the six letters of the name plus its terminating null.
    plat::net::appendAttribute(message, NL80211_ATTR_IFNAME, "wlp2s0", 7);
    const uint32_t type = NL80211_IFTYPE_STATION;
    plat::net::appendAttribute(message, NL80211_ATTR_IFTYPE, &type, sizeof type);
    // An empty name leaves the attribute out altogether, and the parser must then return an empty
    // string. The SSID is added by length, without a terminating null.
    if (!ssid.empty()) plat::net::appendAttribute(message, NL80211_ATTR_SSID, ssid.data(), ssid.size());
    return message;
}

// Builds an adapter that is up with one IPv4 address. Index, name and hardware address are the
// same for all adapters made here, so the model can tell them apart only by GUID, type, address
// and gateway.
plat::net::AdapterInfo adapter(const std::string& guid, plat::DWORD ifType, const char* address, const char* gateway) {
    plat::net::AdapterInfo info;
    info.index = 3;
    info.guid = guid;
    info.name = "link";
    info.operStatus = plat::net::IfOperStatusUp;
    info.ifType = ifType;
    info.physicalAddress = {2, 0, 0, 0, 0, 1};
    plat::net::UnicastAddress unicast;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&unicast.address);
    v4->sin_family = AF_INET;
    inet_pton(AF_INET, address, &v4->sin_addr);
    unicast.prefixLength = 24;
    info.unicast.push_back(unicast);
    // Without a gateway, firstGateway and ipv4DefaultRoute keep their initial values; the model is
    // expected to call such a link unidentified.
    if (gateway) {
        auto* gw = reinterpret_cast<sockaddr_in*>(&info.firstGateway);
        gw->sin_family = AF_INET;
        inet_pton(AF_INET, gateway, &gw->sin_addr);
        info.ipv4DefaultRoute = true;
    }
    return info;
}

// Kept at namespace scope so that the capture-free lambda in the sources reads the current value
// on each call; the test can change the SSID without rebuilding the sources.
std::string g_ssid;

// The calls to networksOf build on each other: the first one creates the names and ids, and the
// later ones must find them again. Their order therefore matters.
TEST(NetworkInfoRules, TheModelNamesNetworksBySsidOrGatewayAndKeepsTheirIds) {
    const std::string reply = interfaceReply("Cafe \xC3\xA9tage");
    g_ssid = plat::net::ssidFromInterfaceReply(*reinterpret_cast<const nlmsghdr*>(reply.data()));
    EXPECT_EQ(g_ssid, "Cafe \xC3\xA9tage");
    const std::string unassociated = interfaceReply("");
    EXPECT_EQ(plat::net::ssidFromInterfaceReply(*reinterpret_cast<const nlmsghdr*>(unassociated.data())), "");

    // The SSID source answers for any adapter, yet the wired ones are expected to be named by
    // gateway, so the model must not apply an SSID to type 6.
    const plat::net::NetworkSources sources{
        [](const plat::net::AdapterInfo&) { return g_ssid; },
        [](const plat::net::AdapterInfo& a) {
            // Each gateway answers with its own hardware address, except .254, not answered yet.
            const unsigned last = ntohl(reinterpret_cast<const sockaddr_in&>(a.firstGateway).sin_addr.s_addr) & 0xff;
            return last == 254 ? std::vector<std::uint8_t>{}
                               : std::vector<std::uint8_t>{0x52, 0x54, 0, 0x12, 0x34, static_cast<std::uint8_t>(last)};
        }};
    // Six adapters make five networks, because b and c share a gateway. The .254 gateway has no
    // hardware address yet, so its network is still being identified.
    const std::vector<plat::net::AdapterInfo> adapters = {
        adapter("{00000000-0000-0000-0000-00000000000a}", 71, "192.168.7.9", "192.168.7.1"),
        adapter("{00000000-0000-0000-0000-00000000000b}", 6, "192.168.1.20", "192.168.1.1"),
        adapter("{00000000-0000-0000-0000-00000000000c}", 6, "192.168.1.21", "192.168.1.1"),
        adapter("{00000000-0000-0000-0000-00000000000d}", 6, "192.168.2.20", "192.168.2.2"),
        adapter("{00000000-0000-0000-0000-00000000000e}", 6, "192.168.3.20", "192.168.3.254"),
        adapter("{00000000-0000-0000-0000-00000000000f}", 6, "203.0.113.5", nullptr),
    };
    const auto first = plat::net::networksOf(adapters, sources);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0].name, "Cafe \xC3\xA9tage");
    EXPECT_EQ(first[0].networkClass, plat::net::NetworkClassIdentified);
    EXPECT_EQ(first[0].connectivity, plat::net::ConnectivityIpv4Internet);
    // Two links behind one gateway: one network, two connections.
    EXPECT_EQ(first[1].name, "Network");
    EXPECT_EQ(first[1].networkClass, plat::net::NetworkClassIdentified);
    ASSERT_EQ(first[1].connections.size(), 2u);
    EXPECT_EQ(first[1].connections[1].adapterGuid, "{00000000-0000-0000-0000-00000000000c}");
    EXPECT_EQ(first[2].name, "Network 2");
    EXPECT_EQ(first[2].networkClass, plat::net::NetworkClassIdentified);
    EXPECT_EQ(first[3].networkClass, plat::net::NetworkClassIdentifying);
    EXPECT_EQ(first[4].networkClass, plat::net::NetworkClassUnidentified);
    EXPECT_EQ(first[4].connectivity, plat::net::ConnectivityIpv4LocalNetwork);
    for (const auto& network : first) EXPECT_EQ(network.networkId.size(), 36u);

    // Identified networks keep their ids; a second one behind another gateway is "Network 2".
    const auto second = plat::net::networksOf(adapters, sources);
    ASSERT_EQ(second.size(), 5u);
    // Stops at three because only the identified networks must keep their identity; the ids of the
    // last two are not compared.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(second[i].networkId, first[i].networkId);
        EXPECT_EQ(second[i].name, first[i].name);
    }
    // These two share a gateway hardware address, so differing ids show that the SSID takes
    // precedence when there is one.
    EXPECT_NE(first[0].networkId, first[1].networkId);
    EXPECT_NE(first[1].networkId, first[2].networkId);
    // Without its SSID the card is known by its gateway's hardware address, which here is
    // the one the wired links see.
    g_ssid.clear();
    const auto third = plat::net::networksOf({adapters[0]}, sources);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].name, "Network");
    EXPECT_EQ(third[0].networkId, first[1].networkId);
}

}  // namespace
