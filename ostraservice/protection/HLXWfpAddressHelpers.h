#pragma once
// Address texts to socket addresses for filter conditions. Stateless: any thread.
#include <netinet/in.h>

#include <string>

namespace HLXWfpAddressHelpers {

// Cleared, family set, the address in network order; false (logged) for a text that is no address.
bool convertIpv4Address(const std::string& text, sockaddr_in& out);
bool convertIpv6Address(const std::string& text, sockaddr_in6& out);

}  // namespace HLXWfpAddressHelpers
