/*
 * Builds the agent's collaborators on request, wrapping some backend and protection classes in
 * adapters that fit the agent's interfaces and leaving the choice of tunnel engine to vpnengines.
 * Most calls are independent and hand the new object to the caller. The captive-portal pair shares
 * state: initCaptivePortalSession must succeed first, because the detection borrows the session
 * this factory keeps. A protocol type the engines do not provide falls back to the inert base
 * factory.
 */
#include "ostraservice/service/ServiceAgentServicesFactory.h"

#include "common/http/HttpSession.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/backend/HLXCachedDownloader.h"
#include "ostraservice/backend/HLXTrustRootsUpdater.h"
#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/core/HLXDriverInstaller.h"
#include "ostraservice/core/HLXServiceKeys.h"
#include "ostraservice/core/OstraAgent.h"
#include "ostraservice/protection/HLXCaptivePortalDetection.h"
#include "ostraservice/protection/HLXKillswitchHandler.h"
#include "ostraservice/protection/HLXWfpCalloutHelper.h"
#include "ostraservice/service/AgentProvisioningManager.h"
#include "ostraservice/service/ServiceCalloutHelper.h"
#include "ostraservice/service/ServiceDnsHelper.h"
#include "ostraservice/vpn/HLXCertificateHelper.h"
#include "ostraservice/vpn/HLXVpnStatusMonitor.h"
#include "ostraservice/vpn/VpnEngineFactory.h"
#include "platform/Text.h"

// Constructor and destructor are defined here because the header only forward-declares
// HttpSession, and the unique_ptr member needs the complete type to delete it.
ServiceAgentServicesFactory::ServiceAgentServicesFactory() = default;
ServiceAgentServicesFactory::~ServiceAgentServicesFactory() = default;

// The plain scheduler pointer goes unused: the manager receives the shared owner instead, moved
// through. Agent and observer are passed as bare addresses, so this call takes no ownership of
// them.
std::unique_ptr<IHLXProvisioningManager> ServiceAgentServicesFactory::createProvisioningManager(
    OstraAgent& agent, IProvisioningManagerObserver& observer, HLX::TaskScheduler*,
    std::shared_ptr<HLX::TaskScheduler> schedulerOwner) {
    return std::make_unique<AgentProvisioningManager>(
        std::make_unique<ProvisioningManager>(&agent, &observer, std::move(schedulerOwner)));
}

std::unique_ptr<IHLXDnsHelper> ServiceAgentServicesFactory::createDnsHelper() {
    return std::make_unique<ServiceDnsHelper>();
}

std::shared_ptr<IHLXWfpCalloutHelper> ServiceAgentServicesFactory::createWfpCalloutHelper(
    OstraAgent& agent, const std::string& driverName) {
    return std::make_shared<ServiceCalloutHelper>(std::make_unique<HLXWfpCalloutHelper>(agent, driverName));
}

std::unique_ptr<IHLXDriverInstaller> ServiceAgentServicesFactory::createDriverInstaller(OstraAgent& agent) {
    return std::make_unique<HLXDriverInstaller>(agent.settings(), agent, DriveliftIdentity::fromCustomization(),
                                                agent.settings().applicationFolder());
}

std::unique_ptr<IHLXKillswitchHandler> ServiceAgentServicesFactory::createKillswitchHandler(OstraAgent& agent) {
    // The tunnel's interface index as the route monitor finds it.
    return std::make_unique<HLXKillswitchHandler>(agent.settings(), agent, [](const std::string& guid) {
        // Runs when the kill switch asks, not when it is built, so the index is looked up for the
        // GUID given at that moment. The GUID arrives as a narrow string and the monitor takes
        // UTF-16.
        return HLXVpnStatusMonitor::resolveInterfaceIndex(plat::toUtf16(guid));
    });
}

std::unique_ptr<IHLXVpnStatusMonitor> ServiceAgentServicesFactory::createVpnStatusMonitor(
    IHLXVpnStatusMonitorObserver& observer, OstraAgent& agent) {
    return vpnengines::createVpnStatusMonitor(observer, agent);
}

std::shared_ptr<IHLXVpnProtocolBase> ServiceAgentServicesFactory::createProtocol(int type, SettingsManager& settings,
                                                                                 OstraAgent& agent,
                                                                                 IHLXServiceStateControl& control,
                                                                                 HLXDeviceInfoProvider* deviceInfo) {
    // The IKEv2 driver refreshes the machine's trusted roots through the backend client; the
    // updater lives as long as the driver's callback (its hourly gate is kept in the settings).
    auto updateTrustRoots = [updater = std::make_shared<HLXTrustRootsUpdater>(&settings)] {
        // The lambda holds the updater by shared_ptr, so copies of the callback use the same
        // updater.
        return updater->updateTrustRootsIfNeeded();
    };
    // A null driver means the engines have none for this type, so control goes on to the base
    // factory. Type 2, for example, ends as null from both.
    if (auto driver = vpnengines::createVpnProtocol(type, settings, agent, control, deviceInfo,
                                                    std::move(updateTrustRoots)))
        return driver;
    return InertAgentServicesFactory::createProtocol(type, settings, agent, control, deviceInfo);
}

std::unique_ptr<IHLXIpv6Check> ServiceAgentServicesFactory::createIpv6Check() {
    return vpnengines::createIpv6Check();
}

std::unique_ptr<IHLXCachedDownloader> ServiceAgentServicesFactory::createCachedDownloader(
    std::shared_ptr<HLX::TaskScheduler> scheduler, IHLXCachedDownloaderObserver& observer) {
    return std::make_unique<HLXCachedDownloader>(std::move(scheduler), &observer);
}

// The session is stored only after init succeeds, so a failure leaves the member as it was. A
// success replaces and destroys any earlier session, so no detection built on that one may still
// be in use.
bool ServiceAgentServicesFactory::initCaptivePortalSession() {
    auto session = std::make_unique<Corvalt::HLX::HttpSession>();
    if (!session->init(std::make_shared<Corvalt::HLX::HttpSessionConfiguration>(), std::string())) return false;
    captiveSession_ = std::move(session);
    return true;
}

std::unique_ptr<IHLXCaptivePortalDetection> ServiceAgentServicesFactory::createCaptivePortalDetection(
    HLX::TaskScheduler& scheduler, IHLXCaptivePortalDetectionObserver& observer) {
    // Without a successful initCaptivePortalSession there is nothing to probe with, and the caller
    // must accept null.
    if (!captiveSession_) return nullptr;
    // The detection gets a raw pointer to the session and must not outlive this factory. The probe
    // hosts are read from the settings once, at this point.
    return std::make_unique<HLXCaptivePortalDetection>(
        &scheduler, captiveSession_.get(), &observer,
        HLXServiceKeys::captivePortalProbeHosts(SettingsManager::readOnlyInstance()));
}

bool ServiceAgentServicesFactory::isConflictingProductAutoConnectEnabled() {
    return HLXConflictAppCheck().isConflictingProductLaunchedAtStartup();
}

bool ServiceAgentServicesFactory::removeIpSecCertificateFromStore(const std::string& commonName) {
    // By the whole common name alone: the helper refuses an empty one.
    return HLXCertificateHelper::removeCertFromSystemCertStore(commonName, nullptr);
}
