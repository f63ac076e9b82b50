// The IKEv2 driver without a gateway: its slot values, the guards of connect, the 20 s checks
// on a hand-moved clock, state changes arriving from the monitor's thread as tasks, and the
// kill-switch permits in a filter engine of a network namespace of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "common/settings/SettingsManager.h"
#include "ostraservice/protection/WFPHelper.h"
#include "ostraservice/vpn/HLXIpSecHelper.h"
#include "ostraservice/vpn/HLXVpnProtocolIpSec.h"
#include "ostraservice/vpn/tests/IpSecDriverTestSupport.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/wfp/FwpTypes.h"
#include "platform/wfp/FwpmEngine.h"
#include "platform/wfp/WfpModel.h"

namespace {

using vpntest::ClockedTestAgent;
using vpntest::LogWindow;

struct DriverFixture {
    DriverFixture() {
        agent.state = kVpnOff;
        helper = std::make_shared<HLXIpSecHelper>(plat::statePath("vpnprof.pbk"), u"Test IPsec Connection");
        driver = std::make_unique<HLXVpnProtocolIpSec>(SettingsManager::instance(), agent, agent,
                                                       [this] {
                                                           ++trustRootRefreshes;
                                                           return false;
                                                       },
                                                       helper);
    }
    ClockedTestAgent agent;
    int trustRootRefreshes = 0;
    std::shared_ptr<HLXIpSecHelper> helper;
    std::unique_ptr<HLXVpnProtocolIpSec> driver;
};

TEST(IpSecDriver, SlotValues) {
    DriverFixture f;
    HLXVpnProtocolIpSec& d = *f.driver;
    EXPECT_EQ(d.type(), 3);
    EXPECT_EQ(d.priority(), 100);
    EXPECT_EQ(d.connectedCheckDelayMs(), 4000);
    EXPECT_TRUE(d.initialize());
    EXPECT_TRUE(d.changesSystemDns());
    EXPECT_TRUE(d.canBlockWithoutInterface());
    EXPECT_FALSE(d.isTapDriverStartFailed());
    EXPECT_TRUE(d.removeConfiguration());
    std::string publicIp = "kept", privateIp = "kept";
    EXPECT_FALSE(d.getVpnAddressDetails(publicIp, privateIp));
    EXPECT_EQ(publicIp, "kept");
    EXPECT_EQ(privateIp, "kept");
    std::vector<std::string> paths;
    d.appendExecutablePaths(paths);
    EXPECT_TRUE(paths.empty());
    std::string id = "stale";
    d.getInterfaceIdentifier(id);  // no tunnel adapter named after the entry
    EXPECT_EQ(id, "");

    // Dialling: connecting and not delayed.
    struct DialRow {
        int state;
        bool delayed;
        bool dialing;
    };
    for (const DialRow& row : {DialRow{kVpnConnecting, false, true}, DialRow{kVpnConnecting, true, false},
                               DialRow{kVpnConnected, false, false}, DialRow{kVpnOff, false, false}}) {
        f.agent.state = row.state;
        f.agent.connectingDelayed = row.delayed;
        EXPECT_EQ(d.isDialing(), row.dialing) << row.state << " " << row.delayed;
    }

    // A quarter of MaxVpnAutoRetries, at most 5.
    struct RetryRow {
        int setting;
        int retries;
    };
    for (const RetryRow& row : {RetryRow{200, 5}, RetryRow{12, 3}, RetryRow{20, 5}, RetryRow{3, 0}, RetryRow{24, 5}}) {
        SettingsManager::instance().setIntValue("MaxVpnAutoRetries", row.setting);
        EXPECT_EQ(d.maxVpnAutoRetries(), row.retries) << row.setting;
    }

    // A lost route is a lost connection.
    EXPECT_TRUE(d.handleRouteLost());
    EXPECT_EQ(f.agent.takeCalls(), std::vector<std::string>{"tryVpnReconnect:125"});
    // An address change touches the bypass filtering only while connected.
    f.agent.state = kVpnOff;
    d.handleIpAddressChanged();
    EXPECT_TRUE(f.agent.takeCalls().empty());
    f.agent.state = kVpnConnected;
    d.handleIpAddressChanged();
    EXPECT_EQ(f.agent.takeCalls(), std::vector<std::string>{"updateBypass"});
}

TEST(IpSecDriver, ConnectGuards) {
    DriverFixture f;
    HLXSiteConfigPriv site;
    site.dns = "gw.example";
    LogWindow log;

    f.agent.operationsAllowed = false;
    EXPECT_FALSE(f.driver->connectVpn(site, "1.2.3.4.7"));
    EXPECT_EQ(log.count(JV::LogLevel::Info, "Operations not allowed for this protocol"), 1u);
    EXPECT_TRUE(f.agent.takeCalls().empty());

    f.agent.operationsAllowed = true;
    f.agent.stoppedByUser = true;
    EXPECT_FALSE(f.driver->connectVpn(site, "1.2.3.4.7"));
    EXPECT_EQ(log.count(JV::LogLevel::Info, "UI stopped VPN, don't try to start it"), 1u);
    EXPECT_EQ(f.agent.takeCalls(), std::vector<std::string>{"restoreDns"});
    EXPECT_EQ(f.trustRootRefreshes, 0);

    // Without the device usage the profile step fails; the roots were refreshed first.
    f.agent.stoppedByUser = false;
    EXPECT_FALSE(f.driver->connectVpn(site, ""));
    EXPECT_EQ(log.count(JV::LogLevel::Warning, "Failed to create ipsec connection profile"), 1u);
    EXPECT_EQ(f.trustRootRefreshes, 1);
    EXPECT_EQ(f.agent.takeCalls(), std::vector<std::string>{"restoreDns"});

    // Released: not ready for anything.
    f.driver->releaseAllResources();
    EXPECT_FALSE(f.driver->isReadyToConnect());
    EXPECT_FALSE(f.driver->connectVpn(site, "1.2.3.4.7"));
    EXPECT_FALSE(f.driver->disconnectVpn());
    EXPECT_EQ(log.count(JV::LogLevel::Warning, "Not ready"), 2u);
    std::string id = "stale";
    f.driver->getInterfaceIdentifier(id);
    EXPECT_EQ(id, "");
}

TEST(IpSecDriver, PeriodicCheckRunsAtMostEveryTwentySeconds) {
    DriverFixture f;
    // Not connected: no check at all.
    f.driver->handleConnectedStatePeriodicOperations();
    EXPECT_TRUE(f.agent.takeCalls().empty());

    // Connected in the agent's eyes, but nothing dialled: statistics fail and the connection
    // is down, so the check asks for a reconnect.
    f.agent.state = kVpnConnected;
    f.driver->handleConnectedStatePeriodicOperations();
    EXPECT_EQ(f.agent.takeCalls(), std::vector<std::string>{"tryVpnReconnect:125"});

    struct Step {
        int64_t advanceMs;
        bool checks;
    };
    for (const Step& step : {Step{0, false}, Step{19999, false}, Step{1, true}, Step{10000, false}, Step{10000, true},
                             Step{60000, true}}) {
        f.agent.clock->advance(step.advanceMs);
        f.driver->handleConnectedStatePeriodicOperations();
        const auto calls = f.agent.takeCalls();
        EXPECT_EQ(calls, step.checks ? std::vector<std::string>{"tryVpnReconnect:125"} : std::vector<std::string>{})
            << "after " << step.advanceMs << " ms";
    }
}

TEST(IpSecDriver, StateChangeFromTheMonitorThreadBecomesATask) {
    DriverFixture f;
    LogWindow log;
    f.agent.state = kVpnConnected;
    std::thread monitor([&] { f.driver->ipSecConnectionStateChanged(); });
    monitor.join();
    // Nothing ran on the monitor's thread.
    EXPECT_TRUE(f.agent.takeCalls().empty());
    ASSERT_TRUE(f.agent.pumpTasksUntil([&] { return !f.agent.calls.empty(); }));
    EXPECT_EQ(f.agent.takeCalls(), std::vector<std::string>{"tryVpnReconnect:125"});
    EXPECT_EQ(log.count("ipsec connection state changed"), 1u);

    // With the VPN off a lost connection asks for nothing.
    f.agent.state = kVpnOff;
    f.driver->ipSecConnectionStateChanged();
    ASSERT_TRUE(f.agent.pumpTasksUntil([&] { return log.count("ipsec connection state changed") == 2u; }));
    EXPECT_TRUE(f.agent.takeCalls().empty());

    // Another protocol's turn: logged, nothing done.
    f.agent.state = kVpnConnected;
    f.agent.operationsAllowed = false;
    f.driver->ipSecConnectionStateChanged();
    ASSERT_TRUE(f.agent.pumpTasksUntil([&] { return log.count("ipsec connection state changed") == 3u; }));
    EXPECT_TRUE(f.agent.takeCalls().empty());

    // A task still queued when the driver releases its resources never runs.
    f.agent.operationsAllowed = true;
    f.driver->ipSecConnectionStateChanged();
    f.driver->releaseAllResources();
    f.agent.clockedScheduler.runDueTasks(false);
    EXPECT_EQ(log.count("ipsec connection state changed"), 3u);
    EXPECT_TRUE(f.agent.takeCalls().empty());
}

// The permits in a real filter engine; the engine's tables live in a network namespace of the
// test's own (the program runs itself again under `unshare -n`).
TEST(IpSecDriverNetns, KillSwitchPermitsAtWeightsFiveAndSix) {
    if (vpntest::runSelfInNamespace("IpSecDriverNetns.KillSwitchPermitsAtWeightsFiveAndSix")) return;
    DriverFixture f;
    plat::HANDLE engine = nullptr;
    plat::FWPM_SESSION0 session{};
    session.flags = plat::FWPM_SESSION_FLAG_DYNAMIC;
    ASSERT_EQ(plat::FwpmEngineOpen0(nullptr, plat::RPC_C_AUTHN_WINNT, nullptr, &session, &engine), plat::NO_ERROR);

    // Nothing added yet: unblock deletes nothing and answers true.
    EXPECT_TRUE(f.driver->unblock(engine));

    // The kill switch's record: its sublayer set, as the filter helper's block leaves it.
    plat::FWPM_SUBLAYER0 sublayer{};
    ASSERT_EQ(plat::CoCreateGuid(&sublayer.subLayerKey), plat::S_OK);
    sublayer.weight = 0x0100;
    ASSERT_EQ(plat::FwpmSubLayerAdd0(engine, &sublayer, nullptr), plat::NO_ERROR);
    plat::FWPM_FILTER0 filter{};
    filter.subLayerKey = sublayer.subLayerKey;
    ASSERT_TRUE(f.driver->block(engine, filter));
    EXPECT_TRUE(f.driver->allowFiltersAdded());
    EXPECT_EQ(filter.filterCondition, nullptr);
    LogWindow log;
    EXPECT_TRUE(f.driver->block(engine, filter));
    EXPECT_EQ(log.count(JV::LogLevel::Info, "Already enabled"), 1u);

    // Four filters: protocols 4, 50, 51, 41 at weight 5 and ports 500, 4500 at weight 6, once
    // per family, as the engine keeps them and as the kernel's rule set renders them.
    int protocolFilters = 0, portFilters = 0;
    for (const plat::wfp::StoredFilter& one : plat::wfp::engineFilters()) {
        EXPECT_EQ(one.action, plat::FWP_ACTION_PERMIT);
        const uint64_t weight = one.weight >> 60;  // a UINT8 weight sits in the top bits
        if (weight == 5) {
            ++protocolFilters;
            const uint64_t expected[] = {4, 50, 51, 41};
            ASSERT_EQ(one.conditions.size(), 4u);
            for (int i = 0; i < 4; ++i) {
                EXPECT_TRUE(one.conditions[i].field == plat::FWPM_CONDITION_IP_PROTOCOL);
                EXPECT_EQ(one.conditions[i].number, expected[i]);
            }
        } else if (weight == 6) {
            ++portFilters;
            ASSERT_EQ(one.conditions.size(), 2u);
            EXPECT_TRUE(one.conditions[0].field == plat::FWPM_CONDITION_IP_REMOTE_PORT);
            EXPECT_EQ(one.conditions[0].number, 500u);
            EXPECT_EQ(one.conditions[1].number, 4500u);
        } else {
            ADD_FAILURE() << "unexpected weight " << weight;
        }
    }
    EXPECT_EQ(protocolFilters, 2);
    EXPECT_EQ(portFilters, 2);
    const std::string rules = jvtest::runCommand("nft list ruleset 2>&1").output;
    EXPECT_NE(rules.find("500"), std::string::npos) << rules;
    EXPECT_NE(rules.find("4500"), std::string::npos) << rules;

    EXPECT_TRUE(f.driver->unblock(engine));
    EXPECT_FALSE(f.driver->allowFiltersAdded());
    EXPECT_TRUE(plat::wfp::engineFilters().empty());
    plat::FwpmEngineClose0(engine);
}

}  // namespace
