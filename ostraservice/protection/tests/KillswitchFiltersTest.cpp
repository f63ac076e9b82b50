// The kill switch's filters in the engine stand-in and on the wire: each test case runs in a
// network namespace of its own with a tunnel (tun), a veth pair to an "internet" namespace
// whose near address is the LAN host, python3 receivers there and a python3 prober here.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "common/settings/SettingsManager.h"
#include "ostraservice/protection/HLXIpAddressInfo.h"
#include "ostraservice/protection/WFPHelper.h"
#include "ostraservice/protection/tests/KillswitchTestSupport.h"
#include "ostraservice/protection/tests/TestProtocol.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/PipedChild.h"
#include "platform/wfp/WfpCrashGuard.h"
#include "platform/wfp/WfpModel.h"
#include "platform/wfp/tests/WfpNetTestSupport.h"
#include "platform/wfp/tests/WfpTestSupport.h"

namespace {

using namespace kstest;
using plat::FWP_ACTION_BLOCK;
using plat::FWP_ACTION_PERMIT;

std::uint32_t v4(const char* text) {
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

std::string fieldName(const plat::GUID& f) {
    if (f == plat::FWPM_CONDITION_ALE_APP_ID) return "app";
    if (f == plat::FWPM_CONDITION_FLAGS) return "flags";
    if (f == plat::FWPM_CONDITION_IP_LOCAL_INTERFACE) return "iface";
    if (f == plat::FWPM_CONDITION_IP_LOCAL_PORT) return "lport";
    if (f == plat::FWPM_CONDITION_IP_REMOTE_PORT) return "rport";
    if (f == plat::FWPM_CONDITION_IP_REMOTE_ADDRESS) return "raddr";
    if (f == plat::FWPM_CONDITION_ALE_USER_ID) return "user";
    return "?";
}

// One line per engine object, keys left out, application ids by the names given.
std::vector<std::string> listing(const std::map<std::vector<std::uint8_t>, std::string>& appNames) {
    std::vector<std::string> lines;
    for (const auto& s : plat::wfp::engineSublayers()) lines.push_back("sublayer weight=" + std::to_string(s.weight));
    for (const auto& f : plat::wfp::engineFilters()) {
        std::ostringstream line;
        line << (plat::wfp::isV6Layer(f.layer) ? "v6" : "v4") << " w" << (f.weight >> 60)
             << (f.action == FWP_ACTION_PERMIT ? " permit" : " block");
        for (const auto& c : f.conditions) {
            line << " " << fieldName(c.field) << (c.match == plat::FWP_MATCH_NOT_EQUAL ? "!=" : c.match == plat::FWP_MATCH_EQUAL ? "=" : "&");
            if (c.field == plat::FWPM_CONDITION_ALE_APP_ID) {
                const auto it = appNames.find(c.bytes);
                line << (it == appNames.end() ? "<unknown>" : it->second);
            } else if (c.field == plat::FWPM_CONDITION_IP_LOCAL_INTERFACE) {
                char name[IF_NAMESIZE] = {};
                line << (::if_indextoname(plat::luidNetIndex(c.number), name) ? name : "<none>");
            } else if (c.type == plat::FWP_V4_ADDR_MASK) {
                line << std::hex << c.v4Addr << "/" << c.v4Mask << std::dec;
            } else if (c.type == plat::FWP_V6_ADDR_MASK) {
                char text[INET6_ADDRSTRLEN];
                ::inet_ntop(AF_INET6, c.bytes.data(), text, sizeof text);
                line << text << "/" << int(c.prefixLength);
            } else {
                line << c.number;
            }
        }
        lines.push_back(line.str());
    }
    return lines;
}

std::string nftTables() { return jvtest::runCommand("nft list tables 2>&1").output; }

// A sender outside the tunnel: UDP to 203.0.113.1:5000 as fast as it can (a pause of
// `pauseSeconds` between tries), "running" after its first try; at the end of its input it
// prints how many were sent and how many refused.
jvtest::PipedChild startFlood(const std::string& pauseSeconds) {
    return jvtest::PipedChild({realPath("/usr/bin/python3"), "-u", "-c",
                               "import socket,select,sys\n"
                               "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                               "sent=failed=0\n"
                               "while not select.select([sys.stdin],[],[]," + pauseSeconds + ")[0]:\n"
                               "  try:\n"
                               "    s.sendto(b'flood',('203.0.113.1',5000))\n"
                               "    sent+=1\n"
                               "  except OSError:\n"
                               "    failed+=1\n"
                               "  if sent+failed==1: print('running',flush=True)\n"
                               "print(sent,failed,flush=True)\n"});
}

constexpr const char* kLanSettings[] = {"AllowIpv4LanRanges", "AllowIpv4LocalMulticast",
                                        "AllowIpv4AdministrativeMulticast", "AllowIpv6LanRanges",
                                        "AllowIpv6LinkLocalMulticast", "AllowIpv6SiteLocalMulticast"};

class KillswitchFilters : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(wfptest::enterOwnNetworkNamespace());
        ASSERT_TRUE(sh("ip link set lo up"));
        // The LAN settings at their defaults: a case of the same process may have turned them off.
        for (const char* key : kLanSettings) SettingsManager::instance().remove(key);
        appFolder_ = plat::stateRoot() + "/app";
        std::filesystem::create_directories(appFolder_);
        std::ofstream(appFolder_ + "/jvvpnservice.exe") << "";
        ::chmod((appFolder_ + "/jvvpnservice.exe").c_str(), 0755);  // a program: only those get an id
        openVpnCopy_ = copyPython("openvpn");
        protocol_ = std::make_unique<TestProtocol>(openVpnCopy_);
        helper_ = std::make_unique<WFPHelper>(SettingsManager::instance(), [](const std::string& guid) {
            return resolveIndex(guid);
        });
        helper_->setApplicationPath(appFolder_);
        helper_->setServiceProgramPath(appFolder_ + "/jvvpnservice.exe");
        dialerCopy_ = copyPython("dialer");
        helper_->setSystemDnsSenders(dialerCopy_, kResolverAccount);
    }
    void TearDown() override {
        if (helper_) helper_->unblock(protocol_->get());
    }
    // A copy of python3 under another name (a program the filters can tell apart).
    std::string copyPython(const std::string& name) {
        const std::string path = appFolder_ + "/" + name;
        std::filesystem::copy_file(realPath("/usr/bin/python3"), path,
                                   std::filesystem::copy_options::overwrite_existing);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::map<std::vector<std::uint8_t>, std::string> appNames() const {
        return {{appIdBytes(openVpnCopy_), "openvpn"}, {appIdBytes(appFolder_ + "/jvvpnservice.exe"), "service"},
                {appIdBytes(appFolder_ + "/bypassed"), "bypassed"}, {appIdBytes(appFolder_ + "/other"), "other"},
                {appIdBytes(appFolder_ + "/dialer"), "dialer"}};
    }
    // The account the tests give the system's resolver service.
    static constexpr std::uint32_t kResolverAccount = 4242;

    std::string appFolder_;
    std::string openVpnCopy_;
    std::string dialerCopy_;
    std::unique_ptr<TestProtocol> protocol_;
    std::unique_ptr<WFPHelper> helper_;
};

TEST_F(KillswitchFilters, BlockAddsTheObjectsInOrderAndUnblockRemovesThemAll) {
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    ASSERT_TRUE(helper_->block(Tunnel::kGuid, true, true, protocol_->get()));
    EXPECT_TRUE(helper_->isBlocking());
    EXPECT_TRUE(helper_->isSystemDnsAllowed());
    EXPECT_EQ(1, protocol_->blockCalls());
    const std::vector<std::string> expected = {
        "sublayer weight=256",
        "v4 w0 block app!=openvpn flags&1 iface!=jvks0",
        "v6 w0 block app!=openvpn flags&1 iface!=jvks0",
        "v4 w1 permit app=service",
        "v6 w1 permit app=service",
        "v4 w1 permit lport=68 rport=67",
        "v6 w1 permit lport=68 rport=67",
        "v4 w1 permit lport=546 rport=547",
        "v6 w1 permit lport=546 rport=547",
        "v4 w2 permit rport=53 rport=80 rport=443 rport=1443 rport=8443 rport=22080",
        "v4 w3 permit rport=53 app=dialer",
        "v6 w3 permit rport=53 app=dialer",
        "v4 w3 permit rport=53 user=4242",
        "v6 w3 permit rport=53 user=4242",
    };
    EXPECT_EQ(expected, listing(appNames()));
    // The session's table, as nft lists it (the two DHCP ports merged into one match).
    const std::string tables = nftTables();
    ASSERT_NE(std::string::npos, tables.find("table inet jvwfp_")) << tables;
    const std::string table = tables.substr(tables.find("jvwfp_"), tables.find('\n', tables.find("jvwfp_")) - tables.find("jvwfp_"));
    const std::string rules = jvtest::runCommand("nft list table inet " + table + " | grep -E '(accept|drop|return)$|jump ' | sed -E 's/^\\s+//; s/\"[^\"]*jvwfp-[^\"]*\"/CG/g; s/connect_[0-9a-f]{8}_/connect_K_/'").output;
    // The block exempts the protocol's executable in a chain of its own: a process in no
    // cgroup that deep must still be blocked, which a negated cgroup match would not do.
    const std::string golden =
        "socket cgroupv2 level 2 CG return\n"
        "drop\n"
        "socket cgroupv2 level 2 CG return\n"
        "drop\n"
        "ct direction reply accept\n"
        "meta nfproto ipv4 meta l4proto { tcp, udp, dccp, sctp, udplite } th dport 53 socket cgroupv2 level 2 CG accept\n"
        "meta nfproto ipv6 meta l4proto { tcp, udp, dccp, sctp, udplite } th dport 53 socket cgroupv2 level 2 CG accept\n"
        "meta nfproto ipv4 meta l4proto { tcp, udp, dccp, sctp, udplite } meta skuid 4242 th dport 53 accept\n"
        "meta nfproto ipv6 meta l4proto { tcp, udp, dccp, sctp, udplite } meta skuid 4242 th dport 53 accept\n"
        "meta nfproto ipv4 meta l4proto { tcp, udp, dccp, sctp, udplite } th dport 53 accept\n"
        "meta nfproto ipv4 meta l4proto { tcp, udp, dccp, sctp, udplite } th dport 80 accept\n"
        "meta nfproto ipv4 meta l4proto { tcp, udp, dccp, sctp, udplite } th dport 443 accept\n"
        "meta nfproto ipv4 meta l4proto { tcp, udp, dccp, sctp, udplite } th dport 1443 accept\n"
        "meta nfproto ipv4 meta l4proto { tcp, udp, dccp, sctp, udplite } th dport 8443 accept\n"
        "meta nfproto ipv4 meta l4proto { tcp, udp, dccp, sctp, udplite } th dport 22080 accept\n"
        "meta nfproto ipv4 socket cgroupv2 level 2 CG accept\n"
        "meta nfproto ipv6 socket cgroupv2 level 2 CG accept\n"
        "meta nfproto ipv4 meta l4proto { tcp, udp, dccp, sctp, udplite } @th,0,32 0x440043 accept\n"
        "meta nfproto ipv6 meta l4proto { tcp, udp, dccp, sctp, udplite } @th,0,32 0x440043 accept\n"
        "meta nfproto ipv4 meta l4proto { tcp, udp, dccp, sctp, udplite } @th,0,32 0x2220223 accept\n"
        "meta nfproto ipv6 meta l4proto { tcp, udp, dccp, sctp, udplite } @th,0,32 0x2220223 accept\n"
        "meta nfproto ipv4 oifname != \"lo\" oifname != \"jvks0\" jump connect_K_16\n"
        "meta nfproto ipv6 oifname != \"lo\" oifname != \"jvks0\" jump connect_K_17\n";
    EXPECT_EQ(golden, rules) << rules;

    // A second block changes nothing, whatever it asks for.
    EXPECT_TRUE(helper_->block(Tunnel::kGuid, false, false, protocol_->get()));
    EXPECT_EQ(expected, listing(appNames()));
    EXPECT_EQ(1, protocol_->blockCalls());

    helper_->unblock(protocol_->get());
    EXPECT_FALSE(helper_->isBlocking());
    EXPECT_EQ(1, protocol_->unblockCalls());
    EXPECT_TRUE(listing(appNames()).empty());
    EXPECT_EQ(std::string::npos, nftTables().find("jvwfp_"));
    helper_->unblock(protocol_->get());  // "Block is not set": no protocol call
    EXPECT_EQ(1, protocol_->unblockCalls());
}

TEST_F(KillswitchFilters, BlockRefusesWhatItCannotBuildAndLeavesNothing) {
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    struct Row {
        const char* name;
        std::string guid;
        bool withProtocol;
        std::string executable;
        std::string appPath;
    };
    const std::vector<Row> rows = {
        {"protocol executable missing", Tunnel::kGuid, true, appFolder_ + "/missing", appFolder_},
        {"application path not set", Tunnel::kGuid, true, openVpnCopy_, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WFPHelper helper(SettingsManager::instance(), [](const std::string& guid) {
            return resolveIndex(guid);
        });
        helper.setApplicationPath(row.appPath);
        TestProtocol protocol(row.executable);
        EXPECT_FALSE(helper.block(row.guid, false, false, row.withProtocol ? protocol.get() : nullptr));
        EXPECT_FALSE(helper.isBlocking());
        EXPECT_EQ(0u, plat::wfp::filterCount());
        EXPECT_TRUE(plat::wfp::engineSublayers().empty());
        EXPECT_EQ(std::string::npos, nftTables().find("jvwfp_"));
    }
    // A protocol that may block without an interface: no interface condition at all.
    TestProtocol anywhere(openVpnCopy_, true);
    ASSERT_TRUE(helper_->block("", false, false, anywhere.get()));
    const auto lines = listing(appNames());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("v4 w0 block app!=openvpn flags&1", lines[1]);
    helper_->unblock(anywhere.get());
}

// The first block may come before the tunnel's adapter exists (the first connect makes it): it
// stops everything but its permits, the tunnel too, and once a block names the adapter that
// exists, the adapter is exempt, with a block in force all the while.
TEST_F(KillswitchFilters, BlockBeforeTheAdapterExistsLeaksNothingAndExemptsItOnceMade) {
    wfptest::Internet internet;
    ASSERT_TRUE(internet.ok());
    wfptest::Receiver receiver(internet, 5000);
    ASSERT_TRUE(receiver.ready());
    struct Row {
        const char* name;
        std::string guid;
        bool withProtocol;
    };
    const std::vector<Row> rows = {
        {"empty interface, protocol needs one", "", true},
        {"empty interface, no protocol", "", false},
        {"interface not made yet", Tunnel::kGuid, true},
    };
    int sequence = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IHLXVpnProtocolDriver* protocol = row.withProtocol ? protocol_->get() : nullptr;
        ASSERT_TRUE(helper_->block(row.guid, false, false, protocol));
        EXPECT_TRUE(helper_->isBlocking());
        EXPECT_TRUE(helper_->isAwaitingAdapter());
        auto lines = listing(appNames());
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(row.withProtocol ? "v4 w0 block app!=openvpn flags&1" : "v4 w0 block flags&1", lines[1]);
        Prober plain(realPath("/usr/bin/python3")), asOpenVpn(openVpnCopy_);
        EXPECT_EQ("EPERM", plain.probe("udp", "203.0.113.1", 5000, 0, "leak" + std::to_string(++sequence)));
        const std::string protocolPayload = "protocol" + std::to_string(++sequence);
        EXPECT_EQ(row.withProtocol ? "ok" : "EPERM", asOpenVpn.probe("udp", "203.0.113.1", 5000, 0, protocolPayload));
        if (row.withProtocol) EXPECT_EQ(protocolPayload, receiver.line());
        // Asked again before the adapter exists: the block stays as it is.
        EXPECT_TRUE(helper_->block(row.guid, false, false, protocol));
        EXPECT_EQ(lines, listing(appNames()));

        Tunnel tunnel;
        ASSERT_TRUE(tunnel.ok());
        EXPECT_EQ("EPERM", plain.probe("udp", "10.9.0.1", 5000, 0, "tunnel" + std::to_string(++sequence)));
        // A sender outside the tunnel all through the exemption: not one datagram leaves.
        jvtest::PipedChild flood = startFlood("0.001");
        std::string running;
        ASSERT_TRUE(flood.readLine(running));
        EXPECT_EQ("running\n", running);
        ASSERT_TRUE(helper_->block(Tunnel::kGuid, false, false, protocol));
        std::string counts;
        flood.stop(&counts);
        EXPECT_FALSE(helper_->isAwaitingAdapter());
        // The block filters, and only they, changed: now with the adapter exempt.
        const std::string exempt = row.withProtocol ? "w0 block app!=openvpn flags&1 iface!=jvks0" : "w0 block flags&1 iface!=jvks0";
        std::vector<std::string> expected;
        for (const std::string& line : lines)
            if (line.find(" w0 block") == std::string::npos) expected.push_back(line);
        expected.push_back("v4 " + exempt);
        expected.push_back("v6 " + exempt);
        EXPECT_EQ(expected, listing(appNames()));
        std::istringstream parsed(counts);
        int sent = -1, failed = 0;
        parsed >> sent >> failed;
        EXPECT_EQ(0, sent) << counts;
        EXPECT_GT(failed, 0) << counts;
        const std::string tunnelPayload = "tunnel" + std::to_string(++sequence);
        EXPECT_EQ("ok", plain.probe("udp", "10.9.0.1", 5000, 0, tunnelPayload));
        EXPECT_EQ(tunnelPayload, tunnel.waitFor(tunnelPayload));
        EXPECT_EQ("EPERM", plain.probe("udp", "203.0.113.1", 5000, 0, "leak" + std::to_string(++sequence)));
        helper_->unblock(protocol);
        EXPECT_EQ(0u, plat::wfp::filterCount());
    }
    // Nothing but the protocol's datagrams arrived.
    Prober closer(realPath("/usr/bin/python3"));
    EXPECT_EQ("ok", closer.probe("udp", "203.0.113.1", 5000, 0, "quit"));
    EXPECT_EQ("quit", receiver.line());
}

// A block in force replaced for another system-DNS choice, level or protocol: each
// replacement is one batch, so a sender outside the tunnel flooding all through gets not one
// datagram out, and the new block holds exactly the new choices and protocol (the previous
// protocol's permits gone with it).
TEST_F(KillswitchFilters, RebuildNeverLeavesAMomentWithoutTheBlock) {
    wfptest::Internet internet;
    ASSERT_TRUE(internet.ok());
    wfptest::Receiver receiver(internet, 5000);
    ASSERT_TRUE(receiver.ready());
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    TestProtocol other(copyPython("other"));
    ASSERT_TRUE(helper_->block(Tunnel::kGuid, false, true, protocol_->get()));

    jvtest::PipedChild flood = startFlood("0");
    std::string running;
    ASSERT_TRUE(flood.readLine(running));
    struct Step {
        bool lowered;
        bool systemDns;
        bool otherProtocol;
    };
    const std::vector<Step> steps = {
        {false, false, false}, {false, true, false}, {true, true, false}, {true, false, true},
        {false, false, true},  {false, true, false}, {true, false, false}, {false, false, false},
    };
    IHLXVpnProtocolDriver* previous = protocol_->get();
    for (int round = 0; round < 5; ++round) {
        for (const Step& step : steps) {
            IHLXVpnProtocolDriver* next = step.otherProtocol ? other.get() : protocol_->get();
            ASSERT_TRUE(helper_->rebuild(Tunnel::kGuid, step.lowered, step.systemDns, previous, next));
            previous = next;
            ASSERT_TRUE(helper_->isBlocking());
            EXPECT_EQ(step.systemDns, helper_->isSystemDnsAllowed());
            if (round > 0) continue;
            const std::vector<std::string> lines = listing(appNames());
            const auto has = [&](const std::string& line) {
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            };
            const std::string exempt = step.otherProtocol ? "app!=other" : "app!=openvpn";
            EXPECT_TRUE(has("v4 w0 block " + exempt + " flags&1 iface!=jvks0"));
            EXPECT_EQ(step.systemDns, has("v4 w3 permit rport=53 app=dialer"));
            EXPECT_EQ(step.systemDns, has("v4 w3 permit rport=53 user=4242"));
            EXPECT_EQ(step.lowered, has("v4 w2 permit rport=53 rport=80 rport=443 rport=1443 rport=8443 rport=22080"));
            EXPECT_EQ(lines.size(), 9u + (step.systemDns ? 4u : 0u) + (step.lowered ? 1u : 0u));
        }
    }
    std::string counts;
    flood.stop(&counts);
    std::istringstream parsed(counts);
    int sent = -1, failed = 0;
    parsed >> sent >> failed;
    EXPECT_EQ(0, sent) << counts;
    EXPECT_GT(failed, 0) << counts;
    // Each protocol's permits came and went in step with the block.
    EXPECT_EQ(protocol_->blockCalls(), protocol_->unblockCalls() + 1);
    EXPECT_EQ(other.blockCalls(), other.unblockCalls());

    // The positive control: the same sender gets out once the block is lifted.
    helper_->unblock(previous);
    EXPECT_EQ(0u, plat::wfp::filterCount());
    Prober after(realPath("/usr/bin/python3"));
    EXPECT_EQ("ok", after.probe("udp", "203.0.113.1", 5000, 0, "quit"));
    EXPECT_EQ("quit", receiver.line());  // the first line: nothing of the flood arrived
}

// While a protocol dials, port 53 is open to the dialer (the service's own child) and to the
// system resolver's account, not to any other program: its queries stay blocked. The same
// probes get out once the block is lifted.
TEST_F(KillswitchFilters, SystemDnsWhileDiallingIsTheDialersAndTheResolversAlone) {
    wfptest::Internet internet;
    ASSERT_TRUE(internet.ok());
    wfptest::Receiver receiver(internet, 53);
    ASSERT_TRUE(receiver.ready());
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    const std::string python = realPath("/usr/bin/python3");
    struct Row {
        const char* name;
        std::string program;
        int account;
        int port;
        bool systemDns;
        const char* blocked;  // the answer under the block
    };
    const std::vector<Row> rows = {
        {"an ordinary program", python, -1, 53, true, "EPERM"},
        {"an ordinary program of another account", python, 65534, 53, true, "EPERM"},
        {"the dialer", dialerCopy_, -1, 53, true, "ok"},
        {"the dialer to another port", dialerCopy_, -1, 5353, true, "EPERM"},
        {"the resolver's account", python, static_cast<int>(kResolverAccount), 53, true, "ok"},
        {"the dialer, not dialling", dialerCopy_, -1, 53, false, "EPERM"},
        {"the resolver's account, not dialling", python, static_cast<int>(kResolverAccount), 53, false, "EPERM"},
    };
    int sequence = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(helper_->block(Tunnel::kGuid, false, row.systemDns, protocol_->get()));
        Prober prober(row.program, row.account);
        const std::string payload = "dns" + std::to_string(++sequence);
        EXPECT_EQ(row.blocked, prober.probe("udp", "203.0.113.1", row.port, 0, payload));
        if (std::string(row.blocked) == "ok") EXPECT_EQ(payload, receiver.line());
        helper_->unblock(protocol_->get());
        if (row.port != 53) continue;
        const std::string unblocked = "open" + std::to_string(sequence);
        EXPECT_EQ("ok", prober.probe("udp", "203.0.113.1", 53, 0, unblocked));
        EXPECT_EQ(unblocked, receiver.line());  // the next line: nothing blocked arrived before it
    }
    Prober closer(python);
    EXPECT_EQ("ok", closer.probe("udp", "203.0.113.1", 53, 0, "quit"));
    EXPECT_EQ("quit", receiver.line());
}

TEST_F(KillswitchFilters, LongProductNameIsCutToTheDisplayBuffer) {
    // The display buffer holds 259 units and a terminator.
    EXPECT_LE(helper_->getSublayerDisplayName().size(), 259u);
    EXPECT_FALSE(helper_->getSublayerDisplayName().empty());
}

TEST_F(KillswitchFilters, LanPermitHoldsTheSubnetsAndMulticastRanges) {
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    HLXIpAddressInfo lan;
    lan.address = "192.168.1.20";
    lan.prefixLength = 24;
    HLXIpAddressInfo noPrefix;
    noPrefix.address = "10.1.2.3";
    HLXIpAddressInfo v6;
    v6.address = "fe80::1%3";
    v6.prefixLength = 64;
    v6.isIpv6 = true;

    EXPECT_FALSE(helper_->addLanTrafficPermitFilter({lan}));  // no block yet
    EXPECT_FALSE(helper_->isLanTrafficPermitFilterRequested());
    ASSERT_TRUE(helper_->block(Tunnel::kGuid, false, false, protocol_->get()));
    const std::size_t before = plat::wfp::filterCount();
    ASSERT_TRUE(helper_->addLanTrafficPermitFilter({lan, lan, noPrefix, v6}));
    EXPECT_TRUE(helper_->isLanTrafficPermitFilterRequested());
    EXPECT_TRUE(helper_->addLanTrafficPermitFilter({lan}));  // already enabled
    const auto lines = listing(appNames());
    ASSERT_EQ(before + 2, plat::wfp::filterCount());
    EXPECT_EQ("v4 w4 permit raddr=c0a80114/ffffff00 raddr=e0000000/ffffff00 raddr=ef000000/ff000000", lines[lines.size() - 2]);
    EXPECT_EQ("v6 w4 permit raddr=fe80::1/64 raddr=ff02::/16 raddr=ff05::/16", lines.back());
    // The ranges as python3's ipaddress reads them.
    std::string pyArgs;
    for (const auto& f : plat::wfp::engineFilters())
        if ((f.weight >> 60) == 4 && !plat::wfp::isV6Layer(f.layer))
            for (const auto& c : f.conditions) pyArgs += " " + std::to_string(c.v4Addr) + ":" + std::to_string(c.v4Mask);
    const auto networks = jvtest::runCommand(
        "python3 -c \"import ipaddress,sys\nfor a in sys.argv[1:]:\n  x,m=map(int,a.split(':'))\n"
        "  print(ipaddress.ip_network((x&m, bin(m).count('1'))))\"" + pyArgs);
    EXPECT_EQ("192.168.1.0/24\n224.0.0.0/24\n239.0.0.0/8\n", networks.output);

    EXPECT_TRUE(helper_->removeLanTrafficPermitFilter());
    EXPECT_FALSE(helper_->isLanTrafficPermitFilterRequested());
    EXPECT_EQ(before, plat::wfp::filterCount());
    EXPECT_TRUE(helper_->removeLanTrafficPermitFilter());  // already removed
}

TEST_F(KillswitchFilters, LanPermitSettingsAndAFailedIpv6PartLeaveNoIpv4Permit) {
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    ASSERT_TRUE(helper_->block(Tunnel::kGuid, false, false, protocol_->get()));
    const std::size_t before = plat::wfp::filterCount();
    HLXIpAddressInfo lan;
    lan.address = "192.168.1.20";
    lan.prefixLength = 24;
    HLXIpAddressInfo broken;
    broken.address = "fe80::zz";
    broken.prefixLength = 64;
    broken.isIpv6 = true;
    // The IPv6 part fails after the IPv4 permit went in: the IPv4 permit is withdrawn at once.
    EXPECT_FALSE(helper_->addLanTrafficPermitFilter({lan, broken}));
    EXPECT_TRUE(helper_->isLanTrafficPermitFilterRequested());
    EXPECT_FALSE(helper_->isLanTrafficPermitFilterAdded());
    EXPECT_EQ(before, plat::wfp::filterCount());

    // All six settings off: nothing to add, yet the permit counts as added.
    for (const char* key : kLanSettings) SettingsManager::instance().setBoolValue(key, false);
    EXPECT_TRUE(helper_->addLanTrafficPermitFilter({lan}));
    EXPECT_TRUE(helper_->isLanTrafficPermitFilterAdded());
    EXPECT_EQ(before, plat::wfp::filterCount());
}

TEST_F(KillswitchFilters, BypassPermitsFollowTheListByDifference) {
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    const std::string bypassed = copyPython("bypassed");
    const std::string other = copyPython("other");
    const auto a = HLXBypassAppInfo::create(HLXBypassAppType::DesktopApp, bypassed);
    const auto b = HLXBypassAppInfo::create(HLXBypassAppType::DesktopApp, other);
    const auto missing = HLXBypassAppInfo::create(HLXBypassAppType::DesktopApp, appFolder_ + "/later");
    EXPECT_FALSE(helper_->updateVpnBypassApps({a}));  // not blocking
    ASSERT_TRUE(helper_->block(Tunnel::kGuid, false, false, protocol_->get()));
    const std::size_t base = plat::wfp::filterCount();
    ASSERT_TRUE(helper_->updateVpnBypassApps({a}));
    EXPECT_EQ(base + 2, plat::wfp::filterCount());
    const auto keysOf = [] {
        std::vector<plat::GUID> keys;
        for (const auto& f : plat::wfp::engineFilters()) keys.push_back(f.key);
        return keys;
    };
    const auto withA = keysOf();
    EXPECT_TRUE(helper_->updateVpnBypassApps({a}));  // no change
    EXPECT_EQ(withA, keysOf());
    // One added, none removed: one more pair, the rest untouched.
    ASSERT_TRUE(helper_->updateVpnBypassApps({a, b}));
    auto now = keysOf();
    ASSERT_EQ(withA.size() + 2, now.size());
    EXPECT_TRUE(std::equal(withA.begin(), withA.end(), now.begin()));
    const auto lines = listing(appNames());
    EXPECT_EQ("v4 w7 permit app=other", lines[lines.size() - 2]);
    EXPECT_EQ("v6 w7 permit app=other", lines.back());
    // One removed: exactly its pair goes.
    ASSERT_TRUE(helper_->updateVpnBypassApps({b}));
    const auto after = keysOf();
    ASSERT_EQ(base + 2, after.size());
    EXPECT_TRUE(std::equal(now.begin(), now.begin() + base, after.begin()));
    EXPECT_EQ(base + 2, plat::wfp::filterCount());
    EXPECT_EQ("v4 w7 permit app=other", listing(appNames())[listing(appNames()).size() - 2]);

    // An app whose permit failed leaves the list when the settings drop it, so adding it
    // back once it can be filtered is a change.
    EXPECT_FALSE(helper_->updateVpnBypassApps({b, missing}));
    ASSERT_TRUE(helper_->updateVpnBypassApps({b}));
    copyPython("later");
    ASSERT_TRUE(helper_->updateVpnBypassApps({b, missing}));
    EXPECT_EQ(base + 4, plat::wfp::filterCount());
    EXPECT_EQ(2u, helper_->bypassFilterCount());
}

// Its own session's table goes with a killed process; the block stays as the guard alone
// (put back or dropped by the next start).
TEST_F(KillswitchFilters, KilledBlockingProcessLeavesOnlyTheGuard) {
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    // This program again, not a fork of it: a fork takes along locks that other threads of a
    // whole run (the cgroup placer's) may hold just then, and its block waited on one for good.
    jvtest::PipedChild child({plat::modulePath(), "--gtest_also_run_disabled_tests",
                              "--gtest_filter=KillswitchFiltersChild.DISABLED_BlocksUntilItsInputEnds"});
    ASSERT_TRUE(child.spawned());
    std::string line, seen;
    while ((line = child.line()) != "<eof>" && line.rfind("blocked ", 0) != 0) seen += line + "\n";
    EXPECT_EQ("blocked 1", line) << seen;
    EXPECT_NE(std::string::npos, nftTables().find("jvwfp_" + std::to_string(child.pid()))) << nftTables();
    child.kill9();
    EXPECT_EQ("table inet jvwfp_guard\n", nftTables());
    plat::wfp::dropCrashGuard();
    EXPECT_EQ(std::string::npos, nftTables().find("jvwfp_")) << nftTables();
}

// The blocking process of the test above, in its namespace and state root: blocks as the
// fixture's helper would, says so, and holds the block until its input ends or it is killed.
TEST(KillswitchFiltersChild, DISABLED_BlocksUntilItsInputEnds) {
    const std::string app = plat::stateRoot() + "/app";
    TestProtocol protocol(app + "/openvpn");
    WFPHelper helper(SettingsManager::instance(), [](const std::string& guid) { return resolveIndex(guid); });
    helper.setApplicationPath(app);
    helper.setServiceProgramPath(app + "/jvvpnservice.exe");
    std::printf("blocked %d\n", helper.block(Tunnel::kGuid, false, false, protocol.get()) ? 1 : 0);
    std::fflush(stdout);
    std::string rest;
    std::getline(std::cin, rest);
    helper.unblock(protocol.get());
}

// Each block variant on the wire: UDP and TCP from this namespace, decided by the nftables
// table of the engine session, compared with the rule and with the oracle. The probers run
// in whatever cgroup the test runs in (the root of the hierarchy here, below it under a
// service manager): an excluded application must not depend on that depth.
TEST_F(KillswitchFilters, EveryVariantHoldsOnTheWireAsTheOracleSays) {
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    wfptest::Internet internet;
    ASSERT_TRUE(internet.ok());
    std::map<int, std::unique_ptr<wfptest::Receiver>> receivers;
    for (const int port : {5000, 53, 443, 67}) {
        receivers[port] = std::make_unique<wfptest::Receiver>(internet, port);
        ASSERT_TRUE(receivers[port]->ready());
    }
    const std::string bypassed = copyPython("bypassed");
    struct Variant {
        const char* name;
        bool lowered, dns, lan, bypass, withoutInterface;
    };
    const std::vector<Variant> variants = {
        {"plain", false, false, false, false, false},       {"lowered", true, false, false, false, false},
        {"system DNS", false, true, false, false, false},    {"LAN permit", false, false, true, false, false},
        {"a bypass app", false, false, false, true, false}, {"no interface", false, false, false, false, true},
    };
    enum Who { Plain, AsOpenVpn, Bypassed, AsDialer };
    struct Probe {
        const char* name;
        Who who;
        const char* kind;
        const char* address;
        int port, sourcePort;
        const char* interface;
        std::function<bool(const Variant&)> passes;
    };
    const auto never = [](const Variant&) { return false; };
    const auto always = [](const Variant&) { return true; };
    const std::vector<Probe> probes = {
        {"UDP outside", Plain, "udp", "203.0.113.1", 5000, 0, "v0", never},
        {"TCP outside", Plain, "tcp", "203.0.113.1", 5000, 0, "v0", never},
        {"TCP to the LAN host", Plain, "tcp", "198.51.100.1", 5000, 0, "v0", [](const Variant& v) { return v.lan; }},
        // System DNS is the dialler's (and the resolver account's), not any program's.
        {"DNS to a non-tunnel server", Plain, "udp", "203.0.113.1", 53, 0, "v0",
         [](const Variant& v) { return v.lowered; }},
        {"the dialler's DNS to a non-tunnel server", AsDialer, "udp", "203.0.113.1", 53, 0, "v0",
         [](const Variant& v) { return v.dns || v.lowered; }},
        {"captive port 443", Plain, "udp", "203.0.113.1", 443, 0, "v0", [](const Variant& v) { return v.lowered; }},
        {"DHCP 68 to 67", Plain, "udp", "203.0.113.1", 67, 68, "v0", always},
        {"LAN host", Plain, "udp", "198.51.100.1", 5000, 0, "v0", [](const Variant& v) { return v.lan; }},
        {"into the tunnel", Plain, "udp", "10.9.0.1", 5000, 0, Tunnel::kName,
         [](const Variant& v) { return !v.withoutInterface; }},
        {"loopback", Plain, "udp", "127.0.0.1", 5000, 0, "lo", always},
        {"the protocol's executable", AsOpenVpn, "udp", "203.0.113.1", 5000, 0, "v0", always},
        {"a bypass app", Bypassed, "udp", "203.0.113.1", 5000, 0, "v0", [](const Variant& v) { return v.bypass; }},
    };
    int sequence = 0;
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        TestProtocol protocol(openVpnCopy_, variant.withoutInterface);
        ASSERT_TRUE(helper_->block(variant.withoutInterface ? "" : Tunnel::kGuid, variant.lowered, variant.dns, protocol.get()));
        if (variant.lan) {
            HLXIpAddressInfo address;
            address.address = "198.51.100.2";
            address.prefixLength = 24;
            ASSERT_TRUE(helper_->addLanTrafficPermitFilter({address}));
        }
        if (variant.bypass)
            ASSERT_TRUE(helper_->updateVpnBypassApps({HLXBypassAppInfo::create(HLXBypassAppType::DesktopApp, bypassed)}));
        Prober plain(realPath("/usr/bin/python3")), asOpenVpn(openVpnCopy_), asBypassed(bypassed), asDialer(dialerCopy_);
        Prober* by[] = {&plain, &asOpenVpn, &asBypassed, &asDialer};
        for (const Probe& probe : probes) {
            SCOPED_TRACE(probe.name);
            Prober& prober = *by[probe.who];
            const std::string payload = "p" + std::to_string(++sequence);
            const std::string result = prober.probe(probe.kind, probe.address, probe.port, probe.sourcePort, payload);
            const bool udp = std::string(probe.kind) == "udp";
            // A blocked datagram fails its send at once (EPERM); a blocked SYN never leaves, so
            // the connect gets no answer, where a port reached answers at once (refused).
            const bool passed = result == "ok" || result == "refused";
            EXPECT_TRUE(passed || result == (udp ? "EPERM" : "timeout")) << result;
            EXPECT_EQ(probe.passes(variant), passed) << result;
            const auto oracle = plat::wfp::classify(
                plat::FWPM_LAYER_ALE_AUTH_CONNECT_V4,
                probeInput(prober.program(), probe.interface, udp, v4(probe.address), probe.port, probe.sourcePort));
            EXPECT_EQ(oracle == FWP_ACTION_PERMIT, passed);
            if (!passed || !udp) continue;
            if (std::string(probe.interface) == Tunnel::kName) {
                EXPECT_EQ(payload, tunnel.waitFor(payload));
            } else if (std::string(probe.interface) == "v0") {
                EXPECT_EQ(payload, receivers[probe.port]->line());
            }
        }
        helper_->unblock(protocol.get());
        EXPECT_EQ(0u, plat::wfp::filterCount());
    }
    Prober closer(realPath("/usr/bin/python3"));
    for (auto& [port, receiver] : receivers) {
        EXPECT_EQ("ok", closer.probe("udp", "203.0.113.1", port, 0, "quit"));
        EXPECT_EQ("quit", receiver->line());
    }
}
}  // namespace
