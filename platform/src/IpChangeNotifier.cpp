/*
 * Runs a callback on a thread of its own when network links or addresses change, as announced by
 * the kernel over rtnetlink. NotifyIpInterfaceChange subscribes, starts the thread and hands out
 * the Notifier as the handle. CancelMibChangeNotify2 wakes the thread through an eventfd, joins it
 * and frees the object, so a handle may be cancelled only once and not from inside its own
 * callback, where the thread would wait for itself.
 */
#include "platform/IpChangeNotifier.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/UniqueFd.h"

namespace plat {
namespace {

struct Notifier {
    UniqueFd socket;
    UniqueFd wake;
    PIPINTERFACE_CHANGE_CALLBACK callback = nullptr;
    void* context = nullptr;
    std::thread thread;

    void run(bool initial) {
        // Runs on the new thread, possibly before the caller has its handle. Changes meanwhile
        // queue in the socket, which is already bound.
        if (initial) callback(context, nullptr, MibInitialNotification);
        char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{socket.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Tested before the socket, so a cancel wins over changes still waiting.
            if (fds[1].revents) return;
            // One callback for everything already queued, so a burst of changes reads as one.
            bool changed = false;
            for (;;) {
                // Without MSG_DONTWAIT the drain would block here once the queue is empty, and a
                // cancel would go unseen.
                ssize_t got = recv(socket.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
                if (got <= 0) break;
                for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, got);
                     header = NLMSG_NEXT(header, got)) {
                    const unsigned type = header->nlmsg_type;
                    if (type == RTM_NEWADDR || type == RTM_DELADDR || type == RTM_NEWLINK || type == RTM_DELLINK) {
                        changed = true;
                    }
                }
            }
            if (changed) callback(context, nullptr, MibParameterNotification);
        }
    }
};

}  // namespace

DWORD NotifyIpInterfaceChange(int family, PIPINTERFACE_CHANGE_CALLBACK callback, void* callerContext,
                              bool initialNotification, HANDLE* notificationHandle) {
    if (!callback || !notificationHandle) return ERROR_INVALID_PARAMETER;
    auto notifier = std::make_unique<Notifier>();
    notifier->socket = UniqueFd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    notifier->wake = UniqueFd(eventfd(0, EFD_CLOEXEC));
    if (!notifier->socket || !notifier->wake) return win32ErrorFromErrno(errno);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    // Family 0 passes both tests and subscribes to IPv4 and IPv6 addresses; link changes are
    // reported for each family.
    if (family != 10) address.nl_groups |= RTMGRP_IPV4_IFADDR;  // 10: AF_INET6 only
    if (family != 2) address.nl_groups |= RTMGRP_IPV6_IFADDR;   // 2: AF_INET only
    if (bind(notifier->socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return win32ErrorFromErrno(errno);
    }
    notifier->callback = callback;
    notifier->context = callerContext;
    // From here the handle owns the object, and the thread uses it through the bare pointer.
    Notifier* raw = notifier.release();
    raw->thread = std::thread([raw, initialNotification] { raw->run(initialNotification); });
    *notificationHandle = raw;
    return NO_ERROR;
}

DWORD CancelMibChangeNotify2(HANDLE notificationHandle) {
    auto* notifier = static_cast<Notifier*>(notificationHandle);
    if (!notifier) return ERROR_INVALID_HANDLE;
    const uint64_t one = 1;
    if (write(notifier->wake.get(), &one, sizeof(one)) < 0) return win32ErrorFromErrno(errno);
    // Waits for a callback in progress; after the join the caller may release its context.
    notifier->thread.join();
    delete notifier;
    return NO_ERROR;
}

}  // namespace plat
