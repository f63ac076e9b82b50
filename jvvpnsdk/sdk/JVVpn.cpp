#include "jvvpnsdk/JVVpn.h"

#include <mutex>

#include "jvvpnsdk/sdk/JVVpnFacadeMutex.h"
#include "jvvpnsdk/sdk/JVVpnImpl.h"

namespace JVVpnSDK {
namespace {

// Runs `call` on the core under the facade mutex.
template <typename Call>
auto forward(Call call) -> decltype(call(JVVpnImpl::instance())) {
    std::lock_guard<std::recursive_mutex> lock(facadeMutex());
    return call(JVVpnImpl::instance());
}

}  // namespace

JVVpn& JVVpn::instance() {
    static JVVpn facade;
    return facade;
}

JVVpn::JVVpn() {
    // The core exists as soon as the facade does.
    std::lock_guard<std::recursive_mutex> lock(facadeMutex());
    JVVpnImpl::instance();
}

JVVpn::~JVVpn() {}

bool JVVpn::initialize(const char* userAgent, const char* language, const char* backendUrl, const char* backendCaPem) {
    return forward([&](JVVpnImpl& c) { return c.init(userAgent, language, backendUrl, backendCaPem); });
}

void JVVpn::uninitialize() {
    // Outside the mutex, so a receive thread waiting for it can finish while the servers stop.
    JVVpnImpl::instance().prepareForStop();
    forward([](JVVpnImpl& c) { c.stop(); });
}

IVpnErrorCallback::VpnError JVVpn::initializationErrorReason() {
    return forward([](JVVpnImpl& c) { return static_cast<IVpnErrorCallback::VpnError>(c.initializationErrorReason()); });
}

bool JVVpn::isDeviceRestartRequired() {
    return forward([](JVVpnImpl& c) { return c.isDeviceRestartRequired(); });
}

void JVVpn::registerStatusCallback(IVpnStatusCallback& cb) {
    forward([&](JVVpnImpl& c) { c.registerStatusCallback(&cb); });
}
void JVVpn::unregisterStatusCallback(IVpnStatusCallback& cb) {
    forward([&](JVVpnImpl& c) { c.unregisterStatusCallback(&cb); });
}
void JVVpn::registerErrorCallback(IVpnErrorCallback& cb) {
    forward([&](JVVpnImpl& c) { c.registerErrorCallback(&cb); });
}
void JVVpn::unregisterErrorCallback(IVpnErrorCallback& cb) {
    forward([&](JVVpnImpl& c) { c.unregisterErrorCallback(&cb); });
}
void JVVpn::registerBackendMessageCallback(IVpnBackendMessageCallback& cb) {
    forward([&](JVVpnImpl& c) { c.registerBackendMessageCallback(&cb); });
}
void JVVpn::unregisterBackendMessageCallback(IVpnBackendMessageCallback& cb) {
    forward([&](JVVpnImpl& c) { c.unregisterBackendMessageCallback(&cb); });
}
void JVVpn::registerCaptivePortalDetectionCallback(ICaptivePortalDetectionCallback& cb) {
    forward([&](JVVpnImpl& c) { c.registerCaptivePortalDetectionCallback(&cb); });
}
void JVVpn::unregisterCaptivePortalDetectionCallback(ICaptivePortalDetectionCallback& cb) {
    forward([&](JVVpnImpl& c) { c.unregisterCaptivePortalDetectionCallback(&cb); });
}
bool JVVpn::registerTelemetryCallback(ITelemetryCallback& cb) {
    return forward([&](JVVpnImpl& c) { return c.registerTelemetryCallback(&cb); });
}
void JVVpn::unregisterTelemetryCallback(ITelemetryCallback& cb) {
    forward([&](JVVpnImpl& c) { c.unregisterTelemetryCallback(&cb); });
}

bool JVVpn::setVpnEnabled(bool enabled) {
    return forward([&](JVVpnImpl& c) { return c.setVpnEnabled(enabled); });
}
bool JVVpn::isVpnEnabled() {
    return forward([](JVVpnImpl& c) { return c.isVpnEnabled(); });
}
IVpnStatusCallback::VpnConnectionStatus JVVpn::getVpnConnectionStatus() {
    return forward([](JVVpnImpl& c) {
        return static_cast<IVpnStatusCallback::VpnConnectionStatus>(c.vpnConnectionStatus());
    });
}
std::int64_t JVVpn::getVpnByteCount() {
    return forward([](JVVpnImpl& c) { return c.getVpnByteCount(); });
}
void JVVpn::setAppForegroundState(bool foreground) {
    forward([&](JVVpnImpl& c) { c.setAppForegroundState(foreground); });
}
bool JVVpn::requestStatusFromServer(NetworkRequestCallback* callback) {
    return forward([&](JVVpnImpl& c) { return c.requestStatusFromServer(callback); });
}

bool JVVpn::setAutomaticSiteSelectionEnabled(bool enabled) {
    return forward([&](JVVpnImpl& c) { return c.setAutomaticSiteSelection(enabled); });
}
bool JVVpn::isAutomaticSiteSelectionEnabled() {
    return forward([](JVVpnImpl& c) { return c.isAutomaticSiteSelectionEnabled(); });
}
void JVVpn::freeSite(Site* site) { delete site; }
void JVVpn::freeSiteList(SiteList* list) { delete list; }
void JVVpn::freeSiteGroupList(SiteGroupList* list) { delete list; }

int JVVpn::getNumberOfSupportedVpnProtocols() {
    return forward([](JVVpnImpl& c) { return static_cast<int>(c.supportedVpnProtocols().size()); });
}
bool JVVpn::getSupportedVpnProtocols(VpnProtocol* protocols, int& count) {
    return forward([&](JVVpnImpl& c) {
        count = 0;
        if (!protocols) return false;
        for (int protocol : c.supportedVpnProtocols()) protocols[count++] = static_cast<VpnProtocol>(protocol);
        return true;
    });
}
VpnProtocol JVVpn::getVpnProtocol() {
    return forward([](JVVpnImpl& c) { return static_cast<VpnProtocol>(c.getVpnProtocol()); });
}
bool JVVpn::setVpnProtocol(VpnProtocol protocol) {
    return forward([&](JVVpnImpl& c) { return c.setVpnProtocol(protocol); });
}
bool JVVpn::setTrackingProtectionEnabled(bool enabled) {
    return forward([&](JVVpnImpl& c) { return c.setTrackingProtectionEnabled(enabled); });
}
bool JVVpn::isTrackingProtectionEnabled() {
    return forward([](JVVpnImpl& c) { return c.isTrackingProtectionEnabled(); });
}
bool JVVpn::setBrowsingProtectionEnabled(bool enabled) {
    return forward([&](JVVpnImpl& c) { return c.setBrowsingProtectionEnabled(enabled); });
}
bool JVVpn::isBrowsingProtectionEnabled() {
    return forward([](JVVpnImpl& c) { return c.isBrowsingProtectionEnabled(); });
}
bool JVVpn::setTrackingProtectionHttpsMode(HttpsBlockingMode mode) {
    return forward([&](JVVpnImpl& c) { return c.setTrackingProtectionHttpsMode(mode); });
}
HttpsBlockingMode JVVpn::getTrackingProtectionHttpsMode() {
    return forward([](JVVpnImpl& c) { return static_cast<HttpsBlockingMode>(c.getTrackingProtectionHttpsMode()); });
}
bool JVVpn::setBrowsingProtectionHttpsMode(HttpsBlockingMode mode) {
    return forward([&](JVVpnImpl& c) { return c.setBrowsingProtectionHttpsMode(mode); });
}
HttpsBlockingMode JVVpn::getBrowsingProtectionHttpsMode() {
    return forward([](JVVpnImpl& c) { return static_cast<HttpsBlockingMode>(c.getBrowsingProtectionHttpsMode()); });
}
bool JVVpn::setTemporarilyLoweredProtection(bool enabled) {
    return forward([&](JVVpnImpl& c) { return c.setTemporarilyLoweredProtection(enabled); });
}
bool JVVpn::isTemporarilyLoweredProtectionEnabled() {
    return forward([](JVVpnImpl& c) { return c.isTemporarilyLoweredProtectionEnabled(); });
}
bool JVVpn::setKillswitchEnabled(bool enabled) {
    return forward([&](JVVpnImpl& c) { return c.setKillswitchEnabled(enabled); });
}
bool JVVpn::isKillswitchEnabled() {
    return forward([](JVVpnImpl& c) { return c.isKillswitchEnabled(); });
}
bool JVVpn::setConnectAtStartup(bool enabled) {
    return forward([&](JVVpnImpl& c) { return c.setConnectAtStartup(enabled); });
}
bool JVVpn::isConnectAtStartupEnabled() {
    return forward([](JVVpnImpl& c) { return c.isConnectAtStartupEnabled(); });
}
bool JVVpn::setCurrentLanguage(const char* language) {
    return forward([&](JVVpnImpl& c) { return c.setCurrentLanguage(language); });
}
bool JVVpn::setServerConfiguration(const char* backendUrl, const char* backendCaPem) {
    return forward([&](JVVpnImpl& c) { return c.setServerConfiguration(backendUrl, backendCaPem); });
}
const ProtectionFeatureStatistics& JVVpn::getProtectionFeatureStatistics() {
    return forward([](JVVpnImpl& c) -> const ProtectionFeatureStatistics& { return c.statistics(); });
}

NetworkInfoList* JVVpn::getNetworkInfoList() {
    return forward([](JVVpnImpl& c) { return c.getNetworkInfoList(); });
}
bool JVVpn::setTrustedNetwork(const char* networkId, bool trusted) {
    return forward([&](JVVpnImpl& c) { return c.setTrustedNetwork(networkId, trusted); });
}
void JVVpn::freeNetworkInfoList(NetworkInfoList* list) { delete list; }
void JVVpn::freeVpnBypassAppsList(VpnBypassAppsList* list) { delete list; }
bool JVVpn::isConflictingVpnAppActive() {
    return forward([](JVVpnImpl& c) { return c.isConflictingVpnAppActive(); });
}
bool JVVpn::isConflictingVpnAppInstalled() {
    return forward([](JVVpnImpl& c) { return c.isConflictingVpnAppInstalled(); });
}

}  // namespace JVVpnSDK
