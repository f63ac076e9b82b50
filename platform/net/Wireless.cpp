/*
 * Asks the kernel's nl80211 family for the SSID of one link. The family's number is assigned at
 * run time, so it is first looked up by name through the generic netlink controller; a second
 * request then carries the link index, and the SSID attribute of the reply is the answer. Both
 * requests start from the same header builder, and a missing family or attribute ends as an empty
 * string.
 */
#include "platform/net/Wireless.h"

#include <linux/genetlink.h>
#include <linux/nl80211.h>

#include <cstdint>
#include <cstring>

#include "platform/net/Netlink.h"

namespace plat::net {
namespace {

// Callers append the attributes, so nlmsg_len here counts the two headers alone: 16 + 4 = 20
// bytes.
std::string genericRequest(std::uint16_t family, std::uint8_t command) {
    std::string message(NLMSG_LENGTH(GENL_HDRLEN), '\0');
    auto* header = reinterpret_cast<nlmsghdr*>(message.data());
    header->nlmsg_len = static_cast<std::uint32_t>(message.size());
    header->nlmsg_type = family;
    header->nlmsg_flags = NLM_F_REQUEST;
    header->nlmsg_seq = 1;
    auto* generic = reinterpret_cast<genlmsghdr*>(message.data() + NLMSG_HDRLEN);
    generic->cmd = command;
    generic->version = 1;
    return message;
}

// The id of the nl80211 family; 0 when the kernel has none.
std::uint16_t nl80211FamilyId() {
    std::string request = genericRequest(GENL_ID_CTRL, CTRL_CMD_GETFAMILY);
    static const char kName[] = NL80211_GENL_NAME;
    // sizeof includes the terminating NUL, which the controller expects in the family name.
    appendAttribute(request, CTRL_ATTR_FAMILY_NAME, kName, sizeof kName);
    std::uint16_t id = 0;
    netlinkRequest(NETLINK_GENERIC, request, [&](const nlmsghdr& reply) {
        const auto attributes = attributesOf(reply, GENL_HDRLEN);
        const auto found = attributes.find(CTRL_ATTR_FAMILY_ID);
        if (found != attributes.end() && found->second.size() >= sizeof id)
            std::memcpy(&id, found->second.data(), sizeof id);
    });
    return id;
}

}  // namespace

std::string ssidFromInterfaceReply(const nlmsghdr& reply) {
    // Too short to hold the generic header, so there is no place where attributes could start.
    if (reply.nlmsg_len < NLMSG_LENGTH(GENL_HDRLEN)) return std::string();
    const auto attributes = attributesOf(reply, GENL_HDRLEN);
    const auto found = attributes.find(NL80211_ATTR_SSID);
    return found == attributes.end() ? std::string() : found->second;
}

std::string wirelessSsid(unsigned index) {
    const std::uint16_t family = nl80211FamilyId();
    if (family == 0) return std::string();
    std::string request = genericRequest(family, NL80211_CMD_GET_INTERFACE);
    const std::uint32_t link = index;
    appendAttribute(request, NL80211_ATTR_IFINDEX, &link, sizeof link);
    std::string ssid;
    netlinkRequest(NETLINK_GENERIC, request, [&](const nlmsghdr& reply) { ssid = ssidFromInterfaceReply(reply); });
    return ssid;
}

}  // namespace plat::net
