// The agent as the callout helper sees it, in a file of its own: the agent's interfaces carry
// another HLXIpAddressInfo than the protection folder's.
#include "ostraservice/core/OstraAgentInterfaces.h"
#include "ostraservice/protection/tests/CalloutAgentDouble.h"

namespace {

// All answers but isIpv6Supported are constants describing a connected, active and awake service,
// so a difference between two runs of the code under test can come from the IPv6 answer alone.
// There is no protocol object and the address list is empty.
class Agent : public IHLXServiceStateProvider {
public:
    explicit Agent(bool ipv6) : ipv6_(ipv6) {}
    bool isVpnNotStarted() const override { return false; }
    bool isVpnConnected() const override { return true; }
    bool isVpnConnecting() const override { return false; }
    bool isVpnActive() const override { return true; }
    bool isVpnOff() const override { return false; }
    bool isShuttingDown() const override { return false; }
    bool isVpnStoppedByUser() const override { return false; }
    bool isIpv6Supported() override { return ipv6_; }
    std::shared_ptr<IHLXVpnProtocolBase> currentVpnProtocol() override { return nullptr; }
    bool isVpnOperationsAllowed(const IHLXVpnProtocolBase&) override { return true; }
    bool isConnectingDelayed() const override { return false; }
    bool isSleepState() const override { return false; }
    int64_t millisecondsSinceWakeUp() const override { return 0; }
    std::vector<HLXIpAddressInfo> currentAddressList() override { return {}; }

private:
    bool ipv6_;
};

}  // namespace

IHLXServiceStateProvider& calloutTestAgent(bool ipv6Supported) {
    // Built on the first call and kept until the program exits, so the returned reference stays
    // valid. Callers with the same argument share one object, which is harmless because nothing
    // changes ipv6_ after construction.
    static Agent with(true), without(false);
    return ipv6Supported ? static_cast<IHLXServiceStateProvider&>(with) : without;
}
