#pragma once
// What the kill-switch handler asks of the network info: whether the machine sits on a
// trusted network, and the LAN addresses its permit is built from.
// Threads: the agent's scheduler thread only.
#include <memory>
#include <string>

class HLXNetworkInfoProvider;
class SettingsManager;
class WFPHelper;

class KillswitchNetworkQueries {
public:
    KillswitchNetworkQueries();
    ~KillswitchNetworkQueries();
    KillswitchNetworkQueries(const KillswitchNetworkQueries&) = delete;
    KillswitchNetworkQueries& operator=(const KillswitchNetworkQueries&) = delete;

    // IsTrustedNetworkAlways, else the first connected network the stored list trusts
    // (asked of a fresh provider; no query at all while the list is empty).
    static bool isConnectedToTrustedNetwork(const SettingsManager& settings);
    // The LAN permit from the private-range addresses of every adapter but the tunnel.
    bool addLanTrafficPermit(WFPHelper& helper, const std::string& tunnelGuid);

private:
    std::unique_ptr<HLXNetworkInfoProvider> provider_;
};
