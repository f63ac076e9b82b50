#pragma once
// Where channels live and how a channel name becomes a socket address (README.md):
// $JV_STATE_ROOT/run/ipc/<uid>/<namespace>/<channel>. Folders are opened one part at a time
// without following links, so a planted link never redirects a channel. Any thread.
#include <sys/types.h>
#include <sys/un.h>

#include <string>

#include "platform/UniqueFd.h"
#include "platform/WinTypes.h"

namespace plat::ipc {

// Letters, digits, '.', '_', '-', not starting with '.', 1..maxBytes long.
bool isValidName(const std::string& name, std::size_t maxBytes);

// Opens (and, for `create`, makes) <uid>/<ns> under the channel root. The folders must be
// owned by `uid`, be no links, and be closed to others: mode 0700, for root 0711 (clients
// reach the service's request channel through it). 0 with `folder` set, else a Win32 code.
DWORD openChannelFolder(uid_t uid, const std::string& ns, bool create, UniqueFd& folder);

// The address of `name` inside an open folder (through /proc/self/fd, which keeps it short).
bool channelAddress(int folderFd, const std::string& name, sockaddr_un& address, socklen_t& length);

// Connects to `name` in the folder. 0 with `socket` set, else a Win32 code
// (ERROR_FILE_NOT_FOUND when nothing listens there).
DWORD connectChannel(int folderFd, const std::string& name, UniqueFd& socket);

// The credentials of the peer of a connected socket.
bool peerCredentials(int socketFd, pid_t& pid, uid_t& uid, gid_t& gid);

// A pidfd of the peer process of a connected socket: the kernel's own, of the process that
// connected (SO_PEERPIDFD); on a kernel without it, pidfd_open of `pid` (SO_PEERCRED's).
// Invalid with errno set.
UniqueFd peerProcessFd(int socketFd, pid_t pid);

}  // namespace plat::ipc
