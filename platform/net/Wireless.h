#pragma once
// The SSID a wireless link is associated with, asked of nl80211 over generic netlink. A
// kernel without cfg80211 has no nl80211 family: every link then reads as having none.
// Any thread.
#include <linux/netlink.h>

#include <string>

namespace plat::net {

// The SSID of link `index`; empty when it is not associated or nl80211 is absent.
std::string wirelessSsid(unsigned index);

// The NL80211_ATTR_SSID of one NL80211_CMD_GET_INTERFACE reply (netlink header, generic
// header, attributes); empty when it has none.
std::string ssidFromInterfaceReply(const nlmsghdr& reply);

}  // namespace plat::net
