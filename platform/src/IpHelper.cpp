/*
 * Answers Windows-style IP helper calls from Linux sources: routes come from rtnetlink sockets,
 * interfaces from the C library's interface lists and an ioctl. A route subscription lives in one
 * heap object that the caller holds as an opaque handle; a reader thread turns kernel messages
 * into rows and passes them to the callback until the handle is cancelled. The best-interface
 * lookup is a single request and reply, and shares the message parser with that thread. The two
 * adapter listings keep no state between calls and return Win32 error codes like the rest.
 */
#include "platform/IpHelper.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/InterfaceMap.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace plat {

// One subscription, shared by the caller's handle and the reader thread, which keeps a raw pointer
// to it, so it must stay at one address while the thread runs. The thread has to be joined or
// detached before destruction, because destroying a joinable std::thread ends the process.
struct RouteNotification {
    PIPFORWARD_CHANGE_CALLBACK callback = nullptr;
    void* context = nullptr;
    int family = AF_UNSPEC;
    UniqueFd netlink;
    UniqueFd wake;
    std::thread thread;
};

namespace {

// Fills the row from a route message and returns false for families other than IPv4 and IPv6. A
// message without RTA_OIF leaves interfaceIndex as the row had it, which is why the best-interface
// lookup tests it for 0.
bool rowFromMessage(const nlmsghdr* header, MIB_IPFORWARD_ROW2& row) {
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
    if (route->rtm_family != AF_INET && route->rtm_family != AF_INET6) return false;
    row.family = route->rtm_family;
    row.prefixLength = route->rtm_dst_len;
    row.destination = route->rtm_family == AF_INET ? "0.0.0.0" : "::";
    int attributeBytes = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, attributeBytes);
         attribute = RTA_NEXT(attribute, attributeBytes)) {
        if (attribute->rta_type == RTA_OIF) {
            std::memcpy(&row.interfaceIndex, RTA_DATA(attribute), sizeof row.interfaceIndex);
        } else if (attribute->rta_type == RTA_DST) {
            char text[INET6_ADDRSTRLEN] = {};
            if (inet_ntop(route->rtm_family, RTA_DATA(attribute), text, sizeof text)) row.destination = text;
        }
    }
    return true;
}

void readNotifications(RouteNotification* notification) {
    char buffer[16384];
    for (;;) {
        // The wait has no timeout, so the eventfd is what lets a cancel end a reader that is idle.
        pollfd fds[2] = {{notification->netlink.get(), POLLIN, 0}, {notification->wake.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the route socket, so a cancel wins over route messages still queued.
        if (fds[1].revents) return;
        // MSG_DONTWAIT keeps the thread from blocking here if poll reported data that is no longer
        // there; a blocked recv would not notice the wake descriptor.
        const ssize_t received = ::recv(notification->netlink.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (received < 0) {
            // ENOBUFS: events were lost; the next ones still arrive.
            if (errno == EINTR || errno == EAGAIN || errno == ENOBUFS) continue;
            return;
        }
        int remaining = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            // One datagram can hold several messages; those that are not route changes are skipped
            // without ending the walk.
            if (header->nlmsg_type != RTM_NEWROUTE && header->nlmsg_type != RTM_DELROUTE) continue;
            MIB_IPFORWARD_ROW2 row;
            if (!rowFromMessage(header, row)) continue;
            if (notification->family != AF_UNSPEC && notification->family != row.family) continue;
            // The callback runs on the reader thread and the row is a local of this loop, so the
            // pointer is valid only until the callback returns. A slow callback delays the reading
            // of later messages.
            notification->callback(notification->context, &row,
                                   header->nlmsg_type == RTM_NEWROUTE ? MibAddInstance : MibDeleteInstance);
        }
    }
}

// Kernel tunnel link types: their addresses are the tunnel's, not the machine's network.
bool isTunnelLinkType(unsigned type) {
    switch (type) {
        // Tun devices report this type, as they have no link-layer header.
        case ARPHRD_NONE:
        case ARPHRD_TUNNEL:
        case ARPHRD_TUNNEL6:
        case ARPHRD_SIT:
        case ARPHRD_IPGRE:
        case 823:  // ARPHRD_IP6GRE, missing from glibc's list
        case ARPHRD_PPP:
            return true;
        default:
            return false;
    }
}

// Returns the ARPHRD type of the named interface. A failure gives ARPHRD_VOID, which
// isTunnelLinkType does not list, so an interface that can't be queried counts as no tunnel.
unsigned linkType(const char* name) {
    UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return ARPHRD_VOID;
    ifreq request{};
    // The request is zeroed and one byte is left uncopied, so the name stays terminated even when
    // it is cut.
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(sock.get(), SIOCGIFHWADDR, &request) != 0) return ARPHRD_VOID;
    return request.ifr_hwaddr.sa_family;
}

}  // namespace

DWORD NotifyRouteChange2(int family, PIPFORWARD_CHANGE_CALLBACK callback, void* context, bool initialNotification,
                         MibNotificationHandle* handle) {
    if (!callback || !handle || (family != AF_UNSPEC && family != AF_INET && family != AF_INET6))
        return ERROR_INVALID_PARAMETER;
    auto notification = std::make_unique<RouteNotification>();
    notification->callback = callback;
    notification->context = context;
    notification->family = family;
    notification->netlink.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    notification->wake.reset(::eventfd(0, EFD_CLOEXEC));
    if (!notification->netlink || !notification->wake) return win32ErrorFromErrno(errno);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // AF_UNSPEC passes both tests and joins both groups; AF_INET or AF_INET6 joins only its own.
    if (family != AF_INET6) local.nl_groups |= RTMGRP_IPV4_ROUTE;
    if (family != AF_INET) local.nl_groups |= RTMGRP_IPV6_ROUTE;
    if (::bind(notification->netlink.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return win32ErrorFromErrno(errno);
    // Runs on the caller's thread with a null row, before the handle is stored. The socket is
    // already bound, so route changes made during this call queue up for the reader.
    if (initialNotification) callback(context, nullptr, MibInitialNotification);
    RouteNotification* raw = notification.get();
    // Started last, since the reader uses the descriptors, callback and family without a lock.
    notification->thread = std::thread(readNotifications, raw);
    *handle = notification.release();
    return NO_ERROR;
}

DWORD CancelMibChangeNotify2(MibNotificationHandle handle) {
    if (!handle) return ERROR_INVALID_PARAMETER;
    // An eventfd takes an 8-byte counter. Nobody reads it back, so the descriptor stays readable
    // and the reader can't miss the wake.
    const uint64_t one = 1;
    (void)!::write(handle->wake.get(), &one, sizeof one);
    if (handle->thread.get_id() == std::this_thread::get_id()) {
        // From inside a callback: the reader ends after it returns; it owns the rest.
        handle->thread.detach();
        std::thread([handle] { delete handle; }).detach();
        return NO_ERROR;
    }
    // Once the join returns no callback is running or can start, so the caller may then free its
    // context.
    handle->thread.join();
    delete handle;
    return NO_ERROR;
}

DWORD GetBestInterfaceEx(const sockaddr* address, DWORD* index) {
    if (!address || !index) return ERROR_INVALID_PARAMETER;
    const void* bytes = nullptr;
    std::size_t length = 0;
    if (address->sa_family == AF_INET) {
        bytes = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        length = 4;
    } else if (address->sa_family == AF_INET6) {
        bytes = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        length = 16;
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    UniqueFd sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!sock) return win32ErrorFromErrno(errno);

    // The buffer is laid out as header, route and one attribute. For IPv4 that is 16 + 12 = 28
    // bytes, then an attribute of 4 + 4 = 8, so nlmsg_len ends at 36; for IPv6 it is 28 + 20 = 48.
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = static_cast<unsigned char>(address->sa_family);
    // A full-length prefix, 32 or 128 bits, asks for the route to this single host.
    request.route.rtm_dst_len = static_cast<unsigned char>(length * 8);
    auto* attribute =
        reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = RTA_DST;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
    std::memcpy(RTA_DATA(attribute), bytes, length);
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);

    // The port id left at zero addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(sock.get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return win32ErrorFromErrno(errno);

    char reply[8192];
    const ssize_t received = ::recv(sock.get(), reply, sizeof reply, 0);
    if (received <= 0) return ERROR_NOT_FOUND;
    int remaining = static_cast<int>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type != RTM_NEWROUTE) return ERROR_NOT_FOUND;  // NLMSG_ERROR: no route
        MIB_IPFORWARD_ROW2 row;
        if (rowFromMessage(header, row) && row.interfaceIndex != 0) {
            *index = row.interfaceIndex;
            return NO_ERROR;
        }
    }
    return ERROR_NOT_FOUND;
}

DWORD GetInterfaceInfo(std::vector<IP_ADAPTER_INDEX_MAP>& adapters) {
    adapters.clear();
    struct if_nameindex* names = if_nameindex();
    if (!names) return win32ErrorFromErrno(errno);
    // The array ends with an entry whose index is 0.
    for (struct if_nameindex* entry = names; entry->if_index != 0; ++entry) {
        if (std::strcmp(entry->if_name, "lo") == 0) continue;
        const std::string guid = guidForInterfaceName(entry->if_name);
        // An interface without a GUID falls back to its own name, so eth0 becomes
        // \DEVICE\TCPIP_eth0.
        const std::string name = std::string("\\DEVICE\\TCPIP_") + (guid.empty() ? entry->if_name : guid);
        adapters.push_back({entry->if_index, toUtf16(name)});
    }
    if_freenameindex(names);
    std::sort(adapters.begin(), adapters.end(),
              [](const IP_ADAPTER_INDEX_MAP& a, const IP_ADAPTER_INDEX_MAP& b) { return a.Index < b.Index; });
    return adapters.empty() ? ERROR_NO_DATA : NO_ERROR;
}

DWORD GetAdaptersAddressesIpv6(std::vector<IP_ADAPTER_ADDRESSES>& adapters) {
    adapters.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return win32ErrorFromErrno(errno);
    // getifaddrs lists an interface once per address; the map merges these entries into one
    // adapter and puts the result in index order.
    std::map<unsigned, IP_ADAPTER_ADDRESSES> byIndex;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const unsigned index = if_nametoindex(entry->ifa_name);
        // Index 0 means the name no longer resolves, for instance because the interface went away
        // after the list was taken.
        if (index == 0) continue;
        auto found = byIndex.find(index);
        if (found == byIndex.end()) {
            IP_ADAPTER_ADDRESSES adapter;
            adapter.AdapterName = entry->ifa_name;
            adapter.TunnelType = isTunnelLinkType(linkType(entry->ifa_name)) ? TUNNEL_TYPE_OTHER : TUNNEL_TYPE_NONE;
            found = byIndex.emplace(index, std::move(adapter)).first;
        }
        // Comes after the adapter is added, so an interface without IPv6 addresses is still
        // returned, with an empty list. ifa_addr can be null for an interface that has no address.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET6) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, text,
                      sizeof text))
            found->second.UnicastAddresses.push_back(text);
    }
    ::freeifaddrs(list);
    for (auto& entry : byIndex) adapters.push_back(std::move(entry.second));
    return NO_ERROR;
}

}  // namespace plat
