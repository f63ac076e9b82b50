#pragma once
// Netlink plumbing the adapter listing and the network-list model share: one dump request
// and its replies, and the attributes of one message by type. Any thread: every call opens
// its own socket.
#include <linux/netlink.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace plat::net {

// Sends `request` (a whole message, header first, NLM_F_DUMP or a plain request) on a new
// socket of `protocol` and hands every reply message to `onMessage` until NLMSG_DONE or,
// for a plain request, the first reply. False when the socket fails or the kernel answers
// with an error.
bool netlinkRequest(int protocol, const std::string& request, const std::function<void(const nlmsghdr&)>& onMessage);

// A dump of `type` (RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE, RTM_GETNEIGH) for `family`
// with `headerBytes` zero bytes of family header (ifinfomsg, ifaddrmsg, rtmsg, ndmsg).
bool routeDump(std::uint16_t type, unsigned char family, std::size_t headerBytes,
               const std::function<void(const nlmsghdr&)>& onMessage);

// The attributes that follow a fixed header of `headerBytes` in `message`, by type (the
// last one wins). Pointers into `message`.
std::map<int, std::string> attributesOf(const nlmsghdr& message, std::size_t headerBytes);
// The same for a run of nested attributes.
std::map<int, std::string> attributesIn(const std::string& nested);

// The kind of a link (IFLA_INFO_KIND in IFLA_LINKINFO: "tun", "veth", ...) among the
// attributes of its RTM_NEWLINK message; empty when it names none.
std::string linkKindOf(const std::map<int, std::string>& linkAttributes);

// Appends one attribute (type, payload) to a message under construction, keeping the
// header's length right.
void appendAttribute(std::string& message, std::uint16_t type, const void* data, std::size_t size);

}  // namespace plat::net
