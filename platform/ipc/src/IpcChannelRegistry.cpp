/*
 * Keeps the process's tables of callback channels and decides which user's folder a channel name
 * leads to. Servers enter themselves under an id, and senders read the tables to fill in their own
 * callback channel and to pick the folder to connect in. A claimed channel is probed by a real
 * connection before its owner is recorded, and lookups use that record from then on. One mutex
 * guards the tables, and it is not held during the probes.
 */
#include "platform/ipc/src/IpcChannelRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>

#include "platform/ipc/JvIpc.h"
#include "platform/ipc/src/IpcChannelFolder.h"

namespace plat::ipc {
namespace {

struct Tables {
    std::mutex mutex;
    std::map<std::string, std::string> ownCallback;                    // ns -> name
    std::map<std::pair<std::string, std::string>, uid_t> owners;       // (ns, name) -> uid
    std::map<uint32_t, std::pair<std::string, std::string>> servers;   // id -> (ns, name)
};

Tables& tables() {
    static Tables* t = new Tables;  // used by server threads until the very end of the process
    return *t;
}

// A live listener of `uid` holds `name` in that user's folder.
bool listenerOf(const std::string& ns, const std::string& name, uid_t uid) {
    UniqueFd folder;
    // Opening without `create` means a probe never makes folders, and it also applies the owner
    // and mode checks.
    if (openChannelFolder(uid, ns, false, folder) != ERROR_SUCCESS) return false;
    struct stat st {};
    // A link is examined as itself, so it fails the socket test below even if it points to a real
    // socket.
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != uid) return false;
    UniqueFd probe;
    if (connectChannel(folder.get(), name, probe) != ERROR_SUCCESS) return false;
    pid_t pid = 0;
    uid_t listener = 0;
    gid_t gid = 0;
    // The file's owner doesn't show who is listening, so the uid the kernel holds for the listener
    // must match too.
    return peerCredentials(probe.get(), pid, listener, gid) && listener == uid;
}

}  // namespace

void setOwnCallbackChannel(const std::string& ns, const std::string& name) {
    std::lock_guard<std::mutex> lock(tables().mutex);
    tables().ownCallback[ns] = name;
}

void clearOwnCallbackChannel(const std::string& ns, const std::string& name) {
    std::lock_guard<std::mutex> lock(tables().mutex);
    auto found = tables().ownCallback.find(ns);
    // If "b" has replaced "a" as the current channel, a late clear of "a" leaves "b" in place.
    if (found != tables().ownCallback.end() && found->second == name) tables().ownCallback.erase(found);
}

std::string ownCallbackChannel(const std::string& ns) {
    std::lock_guard<std::mutex> lock(tables().mutex);
    auto found = tables().ownCallback.find(ns);
    return found == tables().ownCallback.end() ? std::string() : found->second;
}

void registerCallbackServer(uint32_t id, const std::string& ns, const std::string& name) {
    std::lock_guard<std::mutex> lock(tables().mutex);
    tables().servers[id] = {ns, name};
}

// Must come before closeKeptConnections for the same server: the pool checks this table before
// keeping a connection, so the opposite order could let one back in.
void unregisterCallbackServer(uint32_t id) {
    std::lock_guard<std::mutex> lock(tables().mutex);
    tables().servers.erase(id);
}

std::string callbackServerChannel(uint32_t id, const std::string& ns) {
    std::lock_guard<std::mutex> lock(tables().mutex);
    auto found = tables().servers.find(id);
    // An id that runs in another namespace gives the same empty answer as an unknown id.
    return found == tables().servers.end() || found->second.first != ns ? std::string() : found->second.second;
}

// The connection pool calls this with its own lock held, so nothing under this mutex may call back
// into the pool.
bool isOwnCallbackServer(const std::string& ns, const std::string& name) {
    std::lock_guard<std::mutex> lock(tables().mutex);
    for (const auto& server : tables().servers) {
        if (server.second.first == ns && server.second.second == name) return true;
    }
    return false;
}

uid_t channelOwner(const std::string& ns, const std::string& name) {
    std::lock_guard<std::mutex> lock(tables().mutex);
    auto found = tables().owners.find({ns, name});
    return found == tables().owners.end() ? 0 : found->second;
}

bool verifyCallbackChannel(const std::string& ns, const std::string& name, uid_t claimer) {
    if (!isValidName(name, JVIPC_MAX_CHANNEL)) return false;
    if (!listenerOf(ns, name, claimer)) return false;
    // Starting from the claimer lets a name with no recorded owner skip the second probe.
    uid_t previous = claimer;
    {
        std::lock_guard<std::mutex> lock(tables().mutex);
        auto found = tables().owners.find({ns, name});
        if (found != tables().owners.end()) previous = found->second;
    }
    // The first live holder of a name keeps it: another user cannot take over where the
    // service's notifications for that name go.
    if (previous != claimer && listenerOf(ns, name, previous)) return false;
    std::lock_guard<std::mutex> lock(tables().mutex);
    tables().owners[{ns, name}] = claimer;
    return true;
}

}  // namespace plat::ipc
