#include "platform/KernelObjects.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <linux/futex.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/RobustMutex.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/src/ForkFreshState.h"
#include "platform/src/KernelObjectsInternal.h"

namespace plat {

namespace {

enum class Type : std::uint32_t { Mutex = 1, Event = 2, Semaphore = 3, Section = 4 };

constexpr std::uint32_t kObjectMagic = 0x4F4B564A;  // "JVKO"
constexpr std::size_t kObjectHeaderSize = 4096;
constexpr std::uint64_t kViewAlignment = 65536;

// The first page of every object file (and of an unnamed object's memory).
struct Header {
    std::uint32_t magic;
    std::uint32_t type;
    char name[1024];
    std::uint64_t sectionSize;
    std::uint32_t sectionProtect;
    alignas(64) pthread_mutex_t mutex;
    alignas(64) std::uint32_t eventState;  // futex word: 1 signalled
    std::uint32_t manualReset;
    alignas(64) std::uint32_t semCount;    // futex word
    std::int32_t semMax;
    // A multiple wait sleeps on this futex word for a mutex: every release counts it up and,
    // while such waiters are registered, wakes them.
    alignas(64) std::uint32_t mutexReleases;
    std::uint32_t mutexWatchers;
};
static_assert(sizeof(Header) <= kObjectHeaderSize, "the header fits its page");

// ---- futex helpers on shared words

using kobj::deadlineAfter;

// Blocks while *word == expected, until woken or the absolute monotonic deadline passes.
bool futexWait(std::uint32_t* word, std::uint32_t expected, const timespec* deadline) {
    const long r = ::syscall(SYS_futex, word, FUTEX_WAIT_BITSET, expected, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    return !(r == -1 && errno == ETIMEDOUT);
}

void futexWake(std::uint32_t* word, int count) { ::syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0); }

// ---- namespace folders
//
// run/kobj is root's, sticky and world-writable: any user makes session folders there.
// Global is root's and writable by root only, so only root creates Global objects (as only
// holders of SeCreateGlobalPrivilege do on Windows); its .lock is root's alone (0600), so
// no other user can take it and stall root. Other users open Global objects without that
// lock. A session folder (Local\) is sticky and world-writable: there an existing object is
// taken only when root or the caller owns it, and the lock is waited for a limited time.

constexpr int kLockWaitMs = 5000;  // longest wait for a namespace folder's lock

bool isGlobalFolder(const std::string& dir) {
    return dir.size() >= 7 && dir.compare(dir.size() - 7, 7, "/Global") == 0;
}

// Whether only root can put files into the folder.
bool rootOnlyFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0;
}

bool rootOnlyFolder(const std::string& dir) {
    struct stat st;
    return ::lstat(dir.c_str(), &st) == 0 && rootOnlyFolder(st);
}

void sleepMs(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

bool pastDeadline(const timespec& deadline) {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// ---- shared state per object and process

struct DirLocks {
    std::mutex mutex;  // threads of this process; the flock serialises processes
    std::map<std::string, UniqueFd> fds;  // held for the life of the process
    DirLocks* abandoned = nullptr;         // the parent's, in a forked child
    DirLocks* nextSpare = nullptr;
};
DirLocks* g_dirLocks = new DirLocks;

class Shared;
struct Cache {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Shared>> objects;
    Cache* abandoned = nullptr;
    Cache* nextSpare = nullptr;
};
Cache* g_cache = new Cache;

struct Views {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::pair<std::shared_ptr<Shared>, std::size_t>> views;
    Views* abandoned = nullptr;
    Views* nextSpare = nullptr;
};
Views* g_views = new Views;

// The parent's locks and caches stay untouched in a forked child; it starts afresh.
auto* g_freshDirLocks = new forkstate::FreshAfterFork<DirLocks>(g_dirLocks);
auto* g_freshCache = new forkstate::FreshAfterFork<Cache>(g_cache);
auto* g_freshViews = new forkstate::FreshAfterFork<Views>(g_views);

void prepareFork() {
    g_freshDirLocks->prepare();
    g_freshCache->prepare();
    g_freshViews->prepare();
}

void childAfterFork() {
    g_freshDirLocks->child();
    g_freshCache->child();
    g_freshViews->child();
}

void registerFork() {
    static const int registered = pthread_atfork(prepareFork, nullptr, childAfterFork);
    (void)registered;
}

// Holds the namespace folder's lock: creation, opening and the last close of named objects
// happen under it, so "is anyone still holding this object?" has a stable answer. The wait
// is limited (ERROR_TIMEOUT). A user other than root in the Global folder cannot take the
// lock (it only opens objects there): unlocked() tells, and the caller checks what it opened.
class DirLock {
public:
    explicit DirLock(const std::string& dir) : guard_(g_dirLocks->mutex) {
        auto it = g_dirLocks->fds.find(dir);
        if (it == g_dirLocks->fds.end()) {
            const bool global = isGlobalFolder(dir);
            const std::string path = dir + "/.lock";
            const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
            UniqueFd fd(::open(path.c_str(), flags));
            if (!fd && errno == ENOENT) fd.reset(::open(path.c_str(), flags | O_CREAT, global ? 0600 : 0644));
            if (!fd && errno == EACCES && global && ::geteuid() != 0) {
                unlocked_ = true;
                return;
            }
            struct stat st;
            if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) fd.reset();
            if (fd && global && (st.st_mode & 077) != 0) ::fchmod(fd.get(), 0600);  // root's alone
            if (!fd) {
                error_ = errno == ELOOP ? ERROR_ACCESS_DENIED : win32ErrorFromErrno(errno);
                return;
            }
            it = g_dirLocks->fds.emplace(dir, std::move(fd)).first;
        }
        fd_ = it->second.get();
        const timespec deadline = kobj::deadlineAfter(kLockWaitMs);
        long pause = 1;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK || pastDeadline(deadline)) {
                error_ = errno == EWOULDBLOCK ? ERROR_TIMEOUT : win32ErrorFromErrno(errno);
                fd_ = -1;
                return;
            }
            sleepMs(pause);
            pause = std::min(pause * 2, 20L);
        }
    }
    ~DirLock() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    DWORD error() const { return error_; }
    bool unlocked() const { return unlocked_; }

private:
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
    DWORD error_ = ERROR_SUCCESS;
    bool unlocked_ = false;
};

// One object as mapped in this process; shared by every handle to it here.
class Shared {
public:
    Shared(Type type, UniqueFd fd, Header* header, std::string dir, std::string path, dev_t dev, ino_t ino)
        : type(type), fd(std::move(fd)), header(header), dir(std::move(dir)), path(std::move(path)), dev(dev), ino(ino) {}
    ~Shared() {
        // A mutex a thread here still owns stays mapped: that thread's robust list points into
        // the page, and the kernel marks the mutex abandoned there when the thread ends (for
        // other processes still holding it). Its name goes with the last handle all the same.
        const bool owned = held.load() > 0;
        if (!path.empty()) {
            DirLock lock(dir);
            {
                std::lock_guard<std::mutex> guard(g_cache->mutex);
                auto it = g_cache->objects.find({dev, ino});
                if (it != g_cache->objects.end() && it->second.expired()) g_cache->objects.erase(it);
            }
            // The last holder anywhere removes the file.
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
            if (owned) {
                // The mapping kept keeps the open file (and so its flock) alive past the close.
                ::flock(fd.get(), LOCK_UN);
            } else {
                ::munmap(header, kObjectHeaderSize);
            }
            // Closed under the folder's lock: our shared flock must be gone before another
            // process asks whether anyone still holds the object.
            fd.reset();
            return;
        }
        if (!owned) ::munmap(header, kObjectHeaderSize);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const Type type;
    UniqueFd fd;
    Header* const header;
    const std::string dir;
    const std::string path;  // empty for unnamed objects
    const dev_t dev;
    const ino_t ino;
    std::atomic<int> held{0};  // acquisitions of a mutex by threads of this process
};

struct Name {
    std::string dir;
    std::string file;
    std::string full;
};

std::string encodeFileName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    if (out.size() > 200 || out == "." || out == ".." || out[0] == '.') {
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
        char buf[20];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
        out = "~" + out.substr(0, std::min<std::size_t>(out.size(), 150)) + "~" + buf;
    }
    return out;
}

// Name -> namespace folder and file. An empty name is an unnamed object.
DWORD parseName(LPCWSTR name, Name* out) {
    std::u16string text(name);
    if (text.size() > MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    std::string ns;
    if (text.compare(0, 7, u"Global\\") == 0) {
        ns = "Global";
        text.erase(0, 7);
    } else {
        if (text.compare(0, 6, u"Local\\") == 0) text.erase(0, 6);
        ns = "Session-" + std::to_string(currentSessionId());
    }
    if (text.empty()) return ERROR_INVALID_NAME;
    if (text.find(u'\\') != std::u16string::npos) return ERROR_PATH_NOT_FOUND;
    out->dir = statePath("run/kobj/" + ns);
    out->full = ns + "\\" + toUtf8(text);
    out->file = encodeFileName(toUtf8(text));
    if (out->full.size() >= sizeof(Header::name)) return ERROR_FILENAME_EXCED_RANGE;
    return ERROR_SUCCESS;
}

DWORD ensureNamespaceFolder(const std::string& dir) {
    const bool global = isGlobalFolder(dir);
    struct stat st;
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (!global || rootOnlyFolder(st)))
        return ERROR_SUCCESS;
    if (global && ::geteuid() != 0) return ERROR_ACCESS_DENIED;
    // run/ belongs to root; run/kobj and the session folders are sticky and world-writable,
    // so every user can make objects (and session folders) there; Global is root's alone.
    const std::string kobj = dir.substr(0, dir.rfind('/'));
    makeDirectories(kobj.substr(0, kobj.rfind('/')), 0755);
    if (::mkdir(kobj.c_str(), 01777) == 0) ::chmod(kobj.c_str(), 01777);
    else if (errno != EEXIST) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    const mode_t mode = global ? 0755 : 01777;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::mkdir(dir.c_str(), mode) == 0) {
            ::chmod(dir.c_str(), mode);
        } else if (errno != EEXIST) {
            return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
        }
        if (::lstat(dir.c_str(), &st) != 0) continue;
        if (!global) return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
        if (rootOnlyFolder(st)) return ERROR_SUCCESS;
        // A Global folder another user made (or left writable): what it holds was never
        // root's; it goes (remove_all follows no links) and root makes its own.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return ERROR_ACCESS_DENIED;
}

// The magic is written last (publishHeader, after setup): an opener without the folder's
// lock takes a header only once it is complete.
void initHeader(Header* h, Type type, const std::string& fullName) {
    h->type = static_cast<std::uint32_t>(type);
    std::strncpy(h->name, fullName.c_str(), sizeof(h->name) - 1);
    if (type == Type::Mutex) initRobustMutex(&h->mutex, true);
}

void publishHeader(Header* h) { __atomic_store_n(&h->magic, kObjectMagic, __ATOMIC_RELEASE); }

std::uint64_t fileSizeFor(Type type, std::uint64_t sectionBytes) {
    if (type != Type::Section) return kObjectHeaderSize;
    const std::uint64_t page = 4096;
    return kObjectHeaderSize + (sectionBytes + page - 1) / page * page;
}

// Opens or creates the object `name` of `type`. *existed tells whether it was there already.
// setup runs on a new object's header.
template <typename Setup>
DWORD acquire(Type type, LPCWSTR name, bool create, const SECURITY_ATTRIBUTES* security, std::uint64_t sectionBytes,
              Setup setup, std::shared_ptr<Shared>* out, bool* existed) {
    registerFork();
    *existed = false;
    if (!name || !*name) {
        if (!create) return ERROR_INVALID_PARAMETER;
        UniqueFd fd(::memfd_create("jvkobj", MFD_CLOEXEC));
        if (!fd) return win32ErrorFromErrno(errno);
        if (::ftruncate(fd.get(), static_cast<off_t>(fileSizeFor(type, sectionBytes))) != 0)
            return win32ErrorFromErrno(errno);
        void* mem = ::mmap(nullptr, kObjectHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        if (mem == MAP_FAILED) return win32ErrorFromErrno(errno);
        auto* h = static_cast<Header*>(mem);
        initHeader(h, type, "");
        setup(h);
        publishHeader(h);
        *out = std::make_shared<Shared>(type, std::move(fd), h, std::string(), std::string(), 0, 0);
        return ERROR_SUCCESS;
    }

    Name n;
    DWORD err = parseName(name, &n);
    if (err != ERROR_SUCCESS) return err;
    const bool global = isGlobalFolder(n.dir);
    if (create) {
        if ((err = ensureNamespaceFolder(n.dir)) != ERROR_SUCCESS) return err;
    } else {
        struct stat st;
        if (::stat(n.dir.c_str(), &st) != 0) return ERROR_FILE_NOT_FOUND;
        // A Global folder root did not make holds no Global objects.
        if (global && !rootOnlyFolder(n.dir)) return ERROR_FILE_NOT_FOUND;
    }
    DirLock lock(n.dir);
    if (lock.error() != ERROR_SUCCESS) return lock.error();
    const bool unlocked = lock.unlocked();
    const std::string path = n.dir + "/" + n.file;

    bool fresh = false;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno != ENOENT) return (errno == EACCES || errno == EPERM || errno == ELOOP) ? ERROR_ACCESS_DENIED
                                                                                         : win32ErrorFromErrno(errno);
        if (!create) return ERROR_FILE_NOT_FOUND;
        const PosixProtection prot = protectionFor(security ? security->lpSecurityDescriptor : nullptr, false);
        fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, prot.mode));
        if (!fd) return (errno == EACCES || errno == EPERM) ? ERROR_ACCESS_DENIED : win32ErrorFromErrno(errno);
        // Held from the start: an opener without the folder's lock never takes it for stale.
        ::flock(fd.get(), LOCK_SH);
        ::fchmod(fd.get(), prot.mode);
        if (prot.owner >= 0 && ::geteuid() == 0) {
            if (::fchown(fd.get(), static_cast<uid_t>(prot.owner), static_cast<gid_t>(-1)) != 0) { /* stays the creator's */ }
        }
        fresh = true;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return win32ErrorFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
    // In a session folder anyone can leave files: an object another user made there is not
    // shared with root or with this caller (in Global only root makes objects).
    if (!fresh && !global && st.st_uid != 0 && st.st_uid != ::geteuid()) return ERROR_ACCESS_DENIED;
    {
        std::lock_guard<std::mutex> guard(g_cache->mutex);
        auto it = g_cache->objects.find({st.st_dev, st.st_ino});
        if (it != g_cache->objects.end()) {
            if (auto shared = it->second.lock()) {
                if (shared->type != type) return ERROR_INVALID_HANDLE;
                *existed = true;
                *out = std::move(shared);
                return ERROR_SUCCESS;
            }
        }
    }
    if (!fresh && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        // Left by a process that ended: nobody holds it, so it does not exist any more.
        if (unlocked) return ERROR_FILE_NOT_FOUND;  // root reclaims it
        if (!create) {
            ::unlink(path.c_str());
            return ERROR_FILE_NOT_FOUND;
        }
        fresh = true;
    }
    const std::uint64_t size = fileSizeFor(type, sectionBytes);
    if (unlocked) {
        // Root may still be making it: wait (a little) for its size and published header.
        for (int i = 0; i < 200 && static_cast<std::uint64_t>(st.st_size) < kObjectHeaderSize; ++i) {
            sleepMs(5);
            if (::fstat(fd.get(), &st) != 0) return win32ErrorFromErrno(errno);
        }
        if (static_cast<std::uint64_t>(st.st_size) < kObjectHeaderSize) return ERROR_FILE_NOT_FOUND;
    }
    if (fresh) {
        if ((err = kobj::reserveMappedFile(fd.get(), size)) != ERROR_SUCCESS) {
            ::unlink(path.c_str());  // nobody holds it: under the folder's lock it goes unseen
            return err;
        }
    } else if (static_cast<std::uint64_t>(st.st_size) < kObjectHeaderSize) {
        return ERROR_INVALID_HANDLE;
    }
    void* mem = ::mmap(nullptr, kObjectHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (mem == MAP_FAILED) return win32ErrorFromErrno(errno);
    auto* h = static_cast<Header*>(mem);
    if (fresh) {
        initHeader(h, type, n.full);
        setup(h);
        publishHeader(h);
    } else {
        for (int i = 0; unlocked && i < 200 && __atomic_load_n(&h->magic, __ATOMIC_ACQUIRE) == 0; ++i) sleepMs(5);
        if (__atomic_load_n(&h->magic, __ATOMIC_ACQUIRE) != kObjectMagic || h->type != static_cast<std::uint32_t>(type) ||
            std::strncmp(h->name, n.full.c_str(), sizeof(h->name)) != 0) {
            ::munmap(mem, kObjectHeaderSize);
            return ERROR_INVALID_HANDLE;
        }
    }
    ::flock(fd.get(), LOCK_SH);
    if (unlocked) {
        // Root may have removed it (its last close) between our open and our hold.
        struct stat now;
        if (::stat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            ::munmap(mem, kObjectHeaderSize);
            return ERROR_FILE_NOT_FOUND;
        }
    }
    auto shared = std::make_shared<Shared>(type, std::move(fd), h, n.dir, path, st.st_dev, st.st_ino);
    {
        std::lock_guard<std::mutex> guard(g_cache->mutex);
        g_cache->objects[{st.st_dev, st.st_ino}] = shared;
    }
    *existed = !fresh;
    *out = std::move(shared);
    return ERROR_SUCCESS;
}

// ---- the objects behind handles

class MutexObject final : public KernelObject {
public:
    explicit MutexObject(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    DWORD wait(DWORD ms) override {
        const DWORD result = lockRobustMutex(&s_->header->mutex, ms);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ++s_->held;
        return result;
    }
    BOOL release() {
        if (!unlockRobustMutex(&s_->header->mutex)) return FALSE;
        --s_->held;
        // After the unlock: a watcher that found the mutex held reads the count before it
        // tries, so it sees this change or is woken by it. No system call without watchers.
        __atomic_add_fetch(&s_->header->mutexReleases, 1u, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&s_->header->mutexWatchers, __ATOMIC_SEQ_CST) != 0)
            futexWake(&s_->header->mutexReleases, INT_MAX);
        return TRUE;
    }
    void watch(bool on) override {
        if (on) __atomic_add_fetch(&s_->header->mutexWatchers, 1u, __ATOMIC_SEQ_CST);
        else __atomic_sub_fetch(&s_->header->mutexWatchers, 1u, __ATOMIC_SEQ_CST);
    }
    WaitWord waitWord() override {
        // A dead owner changes only the mutex itself and wakes only its own lockers.
        return {&s_->header->mutexReleases, __atomic_load_n(&s_->header->mutexReleases, __ATOMIC_SEQ_CST), true};
    }

private:
    std::shared_ptr<Shared> s_;
};

class EventObject final : public KernelObject {
public:
    explicit EventObject(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    DWORD wait(DWORD ms) override {
        std::uint32_t* word = &s_->header->eventState;
        const bool manual = __atomic_load_n(&s_->header->manualReset, __ATOMIC_RELAXED) != 0;
        const timespec deadline = deadlineAfter(ms == INFINITE ? 0 : ms);
        for (;;) {
            std::uint32_t v = __atomic_load_n(word, __ATOMIC_ACQUIRE);
            if (v) {
                if (manual) return WAIT_OBJECT_0;
                if (__atomic_compare_exchange_n(word, &v, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                    return WAIT_OBJECT_0;
                continue;
            }
            if (ms == 0) return WAIT_TIMEOUT;
            if (!futexWait(word, 0, ms == INFINITE ? nullptr : &deadline)) {
                if (__atomic_load_n(word, __ATOMIC_ACQUIRE) == 0) return WAIT_TIMEOUT;
            }
        }
    }
    void set() {
        __atomic_store_n(&s_->header->eventState, 1u, __ATOMIC_RELEASE);
        // Every sleeper, also for an auto-reset event: one waiting on several objects may take
        // another of them and leave this one set for the next.
        futexWake(&s_->header->eventState, INT_MAX);
    }
    WaitWord waitWord() override {
        return {&s_->header->eventState, __atomic_load_n(&s_->header->eventState, __ATOMIC_ACQUIRE), false};
    }
    void reset() { __atomic_store_n(&s_->header->eventState, 0u, __ATOMIC_RELEASE); }

private:
    std::shared_ptr<Shared> s_;
};

class SemaphoreObject final : public KernelObject {
public:
    explicit SemaphoreObject(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    DWORD wait(DWORD ms) override {
        std::uint32_t* word = &s_->header->semCount;
        const timespec deadline = deadlineAfter(ms == INFINITE ? 0 : ms);
        for (;;) {
            std::uint32_t v = __atomic_load_n(word, __ATOMIC_ACQUIRE);
            if (v > 0) {
                if (__atomic_compare_exchange_n(word, &v, v - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                    return WAIT_OBJECT_0;
                continue;
            }
            if (ms == 0) return WAIT_TIMEOUT;
            if (!futexWait(word, 0, ms == INFINITE ? nullptr : &deadline)) {
                if (__atomic_load_n(word, __ATOMIC_ACQUIRE) == 0) return WAIT_TIMEOUT;
            }
        }
    }
    BOOL release(LONG count, LONG* previous) {
        std::uint32_t* word = &s_->header->semCount;
        const auto max = static_cast<std::uint32_t>(s_->header->semMax);
        std::uint32_t v = __atomic_load_n(word, __ATOMIC_ACQUIRE);
        do {
            if (count <= 0 || static_cast<std::uint64_t>(v) + static_cast<std::uint64_t>(count) > max) {
                SetLastError(count <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
                return FALSE;
            }
        } while (!__atomic_compare_exchange_n(word, &v, v + static_cast<std::uint32_t>(count), false, __ATOMIC_ACQ_REL,
                                              __ATOMIC_ACQUIRE));
        if (previous) *previous = static_cast<LONG>(v);
        // Every sleeper: one waiting on several objects may take another of them.
        futexWake(word, INT_MAX);
        return TRUE;
    }
    WaitWord waitWord() override {
        return {&s_->header->semCount, __atomic_load_n(&s_->header->semCount, __ATOMIC_ACQUIRE), false};
    }

private:
    std::shared_ptr<Shared> s_;
};

class SectionObject final : public KernelObject {
public:
    explicit SectionObject(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    void* map(DWORD access, std::uint64_t offset, SIZE_T bytes) {
        const std::uint64_t size = s_->header->sectionSize;
        const bool write = (access & (FILE_MAP_WRITE | FILE_MAP_COPY)) != 0 || access == FILE_MAP_ALL_ACCESS;
        if (write && s_->header->sectionProtect == PAGE_READONLY) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (offset % kViewAlignment) {
            SetLastError(ERROR_MAPPED_ALIGNMENT);
            return nullptr;
        }
        if (offset > size || (bytes && bytes > size - offset)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        const std::size_t length = bytes ? bytes : static_cast<std::size_t>(size - offset);
        if (length == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        void* mem = ::mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, s_->fd.get(),
                           static_cast<off_t>(kObjectHeaderSize + offset));
        if (mem == MAP_FAILED) {
            SetLastError(win32ErrorFromErrno(errno));
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(g_views->mutex);
        g_views->views[reinterpret_cast<std::uintptr_t>(mem)] = {s_, length};
        return mem;
    }

private:
    std::shared_ptr<Shared> s_;
};

template <typename T>
std::shared_ptr<T> objectAs(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<T>(objectFromHandle(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

HANDLE finish(DWORD err, std::shared_ptr<KernelObject> object, bool existed) {
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return nullptr;
    }
    HANDLE h = registerHandle(std::move(object));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

}  // namespace

namespace {

// Create*: the object and whether it existed already (then its setup did not run).
template <typename T, typename Setup>
HANDLE createNamed(Type type, LPCWSTR name, const SECURITY_ATTRIBUTES* security, std::uint64_t sectionBytes,
                   Setup setup, std::shared_ptr<T>* object = nullptr) {
    std::shared_ptr<Shared> s;
    bool existed = false;
    const DWORD err = acquire(type, name, true, security, sectionBytes, setup, &s, &existed);
    if (err != ERROR_SUCCESS) return finish(err, nullptr, false);
    auto made = std::make_shared<T>(s);
    if (object) *object = made;
    return finish(ERROR_SUCCESS, made, existed);
}

template <typename T>
HANDLE openNamed(Type type, LPCWSTR name) {
    std::shared_ptr<Shared> s;
    bool existed = false;
    const DWORD err = acquire(type, name, false, nullptr, 0, [](Header*) {}, &s, &existed);
    if (err != ERROR_SUCCESS) return finish(err, nullptr, false);
    return finish(ERROR_SUCCESS, std::make_shared<T>(s), false);
}

}  // namespace

HANDLE CreateMutexW(const SECURITY_ATTRIBUTES* security, BOOL initialOwner, LPCWSTR name) {
    std::shared_ptr<MutexObject> mutex;
    HANDLE h = createNamed<MutexObject>(Type::Mutex, name, security, 0, [](Header*) {}, &mutex);
    // Only the creator takes the initial ownership.
    if (h && initialOwner && GetLastError() != ERROR_ALREADY_EXISTS) {
        mutex->wait(INFINITE);
        SetLastError(ERROR_SUCCESS);
    }
    return h;
}

HANDLE CreateMutexExW(const SECURITY_ATTRIBUTES* security, LPCWSTR name, DWORD flags, DWORD desiredAccess) {
    (void)desiredAccess;
    return CreateMutexW(security, (flags & CREATE_MUTEX_INITIAL_OWNER) ? TRUE : FALSE, name);
}

HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name) {
    (void)desiredAccess;
    (void)inheritHandle;
    return openNamed<MutexObject>(Type::Mutex, name);
}

BOOL ReleaseMutex(HANDLE mutex) {
    const auto m = objectAs<MutexObject>(mutex);
    return m ? m->release() : FALSE;
}

HANDLE CreateEventW(const SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return createNamed<EventObject>(Type::Event, name, security, 0, [&](Header* h) {
        h->manualReset = manualReset ? 1u : 0u;
        h->eventState = initialState ? 1u : 0u;
    });
}

HANDLE CreateEventExW(const SECURITY_ATTRIBUTES* security, LPCWSTR name, DWORD flags, DWORD desiredAccess) {
    (void)desiredAccess;
    return CreateEventW(security, (flags & CREATE_EVENT_MANUAL_RESET) ? TRUE : FALSE,
                        (flags & CREATE_EVENT_INITIAL_SET) ? TRUE : FALSE, name);
}

HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name) {
    (void)desiredAccess;
    (void)inheritHandle;
    return openNamed<EventObject>(Type::Event, name);
}

BOOL SetEvent(HANDLE event) {
    const auto e = objectAs<EventObject>(event);
    if (!e) return FALSE;
    e->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    const auto e = objectAs<EventObject>(event);
    if (!e) return FALSE;
    e->reset();
    return TRUE;
}

HANDLE CreateSemaphoreW(const SECURITY_ATTRIBUTES* security, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    if (initialCount < 0 || maximumCount <= 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return createNamed<SemaphoreObject>(Type::Semaphore, name, security, 0, [&](Header* h) {
        h->semCount = static_cast<std::uint32_t>(initialCount);
        h->semMax = maximumCount;
    });
}

HANDLE OpenSemaphoreW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name) {
    (void)desiredAccess;
    (void)inheritHandle;
    return openNamed<SemaphoreObject>(Type::Semaphore, name);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
    const auto s = objectAs<SemaphoreObject>(semaphore);
    return s ? s->release(releaseCount, previousCount) : FALSE;
}

HANDLE CreateFileMappingW(HANDLE file, const SECURITY_ATTRIBUTES* security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const DWORD page = protect & 0xFF;
    const std::uint64_t size = (static_cast<std::uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    if ((page != PAGE_READWRITE && page != PAGE_READONLY) || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return createNamed<SectionObject>(Type::Section, name, security, size, [&](Header* h) {
        h->sectionSize = size;
        h->sectionProtect = page;
    });
}

HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name) {
    (void)desiredAccess;
    (void)inheritHandle;
    return openNamed<SectionObject>(Type::Section, name);
}

void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    const auto section = objectAs<SectionObject>(mapping);
    if (!section) return nullptr;
    return section->map(desiredAccess, (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow, bytes);
}

BOOL UnmapViewOfFile(const void* baseAddress) {
    std::pair<std::shared_ptr<Shared>, std::size_t> view;
    {
        std::lock_guard<std::mutex> lock(g_views->mutex);
        auto it = g_views->views.find(reinterpret_cast<std::uintptr_t>(baseAddress));
        if (it == g_views->views.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        view = std::move(it->second);
        g_views->views.erase(it);
    }
    ::munmap(const_cast<void*>(baseAddress), view.second);
    return TRUE;
}

}  // namespace plat

namespace plat::kobj {

bool isEvent(const std::shared_ptr<KernelObject>& object) {
    return std::dynamic_pointer_cast<EventObject>(object) != nullptr;
}

void signal(const std::shared_ptr<KernelObject>& object) {
    if (auto e = std::dynamic_pointer_cast<EventObject>(object)) e->set();
}

DWORD prepareNamespaceFolder(const std::string& dir) { return ensureNamespaceFolder(dir); }

DWORD reserveMappedFile(int fd, std::uint64_t size) {
    if (::ftruncate(fd, 0) != 0) return win32ErrorFromErrno(errno);
    int error = 0;
    do {
        error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (error == EINTR);
    if (error == 0) return ERROR_SUCCESS;
    if (::ftruncate(fd, 0) != 0) { /* the error below says enough */ }
    return win32ErrorFromErrno(error);
}

}  // namespace plat::kobj
