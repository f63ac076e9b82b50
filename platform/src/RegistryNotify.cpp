// Registry change notification: one-shot watches that set an event, fed by a watcher
// thread that follows each watched hive's change log. The thread starts with the first
// watch and lives as long as the process; it wakes on inotify events in the hive folders,
// on writes made by this process, and every 100 ms.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/KernelObjects.h"
#include "platform/Registry.h"
#include "platform/src/ForkFreshState.h"
#include "platform/src/KernelObjectsInternal.h"
#include "platform/src/RegistryInternal.h"

namespace plat {
namespace reg {
namespace {

// One registered notification. It is removed when it fires or its handle closes; until then scan
// moves seen forward past changes that did not match.
struct Watch {
    std::uint64_t id;
    std::uintptr_t handle;  // 0 for a predefined key
    std::shared_ptr<Hive> hive;
    std::string path;
    bool subtree;
    DWORD filter;
    std::shared_ptr<KernelObject> event;
    std::int64_t seen;  // last change already looked at
};

// True only for a strict descendant: HKLM\A\B is under HKLM\A, but HKLM\AB is not, because the
// character after the root must be a backslash, and neither is HKLM\A itself.
bool under(const std::string& path, const std::string& root) {
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '\\';
}

bool matches(const Watch& w, const Change& c) {
    // A deletion counts whatever the filter says. Deleting a tree logs only its top key, so a
    // watch deeper down learns of it through the test for a deleted ancestor.
    if (c.what & kChangeDeleted)
        return c.path == w.path || under(w.path, c.path) || (w.subtree && under(c.path, w.path));
    // The log's change bits are compared directly with the caller's REG_NOTIFY bits, so the two
    // sets of constants must keep the same values.
    if (!(static_cast<DWORD>(c.what) & w.filter)) return false;
    return c.path == w.path || (w.subtree && under(c.path, w.path));
}

// Touched by API threads (add, close, local writes) and by its own thread.
class Watcher {
public:
    // The id in the passed watch is replaced here, under the lock, and is what scan later uses to
    // find the entry again.
    void add(Watch w) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) start();
        const std::string& file = w.hive->file();
        const std::string dir = file.substr(0, file.rfind('/'));
        // One inotify watch serves all hives in a folder. A failed attempt is stored too and not
        // repeated; the 100 ms poll timeout then finds the changes.
        if (inotify_ >= 0 && !dirs_.count(dir))
            dirs_[dir] = ::inotify_add_watch(inotify_, dir.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO);
        w.id = ++nextId_;
        watches_.push_back(std::move(w));
    }

    void handleClosed(std::uintptr_t handle) {
        // Events are gathered under the lock and signalled after it is released, so kobj::signal
        // runs without mutex_ held.
        std::vector<std::shared_ptr<KernelObject>> fire;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = watches_.begin(); it != watches_.end();) {
                if (it->handle == handle) {
                    fire.push_back(it->event);
                    it = watches_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& e : fire) kobj::signal(e);
    }

    void localWrite(const std::shared_ptr<Hive>& hive) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Before the first add there is no watch to serve and wake_ is not open yet.
        if (!started_) return;
        for (const auto& w : watches_) {
            // One wake-up is enough, since a scan looks at the watches of every hive.
            if (w.hive == hive) {
                const std::uint64_t one = 1;
                if (::write(wake_, &one, sizeof one) < 0) { /* the poll timeout covers it */ }
                return;
            }
        }
    }

private:
    void start() {
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Nonblocking, like the inotify descriptor, so that the draining loops in run end once
        // nothing is left to read.
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        started_ = true;
        std::thread([this] { run(); }).detach();
    }

    void run() {
        for (;;) {
            // If inotify could not be set up its descriptor is -1, which poll skips; the eventfd
            // and the timeout still drive the loop.
            pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
            ::poll(fds, 2, 100);
            char buf[4096];
            // What inotify reports is thrown away: it only ends the wait, and the hive's change
            // log tells what happened.
            if (inotify_ >= 0)
                while (::read(inotify_, buf, sizeof buf) > 0) {
                }
            std::uint64_t count;
            while (::read(wake_, &count, sizeof count) > 0) {
            }
            scan();
        }
    }

    // Works on a copy, so the database is read without mutex_ and callers are not held up by it.
    // Watches may come and go meanwhile, so the results are applied by id at the end.
    void scan() {
        std::vector<Watch> snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            snapshot = watches_;
        }
        std::map<Hive*, std::vector<Watch*>> byHive;
        for (auto& w : snapshot) byHive[w.hive.get()].push_back(&w);
        std::vector<std::uint64_t> fired;
        std::map<std::uint64_t, std::int64_t> seen;
        for (auto& [hive, watches] : byHive) {
            // The log is read once per hive, from the watch that is furthest behind.
            std::int64_t from = watches.front()->seen;
            for (Watch* w : watches) from = std::min(from, w->seen);
            std::vector<Change> changes;
            std::int64_t oldest = 0;
            // On a failed read the watches keep their seen value, and the next pass tries the same
            // entries again.
            if (hive->changesSince(from, &changes, &oldest) != ERROR_SUCCESS) continue;
            // With seen 10 and oldest 15, entries 11 to 14 are gone; if the newest entry is above
            // 10, the watch fires without looking for a match.
            for (Watch* w : watches) {
                // Entries this watch has not seen were pruned: it may have missed a change.
                bool fire = oldest > w->seen + 1 && w->seen < (changes.empty() ? 0 : changes.back().seq);
                std::int64_t last = w->seen;
                for (const Change& c : changes) {
                    // The list starts at the group's smallest seen, so it can hold entries this
                    // watch has already passed.
                    if (c.seq <= w->seen) continue;
                    last = c.seq;
                    if (!fire && matches(*w, c)) fire = true;
                }
                if (fire) fired.push_back(w->id);
                else seen[w->id] = last;
            }
        }
        std::vector<std::shared_ptr<KernelObject>> events;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = watches_.begin(); it != watches_.end();) {
                // A watch whose handle closed during the read is no longer in the list;
                // handleClosed has taken its event, so it is not signalled here again.
                if (std::find(fired.begin(), fired.end(), it->id) != fired.end()) {
                    events.push_back(it->event);
                    it = watches_.erase(it);
                    continue;
                }
                auto s = seen.find(it->id);
                if (s != seen.end()) it->seen = s->second;
                ++it;
            }
        }
        for (auto& e : events) kobj::signal(e);
    }

    std::mutex mutex_;
    std::vector<Watch> watches_;
    std::map<std::string, int> dirs_;
    std::uint64_t nextId_ = 0;
    bool started_ = false;
    int inotify_ = -1;
    int wake_ = -1;

public:
    Watcher* abandoned = nullptr;  // the parent's, in a forked child
    Watcher* nextSpare = nullptr;
};

// Never destroyed (its thread runs until the process ends); a forked child gets a new one.
Watcher* g_watcher = new Watcher;
auto* g_freshWatcher = new forkstate::FreshAfterFork<Watcher>(g_watcher);

// The function-local static registers the fork handlers once, on first use. fork copies only the
// calling thread, so a child would otherwise hold a watcher marked as started that has no thread.
Watcher& watcher() {
    static const int registered =
        pthread_atfork([] { g_freshWatcher->prepare(); }, nullptr, [] { g_freshWatcher->child(); });
    (void)registered;
    return *g_watcher;
}

}  // namespace

void notifyHandleClosed(std::uintptr_t handle) { watcher().handleClosed(handle); }

void notifyLocalWrite(const std::shared_ptr<Hive>& hive) { watcher().localWrite(hive); }

}  // namespace reg

LSTATUS RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD notifyFilter, HANDLE event, BOOL asynchronous) {
    constexpr DWORD kKnown = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET |
                             REG_NOTIFY_CHANGE_SECURITY | REG_NOTIFY_THREAD_AGNOSTIC;
    // At least one of the four change bits must be set; REG_NOTIFY_THREAD_AGNOSTIC alone is
    // refused.
    if ((notifyFilter & ~kKnown) || !(notifyFilter & 0xF)) return ERROR_INVALID_PARAMETER;
    DWORD err = ERROR_SUCCESS;
    const auto k = reg::lookupKey(key, &err);
    if (!k) return static_cast<LSTATUS>(err);
    if ((k->access & KEY_NOTIFY) != KEY_NOTIFY) return ERROR_ACCESS_DENIED;
    if (!k->hive) return ERROR_FILE_NOT_FOUND;

    HANDLE own = nullptr;
    // A synchronous call ignores the caller's event: it waits on a private manual-reset event and
    // returns after the watch fires.
    if (!asynchronous) {
        own = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        event = own;
    }
    std::shared_ptr<KernelObject> object = event ? objectFromHandle(event) : nullptr;
    if (!object || !kobj::isEvent(object)) {
        if (own) CloseHandle(own);
        return ERROR_INVALID_HANDLE;
    }
    // Predefined keys are stored as handle 0, so closing an opened key's handle does not fire
    // their watches.
    const std::uintptr_t handle = (reinterpret_cast<std::uintptr_t>(key) >= 0x80000000u &&
                                   reinterpret_cast<std::uintptr_t>(key) <= 0x80000060u)
                                      ? 0
                                      : reinterpret_cast<std::uintptr_t>(key);
    // latestChange is read before the watch is added, so a write that falls between the two has a
    // higher number and is still found by the next scan. Only the name and last-set bits are kept,
    // the two kinds besides deletion that the store logs.
    reg::watcher().add(reg::Watch{0, handle, k->hive, k->path, watchSubtree != FALSE,
                                  notifyFilter & (REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET), object,
                                  k->hive->latestChange()});
    if (own) {
        WaitForSingleObject(own, INFINITE);
        CloseHandle(own);
    }
    return ERROR_SUCCESS;
}

}  // namespace plat
