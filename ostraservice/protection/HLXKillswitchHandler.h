#pragma once
// The kill switch: decides from the VPN state, KillSwitchEnabled, trusted networks and the
// lowered level when the block of WFPHelper stands and when LAN traffic passes it, and paces
// automatic reconnects. The agent also calls setConnectingFromOffState (taken, unused) and
// handleConnectedStateBlocking with an argument (ignored), which the policy itself has no
// use for. Threads: the agent's scheduler thread only; no lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/timers/HLXBackoff.h"
#include "ostraservice/core/AgentServiceInterfaces.h"
#include "ostraservice/protection/KillswitchNetworkQueries.h"
#include "ostraservice/protection/WFPHelper.h"
#include "ostraservice/vpn/IHLXVpnProtocolDriver.h"

class IHLXServiceStateProvider;
class SettingsManager;

class HLXKillswitchHandler : public IHLXKillswitchHandler, public IHLXAutoRetryAttempts {
public:
    HLXKillswitchHandler(SettingsManager& settings, IHLXServiceStateProvider& agent,
                         WFPHelper::IndexResolver resolveInterfaceIndex);
    ~HLXKillswitchHandler() override;

    void startBlockingIfNeeded(bool allowSystemDns) override { (void)startBlockingIfNeededResult(allowSystemDns); }
    void removeBlockIfNotNeeded() override { (void)removeBlockIfNotNeededResult(); }
    bool setLoweredProtectionEnabled(bool enabled) override;
    bool isLoweredProtectionEnabled() override { return loweredProtectionEnabled_; }
    void setConnectingFromOffState(bool fromOff) override { connectingFromOffState_ = fromOff; }
    void resetAutoRetryAttempts() override;
    bool canAutoRetry() override;
    int autoRetryAttempts() const override { return autoRetryAttempts_; }
    int64_t recordAutoRetryAttempt() override;
    void handleConnectedStateBlocking(bool force) override;
    void updateBlockingDueKillswitchSettingChange(bool enabled) override {
        (void)updateBlockingDueKillswitchSettingChangeResult(enabled);
    }
    // IPC-formatted identifiers of the bypass applications.
    void setVpnBypassApps(const std::vector<std::string>& apps) override;

    // The same steps with their answers.
    bool startBlockingIfNeededResult(bool allowSystemDns);
    bool removeBlockIfNotNeededResult();
    bool updateBlockingDueKillswitchSettingChangeResult(bool enabled);
    bool setVpnBypassAppInfos(const HLXBypassAppInfoList& apps);

    const WFPHelper& wfpHelper() const { return wfpHelper_; }
    WFPHelper& wfpHelper() { return wfpHelper_; }

    // At start, before anything else: when a service ended while a block was in force (its
    // record under the state root, or the block it left), the block is put back. True then.
    bool restoreBlockAfterAbnormalEnd() override;

private:
    // The record of the block in force follows every change; with no block, what an ended
    // service left goes too.
    void recordBlockState();
    void startBlocking();
    void stopBlocking();
    // A block made before the tunnel's adapter existed exempts it once the protocol names it.
    void completeBlockForAdapter();
    void unblockWithCurrentProtocol();
    void updateLanTrafficPermitFilterState();
    bool isConnectedToTrustedNetwork() const;
    std::shared_ptr<IHLXVpnProtocolBase> protocol();
    // The block in force replaced by one for the present choices, in one engine transaction.
    void resetBlocking();
    void applyBlock(bool replace);
    static IHLXVpnProtocolDriver* driverOf(const std::shared_ptr<IHLXVpnProtocolBase>& protocol);

    SettingsManager& settings_;
    IHLXServiceStateProvider& agent_;
    int autoRetryAttempts_ = 0;
    std::string recordedBlock_;
    // The protocol whose permits the block in force holds.
    std::shared_ptr<IHLXVpnProtocolBase> blockProtocol_;
    bool staleBlockPossible_ = false;
    bool loweredProtectionEnabled_ = false;
    bool allowSystemDns_ = false;
    bool connectingFromOffState_ = false;  // kept for the agent; the policy does not read it
    HLXBackoff autoRetryBackoff_;
    WFPHelper wfpHelper_;
    KillswitchNetworkQueries networkInfo_;
};
