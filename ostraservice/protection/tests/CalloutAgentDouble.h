#pragma once
// An agent that is connected and answers isIpv6Supported as asked (CalloutAgentDouble.cpp).
class IHLXServiceStateProvider;
IHLXServiceStateProvider& calloutTestAgent(bool ipv6Supported);
