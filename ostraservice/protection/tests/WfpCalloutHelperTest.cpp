// Application bypass: the driver's service start over scripted service records on a fake
// clock, and the callout objects, their context blob and the redirection on the wire (a
// python3 copy leaves through the veth from its address while python3 goes into the tun).
// Every case runs in a network namespace of its own: the redirect routing never touches the
// machine's rules. The customization (the callout keys) is read from beside the program, so
// the engine cases run as children of a program copy that carries one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/customization/JVVpnCustomization.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tests/ProgramFolderTestSupport.h"
#include "ostraservice/protection/HLXWfpCalloutHelper.h"
#include "ostraservice/protection/tests/CalloutAgentDouble.h"
#include "ostraservice/protection/tests/KillswitchTestSupport.h"
#include "platform/Registry.h"
#include "platform/service/DriverServices.h"
#include "platform/testsupport/SelfProgram.h"
#include "platform/wfp/WfpCallouts.h"
#include "platform/wfp/WfpModel.h"
#include "platform/wfp/tests/WfpNetTestSupport.h"
#include "platform/wfp/tests/WfpTestSupport.h"

namespace {

using namespace kstest;

constexpr const char* kDriver = "jvvelmorawfpcallout";
constexpr const char* kKeys[] = {"{3c1e2a40-5b6d-4e7f-8a9b-0c1d2e3f4a01}", "{3c1e2a40-5b6d-4e7f-8a9b-0c1d2e3f4a02}",
                                 "{3c1e2a40-5b6d-4e7f-8a9b-0c1d2e3f4a03}", "{3c1e2a40-5b6d-4e7f-8a9b-0c1d2e3f4a04}"};

void setString(const std::u16string& key, const char16_t* name, const std::string& value) {
    plat::HKEY handle = nullptr;
    ASSERT_EQ(0, plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                       plat::KEY_ALL_ACCESS | plat::KEY_WOW64_64KEY, nullptr, &handle, nullptr));
    const std::u16string text = plat::toUtf16(value) + u'\0';
    plat::RegSetValueExW(handle, name, 0, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(text.data()),
                         static_cast<plat::DWORD>(text.size() * 2));
    plat::RegCloseKey(handle);
}

void setValue(const std::u16string& key, const char16_t* name, plat::DWORD type, const std::u16string& data) {
    plat::HKEY handle = nullptr;
    ASSERT_EQ(0, plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                       plat::KEY_ALL_ACCESS | plat::KEY_WOW64_64KEY, nullptr, &handle, nullptr));
    plat::RegSetValueExW(handle, name, 0, type, reinterpret_cast<const plat::BYTE*>(data.data()),
                         static_cast<plat::DWORD>(data.size() * 2));
    plat::RegCloseKey(handle);
}

// A kernel-driver record as the driver tool writes it; scripts replace the driver's answers.
void writeDriverRecord(const std::string& name, const std::vector<std::string>& statusScript = {},
                       const std::vector<std::string>& startScript = {}) {
    const std::u16string key = std::u16string(plat::kServicesKey) + u"\\" + plat::toUtf16(name);
    const plat::DWORD type = plat::SERVICE_KERNEL_DRIVER;
    plat::HKEY handle = nullptr;
    ASSERT_EQ(0, plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                       plat::KEY_ALL_ACCESS | plat::KEY_WOW64_64KEY, nullptr, &handle, nullptr));
    plat::RegSetValueExW(handle, u"Type", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&type), 4);
    plat::RegCloseKey(handle);
    setString(key, u"ImagePath", "\\SystemRoot\\System32\\drivers\\jvwfpcallout.sys");
    const char16_t* names[] = {u"CalloutBindV4", u"CalloutConnectV4", u"CalloutBindV6", u"CalloutConnectV6"};
    for (int i = 0; i < 4; ++i) setString(key + u"\\Parameters", names[i], kKeys[i]);
    const auto multi = [](const std::vector<std::string>& lines) {
        std::u16string data;
        for (const auto& line : lines) data += plat::toUtf16(line) + u'\0';
        return data + u'\0';
    };
    if (!statusScript.empty()) setValue(key, u"StatusScript", plat::REG_MULTI_SZ, multi(statusScript));
    if (!startScript.empty()) setValue(key, u"StartScript", plat::REG_MULTI_SZ, multi(startScript));
}

plat::GUID guidOf(const char* text) {
    plat::GUID guid{};
    plat::CLSIDFromString(plat::toUtf16(text).c_str(), &guid);
    return guid;
}

// Collects log lines while it lives.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        jv::logging::setLogCallback([this](JV::LogLevel, const std::string& message) { lines.push_back(message); });
    }
    ~LogCapture() { jv::logging::setLogCallback(nullptr); }
    bool has(const std::string& text) const {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

class CalloutService : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(wfptest::enterOwnNetworkNamespace()); }
};

TEST_F(CalloutService, StartAndWaitsFollowTheServiceRecord) {
    struct Row {
        const char* name;
        std::vector<std::string> statusScript, startScript;  // empty start script: the real image
        bool registered;                                        // a record exists
        bool expected;
        std::vector<std::uint64_t> sleeps;
        const char* logged;
    };
    const std::vector<Row> rows = {
        {"running already", {"4 0 0 0"}, {}, true, true, {}, "Service already running"},
        {"start pending already", {"2 0 0 0"}, {}, true, true, {}, "Service already running"},
        {"start with check points", {"1 0 0 0"}, {"2 1 300000 0", "2 2 300000 0", "4 0 0 0"}, true, true,
         {10000, 10000}, "Service started successfully"},
        {"hint 5000 without progress", {"1 0 0 0"}, {"2 1 5000 0"}, true, false,
         {1000, 1000, 1000, 1000, 1000, 1000}, "Service in start pending state too long"},
        {"hint 0, runs by the first look", {"1 0 0 0"}, {"2 0 0 0", "4 0 0 0"}, true, true, {1000},
         "Service started successfully"},
        {"stuck in stop pending", {"3 0 2000 0"}, {}, true, false, {1000, 1000, 1000},
         "Service in stop pending state too long"},
        {"starts and stops again", {"1 0 0 0"}, {"2 1 3000 0", "1 0 0 1077"}, true, false, {1000},
         "Service not started"},
        {"unknown service", {}, {}, false, false, {}, "Failed to get service handle, err:1060"},
        {"the driver stand-in itself", {}, {}, true, true, {}, "Service started successfully"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = std::string(kDriver) + std::to_string(++n);
        if (row.registered) writeDriverRecord(name, row.statusScript, row.startScript);
        HLXWfpCalloutHelper helper(calloutTestAgent(false), name);
        std::uint64_t now = 5000;
        std::vector<std::uint64_t> sleeps;
        helper.setWaitClock({[&] { return now; }, [&](std::uint64_t ms) {
                                 sleeps.push_back(ms);
                                 now += ms;
                             }});
        LogCapture log;
        EXPECT_EQ(row.expected, helper.startWfpCalloutService());
        EXPECT_EQ(row.sleeps, sleeps);
        EXPECT_TRUE(log.has(row.logged)) << row.logged;
    }
    // The stand-in registered the record's callout keys; stopping it takes them back.
    for (const char* key : kKeys) EXPECT_TRUE(plat::wfp::isCalloutRegistered(guidOf(key))) << key;
    plat::driverservices::stop(std::string(kDriver) + std::to_string(n));
    for (const char* key : kKeys) EXPECT_FALSE(plat::wfp::isCalloutRegistered(guidOf(key))) << key;
}

// A rule and a table a killed service left behind (both families) go when the driver starts;
// nothing else of the namespace's routing is touched.
TEST_F(CalloutService, StaleRuleAndTableGoWhenTheDriverStarts) {
    ASSERT_TRUE(sh("ip link set lo up"));
    for (const char* family : {"-4", "-6"}) {
        const std::string ip = std::string("ip ") + family + " ";
        ASSERT_TRUE(sh(ip + "rule add pref 19030 fwmark 0x4a560001 lookup 19030"));
        ASSERT_TRUE(sh(ip + "route add blackhole default table 19030"));
        ASSERT_TRUE(sh(ip + "rule add pref 19040 fwmark 0x77 lookup 19040"));
        ASSERT_TRUE(sh(ip + "route add blackhole default table 19040"));
    }
    const auto listing = [](const char* family, const std::string& what) {
        return jvtest::runCommand(std::string("ip ") + family + " " + what + " 2>&1").output;
    };
    ASSERT_NE("", listing("-4", "rule show pref 19030"));
    writeDriverRecord(kDriver);
    HLXWfpCalloutHelper helper(calloutTestAgent(false), kDriver);
    ASSERT_TRUE(helper.startWfpCalloutService());
    for (const char* family : {"-4", "-6"}) {
        SCOPED_TRACE(family);
        EXPECT_EQ("", listing(family, "rule show pref 19030"));
        EXPECT_EQ("", listing(family, "route show table 19030"));
        EXPECT_NE("", listing(family, "rule show pref 19040"));
        EXPECT_NE("", listing(family, "route show table 19040"));
    }
    plat::driverservices::stop(kDriver);
}

// The parent: a program copy with the callout keys in its customization runs each child.
class CalloutRedirect : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = std::make_unique<programtest::ProgramFolder>("callout");
        const std::string plain = program_->path("customization.txt");
        cryptotest::writeFile(plain, std::string("WfpCalloutBindV4=") + kKeys[0] + "\nWfpCalloutConnectV4=" + kKeys[1] +
                                         "\nWfpCalloutBindV6=" + kKeys[2] + "\nWfpCalloutConnectV6=" + kKeys[3] + "\n");
        const HLXCrypto::AesKeyMaterial material = HLXCustomizationConfig::defaultCustomizationKeyMaterial();
        ASSERT_TRUE(programtest::opensslEncrypt(plain, program_->path(JVVpnCustomization::kCustomizationFileName),
                                                cryptotest::hexOf(material.key), cryptotest::hexOf(material.iv)));
    }
    void runChild(const std::string& test) {
        const auto run = program_->runTest("CalloutChild." + test, "JV_STATE_ROOT='" + plat::stateRoot() + "'");
        EXPECT_EQ(0, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find("[  PASSED  ] 1 test")) << run.output;
    }
    std::unique_ptr<programtest::ProgramFolder> program_;
};

TEST_F(CalloutRedirect, ContextBlobFiltersPerAppAndAnEmptyEngineAfterStop) { runChild("DISABLED_BlobAndFilters"); }
TEST_F(CalloutRedirect, TemporaryIpv6AddressIsPreferred) { runChild("DISABLED_TemporaryIpv6"); }
TEST_F(CalloutRedirect, BypassedCopyLeavesOutsideTheTunnelOthersGoThroughIt) { runChild("DISABLED_OnTheWire"); }
TEST_F(CalloutRedirect, BypassedCopyLeavesFromTheVethsIpv6Address) { runChild("DISABLED_OnTheWireIpv6"); }
TEST_F(CalloutRedirect, CloseGoesOnAfterFailedRemovals) { runChild("DISABLED_CloseAfterFailures"); }
TEST_F(CalloutRedirect, EntriesThatCannotRunAreSkippedWithoutWaiting) { runChild("DISABLED_UnrunnableEntries"); }

HLXIpAddressInfo address(const std::string& text, const std::string& gateway, bool v6 = false, bool temporary = false) {
    HLXIpAddressInfo a;
    a.address = text;
    a.prefixLength = v6 ? 64 : 24;
    a.gateway = gateway;
    a.isIpv6 = v6;
    a.gatewayIsIpv6 = v6;
    a.isTemporary = temporary;
    return a;
}

std::string copyOfPython(const std::string& name) {
    const std::string path = plat::stateRoot() + "/" + name;
    std::filesystem::copy_file(realPath("/usr/bin/python3"), path, std::filesystem::copy_options::overwrite_existing);
    ::chmod(path.c_str(), 0755);
    return path;
}

HLXBypassAppInfoList appsOf(const std::vector<std::string>& paths) {
    HLXBypassAppInfoList apps;
    for (const auto& path : paths) apps.push_back(HLXBypassAppInfo::create(HLXBypassAppType::DesktopApp, path));
    return apps;
}

// No object of the helper's session is left, and the session is closed.
void expectEmptyEngine(const HLXWfpCalloutHelper& helper) {
    EXPECT_TRUE(plat::wfp::engineFilters().empty());
    EXPECT_TRUE(plat::wfp::engineCallouts().empty());
    EXPECT_TRUE(plat::wfp::engineProviderContexts().empty());
    EXPECT_TRUE(plat::wfp::engineProviders().empty());
    EXPECT_TRUE(plat::wfp::engineSublayers().empty());
    EXPECT_FALSE(helper.isEngineOpen());
}

// Children: run only through CalloutRedirect (they need its customization).
TEST(CalloutChild, DISABLED_BlobAndFilters) {
    ASSERT_TRUE(HLXCustomizationConfig::loadCustomizationData(false));
    ASSERT_TRUE(wfptest::enterOwnNetworkNamespace());
    writeDriverRecord(kDriver, {"4 0 0 0"});  // running; the stand-in is not involved here
    const std::vector<std::string> paths = {copyOfPython("first"), copyOfPython("second")};
    HLXWfpCalloutHelper helper(calloutTestAgent(false), kDriver);
    helper.setAddressSource([] {
        return std::vector<HLXIpAddressInfo>{address("169.254.1.1", ""), address("192.168.0.10", "192.168.0.1")};
    });
    ASSERT_TRUE(helper.startWfpCalloutRedirection(appsOf(paths)));
    EXPECT_EQ("0a00a8c0" + std::string(40, '0'),
              cryptotest::hexOf(std::vector<std::uint8_t>(helper.calloutBindContext().begin(),
                                                          helper.calloutBindContext().end())));
    const auto sublayers = plat::wfp::engineSublayers();
    ASSERT_EQ(1u, sublayers.size());
    EXPECT_EQ(0x0102, sublayers[0].weight);
    EXPECT_EQ(1u, plat::wfp::engineProviders().size());
    const auto contexts = plat::wfp::engineProviderContexts();
    ASSERT_EQ(1u, contexts.size());
    EXPECT_EQ(std::vector<std::uint8_t>(helper.calloutBindContext().begin(), helper.calloutBindContext().end()),
              contexts[0].data);
    const auto callouts = plat::wfp::engineCallouts();
    ASSERT_EQ(2u, callouts.size());  // IPv4 bind and connect only
    EXPECT_TRUE(callouts[0].key == guidOf(kKeys[0]) && callouts[0].layer == plat::FWPM_LAYER_ALE_BIND_REDIRECT_V4);
    EXPECT_TRUE(callouts[1].key == guidOf(kKeys[1]) && callouts[1].layer == plat::FWPM_LAYER_ALE_CONNECT_REDIRECT_V4);
    // Per app, in order: bind and connect redirects, then the two IPv6 blocks.
    const auto filters = plat::wfp::engineFilters();
    ASSERT_EQ(8u, filters.size());
    const plat::GUID layers[] = {plat::FWPM_LAYER_ALE_BIND_REDIRECT_V4, plat::FWPM_LAYER_ALE_CONNECT_REDIRECT_V4,
                                 plat::FWPM_LAYER_ALE_AUTH_LISTEN_V6, plat::FWPM_LAYER_ALE_AUTH_CONNECT_V6};
    for (std::size_t i = 0; i < filters.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& f = filters[i];
        EXPECT_TRUE(f.layer == layers[i % 4]);
        EXPECT_EQ(std::uint64_t(10) << 60, f.weight);
        EXPECT_EQ(i % 4 < 2 ? plat::FWP_ACTION_CALLOUT_TERMINATING : plat::FWP_ACTION_BLOCK, f.action);
        EXPECT_EQ(i % 4 < 2, f.hasProviderContext);
        ASSERT_EQ(1u, f.conditions.size());
        EXPECT_EQ(appIdBytes(paths[i / 4]), f.conditions[0].bytes);
    }
    // The same list at the same addresses: nothing is redone.
    LogCapture log;
    EXPECT_TRUE(helper.startWfpCalloutRedirection(appsOf(paths)));
    EXPECT_TRUE(log.has("correct redirection already enabled"));
    EXPECT_EQ(filters[0].id, plat::wfp::engineFilters().at(0).id);
    // Another address: all made again with the new context.
    helper.setAddressSource([] { return std::vector<HLXIpAddressInfo>{address("192.168.0.11", "192.168.0.1")}; });
    EXPECT_TRUE(helper.startWfpCalloutRedirection(appsOf(paths)));
    EXPECT_EQ(0x0b, plat::wfp::engineProviderContexts().at(0).data.at(0));
    EXPECT_EQ(8u, plat::wfp::engineFilters().size());

    EXPECT_TRUE(helper.stopWfpCalloutRedirection());
    expectEmptyEngine(helper);
    EXPECT_TRUE(helper.stopWfpCalloutRedirection());  // "redirection not enabled"
    // Only link-local or gateway-less addresses: nothing to bind to.
    helper.setAddressSource([] { return std::vector<HLXIpAddressInfo>{address("169.254.1.1", "169.254.1.254"),
                                                                      address("192.168.0.10", "")}; });
    EXPECT_FALSE(helper.startWfpCalloutRedirection(appsOf(paths)));
    EXPECT_FALSE(helper.isEngineOpen());
}

// A FIFO (which a plain open waits on until someone writes), a folder and a file without
// execute permission among the bypass entries: each is skipped at once, the program is
// redirected.
TEST(CalloutChild, DISABLED_UnrunnableEntries) {
    ASSERT_TRUE(HLXCustomizationConfig::loadCustomizationData(false));
    ASSERT_TRUE(wfptest::enterOwnNetworkNamespace());
    writeDriverRecord(kDriver, {"4 0 0 0"});
    const std::string fifo = plat::stateRoot() + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0755));
    const std::string plain = plat::stateRoot() + "/plain";
    std::ofstream(plain) << "data";
    const std::string program = copyOfPython("app");
    HLXWfpCalloutHelper helper(calloutTestAgent(false), kDriver);
    helper.setAddressSource([] { return std::vector<HLXIpAddressInfo>{address("192.168.0.10", "192.168.0.1")}; });
    LogCapture log;
    auto started = std::async(std::launch::async, [&] {
        return helper.startWfpCalloutRedirection(appsOf({fifo, plat::stateRoot(), plain, program}));
    });
    if (started.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::ofstream release(fifo);  // lets the waiting open go, so the child ends
        FAIL() << "the redirection start waits on the FIFO";
    }
    EXPECT_TRUE(started.get());
    for (const std::string& skipped : {fifo, plat::stateRoot(), plain}) {
        EXPECT_TRUE(log.has("Cannot create callout due missing appid for path:" + skipped)) << skipped;
    }
    const auto filters = plat::wfp::engineFilters();
    ASSERT_EQ(4u, filters.size());  // the program's two redirects and two IPv6 blocks
    for (const auto& filter : filters) EXPECT_EQ(appIdBytes(program), filter.conditions.at(0).bytes);
    EXPECT_TRUE(helper.stopWfpCalloutRedirection());
}

TEST(CalloutChild, DISABLED_TemporaryIpv6) {
    ASSERT_TRUE(HLXCustomizationConfig::loadCustomizationData(false));
    ASSERT_TRUE(wfptest::enterOwnNetworkNamespace());
    writeDriverRecord(kDriver, {"4 0 0 0"});
    HLXWfpCalloutHelper helper(calloutTestAgent(true), kDriver);
    helper.setAddressSource([] {
        return std::vector<HLXIpAddressInfo>{address("192.168.0.10", "192.168.0.1"),
                                             address("2001:db8::10", "fe80::1", true, false),
                                             address("2001:db8::beef", "fe80::1", true, true)};
    });
    ASSERT_TRUE(helper.startWfpCalloutRedirection(appsOf({copyOfPython("app")})));
    const auto& blob = helper.calloutBindContext();
    EXPECT_EQ(1, blob[4]);
    in6_addr temporary{};
    ::inet_pton(AF_INET6, "2001:db8::beef", &temporary);
    EXPECT_EQ(0, std::memcmp(blob.data() + 8, &temporary, 16));
    EXPECT_EQ(4u, plat::wfp::engineCallouts().size());
    EXPECT_EQ(4u, plat::wfp::engineFilters().size());  // four redirects, no blocks
    EXPECT_TRUE(helper.stopWfpCalloutRedirection());
}

// The service of the wire case: redirects the copy in the caller's namespace until killed.
TEST(CalloutChild, DISABLED_RedirectingService) {
    ASSERT_TRUE(HLXCustomizationConfig::loadCustomizationData(false));
    HLXWfpCalloutHelper helper(calloutTestAgent(false), kDriver);
    helper.setAddressSource([] { return std::vector<HLXIpAddressInfo>{address("198.51.100.2", "198.51.100.1")}; });
    const bool redirecting = helper.startWfpCalloutRedirection(appsOf({plat::stateRoot() + "/bypassed"}));
    std::printf("%spid=%d\n%sredirecting=%s\n", programtest::kMarker, int(::getpid()), programtest::kMarker,
                redirecting ? "yes" : "no");
    std::fflush(stdout);
    if (redirecting) ::pause();
}

TEST(CalloutChild, DISABLED_OnTheWire) {
    ASSERT_TRUE(HLXCustomizationConfig::loadCustomizationData(false));
    ASSERT_TRUE(wfptest::enterOwnNetworkNamespace());
    ASSERT_TRUE(sh("ip link set lo up"));
    writeDriverRecord(kDriver);  // the stand-in runs
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    wfptest::Internet internet;
    ASSERT_TRUE(internet.ok());
    // Only the LAN route stays on the veth: the internet is the tunnel's.
    ASSERT_TRUE(sh("ip route del 203.0.113.0/24"));
    ASSERT_TRUE(sh("ip route add default via 198.51.100.1 dev v0"));
    ASSERT_TRUE(sh(std::string("ip route add 0.0.0.0/1 dev ") + Tunnel::kName));
    ASSERT_TRUE(sh(std::string("ip route add 128.0.0.0/1 dev ") + Tunnel::kName));
    const int port = 5600;
    wfptest::Receiver receiver(internet, port, true);
    ASSERT_TRUE(receiver.ready());
    const std::string copy = copyOfPython("bypassed");
    const auto addresses = [] { return std::vector<HLXIpAddressInfo>{address("198.51.100.2", "198.51.100.1")}; };

    int sequence = 0;
    const auto next = [&] { return "w" + std::to_string(++sequence); };
    {
        HLXWfpCalloutHelper helper(calloutTestAgent(false), kDriver);
        helper.setAddressSource(addresses);
        ASSERT_TRUE(helper.startWfpCalloutRedirection(appsOf({copy})));
        wfptest::Sender bypassed(copy), plain(realPath("/usr/bin/python3"));
        std::string p = next();
        EXPECT_EQ("sent", bypassed.send("203.0.113.1", port, p));
        EXPECT_EQ("198.51.100.2 " + p, receiver.line());
        p = next();
        EXPECT_EQ("sent", plain.send("203.0.113.1", port, p));
        EXPECT_EQ(p, tunnel.waitFor(p));

        // With the kill switch blocking (its bypass permit for the copy at weight 7): the
        // copy still leaves, plain python3 does not, and the copy's IPv6 is blocked by this
        // sublayer's block, which the kill switch's permit in the other sublayer cannot lift.
        wfptest::Session killSwitch({0x100});
        ASSERT_EQ(0u, killSwitch.openResult);
        ASSERT_EQ(0u, killSwitch.add({0, 0, plat::FWP_ACTION_BLOCK, {wfptest::notLoopback()}}));
        ASSERT_EQ(0u, killSwitch.add({0, 0, plat::FWP_ACTION_BLOCK, {wfptest::notLoopback()}},
                                     plat::FWPM_LAYER_ALE_AUTH_CONNECT_V6));
        ASSERT_EQ(0u, killSwitch.add({0, 7, plat::FWP_ACTION_PERMIT, {wfptest::app(appIdBytes(copy), plat::FWP_MATCH_EQUAL)}}));
        ASSERT_EQ(0u, killSwitch.add({0, 7, plat::FWP_ACTION_PERMIT, {wfptest::app(appIdBytes(copy), plat::FWP_MATCH_EQUAL)}},
                                     plat::FWPM_LAYER_ALE_AUTH_CONNECT_V6));
        p = next();
        EXPECT_EQ("sent", bypassed.send("203.0.113.1", port, p));
        EXPECT_EQ("198.51.100.2 " + p, receiver.line());
        EXPECT_EQ("EPERM", plain.send("203.0.113.1", port, next()));
        plat::wfp::ClassifyInput v6;
        v6.appId = appIdBytes(copy);
        v6.remotePort = port;
        v6.protocol = 17;
        EXPECT_EQ(plat::FWP_ACTION_BLOCK, plat::wfp::classify(plat::FWPM_LAYER_ALE_AUTH_CONNECT_V6, v6));
        v6.appId = appIdBytes(realPath("/usr/bin/python3"));
        EXPECT_EQ(plat::FWP_ACTION_BLOCK, plat::wfp::classify(plat::FWPM_LAYER_ALE_AUTH_CONNECT_V6, v6));
        killSwitch.close();

        // Stopped: the copy's packets go into the tunnel again.
        EXPECT_TRUE(helper.stopWfpCalloutRedirection());
        p = next();
        EXPECT_EQ("sent", bypassed.send("203.0.113.1", port, p));
        EXPECT_EQ(p, tunnel.waitFor(p));
    }
    plat::driverservices::stop(kDriver);

    // A service killed while redirecting leaves nothing that still redirects; the copy runs
    // before the service starts (it is found running and moved).
    wfptest::Sender bypassed(copy);
    FILE* service = ::popen((jvtest::childTestCommand("CalloutChild.DISABLED_RedirectingService", "exec") + " 2>&1").c_str(), "r");
    ASSERT_NE(nullptr, service);
    std::string output;
    std::map<std::string, std::string> values;
    char line[512];
    while (!values.count("redirecting") && std::fgets(line, sizeof line, service)) {
        output += line;
        values = programtest::markedValues(output);
    }
    ASSERT_EQ("yes", values["redirecting"]) << output;
    std::string p = next();
    EXPECT_EQ("sent", bypassed.send("203.0.113.1", port, p));
    EXPECT_EQ("198.51.100.2 " + p, receiver.line());
    const pid_t servicePid = static_cast<pid_t>(std::stol(values["pid"]));
    ::kill(servicePid, SIGKILL);
    ::pclose(service);
    p = next();
    EXPECT_EQ("sent", bypassed.send("203.0.113.1", port, p));
    EXPECT_EQ(p, tunnel.waitFor(p));
    // The receiver ends through the veth (the default route is the tunnel's).
    ASSERT_TRUE(sh(std::string("ip route del 128.0.0.0/1 dev ") + Tunnel::kName));
    EXPECT_EQ("sent", bypassed.send("203.0.113.1", port, "quit"));
    EXPECT_EQ("198.51.100.2 quit", receiver.line());
}

// A filter removed behind the helper's back: closing logs the failure and still removes
// everything else, down to the sublayer and the session.
TEST(CalloutChild, DISABLED_CloseAfterFailures) {
    ASSERT_TRUE(HLXCustomizationConfig::loadCustomizationData(false));
    ASSERT_TRUE(wfptest::enterOwnNetworkNamespace());
    writeDriverRecord(kDriver, {"4 0 0 0"});
    const std::vector<std::string> paths = {copyOfPython("first"), copyOfPython("second")};
    HLXWfpCalloutHelper helper(calloutTestAgent(false), kDriver);
    helper.setAddressSource([] { return std::vector<HLXIpAddressInfo>{address("192.168.0.10", "192.168.0.1")}; });
    ASSERT_TRUE(helper.startWfpCalloutRedirection(appsOf(paths)));
    const auto filters = plat::wfp::engineFilters();
    ASSERT_EQ(8u, filters.size());

    wfptest::Session other(std::vector<std::uint16_t>{});
    ASSERT_EQ(0u, other.openResult);
    for (const auto& f : filters) {
        if (f.layer == plat::FWPM_LAYER_ALE_BIND_REDIRECT_V4 && f.conditions.at(0).bytes == appIdBytes(paths[0]))
            ASSERT_EQ(0u, plat::FwpmFilterDeleteByKey0(other.handle, &f.key));
    }
    ASSERT_EQ(7u, plat::wfp::engineFilters().size());
    other.close();

    LogCapture log;
    EXPECT_TRUE(helper.stopWfpCalloutRedirection());
    EXPECT_TRUE(log.has("Failed to remove filter for app:")) << "the missing filter is reported";
    EXPECT_TRUE(log.has("Remove IPv6 block filter for app:"));
    EXPECT_TRUE(log.has("Closing engine"));
    expectEmptyEngine(helper);
}

// IPv6: the copy's datagrams leave through the veth from its IPv6 address while python3's go
// into the tun; stopped, the copy's go into the tun too.
TEST(CalloutChild, DISABLED_OnTheWireIpv6) {
    ASSERT_TRUE(HLXCustomizationConfig::loadCustomizationData(false));
    ASSERT_TRUE(wfptest::enterOwnNetworkNamespace());
    ASSERT_TRUE(sh("ip link set lo up"));
    writeDriverRecord(kDriver);
    Tunnel tunnel;
    ASSERT_TRUE(tunnel.ok());
    wfptest::Internet internet;
    ASSERT_TRUE(internet.ok());
    const std::string there = "nsenter --net=" + internet.ns() + " ";
    ASSERT_TRUE(sh("ip -6 addr add 2001:db8:1::2/64 dev v0 nodad"));
    ASSERT_TRUE(sh(there + "ip -6 addr add 2001:db8:1::1/64 dev v1 nodad"));
    ASSERT_TRUE(sh(there + "ip -6 addr add 2001:db8:2::1/64 dev v1 nodad"));
    ASSERT_TRUE(sh("ip -6 route add default via 2001:db8:1::1 dev v0"));
    ASSERT_TRUE(sh(std::string("ip -6 addr add fd00:9::2/64 dev ") + Tunnel::kName + " nodad"));
    ASSERT_TRUE(sh(std::string("ip -6 route add ::/1 dev ") + Tunnel::kName));
    ASSERT_TRUE(sh(std::string("ip -6 route add 8000::/1 dev ") + Tunnel::kName));
    const int port = 5700;
    wfptest::Receiver receiver(internet, port, true, true);
    ASSERT_TRUE(receiver.ready());
    const std::string copy = copyOfPython("bypassed6");

    HLXWfpCalloutHelper helper(calloutTestAgent(true), kDriver);
    helper.setAddressSource([] {
        return std::vector<HLXIpAddressInfo>{address("198.51.100.2", "198.51.100.1"),
                                             address("2001:db8:1::2", "2001:db8:1::1", true, false)};
    });
    ASSERT_TRUE(helper.startWfpCalloutRedirection(appsOf({copy})));
    EXPECT_EQ(1, helper.calloutBindContext()[4]);
    wfptest::Sender bypassed(copy), plain(realPath("/usr/bin/python3"));
    EXPECT_EQ("sent", bypassed.send("2001:db8:2::1", port, "v6a"));
    EXPECT_EQ("2001:db8:1::2 v6a", receiver.line());
    EXPECT_EQ("sent", plain.send("2001:db8:2::1", port, "v6b"));
    EXPECT_EQ("v6b", tunnel.waitFor("v6b"));
    EXPECT_NE("", jvtest::runCommand("ip -6 rule show pref 19030").output);

    EXPECT_TRUE(helper.stopWfpCalloutRedirection());
    EXPECT_EQ("sent", bypassed.send("2001:db8:2::1", port, "v6c"));
    EXPECT_EQ("v6c", tunnel.waitFor("v6c"));
    EXPECT_EQ("", jvtest::runCommand("ip -6 rule show pref 19030").output);
    plat::driverservices::stop(kDriver);
    // The receiver ends through the veth (the tunnel's route for it gone).
    ASSERT_TRUE(sh(std::string("ip -6 route del ::/1 dev ") + Tunnel::kName));
    EXPECT_EQ("sent", plain.send("2001:db8:2::1", port, "quit"));
    EXPECT_EQ("2001:db8:1::2 quit", receiver.line());
}

}  // namespace
