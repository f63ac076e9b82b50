/*
 * Declares a factory through which an agent obtains its platform-facing collaborators, so swapping
 * the factory swaps them all without touching the agent. Results come back as smart pointers to
 * interfaces, which leaves ownership with the caller. The class declares no data members, so it
 * carries nothing from one call to the next.
 */
#pragma once
// What the running service uses until the tunnel engines, network protection and the backend
// client arrive: objects that block nothing, leave DNS untouched, refuse to connect and say
// so in the log. Threads: as the interfaces they implement.
#include "ostraservice/core/AgentServiceInterfaces.h"

class InertAgentServicesFactory : public IAgentServicesFactory {
public:
    // Only schedulerOwner can keep a scheduler alive; the raw pointer and the two references carry
    // no ownership.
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
    std::unique_ptr<IHLXDriverInstaller> createDriverInstaller(OstraAgent& agent) override;
    std::unique_ptr<IHLXIpAddressSource> createIpAddressSource() override;
    bool initCaptivePortalSession() override;
    // The scheduler comes by reference, not shared as for the downloader, so a detection object
    // that keeps it must not outlive it.
    std::unique_ptr<IHLXCaptivePortalDetection> createCaptivePortalDetection(
        HLX::TaskScheduler& scheduler, IHLXCaptivePortalDetectionObserver& observer) override;
    bool isConflictingProductAutoConnectEnabled() override;
    // Expects the bare CN, not the whole subject: for a certificate with "/CN=dev-2" the agent's
    // tests expect "dev-2" here.
    bool removeIpSecCertificateFromStore(const std::string& commonName) override;
};
