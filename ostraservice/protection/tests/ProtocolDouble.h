#pragma once
// A protocol driver for the kill-switch tests: its own executable, its interface GUID text,
// its dialing answer and retry count as the test sets them; counts block and unblock calls.
// The test's thread only.
#include <string>
#include <vector>

#include "ostraservice/vpn/IHLXVpnProtocolDriver.h"

namespace kstest {

// A protocol whose own executable is `executable` and which adds no permits of its own.
class ProtocolDouble : public IHLXVpnProtocolDriver {
public:
    explicit ProtocolDouble(std::string executable, bool withoutInterface = false)
        : executable_(std::move(executable)), withoutInterface_(withoutInterface) {}
    int blockCalls = 0;
    int unblockCalls = 0;
    bool isDialingAnswer = false;
    int maxRetries = 50;

    int type() const override { return kProtocolOpenVpnUdp; }
    int priority() const override { return 0; }
    bool changesSystemDns() const override { return false; }
    int64_t connectedCheckDelayMs() const override { return 0; }
    bool isDialing() const override { return isDialingAnswer; }
    int maxVpnAutoRetries() const override { return maxRetries; }
    void handleConnectedStatePeriodicOperations() override {}
    bool connectVpn(const HLXSiteConfigPriv&, const std::string&) override { return false; }
    bool disconnectVpn() override { return false; }
    void ensureFullyDisconnected() override {}
    void releaseAllResources() override {}
    void getInterfaceIdentifier(std::string& identifier) override { identifier = interface; }
    void handleIpAddressChanged() override {}
    bool handleRouteLost() override { return false; }
    void handleSleepStateChange(bool) override {}
    bool initialize() override { return true; }
    bool isReadyToConnect() override { return true; }
    bool isTapDriverStartFailed() override { return false; }
    void restartVpn() override {}
    bool removeConfiguration() override { return true; }
    void handleAddedGateway(int) override {}
    void handleRemovedGateway(int) override {}
    bool getVpnAddressDetails(std::string&, std::string&) override { return false; }
    bool canBlockWithoutInterface() override { return withoutInterface_; }
    bool block(plat::HANDLE, plat::FWPM_FILTER0&) override { return ++blockCalls > 0; }
    bool unblock(plat::HANDLE) override { return ++unblockCalls > 0; }
    void appendExecutablePaths(std::vector<std::string>& paths) override { paths.push_back(executable_); }

    std::string interface;

private:
    std::string executable_;
    bool withoutInterface_;
};

}  // namespace kstest
