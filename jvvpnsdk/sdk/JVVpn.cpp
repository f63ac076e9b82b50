#include "jvvpnsdk/JVVpn.h"

#include <mutex>
#include <string>

#include "jvvpnsdk/sdk/JVVpnFacadeMutex.h"
#include "jvvpnsdk/sdk/JVVpnFacadeCall.h"
#include "jvvpnsdk/sdk/JVVpnImpl.h"
#include "jvvpnsdk/sdk/JVVpnLog.h"

namespace JVVpnSDK {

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
    return forwardToCore([&](JVVpnImpl& c) { return c.init(userAgent, language, backendUrl, backendCaPem); });
}

void JVVpn::uninitialize() {
    // Outside the mutex, so a receive thread waiting for it can finish while the servers stop.
    JVVpnImpl::instance().prepareForStop();
    forwardToCore([](JVVpnImpl& c) { c.stop(); });
}

IVpnErrorCallback::VpnError JVVpn::initializationErrorReason() {
    return forwardToCore([](JVVpnImpl& c) { return static_cast<IVpnErrorCallback::VpnError>(c.initializationErrorReason()); });
}

bool JVVpn::isDeviceRestartRequired() {
    return forwardToCore([](JVVpnImpl& c) { return c.isDeviceRestartRequired(); });
}

void JVVpn::registerStatusCallback(IVpnStatusCallback& cb) {
    forwardToCore([&](JVVpnImpl& c) { c.registerStatusCallback(&cb); });
}
void JVVpn::unregisterStatusCallback(IVpnStatusCallback& cb) {
    forwardToCore([&](JVVpnImpl& c) { c.unregisterStatusCallback(&cb); });
}
void JVVpn::registerErrorCallback(IVpnErrorCallback& cb) {
    forwardToCore([&](JVVpnImpl& c) { c.registerErrorCallback(&cb); });
}
void JVVpn::unregisterErrorCallback(IVpnErrorCallback& cb) {
    forwardToCore([&](JVVpnImpl& c) { c.unregisterErrorCallback(&cb); });
}
void JVVpn::registerBackendMessageCallback(IVpnBackendMessageCallback& cb) {
    forwardToCore([&](JVVpnImpl& c) { c.registerBackendMessageCallback(&cb); });
}
void JVVpn::unregisterBackendMessageCallback(IVpnBackendMessageCallback& cb) {
    forwardToCore([&](JVVpnImpl& c) { c.unregisterBackendMessageCallback(&cb); });
}
void JVVpn::registerCaptivePortalDetectionCallback(ICaptivePortalDetectionCallback& cb) {
    forwardToCore([&](JVVpnImpl& c) { c.registerCaptivePortalDetectionCallback(&cb); });
}
void JVVpn::unregisterCaptivePortalDetectionCallback(ICaptivePortalDetectionCallback& cb) {
    forwardToCore([&](JVVpnImpl& c) { c.unregisterCaptivePortalDetectionCallback(&cb); });
}
bool JVVpn::registerTelemetryCallback(ITelemetryCallback& cb) {
    return forwardToCore([&](JVVpnImpl& c) { return c.registerTelemetryCallback(&cb); });
}
void JVVpn::unregisterTelemetryCallback(ITelemetryCallback& cb) {
    forwardToCore([&](JVVpnImpl& c) { c.unregisterTelemetryCallback(&cb); });
}

bool JVVpn::setVpnEnabled(bool enabled) {
    return forwardToCore([&](JVVpnImpl& c) { return c.setVpnEnabled(enabled); });
}
bool JVVpn::isVpnEnabled() {
    return forwardToCore([](JVVpnImpl& c) { return c.isVpnEnabled(); });
}
IVpnStatusCallback::VpnConnectionStatus JVVpn::getVpnConnectionStatus() {
    return forwardToCore([](JVVpnImpl& c) {
        return static_cast<IVpnStatusCallback::VpnConnectionStatus>(c.vpnConnectionStatus());
    });
}
std::int64_t JVVpn::getVpnByteCount() {
    return forwardToCore([](JVVpnImpl& c) { return c.getVpnByteCount(); });
}
void JVVpn::setAppForegroundState(bool foreground) {
    forwardToCore([&](JVVpnImpl& c) { c.setAppForegroundState(foreground); });
}
bool JVVpn::requestStatusFromServer(NetworkRequestCallback* callback) {
    return forwardToCore([&](JVVpnImpl& c) { return c.requestStatusFromServer(callback); });
}

SiteList* JVVpn::getAllSites() {
    return forwardToCore([](JVVpnImpl& c) { return c.getAllSites(); });
}
SiteGroupList* JVVpn::getSiteGroups() {
    return forwardToCore([](JVVpnImpl& c) { return c.getSiteGroups(); });
}
Site* JVVpn::getCurrentSite() {
    return forwardToCore([](JVVpnImpl& c) { return c.getCurrentSite(); });
}
Site* JVVpn::getDefaultSite() {
    return forwardToCore([](JVVpnImpl& c) { return c.getDefaultSite(); });
}
bool JVVpn::setCurrentSite(const char* siteId) {
    if (!siteId) return false;
    const std::string id(siteId);
    return forwardToCore([&](JVVpnImpl& c) { return c.setCurrentSite(id); });
}
bool JVVpn::getSiteFlag(const char* flagId, const char* flagFilePath) {
    return forwardToCore([&](JVVpnImpl& c) { return c.getSiteFlag(flagId, flagFilePath); });
}
bool JVVpn::setAutomaticSiteSelectionEnabled(bool enabled) {
    return forwardToCore([&](JVVpnImpl& c) { return c.setAutomaticSiteSelection(enabled); });
}
bool JVVpn::isAutomaticSiteSelectionEnabled() {
    return forwardToCore([](JVVpnImpl& c) { return c.isAutomaticSiteSelectionEnabled(); });
}
void JVVpn::freeSite(Site* site) { delete site; }
void JVVpn::freeSiteList(SiteList* list) { delete list; }
void JVVpn::freeSiteGroupList(SiteGroupList* list) { delete list; }

int JVVpn::getNumberOfSupportedVpnProtocols() {
    return forwardToCore([](JVVpnImpl& c) {
        const int count = static_cast<int>(c.supportedVpnProtocols().size());
        JVVpnLog::logDebug(kImplLogTag, "getNumberOfSupportedVpnProtocols, num protocols:%d", count);
        return count;
    });
}
// The list holds each id at most once (see updateVpnProtocols), so an array of
// kMaxSupportedVpnProtocols entries takes it even when a status grew it after the count was read.
bool JVVpn::getSupportedVpnProtocols(VpnProtocol* protocols, int& count) {
    return forwardToCore([&](JVVpnImpl& c) {
        count = 0;
        JVVpnLog::logDebug(kImplLogTag, "getSupportedVpnProtocols, num protocols:%d",
                           static_cast<int>(c.supportedVpnProtocols().size()));
        if (!protocols) {
            JVVpnLog::logWarning(kImplLogTag, "getSupportedVpnProtocols, protocols array missing");
            return false;
        }
        for (int protocol : c.supportedVpnProtocols()) protocols[count++] = static_cast<VpnProtocol>(protocol);
        return true;
    });
}
VpnProtocol JVVpn::getVpnProtocol() {
    return forwardToCore([](JVVpnImpl& c) { return static_cast<VpnProtocol>(c.getVpnProtocol()); });
}
bool JVVpn::setVpnProtocol(VpnProtocol protocol) {
    return forwardToCore([&](JVVpnImpl& c) { return c.setVpnProtocol(protocol); });
}
bool JVVpn::setTrackingProtectionEnabled(bool enabled) {
    return forwardToCore([&](JVVpnImpl& c) { return c.setTrackingProtectionEnabled(enabled); });
}
bool JVVpn::isTrackingProtectionEnabled() {
    return forwardToCore([](JVVpnImpl& c) { return c.isTrackingProtectionEnabled(); });
}
bool JVVpn::setBrowsingProtectionEnabled(bool enabled) {
    return forwardToCore([&](JVVpnImpl& c) { return c.setBrowsingProtectionEnabled(enabled); });
}
bool JVVpn::isBrowsingProtectionEnabled() {
    return forwardToCore([](JVVpnImpl& c) { return c.isBrowsingProtectionEnabled(); });
}
bool JVVpn::setTrackingProtectionHttpsMode(HttpsBlockingMode mode) {
    return forwardToCore([&](JVVpnImpl& c) { return c.setTrackingProtectionHttpsMode(mode); });
}
HttpsBlockingMode JVVpn::getTrackingProtectionHttpsMode() {
    return forwardToCore([](JVVpnImpl& c) { return static_cast<HttpsBlockingMode>(c.getTrackingProtectionHttpsMode()); });
}
bool JVVpn::setBrowsingProtectionHttpsMode(HttpsBlockingMode mode) {
    return forwardToCore([&](JVVpnImpl& c) { return c.setBrowsingProtectionHttpsMode(mode); });
}
HttpsBlockingMode JVVpn::getBrowsingProtectionHttpsMode() {
    return forwardToCore([](JVVpnImpl& c) { return static_cast<HttpsBlockingMode>(c.getBrowsingProtectionHttpsMode()); });
}
bool JVVpn::setTemporarilyLoweredProtection(bool enabled) {
    return forwardToCore([&](JVVpnImpl& c) { return c.setTemporarilyLoweredProtection(enabled); });
}
bool JVVpn::isTemporarilyLoweredProtectionEnabled() {
    return forwardToCore([](JVVpnImpl& c) { return c.isTemporarilyLoweredProtectionEnabled(); });
}
bool JVVpn::setKillswitchEnabled(bool enabled) {
    return forwardToCore([&](JVVpnImpl& c) { return c.setKillswitchEnabled(enabled); });
}
bool JVVpn::isKillswitchEnabled() {
    return forwardToCore([](JVVpnImpl& c) { return c.isKillswitchEnabled(); });
}
bool JVVpn::setConnectAtStartup(bool enabled) {
    return forwardToCore([&](JVVpnImpl& c) { return c.setConnectAtStartup(enabled); });
}
bool JVVpn::isConnectAtStartupEnabled() {
    return forwardToCore([](JVVpnImpl& c) { return c.isConnectAtStartupEnabled(); });
}
bool JVVpn::setCurrentLanguage(const char* language) {
    return forwardToCore([&](JVVpnImpl& c) { return c.setCurrentLanguage(language); });
}
bool JVVpn::setServerConfiguration(const char* backendUrl, const char* backendCaPem) {
    return forwardToCore([&](JVVpnImpl& c) { return c.setServerConfiguration(backendUrl, backendCaPem); });
}
const ProtectionFeatureStatistics& JVVpn::getProtectionFeatureStatistics() {
    return forwardToCore([](JVVpnImpl& c) -> const ProtectionFeatureStatistics& { return c.statistics(); });
}

NetworkInfoList* JVVpn::getNetworkInfoList() {
    return forwardToCore([](JVVpnImpl& c) { return c.getNetworkInfoList(); });
}
bool JVVpn::setTrustedNetwork(const char* networkId, bool trusted) {
    return forwardToCore([&](JVVpnImpl& c) { return c.setTrustedNetwork(networkId, trusted); });
}
void JVVpn::freeNetworkInfoList(NetworkInfoList* list) { delete list; }
void JVVpn::freeVpnBypassAppsList(VpnBypassAppsList* list) { delete list; }
VpnBypassAppsList* JVVpn::getVpnBypassApps() {
    return forwardToCore([](JVVpnImpl& c) { return c.getVpnBypassApps(); });
}
bool JVVpn::isConflictingVpnAppActive() {
    return forwardToCore([](JVVpnImpl& c) { return c.isConflictingVpnAppActive(); });
}
bool JVVpn::isConflictingVpnAppInstalled() {
    return forwardToCore([](JVVpnImpl& c) { return c.isConflictingVpnAppInstalled(); });
}

}  // namespace JVVpnSDK
