#pragma once
// Application bypass through the callout driver: the bind addresses of the physical
// interface, the driver's service started, and in one dynamic engine session the sublayer
// (0x0102), the provider, the provider context carrying the addresses, the four callouts and
// one pair of redirect filters per application (plus two IPv6 blocks per application when
// IPv6 is off). Closing the session ends every redirection. Agent thread only, no lock.
#include <netinet/in.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/settings/HLXBypassAppInfo.h"
#include "ostraservice/protection/AppBypassFilter.h"
#include "ostraservice/protection/HLXIpAddressInfo.h"
#include "platform/service/ServiceControl.h"
#include "platform/wfp/FwpmEngine.h"

class IHLXServiceStateProvider;
class SettingsManager;

class HLXWfpCalloutHelper {
public:
    // The machine's adapter addresses with their gateways and temporary flags.
    using AddressSource = std::function<std::vector<HLXIpAddressInfo>()>;
    // The waits for the driver's service: milliseconds of a steady clock, and a sleep.
    struct WaitClock {
        std::function<std::uint64_t()> nowMs;
        std::function<void(std::uint64_t)> sleepMs;
    };

    // Addresses come from the network info provider (the agent's own list carries no
    // gateways); IPv6 support is the agent's answer.
    HLXWfpCalloutHelper(IHLXServiceStateProvider& agent, const std::string& driverServiceName);
    ~HLXWfpCalloutHelper();
    HLXWfpCalloutHelper(const HLXWfpCalloutHelper&) = delete;
    HLXWfpCalloutHelper& operator=(const HLXWfpCalloutHelper&) = delete;

    void setAddressSource(AddressSource source) { addresses_ = std::move(source); }
    void setWaitClock(WaitClock clock) { clock_ = std::move(clock); }

    bool startWfpCalloutRedirection(const HLXBypassAppInfoList& apps);
    bool stopWfpCalloutRedirection();
    // The desktop apps of the list are held at each exec until they are in the cgroup their
    // filters name, from now on and not only while redirected: the sockets a program makes
    // from its start pass by program. Running ones are moved now (a socket made before stays
    // where it was made). Where the kernel refuses to hold execs, apps are placed when
    // their filters come, logged once per refusal.
    void placeBypassedProgramsAtStart(const HLXBypassAppInfoList& apps);

    bool initWfp();
    bool closeWfp();
    bool createCalloutFilters(const HLXBypassAppInfoList& apps, const sockaddr_in& ipv4,
                              const std::optional<sockaddr_in6>& ipv6, bool ipv6On);

    static bool findIpv4AddressForBypassInterface(const std::vector<HLXIpAddressInfo>& list, sockaddr_in& out);
    static bool doFindIpv6AddressForBypassInterface(const std::vector<HLXIpAddressInfo>& list, sockaddr_in6& out,
                                                    bool temporaryOnly);

    bool startWfpCalloutService();
    bool waitForServiceStateChange(plat::SC_HANDLE service, plat::SERVICE_STATUS_PROCESS& status, plat::DWORD pending);
    static bool getServiceStatus(plat::SC_HANDLE service, plat::SERVICE_STATUS_PROCESS& status);

    bool addCallout(plat::HANDLE engine, const plat::GUID& provider, const plat::GUID& layer, const plat::GUID& callout);
    bool addFilter(plat::HANDLE engine, const plat::GUID& provider, const plat::GUID& providerContext,
                   plat::FWPM_FILTER0& filter, const plat::GUID& layer, const plat::GUID& callout,
                   const plat::GUID& filterKey);
    bool addBlockFilter(plat::HANDLE engine, plat::FWPM_FILTER0& filter, const plat::GUID& layer,
                        const plat::GUID& filterKey);
    static bool removeFilter(plat::HANDLE engine, const plat::GUID& key);
    static bool removeCallout(plat::HANDLE engine, const plat::GUID& key);
    static bool createUuidForFilter(plat::GUID& key);

    static std::u16string getSublayerDisplayName();
    static std::u16string getProviderDisplayName();
    static std::u16string getProviderContextDisplayName();
    static std::u16string getCalloutDisplayName();

    bool isRedirectionActive() const { return redirectionActive_; }
    bool isEngineOpen() const { return engine_ != nullptr; }
    // The provider context's 24 bytes as last filled.
    const std::array<std::uint8_t, 24>& calloutBindContext() const { return bindContext_; }

private:
    std::function<bool()> ipv6Supported_;
    std::u16string driverServiceName_;
    bool redirectionActive_ = false;
    plat::HANDLE engine_ = nullptr;
    plat::GUID sublayerKey_{};
    plat::GUID providerKey_{};
    plat::GUID providerContextKey_{};
    plat::GUID calloutBindV4_{}, calloutConnectV4_{}, calloutBindV6_{}, calloutConnectV6_{};
    bool ipv6CalloutsAdded_ = false;
    sockaddr_in currentIpv4_{};
    std::array<std::uint8_t, 16> currentIpv6_{};
    std::vector<std::shared_ptr<AppBypassFilter>> filters_;
    HLXBypassAppInfoList apps_;
    std::array<std::uint8_t, 24> bindContext_{};
    std::array<char16_t, 260> displayName_{};
    AddressSource addresses_;
    WaitClock clock_;
};

// The agent's answer to "is IPv6 supported", kept apart: the agent's interfaces carry
// another HLXIpAddressInfo than this folder's.
std::function<bool()> agentIpv6Query(IHLXServiceStateProvider& agent);
