#pragma once
// The protocol-driver slots the agent's IHLXVpnProtocolBase (ostraservice/core) does not
// declare yet: address details, gateway events, the kill switch's permits and executables.
// The drivers implement them here so the kill switch and the agent can move onto them.
// Threads: the agent's scheduler thread, as the base interface.
#include <string>
#include <vector>

#include "ostraservice/core/AgentServiceInterfaces.h"
#include "platform/WinTypes.h"

namespace plat {
struct FWPM_FILTER0;
}

class IHLXVpnProtocolDriver : public IHLXVpnProtocolBase {
public:
    ~IHLXVpnProtocolDriver() override = default;
    virtual bool removeConfiguration() = 0;
    virtual void handleAddedGateway(int value) = 0;
    virtual void handleRemovedGateway(int value) = 0;
    // False while either address is unknown; the out-values are then left as they were.
    virtual bool getVpnAddressDetails(std::string& publicIp, std::string& privateIp) = 0;
    virtual bool canBlockWithoutInterface() = 0;
    // Protocol-specific permits added to the kill switch's filters, and their removal.
    virtual bool block(plat::HANDLE engine, plat::FWPM_FILTER0& filter) = 0;
    virtual bool unblock(plat::HANDLE engine) = 0;
    // Executables whose traffic the kill switch must let through.
    virtual void appendExecutablePaths(std::vector<std::string>& paths) = 0;
};

// The kill switch's count of automatic reconnect attempts since its last reset. The kill-switch
// handler implements it beside IHLXKillswitchHandler; a handler without it counts as 0.
class IHLXAutoRetryAttempts {
public:
    virtual ~IHLXAutoRetryAttempts() = default;
    virtual int autoRetryAttempts() const = 0;
};
