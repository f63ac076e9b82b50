#pragma once
// Settings of one link by rtnetlink (RTM_NEWLINK on the link's index): its alias (what the
// adapter listing shows as the friendly name) and its administrative state. Any thread;
// needs CAP_NET_ADMIN in the link's namespace.
#include <string>

namespace plat::net {

// False when the link does not exist or the kernel refuses.
bool setLinkAlias(const std::string& link, const std::string& alias);
// IFF_UP set (up) or cleared; false as above.
bool setLinkUp(const std::string& link, bool up);

}  // namespace plat::net
