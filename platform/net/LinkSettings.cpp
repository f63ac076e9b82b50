// Link alias and administrative state by RTM_NEWLINK.
#include "platform/net/LinkSettings.h"

#include <linux/rtnetlink.h>
#include <net/if.h>

#include "platform/net/Netlink.h"

namespace plat::net {
namespace {

// An RTM_NEWLINK request for the link's index, acknowledged; empty when the link is missing.
std::string linkRequest(const std::string& link, unsigned flags, unsigned change) {
    const unsigned index = ::if_nametoindex(link.c_str());
    // if_nametoindex returns 0 for a name it cannot find; the empty string tells both setters to
    // stop before sending.
    if (index == 0) return {};
    nlmsghdr header{};
    header.nlmsg_type = RTM_NEWLINK;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    header.nlmsg_seq = 1;
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = static_cast<int>(index);
    info.ifi_flags = flags;
    // The kernel changes only the flag bits named in ifi_change. With flags and change both 0 the
    // link's state is left alone, as setLinkAlias needs.
    info.ifi_change = change;
    std::string request(reinterpret_cast<const char*>(&header), sizeof header);
    request.append(reinterpret_cast<const char*>(&info), sizeof info);
    // Filled in once both headers are in place: 16 + 16 = 32 bytes. appendAttribute raises it
    // again for what it adds.
    reinterpret_cast<nlmsghdr*>(request.data())->nlmsg_len = static_cast<std::uint32_t>(request.size());
    return request;
}

}  // namespace

bool setLinkAlias(const std::string& link, const std::string& alias) {
    std::string request = linkRequest(link, 0, 0);
    if (request.empty()) return false;
    appendAttribute(request, IFLA_IFALIAS, alias.data(), alias.size());
    return netlinkRequest(NETLINK_ROUTE, request, [](const nlmsghdr&) {});
}

bool setLinkUp(const std::string& link, bool up) {
    // IFF_UP as the mask confines the request to that bit; for down, flags 0 under the same mask
    // clears it.
    const std::string request = linkRequest(link, up ? IFF_UP : 0u, IFF_UP);
    return !request.empty() && netlinkRequest(NETLINK_ROUTE, request, [](const nlmsghdr&) {});
}

}  // namespace plat::net
