#include "ostraservice/vpn/HLXVpnProtocolIpSec.h"

#include <arpa/inet.h>

#include <algorithm>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/streams/HLXUuid.h"
#include "common/tasks/HLXTask.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "common/util/HLXUtils.h"
#include "ostraservice/protection/WFPHelper.h"
#include "ostraservice/vpn/HLXVpnStatusMonitor.h"
#include "platform/Text.h"
#include "platform/wfp/FwpTypes.h"

namespace {

using JV::LogLevel;

constexpr int64_t kConnectionCheckIntervalTicks = 200000000;  // 20 s
constexpr uint32_t kDefaultRouteMetric = 3;
constexpr OstraError kConnectionLost = 125;

void setEqualCondition(plat::FWPM_FILTER_CONDITION0& condition, const plat::GUID& field, plat::FWP_DATA_TYPE type) {
    condition.fieldKey = field;
    condition.matchType = plat::FWP_MATCH_EQUAL;
    condition.conditionValue.type = type;
}

// A permit at the IPv4 connect layer (the filter helper adds the IPv6 twin).
void setPermit(plat::FWPM_FILTER0& filter, uint8_t weight, plat::FWPM_FILTER_CONDITION0* conditions, uint32_t count) {
    filter.layerKey = plat::FWPM_LAYER_ALE_AUTH_CONNECT_V4;
    WFPHelper::setFilterWeight(filter, weight);
    filter.action.type = plat::FWP_ACTION_PERMIT;
    filter.numFilterConditions = count;
    filter.filterCondition = conditions;
}

}  // namespace

HLXVpnProtocolIpSec::HLXVpnProtocolIpSec(SettingsManager& settings, IHLXServiceStateProvider& provider,
                                         IHLXServiceStateControl& control, TrustRootsUpdater trustRootsUpdater)
    : HLXVpnProtocolIpSec(settings, provider, control, std::move(trustRootsUpdater),
                          std::make_shared<HLXIpSecHelper>(settings)) {}

HLXVpnProtocolIpSec::HLXVpnProtocolIpSec(SettingsManager& settings, IHLXServiceStateProvider& provider,
                                         IHLXServiceStateControl& control, TrustRootsUpdater trustRootsUpdater,
                                         std::shared_ptr<HLXIpSecHelper> helper)
    : settings_(settings),
      provider_(provider),
      control_(control),
      ipSecHelper_(std::move(helper)),
      trustRootsUpdater_(std::make_shared<TrustRootsUpdater>(std::move(trustRootsUpdater))) {}

HLXVpnProtocolIpSec::~HLXVpnProtocolIpSec() {
    HLXLogLine(LogLevel::Info, "HLXVpnProtocolIpSec::~HLXVpnProtocolIpSec") << "HLXVpnProtocolIpSec::~HLXVpnProtocolIpSec";
    releaseAllResources();
}

bool HLXVpnProtocolIpSec::isVpnOperationsAllowed() { return provider_.isVpnOperationsAllowed(*this); }

// ---------------------------------------------------------------- connect and disconnect

bool HLXVpnProtocolIpSec::connectVpn(const HLXSiteConfigPriv& site, const std::string& deviceEku) {
    constexpr const char* tag = "HLXVpnProtocolIpSec::connectVpn";
    currentSiteConfig_ = std::make_shared<HLXSiteConfigPriv>(site);
    if (!ipSecHelper_) {
        HLXLogLine(LogLevel::Warning, tag) << "Not ready";
        return false;
    }
    if (!isVpnOperationsAllowed()) {
        HLXLogLine(LogLevel::Info, tag) << "Operations not allowed for this protocol";
        return false;
    }
    control_.restoreDnsSettingsIfNeeded();
    if (provider_.isVpnStoppedByUser()) {
        HLXLogLine(LogLevel::Info, tag) << "UI stopped VPN, don't try to start it";
        return false;
    }
    if (!provider_.isShuttingDown() && trustRootsUpdater_ && *trustRootsUpdater_) (*trustRootsUpdater_)();
    if (!ipSecHelper_->createConnectionProfile(deviceEku, currentSiteConfig_->dns, !settings_.isVpnBypassInUse())) {
        HLXLogLine(LogLevel::Warning, tag) << "Failed to create ipsec connection profile";
        return false;
    }
    ipSecHelper_->setConnectionStateObserver(this);
    const bool result = ipSecHelper_->connect();
    if (result && ipSecHelper_->isConnected()) handleIpSecConnected();
    return result;
}

bool HLXVpnProtocolIpSec::disconnectVpn() {
    if (!ipSecHelper_) {
        HLXLogLine(LogLevel::Warning, "HLXVpnProtocolIpSec::disconnectVpn") << "Not ready";
        return false;
    }
    updateTrafficCountForCurrentConnection();
    ipSecHelper_->setConnectionStateObserver(nullptr);  // also ends the monitor
    const bool result = ipSecHelper_->disconnect();
    removeAllDefaultRoutes();
    return result;
}

void HLXVpnProtocolIpSec::restartVpn() {
    constexpr const char* tag = "HLXVpnProtocolIpSec::restartVpn";
    if (!ipSecHelper_) {
        HLXLogLine(LogLevel::Warning, tag) << "Not ready";
        return;
    }
    HLXLogLine(LogLevel::Info, tag) << "Restarting ipsec connection";
    ipSecHelper_->disconnect();
    // Routes and the state follow from the next state change that finds the connection up.
    ipSecHelper_->connect();
}

void HLXVpnProtocolIpSec::ensureFullyDisconnected() {
    HLXLogLine(LogLevel::Debug, "HLXVpnProtocolIpSec::ensureFullyDisconnected") << "ensureFullyDisconnected";
    disconnectVpn();
}

bool HLXVpnProtocolIpSec::removeConfiguration() {
    // The phonebook entry stays: the next connect reuses it.
    HLXLogLine(LogLevel::Debug, "HLXVpnProtocolIpSec::removeConfiguration") << "removeConfiguration";
    return true;
}

void HLXVpnProtocolIpSec::releaseAllResources() {
    HLXLogLine(LogLevel::Debug, "HLXVpnProtocolIpSec::releaseAllResources") << "releaseAllResources";
    trustRootsUpdater_.reset();
    // Pending state-change tasks go first, so none runs on a driver without its helper.
    control_.taskScheduler().removeTasksOfOwner(this);
    removeAllDefaultRoutes();
    if (ipSecHelper_) ipSecHelper_->setConnectionStateObserver(nullptr);
    ipSecHelper_.reset();
}

// ---------------------------------------------------------------- agent slots

void HLXVpnProtocolIpSec::handleIpAddressChanged() {
    HLXLogLine(LogLevel::Debug, "HLXVpnProtocolIpSec::handleIpAddressChanged") << "handleIpAddressChanged";
    if (provider_.isVpnConnected()) control_.updateVpnBypassFiltering();
}

bool HLXVpnProtocolIpSec::handleRouteLost() {
    HLXLogLine(LogLevel::Debug, "HLXVpnProtocolIpSec::handleRouteLost") << "Route to VPN lost";
    control_.tryVpnReconnect(kConnectionLost);
    return true;
}

bool HLXVpnProtocolIpSec::isDialing() const {
    return provider_.isVpnConnecting() && !provider_.isConnectingDelayed();
}

int HLXVpnProtocolIpSec::maxVpnAutoRetries() const {
    return std::min(settings_.getMaxVpnAutoRetries() / 4, 5);
}

void HLXVpnProtocolIpSec::handleSleepStateChange(bool sleeping) {
    HLXLogLine(LogLevel::Debug, "HLXVpnProtocolIpSec::handleSleepStateChange") << "is in sleep state:" << sleeping;
}

void HLXVpnProtocolIpSec::getInterfaceIdentifier(std::string& identifier) {
    identifier.clear();
    if (!ipSecHelper_) return;
    plat::GUID guid{};
    if (!ipSecHelper_->getInterfaceGuid(guid)) {
        HLXLogLine(LogLevel::Warning, "HLXVpnProtocolIpSec::getInterfaceIdentifier") << "Failed to get interface guid";
        return;
    }
    identifier = HLXUtils::toLower(HLXUuid::formatGuid(guid));
}

// ---------------------------------------------------------------- connection state

void HLXVpnProtocolIpSec::handleIpSecConnected() {
    lastConnectionCheckTime_ = control_.taskScheduler().now();
    // A family whose routes fail leaves the tunnel up without them.
    setIpv4DefaultRoutesForTunnelInterfaceIfNeeded();
    setIpv6DefaultRoutesForTunnelInterface();
    control_.setVpnState(kVpnConnected);
}

void HLXVpnProtocolIpSec::ipSecConnectionStateChanged() {
    control_.taskScheduler().postTask(
        std::make_unique<HLX::FuncTask>(
            [this] {
                HLXLogLine(LogLevel::Debug, "HLXVpnProtocolIpSec::ipSecConnectionStateChanged")
                    << "Complete ipsec connection state change task";
                handleIpSecConnectionStateChange();
            },
            this),
        0, 0);
}

void HLXVpnProtocolIpSec::handleIpSecConnectionStateChange() {
    constexpr const char* tag = "HLXVpnProtocolIpSec::handleIpSecConnectionStateChange";
    HLXLogLine(LogLevel::Info, tag) << "ipsec connection state changed";
    if (!isVpnOperationsAllowed()) {
        HLXLogLine(LogLevel::Info, tag) << "Operations not allowed for this protocol";
        return;
    }
    if (!ipSecHelper_) return;
    if (ipSecHelper_->isConnected()) {
        handleIpSecConnected();
        return;
    }
    removeAllDefaultRoutes();
    if (!provider_.isVpnOff()) {
        HLXLogLine(LogLevel::Info, tag) << "VPN exits, autoretry to connect back";
        control_.tryVpnReconnect(kConnectionLost);
    }
}

void HLXVpnProtocolIpSec::handleConnectedStatePeriodicOperations() {
    constexpr const char* tag = "HLXVpnProtocolIpSec::handleConnectedStatePeriodicOperations";
    HLXLogLine(LogLevel::Debug, tag) << "handleConnectedStatePeriodicOperations";
    if (!ipSecHelper_ || !provider_.isVpnConnected()) return;
    const int64_t now = control_.taskScheduler().now();
    if (now - lastConnectionCheckTime_ < kConnectionCheckIntervalTicks) return;
    lastConnectionCheckTime_ = now;
    // Statistics that can be read mean the connection is there, whatever its state says.
    if (updateTrafficCountForCurrentConnection() || ipSecHelper_->isConnected()) return;
    HLXLogLine(LogLevel::Info, tag) << "Detected disconnection at periodic check, reconnect";
    removeAllDefaultRoutes();
    if (!provider_.isVpnOff()) control_.tryVpnReconnect(kConnectionLost);
}

bool HLXVpnProtocolIpSec::updateTrafficCountForCurrentConnection() {
    if (!ipSecHelper_) return false;
    if (!ipSecHelper_->getBytesTransferredForCurrentConnection(bytesSent_, bytesReceived_)) {
        HLXLogLine(LogLevel::Warning, "HLXVpnProtocolIpSec::updateTrafficCountForCurrentConnection")
            << "Failed to get amount of transferred bytes";
        return false;
    }
    if (bytesSent_ == 0 && bytesReceived_ == 0) return true;
    if (bytesSent_ != reportedBytesSent_ || bytesReceived_ != reportedBytesReceived_) {
        reportedBytesSent_ = bytesSent_;
        reportedBytesReceived_ = bytesReceived_;
        control_.updateTrafficCounters(static_cast<int64_t>(bytesReceived_), static_cast<int64_t>(bytesSent_));
    }
    return true;
}

// ---------------------------------------------------------------- default routes

bool HLXVpnProtocolIpSec::setIpv4DefaultRoutesForTunnelInterfaceIfNeeded() {
    if (!ipSecHelper_) return false;
    if (ipSecHelper_->usesRemoteDefaultGateway()) {
        HLXLogLine(LogLevel::Info, "HLXVpnProtocolIpSec::setIpv4DefaultRoutesForTunnelInterfaceIfNeeded")
            << "No need to set ipv4 routes, remote default gw is set";
        return false;
    }
    return setDefaultRoutesForTunnelInterface(false);
}

bool HLXVpnProtocolIpSec::setIpv6DefaultRoutesForTunnelInterface() {
    // Whatever the remote-default-gateway choice: the entry routes no IPv6 of its own here.
    return ipSecHelper_ && setDefaultRoutesForTunnelInterface(true);
}

bool HLXVpnProtocolIpSec::setDefaultRoutesForTunnelInterface(bool ipv6) {
    const char* tag = ipv6 ? "HLXVpnProtocolIpSec::setIpv6DefaultRoutesForTunnelInterface"
                           : "HLXVpnProtocolIpSec::setIpv4DefaultRoutesForTunnelInterfaceIfNeeded";
    std::string id;
    getInterfaceIdentifier(id);
    if (id.empty()) {
        HLXLogLine(LogLevel::Warning, tag) << "Cannot set default routes as interface id missing";
        return false;
    }
    const int index = HLXVpnStatusMonitor::resolveInterfaceIndex(plat::toUtf16(id));
    if (index == -1) {
        HLXLogLine(LogLevel::Warning, tag) << "Could not find interface index for:" << id;
        return false;
    }
    int& stored = ipv6 ? ipv6RouteInterfaceIndex_ : ipv4RouteInterfaceIndex_;
    if (index != stored) {
        HLXLogLine(LogLevel::Debug, tag) << (ipv6 ? "Removing old default routes for interface index:"
                                                  : "Removing old default ipv4 routes for interface index:")
                                         << stored;
        ipv6 ? removeIpv6DefaultRoutes() : removeIpv4DefaultRoutes();
    }
    if (!addDefaultRoutesForInterfaceIndex(index, ipv6)) {
        HLXLogLine(LogLevel::Warning, tag) << (ipv6 ? "Failed to add default routes for interface index:"
                                                    : "Failed to add default ipv4 routes for interface index:")
                                           << index;
        return false;
    }
    HLXLogLine(LogLevel::Info, tag) << (ipv6 ? "Added default ipv6 routes for interface index:"
                                             : "Added default ipv4 routes for interface index:")
                                    << index;
    stored = index;
    return true;
}

void HLXVpnProtocolIpSec::removeIpv4DefaultRoutes() {
    if (ipv4RouteInterfaceIndex_ != -1) deleteDefaultRoutesForInterfaceIndex(ipv4RouteInterfaceIndex_, false);
    ipv4RouteInterfaceIndex_ = -1;
}

void HLXVpnProtocolIpSec::removeIpv6DefaultRoutes() {
    if (ipv6RouteInterfaceIndex_ != -1) deleteDefaultRoutesForInterfaceIndex(ipv6RouteInterfaceIndex_, true);
    ipv6RouteInterfaceIndex_ = -1;
}

void HLXVpnProtocolIpSec::removeAllDefaultRoutes() {
    removeIpv4DefaultRoutes();
    removeIpv6DefaultRoutes();
}

bool HLXVpnProtocolIpSec::getAddressRowIpv4(plat::MIB_IPFORWARD_ROW2& row, const std::string& address, int index) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    plat::InitializeIpForwardEntry(&row);
    row.family = AF_INET;
    row.destination = address;
    row.prefixLength = 1;
    row.interfaceIndex = static_cast<uint32_t>(index);
    row.sitePrefixLength = 0;
    row.validLifetime = 0xFFFFFFFF;
    row.preferredLifetime = 0xFFFFFFFF;
    row.metric = kDefaultRouteMetric;
    row.protocol = plat::MIB_IPPROTO_LOCAL;
    row.loopback = true;
    row.autoconfigureAddress = false;
    row.publish = false;
    row.immortal = false;
    return true;
}

bool HLXVpnProtocolIpSec::getAddressRowIpv6(plat::MIB_IPFORWARD_ROW2& row, const std::string& address, int index) {
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
    getAddressRowIpv4(row, "0.0.0.0", index);  // the common fields
    row.family = AF_INET6;
    row.destination = address;
    return true;
}

bool HLXVpnProtocolIpSec::getDefaultRouteRows(plat::MIB_IPFORWARD_ROW2 (&rows)[2], int index, bool ipv6,
                                              bool forDelete) {
    constexpr const char* tag = "HLXVpnProtocolIpSec::getDefaultRouteRows";
    if (!(ipv6 ? getAddressRowIpv6(rows[0], "::", index) : getAddressRowIpv4(rows[0], "0.0.0.0", index))) {
        HLXLogLine(LogLevel::Warning, tag) << (ipv6 ? "Failed to get routing row 1 for ipv6" : "Failed to get routing row 1 for ipv4");
        return false;
    }
    if (!(ipv6 ? getAddressRowIpv6(rows[1], "8000::", index) : getAddressRowIpv4(rows[1], "128.0.0.0", index))) {
        // The delete path has always logged this line with its typo; log readers match it.
        HLXLogLine(LogLevel::Warning, tag) << (!ipv6 ? "Failed to get routing row 2 for ipv4"
                                               : forDelete ? "Failed to get routing row 2 fpr ipv6"
                                                           : "Failed to get routing row 2 for ipv6");
        return false;
    }
    return true;
}

bool HLXVpnProtocolIpSec::addDefaultRoutesForInterfaceIndex(int index, bool ipv6) {
    constexpr const char* tag = "HLXVpnProtocolIpSec::addDefaultRoutesForInterfaceIndex";
    HLXLogLine(LogLevel::Info, tag) << "Set default routes for interface index:" << index << ", for ipv6:" << ipv6;
    plat::MIB_IPFORWARD_ROW2 rows[2];
    if (!getDefaultRouteRows(rows, index, ipv6, false)) return false;
    // A route that is already there counts as a failure; row 2 is not tried after row 1 failed.
    for (int i = 0; i < 2; ++i) {
        const plat::DWORD rc = plat::CreateIpForwardEntry2(&rows[i]);
        if (rc != plat::NO_ERROR) {
            HLXLogLine(LogLevel::Warning, tag) << "Failed to set default route " << (i + 1) << ", err:" << rc;
            return false;
        }
    }
    return true;
}

bool HLXVpnProtocolIpSec::deleteDefaultRoutesForInterfaceIndex(int index, bool ipv6) {
    constexpr const char* tag = "HLXVpnProtocolIpSec::deleteDefaultRoutesForInterfaceIndex";
    plat::MIB_IPFORWARD_ROW2 rows[2];
    if (!getDefaultRouteRows(rows, index, ipv6, true)) return false;
    bool deleted = true;
    for (int i = 0; i < 2; ++i) {
        const plat::DWORD rc = plat::DeleteIpForwardEntry2(&rows[i]);
        if (rc == plat::NO_ERROR) continue;
        deleted = false;
        HLXLogLine(LogLevel::Debug, tag) << "Failed to delete default route " << (i + 1) << ", for ipv6:" << ipv6
                                         << ", err:" << rc;
    }
    return deleted;
}

// ---------------------------------------------------------------- kill-switch permits

bool HLXVpnProtocolIpSec::block(plat::HANDLE engine, plat::FWPM_FILTER0& filter) {
    constexpr const char* tag = "HLXVpnProtocolIpSec::block";
    if (allowFiltersAdded_) {
        HLXLogLine(LogLevel::Info, tag) << "Already enabled";
        return true;
    }
    HLXLogLine(LogLevel::Debug, tag) << "Allow IPSec encapsulated";
    for (plat::GUID& key : allowFilterKeys_) {
        if (!WFPHelper::createUuidForFilter(key)) {
            HLXLogLine(LogLevel::Warning, tag) << "Failed to create filter guids";
            return false;
        }
    }
    // IP in IP, ESP, AH, IPv6 in IP: any of them.
    plat::FWPM_FILTER_CONDITION0 protocols[4]{};
    const uint8_t kProtocols[] = {4, 50, 51, 41};
    for (int i = 0; i < 4; ++i) {
        setEqualCondition(protocols[i], plat::FWPM_CONDITION_IP_PROTOCOL, plat::FWP_UINT8);
        protocols[i].conditionValue.uint8 = kProtocols[i];
    }
    setPermit(filter, 5, protocols, 4);
    if (!WFPHelper::addAllowFilter(engine, filter, allowFilterKeys_[AllowEncapsulatedV4],
                                   allowFilterKeys_[AllowEncapsulatedV6]))
        HLXLogLine(LogLevel::Error, tag) << "Failed to allow IPSec encapsulated";

    HLXLogLine(LogLevel::Debug, tag) << "Allow IPSec";
    // IKE and IKE over NAT traversal.
    plat::FWPM_FILTER_CONDITION0 ports[2]{};
    const uint16_t kPorts[] = {500, 4500};
    for (int i = 0; i < 2; ++i) {
        setEqualCondition(ports[i], plat::FWPM_CONDITION_IP_REMOTE_PORT, plat::FWP_UINT16);
        ports[i].conditionValue.uint16 = kPorts[i];
    }
    setPermit(filter, 6, ports, 2);
    const bool added = WFPHelper::addAllowFilter(engine, filter, allowFilterKeys_[AllowIpSecV4],
                                                 allowFilterKeys_[AllowIpSecV6]);
    if (!added) HLXLogLine(LogLevel::Error, tag) << "Failed to allow IPSec";
    // The record goes back to the caller without pointers into this frame.
    filter.numFilterConditions = 0;
    filter.filterCondition = nullptr;
    allowFiltersAdded_ = added;
    return added;
}

bool HLXVpnProtocolIpSec::unblock(plat::HANDLE engine) {
    constexpr const char* tag = "HLXVpnProtocolIpSec::unblock";
    if (!allowFiltersAdded_) return true;
    HLXLogLine(LogLevel::Debug, tag) << "Deleting allow IPSec filters";
    struct Step {
        AllowKey key;
        const char* failure;
    };
    static constexpr Step kSteps[] = {
        {AllowEncapsulatedV4, "Failed to delete allow IPSec encapsulated IPv4 filter"},
        {AllowEncapsulatedV6, "Failed to delete allow IPSec encapsulated IPv6 filter"},
        {AllowIpSecV4, "Failed to delete allow IPSec IPv4 filter"},
        {AllowIpSecV6, "Failed to delete allow IPSec IPv6 filter"},
    };
    for (const Step& step : kSteps)
        if (!WFPHelper::removeFilter(engine, allowFilterKeys_[step.key])) HLXLogLine(LogLevel::Error, tag) << step.failure;
    allowFiltersAdded_ = false;
    return true;
}
