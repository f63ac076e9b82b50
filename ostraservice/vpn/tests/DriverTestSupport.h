#pragma once
// Test helpers for the OpenVPN driver: an agent stand-in that answers the driver's questions
// from fields and records every state change it is asked for, a kill switch that only counts,
// fixed driver settings, a root-only folder for the programs the driver may run, and a pump
// that runs the agent's due tasks on the test thread until a condition holds.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/core/OstraAgentInterfaces.h"
#include "ostraservice/vpn/HLXVpnProtocolOpenVpn.h"
#include "ostraservice/vpn/IHLXVpnProtocolDriver.h"

namespace vpntest {

class CountingKillswitch : public IHLXKillswitchHandler, public IHLXAutoRetryAttempts {
public:
    void startBlockingIfNeeded(bool) override {}
    void removeBlockIfNotNeeded() override {}
    bool setLoweredProtectionEnabled(bool) override { return false; }
    bool isLoweredProtectionEnabled() override { return false; }
    void setConnectingFromOffState(bool) override {}
    void resetAutoRetryAttempts() override { attempts = 0; }
    bool canAutoRetry() override { return true; }
    int64_t recordAutoRetryAttempt() override { return 0; }
    void handleConnectedStateBlocking(bool) override {}
    void updateBlockingDueKillswitchSettingChange(bool) override {}
    void setVpnBypassApps(const std::vector<std::string>&) override {}
    int autoRetryAttempts() const override { return attempts; }
    int attempts = 0;
};

// The agent as the driver and the route monitor see it. Answers come from the fields (atomics:
// the route monitor asks from its notification thread); the control calls are recorded as
// "setVpnState:4005", "startVpn", "tryVpnReconnect:125", ... on the test thread.
class TestAgent : public IHLXServiceStateProvider, public IHLXServiceStateControl, public IHLXVpnStatusMonitorObserver {
public:
    bool isVpnNotStarted() const override { return state == 4002; }
    bool isVpnConnected() const override { return state == 4005; }
    bool isVpnConnecting() const override { return state == 4003; }
    bool isVpnActive() const override { return state == 4003 || state == 4005; }
    bool isVpnOff() const override { return state == 4004; }
    bool isShuttingDown() const override { return false; }
    bool isVpnStoppedByUser() const override { return stoppedByUser; }
    bool isIpv6Supported() override { return ipv6Supported; }
    std::shared_ptr<IHLXVpnProtocolBase> currentVpnProtocol() override { return protocol; }
    bool isVpnOperationsAllowed(const IHLXVpnProtocolBase&) override { return operationsAllowed; }
    bool isConnectingDelayed() const override { return connectingDelayed; }
    bool isSleepState() const override { return sleeping; }
    int64_t millisecondsSinceWakeUp() const override { return 0; }
    std::vector<HLXIpAddressInfo> currentAddressList() override { return {}; }

    void setVpnState(OstraVpnState newState) override;
    bool startVpn() override;
    bool tryVpnReconnect(OstraError error) override;
    bool checkCaptivePortalIfNeeded(bool force) override;
    void changeDnsSettings() override;
    bool restoreDnsSettingsIfNeeded() override;
    IHLXKillswitchHandler& killswitchHandler() override { return killswitch; }
    int connectionHealthCheckState() const override { return healthState; }
    bool doConnectionHealthCheckAsync(int64_t delayMs) override;
    void updateTrafficCounters(int64_t received, int64_t sent) override;
    void exitService() override;
    void updateCurrentIpAddresses() override;
    HLX::TaskScheduler& taskScheduler() override { return scheduler; }
    bool updateVpnBypassFiltering() override;

    void routingModified(bool trafficThroughTunnel) override;
    // Waits (on any thread) until routingModified was called with `value`.
    bool waitForRoutingModified(bool value);

    // Runs due tasks on this thread until `done` holds; false after 60 s.
    bool pumpUntil(const std::function<bool()>& done);
    std::vector<std::string> takeCalls();
    // Whether `call` was recorded since the last takeCalls.
    bool called(const std::string& call) const;

    HLX::TaskScheduler scheduler;
    CountingKillswitch killswitch;
    std::shared_ptr<IHLXVpnProtocolBase> protocol;
    std::atomic<int> state{4004};
    std::atomic<bool> stoppedByUser{false};
    std::atomic<bool> ipv6Supported{false};
    std::atomic<bool> operationsAllowed{true};
    std::atomic<bool> connectingDelayed{false};
    std::atomic<bool> sleeping{false};
    int healthState = 0;
    bool healthCheckAccepted = true;
    std::vector<std::string> calls;

private:
    std::mutex routingMutex_;
    std::condition_variable routingChanged_;
    std::vector<bool> routing_;
};

struct FixedDriverSettings : IHLXOpenVpnDriverSettings {
    std::string program = "/usr/sbin/openvpn";
    int32_t sigTermWaitMs = 10000;
    int32_t health = 15000;
    int32_t routeDelay = 10000;
    int32_t maxRetries = 200;
    std::string guid = "{0D15EA5E-0000-4000-8000-00000000C0DE}";
    bool peerId = true;
    std::string openVpnAbsolutePath() const override { return program; }
    std::string openVpnOverridePath() const override { return std::string(); }
    int32_t openVpnSigTermMaxWaitMsecs() const override { return sigTermWaitMs; }
    int32_t healthCheckDelay() const override { return health; }
    int32_t routeCheckDelay() const override { return routeDelay; }
    int32_t maxVpnAutoRetries() const override { return maxRetries; }
    std::string driverGuid() const override { return guid; }
    bool openVpnPeerIdEnabled() const override { return peerId; }
};

// The log lines written since this window opened. One capture serves the whole test program
// and stays installed: OpenVPN children's reader threads may still log after a driver is gone.
class LogWindow {
public:
    LogWindow();
    std::size_t count(const std::string& text);
    std::size_t count(JV::LogLevel level, const std::string& text);

private:
    std::size_t start_;
};

// A folder under /run (or /var/lib where /run is noexec), root's and 0755 all the way up,
// removed with everything in it at the end.
class RootOnlyFolder {
public:
    RootOnlyFolder();
    ~RootOnlyFolder();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Copies the fake OpenVPN program into `folder` as "openvpn" with `script` beside it as
// "behaviour.sh": run, it hands its arguments to /bin/sh running that script. Answers the
// program's path.
std::string installFakeOpenVpn(const std::string& folder, const std::string& script);

}  // namespace vpntest
