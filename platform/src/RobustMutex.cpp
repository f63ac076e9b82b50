#include "platform/RobustMutex.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <thread>

#include "platform/Security.h"
#include "platform/src/KernelObjectsInternal.h"

namespace plat {

namespace kobj {

timespec deadlineAfter(DWORD ms) {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

}  // namespace kobj

bool initRobustMutex(pthread_mutex_t* mutex, bool recursive) {
    pthread_mutexattr_t a;
    if (pthread_mutexattr_init(&a) != 0) return false;
    const bool ok = pthread_mutexattr_settype(&a, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL) == 0 &&
                    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST) == 0 && pthread_mutex_init(mutex, &a) == 0;
    pthread_mutexattr_destroy(&a);
    return ok;
}

DWORD lockRobustMutex(pthread_mutex_t* mutex, DWORD ms) {
    // The free mutex is taken without a clock read or a system call.
    int rc = pthread_mutex_trylock(mutex);
    if (rc == EBUSY && ms != 0) {
        if (ms == INFINITE) {
            rc = pthread_mutex_lock(mutex);
        } else {
            const timespec deadline = kobj::deadlineAfter(ms);
            rc = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
        }
    }
    if (rc == 0) return WAIT_OBJECT_0;
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(mutex);
        return WAIT_ABANDONED;
    }
    if (rc == EBUSY || rc == ETIMEDOUT) return WAIT_TIMEOUT;
    SetLastError(win32ErrorFromErrno(rc));
    return WAIT_FAILED;
}

// ThreadSanitizer sees only this process's half of a process-shared mutex (another process
// locks and unlocks it too, a dead owner's lock is handed over with EOWNERDEAD) and reports
// an unlock by a thread that does not own it before pthread refuses it with EPERM, which
// ReleaseMutex relies on. Those are no races of this process: its mutex-use reports for
// these two functions are suppressed (data races are still reported).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
extern "C" const char* __tsan_default_suppressions() {
    return "mutex:lockRobustMutex\n"
           "mutex:unlockRobustMutex\n";
}
#endif
#endif

BOOL unlockRobustMutex(pthread_mutex_t* mutex) {
    const int rc = pthread_mutex_unlock(mutex);
    if (rc == 0) return TRUE;
    SetLastError(rc == EPERM ? ERROR_NOT_OWNER : win32ErrorFromErrno(rc));
    return FALSE;
}

// ---- MutexFile

namespace {

constexpr std::uint32_t kMutexMagic = 0x464D564A;  // "JVMF"
constexpr std::size_t kFileSize = 4096;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// As Windows answers opening a file: a link or a folder in the way is access denied.
DWORD openError(int error) {
    if (error == EACCES || error == EPERM || error == ELOOP || error == EISDIR) return ERROR_ACCESS_DENIED;
    return error == ENOENT ? ERROR_PATH_NOT_FOUND : win32ErrorFromErrno(error);
}

}  // namespace

struct MutexFile::Block {
    std::uint32_t magic;  // written last, once the mutex is ready
    alignas(64) pthread_mutex_t mutex;
    alignas(64) unsigned char record[kRecordSize];
};
static_assert(sizeof(MutexFile::Block) <= kFileSize, "the block fits its page");

namespace {

struct Unmap {
    void operator()(MutexFile::Block* block) const { ::munmap(block, kFileSize); }
};
using Mapping = std::unique_ptr<MutexFile::Block, Unmap>;

Mapping mapBlock(int fd) {
    void* memory = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return Mapping(memory == MAP_FAILED ? nullptr : static_cast<MutexFile::Block*>(memory));
}

}  // namespace

MutexFile::~MutexFile() { close(); }

DWORD MutexFile::open(const std::string& path, const SECURITY_ATTRIBUTES* security, DWORD waitMs) {
    if (isOpen()) return ERROR_SUCCESS;
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    const PosixProtection protection = protectionFor(security ? security->lpSecurityDescriptor : nullptr, false);
    Descriptor fd(::open(path.c_str(), flags | O_CREAT | O_EXCL, protection.mode));
    if (fd.get() >= 0) {
        // The mode exactly as asked, whatever the umask.
        if (::fchmod(fd.get(), protection.mode) != 0 ||
            (protection.owner >= 0 && static_cast<long>(::geteuid()) != protection.owner &&
             ::fchown(fd.get(), static_cast<uid_t>(protection.owner), static_cast<gid_t>(-1)) != 0)) {
            const DWORD error = openError(errno);
            ::unlink(path.c_str());
            return error;
        }
    } else if (errno == EEXIST) {
        fd.reset(::open(path.c_str(), flags));
    }
    if (fd.get() < 0) return openError(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return win32ErrorFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return ERROR_INVALID_HANDLE;

    // Every opener holds a shared flock for as long as it has the file open. Whoever gets
    // it exclusively knows that nobody uses the mutex and sets the file up afresh; the
    // others wait until the setter has turned its lock into a shared one.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    std::chrono::microseconds pause(20);
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            if (const DWORD error = kobj::reserveMappedFile(fd.get(), kFileSize); error != ERROR_SUCCESS) return error;
            Mapping block = mapBlock(fd.get());
            if (!block) return win32ErrorFromErrno(errno);
            if (!initRobustMutex(&block->mutex, false)) return ERROR_INVALID_HANDLE;
            __atomic_store_n(&block->magic, kMutexMagic, __ATOMIC_RELEASE);
            while (::flock(fd.get(), LOCK_SH) != 0) {
                if (errno != EINTR) return win32ErrorFromErrno(errno);
            }
            block_ = block.release();
            fd_ = fd.release();
            return ERROR_SUCCESS;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return win32ErrorFromErrno(errno);
        if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) {
            // In use by others, so set up, unless its setter died half way.
            Mapping block;
            if (::fstat(fd.get(), &st) == 0 && static_cast<std::size_t>(st.st_size) >= kFileSize)
                block = mapBlock(fd.get());
            if (block && __atomic_load_n(&block->magic, __ATOMIC_ACQUIRE) == kMutexMagic) {
                block_ = block.release();
                fd_ = fd.release();
                return ERROR_SUCCESS;
            }
            block.reset();
            ::flock(fd.get(), LOCK_UN);
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            return win32ErrorFromErrno(errno);
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return ERROR_TIMEOUT;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

void MutexFile::close() {
    if (block_) ::munmap(block_, kFileSize);
    block_ = nullptr;
    if (fd_ >= 0) ::close(fd_);  // drops the shared flock
    fd_ = -1;
}

DWORD MutexFile::lock(DWORD ms) {
    if (!block_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return lockRobustMutex(&block_->mutex, ms);
}

void MutexFile::unlock() {
    if (block_) unlockRobustMutex(&block_->mutex);
}

void* MutexFile::record() { return block_ ? block_->record : nullptr; }

}  // namespace plat
