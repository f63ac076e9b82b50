#include "ostraservice/protection/KillswitchNetworkQueries.h"

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/protection/HLXNetworkInfoProvider.h"
#include "ostraservice/protection/WFPHelper.h"

KillswitchNetworkQueries::KillswitchNetworkQueries() : provider_(std::make_unique<HLXNetworkInfoProvider>()) {}
KillswitchNetworkQueries::~KillswitchNetworkQueries() = default;

bool KillswitchNetworkQueries::isConnectedToTrustedNetwork(const SettingsManager& settings) {
    constexpr const char* tag = "HLXKillswitchHandler::isConnectedToTrustedNetwork";
    if (settings.isTrustedNetworkAlways()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Every network treated as trusted due settings";
        return true;
    }
    const std::vector<uint8_t> blob = settings.getTrustedNetworks();
    if (HLXNetworkInfoProvider::deserializeTrustedNetworks(std::string(blob.begin(), blob.end())).empty()) return false;
    const HLXNetworkInfoProvider provider;
    for (const auto& network : provider.getNetworks(blob, true)) {
        if (network && network->isTrusted() && network->isConnected()) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Connected currently to trusted network:" << network->getDisplayName();
            return true;
        }
    }
    return false;
}

bool KillswitchNetworkQueries::addLanTrafficPermit(WFPHelper& helper, const std::string& tunnelGuid) {
    return helper.addLanTrafficPermitFilter(provider_->getCurrentIpAddresses(tunnelGuid, true));
}
