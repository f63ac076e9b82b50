/*
 * Sends a netlink request on a socket of its own and walks the replies, and builds and splits the
 * attribute runs that such messages carry. routeDump composes a dump request and passes it to
 * netlinkRequest, which hands matching messages to the callback. There attributesOf can copy a
 * message's attributes into a map, and attributesIn does the same one level down, as linkKindOf
 * needs. appendAttribute works the other way, growing a request before it is sent.
 */
#include "platform/net/Netlink.h"

#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "platform/UniqueFd.h"

namespace plat::net {
namespace {

// RTA_OK ends the walk at an attribute whose length does not fit in the bytes that remain, so a
// cut-off tail is left out of the map.
std::map<int, std::string> parseAttributes(const char* data, std::size_t size) {
    std::map<int, std::string> found;
    int remaining = static_cast<int>(size);
    for (auto* attribute = reinterpret_cast<const rtattr*>(data); RTA_OK(attribute, remaining);
         attribute = RTA_NEXT(attribute, remaining)) {
        // The mask strips the nested and byte-order flag bits, so that a lookup by the plain
        // attribute number finds the entry.
        found[attribute->rta_type & NLA_TYPE_MASK] =
            std::string(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute));
    }
    return found;
}

}  // namespace

bool netlinkRequest(int protocol, const std::string& request, const std::function<void(const nlmsghdr&)>& onMessage) {
    UniqueFd sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol));
    if (!sock) return false;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(sock.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
        0)
        return false;
    const auto* sent = reinterpret_cast<const nlmsghdr*>(request.data());
    // NLM_F_DUMP is made of two bits, hence the comparison with the whole mask: one bit alone does
    // not make a dump.
    const bool dump = (sent->nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t received = ::recv(sock.get(), buffer.data(), buffer.size(), 0);
        if (received <= 0) return false;
        int remaining = static_cast<int>(received);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_seq != sent->nlmsg_seq) continue;
            if (header->nlmsg_type == NLMSG_DONE) return true;
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                // Code 0 is the acknowledgement that NLM_F_ACK asks for; it ends the call with
                // success and does not reach onMessage.
                return error->error == 0;
            }
            // The message lies in `buffer`, which the next recv overwrites, so a callback must
            // copy what it wants to keep.
            onMessage(*header);
            if (!dump) return true;
        }
    }
}

bool routeDump(std::uint16_t type, unsigned char family, std::size_t headerBytes,
               const std::function<void(const nlmsghdr&)>& onMessage) {
    // Zero-filled, so the family header filters on nothing but the family. For ndmsg (12 bytes)
    // the request is 16 + 12 = 28 bytes.
    std::string request(NLMSG_LENGTH(headerBytes), '\0');
    auto* header = reinterpret_cast<nlmsghdr*>(request.data());
    header->nlmsg_len = static_cast<std::uint32_t>(request.size());
    header->nlmsg_type = type;
    header->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header->nlmsg_seq = 1;
    // Every family header starts with its family byte.
    request[NLMSG_HDRLEN] = static_cast<char>(family);
    return netlinkRequest(NETLINK_ROUTE, request, onMessage);
}

std::map<int, std::string> attributesOf(const nlmsghdr& message, std::size_t headerBytes) {
    const std::size_t start = NLMSG_LENGTH(NLMSG_ALIGN(headerBytes));
    // Without this check the unsigned subtraction below would wrap for a message shorter than its
    // headers.
    if (message.nlmsg_len < start) return {};
    return parseAttributes(reinterpret_cast<const char*>(&message) + start, message.nlmsg_len - start);
}

std::map<int, std::string> attributesIn(const std::string& nested) {
    return parseAttributes(nested.data(), nested.size());
}

std::string linkKindOf(const std::map<int, std::string>& linkAttributes) {
    const auto info = linkAttributes.find(IFLA_LINKINFO);
    if (info == linkAttributes.end()) return std::string();
    const auto nested = attributesIn(info->second);
    const auto kind = nested.find(IFLA_INFO_KIND);
    // The kernel sends the kind with its terminating zero; going through c_str() drops it, so the
    // result compares equal to "tun".
    return kind == nested.end() ? std::string() : std::string(kind->second.c_str());
}

void appendAttribute(std::string& message, std::uint16_t type, const void* data, std::size_t size) {
    message.resize(NLMSG_ALIGN(message.size()));
    rtattr attribute{};
    attribute.rta_type = type;
    // rta_len leaves out the padding, while the message length includes it. A 6-byte alias on a
    // 32-byte request gives rta_len 4 + 6 = 10 and a message of 42 bytes, padded to 44.
    attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    message.append(reinterpret_cast<const char*>(&attribute), sizeof attribute);
    message.append(static_cast<const char*>(data), size);
    message.resize(NLMSG_ALIGN(message.size()));
    reinterpret_cast<nlmsghdr*>(message.data())->nlmsg_len = static_cast<std::uint32_t>(message.size());
}

}  // namespace plat::net
