#include "ostraservice/protection/HLXWfpAddressHelpers.h"

#include <arpa/inet.h>

#include <cstring>

#include "common/logging/HLXLogLine.h"

namespace HLXWfpAddressHelpers {

bool convertIpv4Address(const std::string& text, sockaddr_in& out) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    if (::inet_pton(AF_INET, text.c_str(), &out.sin_addr) != 1) {
        HLXLogLine(JV::LogLevel::Warning, "HLXWfpAddressHelpers::convertIpv4Address") << "Failed to convert IPv4 address:" << text;
        return false;
    }
    return true;
}

bool convertIpv6Address(const std::string& text, sockaddr_in6& out) {
    std::memset(&out, 0, sizeof out);
    out.sin6_family = AF_INET6;
    if (::inet_pton(AF_INET6, text.c_str(), &out.sin6_addr) != 1) {
        HLXLogLine(JV::LogLevel::Warning, "HLXWfpAddressHelpers::convertIpv6Address") << "Failed to convert IPv6 address:" << text;
        return false;
    }
    return true;
}

}  // namespace HLXWfpAddressHelpers
