// The OpenVPN configuration text: byte-exact against a golden file, each setting-gated line,
// the connection blocks, the refusals, the override file, and the Debian openvpn reading the
// adapted text without an options error.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "OpenVpnTestSupport.h"
#include "common/logging/HLXLogLine.h"
#include "ostraservice/vpn/HLXOpenVpnConfig.h"
#include "ostraservice/vpn/HLXProcess.h"
#include "platform/InterfaceMap.h"
#include "platform/OpenVpnLaunch.h"
#include "platform/testsupport/RunCommand.h"

namespace {

struct FakeSettings : IHLXOpenVpnConfigSettings {
    std::string guid = "{6a1f3e2b-0c4d-4e5f-8a9b-0c1d2e3f4a5b}";
    std::string cas = "-----BEGIN CERTIFICATE-----\nCA\n-----END CERTIFICATE-----";
    std::string key = "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nKEY\n-----END RSA PRIVATE KEY-----";
    std::string certPath = "/var/lib/velmora/ProgramData/Corvalt/Velmora/keys/client.crt";
    int32_t verb = 0;
    bool suppressTimestamps = true;
    bool dnsRegister = false;
    bool socketSizeMod = true;
    std::string ipv6Behavior = "0";
    bool setDefaultRoute = false;
    std::string leakMode = "0";
    bool recursiveRouting = false;
    bool wintun = true;
    bool dhcpPreRelease = false;
    std::string driverName = "Velmora Tunnel";
    bool peerId = false;
    std::vector<std::string> additional, additionalUdp, additionalTcp;
    std::string overridePath;
    std::string defaultSite;

    std::string driverGuid() const override { return guid; }
    std::string getCas() const override { return cas; }
    std::string getPrivateKeyAsEncryptedPem() const override { return key; }
    std::string clientCertificatePath() const override { return certPath; }
    int32_t openVpnVerb() const override { return verb; }
    bool isOpenVpnSuppressTimestampsEnabled() const override { return suppressTimestamps; }
    bool isOpenVpnDnsRegisterEnabled() const override { return dnsRegister; }
    bool isOpenVpnSocketSizeModEnabled() const override { return socketSizeMod; }
    std::string getIPv6Behavior() const override { return ipv6Behavior; }
    bool isSetDefaultRoute() const override { return setDefaultRoute; }
    std::string getDnsLeakPreventionMode() const override { return leakMode; }
    bool isAllowRecursiveRouting() const override { return recursiveRouting; }
    bool isWintunSupported() const override { return wintun; }
    bool isOpenVpnDhcpPreReleaseEnabled() const override { return dhcpPreRelease; }
    std::string currentlySelectedDriverName() const override { return driverName; }
    bool openVpnPeerIdEnabled() const override { return peerId; }
    std::string copyString(const std::string& text) const override { return text; }
    std::vector<std::string> getAdditionalOpenVpnConfigs() const override { return additional; }
    std::vector<std::string> getAdditionalOpenVpnUdpConfigs() const override { return additionalUdp; }
    std::vector<std::string> getAdditionalOpenVpnTcpConfigs() const override { return additionalTcp; }
    std::string getOpenVpnOverridePath() const override { return overridePath; }
    void setDefaultSite(const std::string& siteId) override { defaultSite = siteId; }
};

struct FakeContext : IHLXOpenVpnConfigContext {
    bool allowed = true;
    bool ipv6 = true;
    bool isVpnOperationsAllowed() override { return allowed; }
    bool isIpv6Supported() override { return ipv6; }
    std::string getSessionId() override { return "0f1e2d3c"; }
    std::string getRandomId() override { return "a1b2c3d4"; }
};

HLXSiteConfigPriv fixtureSite() {
    HLXSiteConfigPriv site;
    site.id = "de-fra";
    site.dns = "de-fra.vpn.example.net";
    site.cipherFallbackOption = "data-ciphers-fallback AES-128-CBC";
    site.connections = {{1194, 0, 1300}, {0, 443, 0}};
    return site;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

bool hasLine(const std::string& text, const std::string& line) {
    const auto lines = linesOf(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Log lines collected while the object lives.
class LogCapture {
public:
    LogCapture() {
        jv::logging::setLogLevel(6);
        jv::logging::setLogCallback([this](JV::LogLevel level, const std::string& message) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(level, message);
        });
    }
    ~LogCapture() { jv::logging::setLogCallback(nullptr); }
    std::string all() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const auto& [level, line] : lines_) text += line + "\n";
        return text;
    }
    // The level of the first line holding `text`; -1 when none does.
    int levelOf(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [level, line] : lines_) {
            if (line.find(text) != std::string::npos) return static_cast<int>(level);
        }
        return -1;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<JV::LogLevel, std::string>> lines_;
};

class OpenVpnConfigTest : public ::testing::Test {
protected:
    bool build(const HLXSiteConfigPriv& site = fixtureSite()) {
        HLXOpenVpnConfig config(settings, context);
        return config.createOpenVpnConfig(site, state);
    }

    FakeSettings settings;
    FakeContext context;
    HLXOpenVpnConfigState state = [] {
        HLXOpenVpnConfigState s;
        s.managementPort = 48123;
        return s;
    }();
};

TEST_F(OpenVpnConfigTest, FixtureSiteMatchesGoldenFileByteForByte) {
    ASSERT_TRUE(build());
    const std::string written = vpntest::makeTestFolder("golden") + "/udp-tcp.conf";
    ASSERT_TRUE(vpntest::writeText(written, state.configText));
    const auto result = jvtest::runCommand("cmp '" + written + "' '" JV_TEST_GOLDEN_DIR "/udp-tcp.conf' && echo same");
    EXPECT_EQ(result.output, "same\n");
    EXPECT_EQ(settings.defaultSite, "de-fra");
    EXPECT_EQ(state.configText.find('\r'), std::string::npos);
    EXPECT_EQ(state.configText.back(), '\n');
}

TEST_F(OpenVpnConfigTest, TcpTwinWritesOnlyTheTcpBlock) {
    ASSERT_TRUE(build());
    const std::string both = state.configText;
    state.udpAllowed = false;
    state.configText.clear();
    ASSERT_TRUE(build());
    const std::string udpBlock =
        "<connection>\nfragment 1300\nremote de-fra.vpn.example.net 1194 udp\nproto udp\n"
        "explicit-exit-notify 1\n</connection>\n";
    ASSERT_NE(both.find(udpBlock), std::string::npos);
    std::string expected = both;
    expected.erase(expected.find(udpBlock), udpBlock.size());
    EXPECT_EQ(state.configText, expected);
    EXPECT_TRUE(hasLine(state.configText, "proto tcp-client"));
}

TEST_F(OpenVpnConfigTest, SettingGatedLinesFollowTheirSettings) {
    struct Case {
        const char* name;
        std::function<void(FakeSettings&, FakeContext&, HLXOpenVpnConfigState&)> change;
        std::vector<std::string> added;
        std::vector<std::string> removed;
    };
    const std::vector<Case> cases = {
        {"verb 3", [](auto& s, auto&, auto&) { s.verb = 3; }, {"verb 3"}, {"verb 4"}},
        {"verb negative", [](auto& s, auto&, auto&) { s.verb = -2; }, {}, {}},
        {"timestamps off", [](auto& s, auto&, auto&) { s.suppressTimestamps = false; }, {}, {"suppress-timestamps"}},
        {"dns register", [](auto& s, auto&, auto&) { s.dnsRegister = true; }, {"register-dns"}, {}},
        {"socket sizes off", [](auto& s, auto&, auto&) { s.socketSizeMod = false; }, {},
         {"sndbuf 524288", "rcvbuf 524288"}},
        {"ipv6 behaviour 1 without ipv6", [](auto& s, auto& c, auto&) { s.ipv6Behavior = "1"; c.ipv6 = false; },
         {"ignore-netsh-ipv6-errors"}, {}},
        {"ipv6 behaviour 1 with ipv6", [](auto& s, auto&, auto&) { s.ipv6Behavior = "1"; }, {}, {}},
        {"default route", [](auto& s, auto&, auto&) { s.setDefaultRoute = true; }, {"route-mod-default"}, {}},
        {"leak mode 3", [](auto& s, auto&, auto&) { s.leakMode = "3"; }, {"block-outside-dns"}, {}},
        {"leak mode 5", [](auto& s, auto&, auto&) { s.leakMode = "5"; }, {}, {}},
        {"recursive routing", [](auto& s, auto&, auto&) { s.recursiveRouting = true; }, {"allow-recursive-routing"}, {}},
        {"tap after dhcp failure",
         [](auto& s, auto&, auto& st) { s.wintun = false; st.tapDriverStartFailedDueDhcpIssue = true; },
         {"tap-sleep 2", "dhcp-pre-release", "windows-driver tap-windows6 Velmora Tunnel"},
         {"windows-driver wintun Velmora Tunnel"}},
        {"tap after general failure",
         [](auto& s, auto&, auto& st) { s.wintun = false; st.tapDriverStartFailedDueGeneralIssue = true; },
         {"tap-sleep 2", "windows-driver tap-windows6 Velmora Tunnel"}, {"windows-driver wintun Velmora Tunnel"}},
        {"tap, pre-release by setting", [](auto& s, auto&, auto&) { s.wintun = false; s.dhcpPreRelease = true; },
         {"dhcp-pre-release", "windows-driver tap-windows6 Velmora Tunnel"}, {"windows-driver wintun Velmora Tunnel"}},
        {"tap after abrupt end", [](auto& s, auto&, auto& st) { s.wintun = false; st.openVpnTerminatedAbruptly = true; },
         {"dhcp-pre-release", "windows-driver tap-windows6 Velmora Tunnel"}, {"windows-driver wintun Velmora Tunnel"}},
        {"plain tap", [](auto& s, auto&, auto&) { s.wintun = false; },
         {"windows-driver tap-windows6 Velmora Tunnel"}, {"windows-driver wintun Velmora Tunnel"}},
        {"wintun ignores the failure flags",
         [](auto&, auto&, auto& st) { st.tapDriverStartFailedDueDhcpIssue = st.openVpnTerminatedAbruptly = true; },
         {}, {}},
        {"peer id", [](auto& s, auto&, auto&) { s.peerId = true; }, {"setenv UV_HLX peerid:2"}, {}},
        {"additional options", [](auto& s, auto&, auto&) { s.additional = {"", "mssfix 1400", " "}; },
         {"mssfix 1400", " "}, {}},
        {"additional udp and tcp options",
         [](auto& s, auto&, auto&) { s.additionalUdp = {"", "mtu-disc yes"}; s.additionalTcp = {"tcp-nodelay", ""}; },
         {"mtu-disc yes", "tcp-nodelay"}, {}},
    };
    ASSERT_TRUE(build());
    const std::string base = state.configText;
    const auto baseLines = linesOf(base);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings = FakeSettings();
        context = FakeContext();
        state = HLXOpenVpnConfigState();
        state.managementPort = 48123;
        c.change(settings, context, state);
        ASSERT_TRUE(build());
        auto lines = linesOf(state.configText);
        for (const auto& line : c.added) {
            auto found = std::find(lines.begin(), lines.end(), line);
            ASSERT_NE(found, lines.end()) << line;
            lines.erase(found);
        }
        for (const auto& line : c.removed) EXPECT_FALSE(hasLine(state.configText, line)) << line;
        // Everything else is the base text, in order, less the removed lines.
        std::vector<std::string> expected;
        for (const auto& line : baseLines) {
            if (std::find(c.removed.begin(), c.removed.end(), line) == c.removed.end()) expected.push_back(line);
        }
        EXPECT_EQ(lines, expected);
    }
}

// The setting's pre-release is told at debug level.
TEST_F(OpenVpnConfigTest, PreReleaseBySettingIsLoggedAtDebug) {
    LogCapture log;
    settings.wintun = false;
    settings.dhcpPreRelease = true;
    ASSERT_TRUE(build());
    EXPECT_TRUE(hasLine(state.configText, "dhcp-pre-release"));
    EXPECT_EQ(static_cast<int>(JV::LogLevel::Debug), log.levelOf("Dhcp pre-release enabled via setting"));
}

TEST_F(OpenVpnConfigTest, LinesKeepTheirPlaces) {
    settings.dnsRegister = true;
    settings.verb = 5;
    settings.peerId = true;
    HLXSiteConfigPriv site = fixtureSite();
    site.cipherFallbackOption.clear();
    ASSERT_TRUE(build(site));
    const auto lines = linesOf(state.configText);
    auto at = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_EQ(lines[at("</key>") + 1], "cert \"" + settings.certPath + "\"");
    EXPECT_EQ(at("verb 5"), at("</key>") + 2);
    EXPECT_EQ(lines[at("verb 5") + 1], "client");
    EXPECT_LT(at("dev-node " + settings.guid), at("register-dns"));
    EXPECT_LT(at("register-dns"), at("preresolve"));
    EXPECT_EQ(at("setenv UV_HLX peerid:2") + 1, at("setenv UV_HLX_ext \"sessionid:0f1e2d3c random:a1b2c3d4\""));
    EXPECT_EQ(lines[at("allow-compression no") + 1], "");  // the empty cipher option
    EXPECT_EQ(lines[at("allow-compression no") + 2], "auth-nocache");
    EXPECT_EQ(lines[at("auth-nocache") + 1], "verify-x509-name de-fra.vpn.example.net subjectAltNameDNS");
}

TEST_F(OpenVpnConfigTest, RefusalsLeaveThePreviousText) {
    state.configText = "previous";
    struct Case {
        const char* name;
        std::function<void(FakeSettings&, FakeContext&, HLXSiteConfigPriv&)> change;
    };
    const std::vector<Case> cases = {
        {"not the current protocol", [](auto&, auto& c, auto&) { c.allowed = false; }},
        {"no driver guid", [](auto& s, auto&, auto&) { s.guid.clear(); }},
        {"no private key", [](auto& s, auto&, auto&) { s.key.clear(); }},
        {"no connections", [](auto&, auto&, auto& site) { site.connections.clear(); }},
        {"host with a line break", [](auto&, auto&, auto& site) { site.dns = "h.example\nmanagement-up x"; }},
        {"host with a blank", [](auto&, auto&, auto& site) { site.dns = "h.example 1 tcp"; }},
        {"host with a quote", [](auto&, auto&, auto& site) { site.dns = "h\"x"; }},
        {"empty host", [](auto&, auto&, auto& site) { site.dns.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings = FakeSettings();
        context = FakeContext();
        HLXSiteConfigPriv site = fixtureSite();
        c.change(settings, context, site);
        EXPECT_FALSE(build(site));
        EXPECT_EQ(state.configText, "previous");
        EXPECT_EQ(settings.defaultSite, "");
    }
    // Addresses are host names too.
    for (const char* host : {"198.51.100.7", "2001:db8::7", "a-b.example"}) {
        HLXSiteConfigPriv site = fixtureSite();
        site.dns = host;
        EXPECT_TRUE(build(site)) << host;
    }
}

TEST_F(OpenVpnConfigTest, AllUdpSiteGivesTheTcpTwinNoConnections) {
    LogCapture log;
    state.udpAllowed = false;
    state.configText = "previous";
    HLXSiteConfigPriv site = fixtureSite();
    site.connections = {{1194, 0, 0}, {1195, 0, 1300}};
    EXPECT_FALSE(build(site));
    EXPECT_EQ(state.configText, "previous");
    const std::string logged = log.all();
    EXPECT_NE(logged.find("VPN over UDP skipped"), std::string::npos);
    EXPECT_NE(logged.find("No connections available"), std::string::npos);
}

TEST_F(OpenVpnConfigTest, TcpEntryNeverCarriesAFragmentLine) {
    HLXSiteConfigPriv site = fixtureSite();
    site.connections = {{0, 443, 1300}};
    ASSERT_TRUE(build(site));
    EXPECT_FALSE(hasLine(state.configText, "fragment 1300"));
    EXPECT_NE(state.configText.find("<connection>\nremote de-fra.vpn.example.net 443 tcp\nproto tcp-client\n</connection>\n"),
              std::string::npos);
}

TEST_F(OpenVpnConfigTest, StartingKeepsTheCurrentText) {
    state.starting = true;
    state.configText = "current";
    EXPECT_TRUE(build());
    EXPECT_EQ(state.configText, "current");
}

TEST_F(OpenVpnConfigTest, OverrideFileTakesGeneratedManagementAndDevNodeLines) {
    LogCapture log;
    const std::string folder = vpntest::makeTestFolder("override");
    settings.overridePath = folder + "/override.conf";
    ASSERT_TRUE(vpntest::writeText(settings.overridePath,
                                   "<key>\nSECRET-KEY-TEXT\n</key>\nmanagement 10.0.0.1 7505\n  management 1.2.3.4 1\n"
                                   "dev-node {old}\nclient\n"));
    ASSERT_TRUE(build());
    EXPECT_EQ(state.configText,
              "<key>\nSECRET-KEY-TEXT\n</key>\nmanagement 127.0.0.1 48123\n  management 1.2.3.4 1\ndev-node " +
                  settings.guid + "\nclient");
    const std::string logged = log.all();
    EXPECT_NE(logged.find("Overriden config from file:"), std::string::npos);
    EXPECT_NE(logged.find("management 127.0.0.1 48123"), std::string::npos);
    EXPECT_EQ(logged.find("SECRET-KEY-TEXT"), std::string::npos);
    EXPECT_EQ(logged.find("KEY\n-----END"), std::string::npos);

    settings.overridePath = folder + "/missing.conf";
    const std::string before = state.configText;
    HLXOpenVpnConfig(settings, context).handleConfigOverride(state, "management 127.0.0.1 1", "dev-node x", "\n");
    EXPECT_EQ(state.configText, before);
}

// The stock Debian openvpn reads the adapted text and arguments without an options error;
// the text as built (for the Windows build) is refused.
TEST_F(OpenVpnConfigTest, DebianOpenVpnAcceptsTheAdaptedConfiguration) {
    vpntest::TestPki pki;
    ASSERT_TRUE(vpntest::makeTestPki(vpntest::makeTestFolder("pki"), "de-fra.vpn.example.net", "pass", pki));
    settings.cas = pki.caPem;
    settings.key = pki.clientKeyPem;
    settings.certPath = pki.clientCertFile;
    settings.dnsRegister = settings.setDefaultRoute = settings.recursiveRouting = settings.peerId = true;
    settings.leakMode = "1";
    settings.ipv6Behavior = "1";
    context.ipv6 = false;
    settings.wintun = false;
    state.tapDriverStartFailedDueDhcpIssue = true;
    // A management port nobody listens on: OpenVPN stops right after reading its options.
    state.managementPort = vpntest::freeLoopbackPort(SOCK_STREAM);
    ASSERT_GT(state.managementPort, 0);
    ASSERT_TRUE(build());

    auto run = [](const std::vector<std::string>& arguments, const std::string& config) {
        HLXProcess process;
        std::mutex mutex;
        std::string output;
        std::condition_variable done;
        bool finished = false;
        process.setCommand("/usr/sbin/openvpn", arguments);
        auto collect = [&](const HLXProcessOutputCallbackArgs& args) {
            std::lock_guard<std::mutex> lock(mutex);
            output += args.output;
        };
        process.setOutputCallback(collect);
        process.setErrorCallback(collect);
        process.setCompletionCallback([&](const HLXProcessCompletionCallbackArgs&) {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            done.notify_all();
        });
        EXPECT_TRUE(process.start());
        EXPECT_TRUE(process.writeToStdin(config));
        process.closeStdin();
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) process.terminate();
        return output;
    };

    const std::vector<std::string> arguments{"--verb", "3", "--config", "stdin"};
    const std::string unadapted = run(arguments, state.configText);
    EXPECT_NE(unadapted.find("Options error"), std::string::npos) << unadapted;

    std::string adapted, error;
    ASSERT_TRUE(plat::openvpn::adaptConfiguration(state.configText, adapted, error)) << error;
    const std::string output = run(plat::openvpn::adaptArguments(arguments), adapted);
    EXPECT_EQ(output.find("Options error"), std::string::npos) << output;
    EXPECT_NE(output.find("MANAGEMENT:"), std::string::npos) << output;  // got past the options
    EXPECT_EQ(plat::interfaceNameForGuid(settings.guid), plat::defaultInterfaceName(settings.guid));
}

}  // namespace
