#include "platform/dns/RouteLookup.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include "platform/IpHelper.h"

namespace plat::dns {

std::string routeInterfaceName(const std::string& address) {
    sockaddr_in6 storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
    } else if (inet_pton(AF_INET6, address.c_str(), &storage.sin6_addr) == 1) {
        storage.sin6_family = AF_INET6;
    } else {
        return std::string();
    }
    DWORD index = 0;
    if (GetBestInterfaceEx(reinterpret_cast<const sockaddr*>(&storage), &index) != NO_ERROR) return std::string();
    char name[IF_NAMESIZE] = {};
    return if_indextoname(index, name) ? std::string(name) : std::string();
}

}  // namespace plat::dns
