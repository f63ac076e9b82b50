// Route rows added and deleted with one rtnetlink request each, acknowledged by the kernel.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "platform/IpHelper.h"
#include "platform/UniqueFd.h"

namespace plat {
namespace {

// Adds one attribute to a message that must already begin with its nlmsghdr. The length field
// counts header and data but not the zero padding that aligns the next attribute: 5 bytes of data
// give a length of 9 and 3 bytes of padding.
void appendAttribute(std::string& message, uint16_t type, const void* data, std::size_t size) {
    rtattr attribute{};
    attribute.rta_type = type;
    attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    message.append(reinterpret_cast<const char*>(&attribute), sizeof attribute);
    message.append(static_cast<const char*>(data), size);
    message.append(RTA_ALIGN(attribute.rta_len) - attribute.rta_len, '\0');
    // Refreshed on each append, so the message can be sent after the last one without a closing
    // step. The header is looked up anew because appending may move the string's buffer.
    reinterpret_cast<nlmsghdr*>(message.data())->nlmsg_len = static_cast<uint32_t>(message.size());
}

// The kernel's answer to one request: 0 or a positive errno; a reply other than the
// acknowledgement goes to `onReply`.
int sendAndAcknowledge(const std::string& request, const std::function<void(const nlmsghdr&)>& onReply = {}) {
    // A socket for each request keeps the replies of concurrent callers apart, and it closes on
    // every return.
    UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!socket) return errno;
    sockaddr_nl kernel{};
    // The port id stays 0, which addresses the kernel.
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return errno;
    const uint32_t sequence = reinterpret_cast<const nlmsghdr*>(request.data())->nlmsg_seq;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        unsigned remaining = static_cast<unsigned>(n);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            // Matches the answer to its request by the sequence number, which the kernel copies
            // into its replies.
            if (header->nlmsg_seq != sequence) continue;
            if (header->nlmsg_type != NLMSG_ERROR) {
                if (onReply) onReply(*header);
                // Without NLM_F_ACK a successful request brings no closing acknowledgement, so
                // waiting for one would block for good; the first reply ends the exchange. With
                // the flag, reading goes on until the acknowledgement.
                if (!(reinterpret_cast<const nlmsghdr*>(request.data())->nlmsg_flags & NLM_F_ACK)) return 0;
                continue;
            }
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
            // The kernel sends a negative errno, or 0 as the acknowledgement, in the same message
            // type: -17 becomes 17, EEXIST.
            return -error->error;
        }
    }
}

// Builds the message for adding and for deleting a route; the two differ only in type and extra
// flags. On false the request may be partly filled and must not be sent.
bool buildRouteRequest(const MIB_IPFORWARD_ROW2& row, uint16_t type, uint16_t flags, std::string& request) {
    if (row.family != AF_INET && row.family != AF_INET6) return false;
    unsigned char address[16];
    // Parsed in the row's own family, so an IPv6 address in an IPv4 row is refused.
    if (::inet_pton(row.family, row.destination.c_str(), address) != 1) return false;
    const std::size_t addressBytes = row.family == AF_INET ? 4 : 16;
    // The prefix can be at most 32 bits for IPv4 and 128 for IPv6. Interface indexes start at 1,
    // so 0 means none was set.
    if (row.prefixLength > addressBytes * 8 || row.interfaceIndex == 0) return false;

    static uint32_t sequence = 0;
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
    // Atomic because threads may build requests at once; relaxed order is enough, since only
    // distinct numbers matter.
    header.nlmsg_seq = __atomic_add_fetch(&sequence, 1, __ATOMIC_RELAXED);
    rtmsg route{};
    route.rtm_family = static_cast<unsigned char>(row.family);
    route.rtm_dst_len = row.prefixLength;
    route.rtm_table = RT_TABLE_MAIN;
    route.rtm_protocol = RTPROT_STATIC;
    // No next hop: on-link through the interface (IPv6 routes keep the universe scope).
    route.rtm_scope = row.family == AF_INET && row.nextHop.empty() ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE;
    route.rtm_type = RTN_UNICAST;
    request.assign(reinterpret_cast<const char*>(&header), sizeof header);
    request.append(reinterpret_cast<const char*>(&route), sizeof route);
    // Needed even though appendAttribute sets the length again, so that the header is right for
    // the message as it stands.
    reinterpret_cast<nlmsghdr*>(request.data())->nlmsg_len = static_cast<uint32_t>(request.size());
    appendAttribute(request, RTA_DST, address, addressBytes);
    const uint32_t index = row.interfaceIndex;
    appendAttribute(request, RTA_OIF, &index, sizeof index);
    // An empty next hop sends no gateway attribute, which makes the route on-link. A gateway must
    // be of the same family as the destination.
    if (!row.nextHop.empty()) {
        unsigned char gateway[16];
        if (::inet_pton(row.family, row.nextHop.c_str(), gateway) != 1) return false;
        appendAttribute(request, RTA_GATEWAY, gateway, addressBytes);
    }
    const uint32_t metric = row.metric;
    // Sent for a deletion too, so the metric takes part in choosing which route goes.
    appendAttribute(request, RTA_PRIORITY, &metric, sizeof metric);
    return true;
}

}  // namespace

// Asks the kernel which route it would use for one address. The row then describes that single
// address, with a full-length prefix, and not the table entry that matched.
DWORD GetBestRoute2(const std::string& destination, MIB_IPFORWARD_ROW2* row) {
    if (!row) return ERROR_INVALID_PARAMETER;
    unsigned char address[16];
    // Only numeric addresses pass; IPv4 is tried first, and a host name fits neither form.
    const int family = ::inet_pton(AF_INET, destination.c_str(), address) == 1    ? AF_INET
                       : ::inet_pton(AF_INET6, destination.c_str(), address) == 1 ? AF_INET6
                                                                                 : AF_UNSPEC;
    if (family == AF_UNSPEC) return ERROR_INVALID_PARAMETER;
    const std::size_t addressBytes = family == AF_INET ? 4 : 16;
    nlmsghdr header{};
    header.nlmsg_type = RTM_GETROUTE;
    // No NLM_F_ACK here: the answer is one route or an error, and sendAndAcknowledge stops after
    // it.
    header.nlmsg_flags = NLM_F_REQUEST;
    header.nlmsg_seq = 1;
    rtmsg route{};
    route.rtm_family = static_cast<unsigned char>(family);
    // A host lookup uses the whole address, 32 or 128 bits.
    route.rtm_dst_len = static_cast<unsigned char>(addressBytes * 8);
    std::string request(reinterpret_cast<const char*>(&header), sizeof header);
    request.append(reinterpret_cast<const char*>(&route), sizeof route);
    reinterpret_cast<nlmsghdr*>(request.data())->nlmsg_len = static_cast<uint32_t>(request.size());
    appendAttribute(request, RTA_DST, address, addressBytes);
    // Filled before the request goes out, so on failure the row holds the destination but nothing
    // left from an earlier use.
    InitializeIpForwardEntry(row);
    row->family = family;
    row->destination = destination;
    row->prefixLength = static_cast<uint8_t>(addressBytes * 8);
    const int error = sendAndAcknowledge(request, [&](const nlmsghdr& reply) {
        if (reply.nlmsg_type != RTM_NEWROUTE) return;
        const auto* answer = static_cast<const rtmsg*>(NLMSG_DATA(&reply));
        int length = static_cast<int>(RTM_PAYLOAD(&reply));
        for (const rtattr* attribute = RTM_RTA(answer); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            // The payload size is checked before the copy, as it is for the gateway below. The
            // attributes may come in either order.
            if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(uint32_t)) {
                std::memcpy(&row->interfaceIndex, RTA_DATA(attribute), sizeof row->interfaceIndex);
            } else if (attribute->rta_type == RTA_GATEWAY && RTA_PAYLOAD(attribute) == addressBytes) {
                // An on-link route has no gateway attribute, and nextHop then keeps its initial
                // value.
                char text[INET6_ADDRSTRLEN] = {};
                if (::inet_ntop(family, RTA_DATA(attribute), text, sizeof text)) row->nextHop = text;
            }
        }
    });
    // Unreachable destinations, and an answer that names no interface, count as "no route" and not
    // as a failed call.
    if (error == ENETUNREACH || error == EHOSTUNREACH || (error == 0 && row->interfaceIndex == 0)) return ERROR_NOT_FOUND;
    return error == 0 ? NO_ERROR : win32ErrorFromErrno(error);
}

void InitializeIpForwardEntry(MIB_IPFORWARD_ROW2* row) {
    if (row) *row = MIB_IPFORWARD_ROW2();
}

DWORD CreateIpForwardEntry2(const MIB_IPFORWARD_ROW2* row) {
    std::string request;
    // NLM_F_EXCL makes the kernel refuse a route that exists already, which arrives below as
    // EEXIST, where it would otherwise be left to add beside it.
    if (!row || !buildRouteRequest(*row, RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, request))
        return ERROR_INVALID_PARAMETER;
    const int error = sendAndAcknowledge(request);
    if (error == EEXIST) return ERROR_OBJECT_ALREADY_EXISTS;
    return error == 0 ? NO_ERROR : win32ErrorFromErrno(error);
}

DWORD DeleteIpForwardEntry2(const MIB_IPFORWARD_ROW2* row) {
    std::string request;
    if (!row || !buildRouteRequest(*row, RTM_DELROUTE, 0, request)) return ERROR_INVALID_PARAMETER;
    const int error = sendAndAcknowledge(request);
    // The kernel reports a route it can't find as ESRCH, so a caller can tell one already gone
    // from a real failure.
    if (error == ESRCH || error == ENOENT) return ERROR_NOT_FOUND;
    return error == 0 ? NO_ERROR : win32ErrorFromErrno(error);
}

}  // namespace plat
