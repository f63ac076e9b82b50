#pragma once
// Process-wide channel bookkeeping of the IPC stand-in: this process's own callback channel
// per namespace (named in every transfer it sends), and the owner (uid) of each callback
// channel a server here has verified, so that sends to that name reach that user's folder.
// Names nobody verified resolve to root's folder, where the service's channels live.
// Any thread: one mutex guards both tables.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace plat::ipc {

void setOwnCallbackChannel(const std::string& ns, const std::string& name);
void clearOwnCallbackChannel(const std::string& ns, const std::string& name);
std::string ownCallbackChannel(const std::string& ns);

// This process's callback servers by their 32-bit id.
void registerCallbackServer(uint32_t id, const std::string& ns, const std::string& name);
void unregisterCallbackServer(uint32_t id);
// The channel of callback server `id` when it runs in `ns`; empty otherwise.
std::string callbackServerChannel(uint32_t id, const std::string& ns);
// Whether a callback server of this process runs on `name` in `ns`.
bool isOwnCallbackServer(const std::string& ns, const std::string& name);

// The uid whose folder holds `name`: a verified owner, else root.
uid_t channelOwner(const std::string& ns, const std::string& name);

// True when `name` is a callback channel of `claimer` itself: a socket in the claimer's own
// folder (no links, owned by it, closed to others) whose listener runs as the claimer, and
// not a name another user's live channel already holds. Records the owner on success.
bool verifyCallbackChannel(const std::string& ns, const std::string& name, uid_t claimer);

}  // namespace plat::ipc
