#include "platform/Handles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <linux/futex.h>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/src/ForkFreshState.h"
#include "platform/src/KernelObjectsInternal.h"

namespace plat {

namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    std::uintptr_t next = 0x100;
    HandleTable* abandoned = nullptr;  // the parent's, in a forked child
    HandleTable* nextSpare = nullptr;
};

// Never destroyed, so objects outlive static destructors of other code; a forked child
// leaves its parent's table untouched and starts empty.
HandleTable* g_table = new HandleTable;
auto* g_freshTable = new forkstate::FreshAfterFork<HandleTable>(g_table);

HandleTable& handleTable() {
    static const int registered =
        pthread_atfork([] { g_freshTable->prepare(); }, nullptr, [] { g_freshTable->child(); });
    (void)registered;
    return *g_table;
}

}  // namespace

DWORD KernelObject::wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE registerHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& t = handleTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::uintptr_t h = t.next;
    t.next += 4;
    t.objects.emplace(h, std::move(object));
    return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<KernelObject> objectFromHandle(HANDLE handle) {
    HandleTable& t = handleTable();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it != t.objects.end()) return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL CloseHandle(HANDLE handle) {
    if (handle == GetCurrentProcess()) return TRUE;
    std::shared_ptr<KernelObject> last;
    {
        HandleTable& t = handleTable();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        last = std::move(it->second);
        t.objects.erase(it);
    }
    // The object (when this was its last reference) is destroyed here, outside the lock.
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
    const auto object = objectFromHandle(handle);
    if (!object) return WAIT_FAILED;
    return object->wait(timeoutMs);
}

namespace {

// How often a wait whose set holds an object that can change unseen looks at it again.
constexpr DWORD kRecheckMs = 20;

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Sleeps until one of the words no longer holds its value, a wake on one of them, or the
// absolute monotonic deadline (null: none). Shared (not private) futexes: the words live in
// memory other processes map.
void sleepOnWords(const std::vector<WaitWord>& words, const timespec* deadline) {
    std::vector<futex_waitv> waiters(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        waiters[i] = {};
        waiters[i].val = words[i].value;
        waiters[i].uaddr = reinterpret_cast<std::uintptr_t>(words[i].address);
        waiters[i].flags = FUTEX_32;
    }
    const long r = ::syscall(SYS_futex_waitv, waiters.data(), static_cast<unsigned>(waiters.size()), 0u, deadline,
                             CLOCK_MONOTONIC);
    if (r == -1 && errno == ENOSYS) {
        // A kernel before 5.16: one word at a time, a millisecond each.
        timespec slice = kobj::deadlineAfter(1);
        if (deadline && before(*deadline, slice)) slice = *deadline;
        ::syscall(SYS_futex, words.front().address, FUTEX_WAIT_BITSET, words.front().value, &slice, nullptr,
                  FUTEX_BITSET_MATCH_ANY);
    }
}

// watch(true) on every object for the life of a wait, watch(false) after.
class Watching {
public:
    explicit Watching(const std::vector<std::shared_ptr<KernelObject>>& objects) : objects_(objects) {
        for (const auto& o : objects_) o->watch(true);
    }
    ~Watching() {
        for (const auto& o : objects_) o->watch(false);
    }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;

private:
    const std::vector<std::shared_ptr<KernelObject>>& objects_;
};

}  // namespace

void KernelObject::watch(bool) {}

WaitWord KernelObject::waitWord() { return {}; }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
    if (waitAll) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    if (!handles || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        objects.push_back(objectFromHandle(handles[i]));
        if (!objects.back()) return WAIT_FAILED;
    }
    const timespec deadline = kobj::deadlineAfter(timeoutMs == INFINITE ? 0 : timeoutMs);
    const Watching watching(objects);
    std::vector<WaitWord> words(count);
    for (;;) {
        bool recheck = false;
        for (DWORD i = 0; i < count; ++i) {
            words[i] = objects[i]->waitWord();
            recheck = recheck || words[i].recheck || !words[i].address;
        }
        for (DWORD i = 0; i < count; ++i) {
            const DWORD r = objects[i]->wait(0);
            if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return r + i;
            if (r == WAIT_FAILED) return r;
        }
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (timeoutMs != INFINITE && !before(now, deadline)) return WAIT_TIMEOUT;
        // Objects without a word are only rechecked.
        words.erase(std::remove_if(words.begin(), words.end(), [](const WaitWord& w) { return !w.address; }),
                    words.end());
        const timespec* until = timeoutMs == INFINITE ? nullptr : &deadline;
        timespec soon;
        if (recheck) {
            soon = kobj::deadlineAfter(kRecheckMs);
            if (!until || before(soon, *until)) until = &soon;
        }
        if (words.empty()) {
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, until, nullptr);
        } else {
            sleepOnWords(words, until);
        }
        words.resize(count);
    }
}

HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

ULONGLONG GetTickCount64() {
    using namespace std::chrono;
    return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace plat
