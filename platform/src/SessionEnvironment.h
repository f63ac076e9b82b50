#pragma once
// The display variables of a user's session, taken from the environments of the session's
// own processes, as the desktop's tools find them (a root service has none of its own).
#include <map>
#include <string>

#include "platform/Sessions.h"

namespace plat {

// DISPLAY, XAUTHORITY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS, each only
// when a process of the user in the session carries a sane value: the session's leader first,
// then (logind) the session's other processes and those of the user's own service manager.
// XAUTHORITY comes only from a process on the same DISPLAY as `user.display` (or the DISPLAY
// taken). Nothing else is ever taken. Empty when no such process is found.
std::map<std::string, std::string> sessionDisplayEnvironment(const UserTokenInfo& user);

}  // namespace plat
