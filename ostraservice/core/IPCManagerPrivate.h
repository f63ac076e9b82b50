#pragma once
// IPCManager's state. The user-id table belongs to the agent's thread; the process lookup
// table and the watched ids are shared by the receive threads and the exit watcher and are
// guarded by lookupMutex; the report clock and the last report time by reportMutex. The
// observer and the provider are set by the owner while receive threads may read them.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "ostraservice/core/IPCManager.h"
#include "platform/ProcessImage.h"
#include "platform/UniqueFd.h"

class ClientProcessWatcher;
class IPCSender;

// A client process is known by its pid and its start time, so a pid that a new process took
// over is never mistaken for the admitted one.
struct ProcessLookupKey {
    uint32_t pid = 0;
    uint64_t startTime = 0;  // /proc/<pid>/stat field 22, clock ticks since boot
    bool operator<(const ProcessLookupKey& other) const {
        return pid != other.pid ? pid < other.pid : startTime < other.startTime;
    }
    bool operator==(const ProcessLookupKey& other) const { return pid == other.pid && startTime == other.startTime; }
};

// One admitted client process, watched until it exits.
struct ProcessLookupEntry {
    plat::UniqueFd processFd;  // pidfd: stands for the process handle and its exit wait
    uint64_t waitToken = 0;    // the exit watch's token
    bool allowed = true;
    plat::ExecutableIdentity image;  // the program it was admitted for
    uint64_t processInode = 0;       // its pidfd's inode; 0 when pidfds do not tell processes apart
};

class IPCManagerPrivate {
public:
    explicit IPCManagerPrivate(IPCManager* owner);
    ~IPCManagerPrivate();

    // The executable's folder must be one of the allowed client folders; on failure `data`
    // gets the failure text "p1:'<allowed>' p2:'<exe>'".
    bool isAllowedClientPath(const std::string& exePath, std::string& data);
    // Forgets every entry of that pid; false when there was none.
    bool removeProcessInfoFromLookup(uint32_t pid);
    // Forgets one entry, identified by its exit watch's token.
    bool removeProcessInfoByToken(uint64_t token);
    // Admits and remembers a process; false when its exit cannot be watched (then nothing is
    // remembered). Takes the pidfd over in both cases.
    bool addProcessInfoToLookup(const ProcessLookupKey& key, plat::UniqueFd processFd,
                                const plat::ExecutableIdentity& image, uint64_t processInode);

    int handleReceivedMessageRequiringDirectResponse(plat::JvIpcMessageHandle message,
                                                     const std::vector<uint8_t>& request, bool isAdmin);

    std::string channelName;
    std::shared_ptr<IPCSender> sender;
    std::map<std::string, bool> userIds;
    std::map<std::string, std::set<std::string>> accountUsers;  // protection-log account -> user ids
    std::mutex senderUserMutex;
    std::map<std::string, uint32_t> senderUsers;  // callback channel -> the user its sender runs as
    std::map<ProcessLookupKey, ProcessLookupEntry> processLookup;
    std::list<ProcessLookupKey> watchedProcesses;
    bool clientCheckEnabled = true;
    std::atomic<IDirectIpcResponseProvider*> directResponseProvider{nullptr};
    std::atomic<IClientIpcRequestObserver*> requestObserver{nullptr};
    IPCManager* owner;

    std::mutex lookupMutex;
    uint64_t nextWaitToken = 1;
    std::mutex reportMutex;
    IPCManager::Clock clock;
    std::unique_ptr<ClientProcessWatcher> watcher;  // last: its thread reports into the above
};

// The one live IPCManagerPrivate (the exit reports go through it).
IPCManagerPrivate* liveIpcManagerPrivate();
