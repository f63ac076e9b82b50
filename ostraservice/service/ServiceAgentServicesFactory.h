#pragma once
// The running service's collaborators: the tunnel engines (OpenVPN drivers, IKEv2 driver, route
// check, IPv6 check), the IKEv2 identity's removal from the certificate store, network
// protection (kill switch, captive-portal detection, the adapters' addresses) and the backend
// client (provisioning manager, cached downloader, trusted-roots refresh), the DNS helper and
// callout redirection; the drivers installed through the driver tool.
// Called on the thread that builds the agent; the captive-portal session lives as long as the
// factory, which the agent holds to its end.
#include <memory>
#include <string>

#include "ostraservice/core/inert/InertAgentServices.h"

namespace Corvalt::HLX {
class HttpSession;
}

class ServiceAgentServicesFactory : public InertAgentServicesFactory {
public:
    ServiceAgentServicesFactory();
    ~ServiceAgentServicesFactory() override;

    std::unique_ptr<IHLXProvisioningManager> createProvisioningManager(
        OstraAgent& agent, IProvisioningManagerObserver& observer, HLX::TaskScheduler* scheduler,
        std::shared_ptr<HLX::TaskScheduler> schedulerOwner) override;
    std::unique_ptr<IHLXDnsHelper> createDnsHelper() override;
    std::unique_ptr<IHLXKillswitchHandler> createKillswitchHandler(OstraAgent& agent) override;
    std::unique_ptr<IHLXVpnStatusMonitor> createVpnStatusMonitor(IHLXVpnStatusMonitorObserver& observer,
                                                                 OstraAgent& agent) override;
    std::shared_ptr<IHLXVpnProtocolBase> createProtocol(int type, SettingsManager& settings, OstraAgent& agent,
                                                        IHLXServiceStateControl& control,
                                                        HLXDeviceInfoProvider* deviceInfo) override;
    std::unique_ptr<IHLXIpv6Check> createIpv6Check() override;
    std::unique_ptr<IHLXCachedDownloader> createCachedDownloader(std::shared_ptr<HLX::TaskScheduler> scheduler,
                                                                 IHLXCachedDownloaderObserver& observer) override;
    std::shared_ptr<IHLXWfpCalloutHelper> createWfpCalloutHelper(OstraAgent& agent,
                                                                 const std::string& driverName) override;
    // The driver tool in the application folder, with the customization's names.
    std::unique_ptr<IHLXDriverInstaller> createDriverInstaller(OstraAgent& agent) override;
    bool initCaptivePortalSession() override;
    // The customization's conflicting product, asked each time (its settings may change).
    bool isConflictingProductAutoConnectEnabled() override;
    std::unique_ptr<IHLXCaptivePortalDetection> createCaptivePortalDetection(
        HLX::TaskScheduler& scheduler, IHLXCaptivePortalDetectionObserver& observer) override;
    // Removes the identity in "MY" whose common name is exactly this name (an empty name
    // removes nothing).
    bool removeIpSecCertificateFromStore(const std::string& commonName) override;

private:
    std::unique_ptr<Corvalt::HLX::HttpSession> captiveSession_;
};
