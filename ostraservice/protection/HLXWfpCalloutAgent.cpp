// The one place the callout helper meets the agent's interfaces (see the header).
#include "ostraservice/core/OstraAgentInterfaces.h"

#include <functional>

std::function<bool()> agentIpv6Query(IHLXServiceStateProvider& agent) {
    return [&agent] { return agent.isIpv6Supported(); };
}
