#include "ostraservice/vpn/HLXVpnStatusMonitor.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <mutex>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/core/OstraAgentInterfaces.h"
#include "platform/Text.h"

namespace {

using JV::LogLevel;

// Shared by every monitor: a route event and the agent's own check never run at once.
std::recursive_mutex& statusMonitorMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

const char* notificationTypeName(plat::MIB_NOTIFICATION_TYPE type) {
    switch (type) {
        case plat::MibParameterNotification: return "notification";
        case plat::MibAddInstance: return "added";
        case plat::MibDeleteInstance: return "deleted";
        default: return "initial";
    }
}

int bestRouteIndex(const std::string& destination, int family, const char* tag, const char* foundText) {
    if (destination.empty()) {
        HLXLogLine(LogLevel::Debug, tag) << "Check disabled due empty address";
        return -1;
    }
    sockaddr_in6 storage{};
    void* target = family == AF_INET ? static_cast<void*>(&reinterpret_cast<sockaddr_in*>(&storage)->sin_addr)
                                     : static_cast<void*>(&storage.sin6_addr);
    if (inet_pton(family, destination.c_str(), target) != 1) {
        HLXLogLine(LogLevel::Warning, tag) << "Failed to convert address";
        return -1;
    }
    reinterpret_cast<sockaddr*>(&storage)->sa_family = static_cast<sa_family_t>(family);
    plat::DWORD index = 0;
    const plat::DWORD result = plat::GetBestInterfaceEx(reinterpret_cast<const sockaddr*>(&storage), &index);
    if (result != plat::NO_ERROR) {
        HLXLogLine(LogLevel::Warning, tag) << "Failed to get best route, err:" << result;
        return -1;
    }
    HLXLogLine(LogLevel::Debug, tag) << foundText << static_cast<int>(index);
    return static_cast<int>(index);
}

std::u16string asciiLower(std::u16string text) {
    for (char16_t& unit : text) {
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    }
    return text;
}

}  // namespace

int getBestRouteIndexIpv4(const SettingsManager& settings) {
    return bestRouteIndex(settings.getRouteCheckDestinationIPv4(), AF_INET,
                          "getBestRouteIndexIpv4", "Best route, index:");
}

int getBestRouteIndexIpv6(const SettingsManager& settings) {
    return bestRouteIndex(settings.getRouteCheckDestinationIPv6(), AF_INET6,
                          "getBestRouteIndexIpv6", "Best route v6, index:");
}

HLXVpnStatusMonitor::HLXVpnStatusMonitor(IHLXVpnStatusMonitorObserver& observer, IHLXServiceStateProvider& provider)
    : settings_(SettingsManager::instance()), observer_(observer), provider_(provider) {}

HLXVpnStatusMonitor::~HLXVpnStatusMonitor() {
    tryStopMonitoring();
}

bool HLXVpnStatusMonitor::tryStartMonitoring() {
    constexpr const char* tag = "HLXVpnStatusMonitor::startMonitoring";
    HLXLogLine(LogLevel::Debug, tag) << "start vpn status monitoring";
    if (monitoring_) {
        HLXLogLine(LogLevel::Debug, tag) << "Already monitoring";
        return true;
    }
    std::string identifier;
    if (std::shared_ptr<IHLXVpnProtocolBase> protocol = provider_.currentVpnProtocol())
        protocol->getInterfaceIdentifier(identifier);
    vpnInterfaceIndex_ = resolveInterfaceIndex(plat::toUtf16(identifier));
    if (vpnInterfaceIndex_ == -1) {
        HLXLogLine(LogLevel::Warning, tag) << "Cannot start monitoring";
        return false;
    }
    plat::MibNotificationHandle handle = nullptr;
    const plat::DWORD result = plat::NotifyRouteChange2(AF_UNSPEC, &HLXVpnStatusMonitor::routeChangeCb, this, false, &handle);
    if (result != plat::NO_ERROR) {
        HLXLogLine(LogLevel::Warning, tag) << "Failed to start route monitoring, err:" << result;
        return false;
    }
    notificationHandle_ = handle;
    HLXLogLine(LogLevel::Debug, tag) << "Started monitoring route changes";
    monitoring_ = true;
    return true;
}

bool HLXVpnStatusMonitor::tryStopMonitoring() {
    constexpr const char* tag = "HLXVpnStatusMonitor::stopMonitoring";
    HLXLogLine(LogLevel::Debug, tag) << "stop vpn status monitoring";
    const bool wasMonitoring = monitoring_.exchange(false);
    if (notificationHandle_) {
        HLXLogLine(LogLevel::Debug, tag) << "Cancelling change notifications";
        plat::MibNotificationHandle handle = notificationHandle_;
        notificationHandle_ = nullptr;
        // Cancelled here rather than on a detached thread: the layer waits for a running
        // callback, so no route event can reach a monitor that is gone.
        constexpr const char* cancelTag = "HLXVpnStatusMonitor::stopMonitoring::<lambda>::operator ()";
        HLXLogLine(LogLevel::Debug, cancelTag) << "Call CancelMibChangeNotify2";
        const plat::DWORD result = plat::CancelMibChangeNotify2(handle);
        HLXLogLine(LogLevel::Debug, cancelTag) << "Canceled change notifications, CancelMibChangeNotify2 ret:" << result;
    }
    return wasMonitoring;
}

void HLXVpnStatusMonitor::routeChangeCb(void* context, plat::MIB_IPFORWARD_ROW2* row, plat::MIB_NOTIFICATION_TYPE type) {
    HLXLogLine(LogLevel::Verbose, "routeChangeCb") << "Route changed: type:" << notificationTypeName(type);
    if (!row || !context) return;
    static_cast<HLXVpnStatusMonitor*>(context)->handleRouteChange();
}

void HLXVpnStatusMonitor::handleRouteChange() {
    constexpr const char* tag = "HLXVpnStatusMonitor::handleRouteChange";
    std::lock_guard<std::recursive_mutex> lock(statusMonitorMutex());
    if (provider_.isShuttingDown()) {
        HLXLogLine(LogLevel::Debug, tag) << "Shutting down, ignore";
    } else if (!provider_.isVpnConnected()) {
        HLXLogLine(LogLevel::Debug, tag) << "Not in connected state, ignore";
    } else if (!isVpnRoutingCorrect()) {
        observer_.routingModified(false);
    }
}

bool HLXVpnStatusMonitor::isVpnRoutingCorrect() {
    constexpr const char* tag = "HLXVpnStatusMonitor::isVpnRoutingCorrect";
    std::lock_guard<std::recursive_mutex> lock(statusMonitorMutex());
    const int32_t vpnIndex = vpnInterfaceIndex_;
    if (vpnIndex == -1) {
        HLXLogLine(LogLevel::Debug, tag) << "VPN interface id not known, ignore";
        return true;
    }
    const int ipv4Index = getBestRouteIndexIpv4(settings_);
    if (ipv4Index == -1) return true;
    if (ipv4Index != vpnIndex) {
        HLXLogLine(LogLevel::Info, tag) << "IPv4 best route not our VPN interface";
        return false;
    }
    if (provider_.isIpv6Supported()) {
        const int ipv6Index = getBestRouteIndexIpv6(settings_);
        if (ipv6Index != -1 && ipv6Index != vpnIndex) {
            HLXLogLine(LogLevel::Info, tag) << "IPv6 best route not our VPN interface";
            return false;
        }
    }
    return true;
}

int HLXVpnStatusMonitor::resolveInterfaceIndex(const std::u16string& identifier) {
    constexpr const char* tag = "HLXVpnStatusMonitor::resolveInterfaceIndex";
    if (identifier.empty()) {
        HLXLogLine(LogLevel::Warning, tag) << "No interface info available";
        return -1;
    }
    std::vector<plat::IP_ADAPTER_INDEX_MAP> adapters;
    const plat::DWORD result = plat::GetInterfaceInfo(adapters);
    if (result == plat::ERROR_NO_DATA) {
        HLXLogLine(LogLevel::Error, tag) << "There are no network adapters with IPv4 enabled on the local system";
        return -1;
    }
    if (result != plat::NO_ERROR) {
        HLXLogLine(LogLevel::Error, tag) << "GetInterfaceInfo failed with error: " << result;
        return -1;
    }
    const std::u16string wanted = asciiLower(identifier);
    for (const plat::IP_ADAPTER_INDEX_MAP& adapter : adapters) {
        if (asciiLower(adapter.Name).find(wanted) != std::u16string::npos) {
            const int index = static_cast<int>(adapter.Index);
            HLXLogLine(LogLevel::Debug, tag) << "Index for " << plat::toUtf8(identifier) << " is " << index;
            return index;
        }
    }
    HLXLogLine(LogLevel::Warning, tag) << "Failed to find adapter index";
    return -1;
}
