#pragma once
// The file side of a logger: where a program's log file lies, the protected folders it is
// created in, the lock that serialises writers of one file across processes, and rotation
// by size keeping <name>.1.log and <name>.2.log. Also the logger's registry configuration
// (SOFTWARE\Corvalt\BRX\Logging).
//
// A FileContext is called only under its logger's lock (any thread holding it).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/RobustMutex.h"
#include "platform/UniqueFd.h"
#include "platform/WinTypes.h"

namespace JvBrxLogging {

// Open flags (given to Logger::open, kept by the logger and its file context).
enum OpenFlags : uint32_t {
    kFlagUnnamedMutex = 0x01,    // no cross-process lock: only this logger's own lock
    kFlagBannersAtDebug = 0x02,  // banners at level 5 instead of 4
    kFlagDeferredStart = 0x04,   // nothing touches the disk until the first level test
    kFlagSidSuffix = 0x08,       // elevated: "<name>.<SID>.log"
    kFlagUtc = 0x10,             // timestamps in UTC
    kFlagAdminOnlyFolders = 0x20 // folders for SYSTEM and Administrators only
};

// How a logger's file differs from the programs' own logs. The defaults are the programs'
// behaviour; the telemetry library's log (BRX_Datapipeline) takes another value of each.
struct FileOptions {
    bool utf16Lines = false;               // lines written as UTF-16LE (no byte-order mark)
    bool namespaceFolder = true;           // "/NS/<namespace>" for a namespace other than the default
    uint32_t defaultMaxSizeKB = 50;        // LogMaxSizeKB when the registry has none
    uint32_t minimumMaxSizeKB = 0;         // a smaller LogMaxSizeKB counts as this
    const char16_t* rotateCountValue = nullptr;  // registry value of the number of kept files (null: fixed)
    uint32_t defaultRotateCount = 2;
    uint32_t maximumRotateCount = 2;
    bool readConfigurationOnce = false;    // read at the first open only, never refreshed
    bool flag8MeansUserLog = false;        // open flag 8 forces a per-user log (not the SID suffix)
    bool numberedDeleteNames = false;      // files go by "<path>__delete_<1..99>", the oldest kept one too
};

// Milliseconds on a monotonic clock; tests drive their own.
class TickClock {
public:
    virtual ~TickClock() = default;
    virtual uint64_t nowMs() const = 0;
};

// The monotonic clock at tick resolution (a few ms), cheap enough for every level test.
std::shared_ptr<const TickClock> systemTickClock();

// The first of: the REG_DWORD under HKLM\SOFTWARE\Corvalt\BRX\Logging\<product>\<name>, under
// ...\Logging\<product> (0xFFFFFFFF counts as missing in those two), under ...\Logging
// (taken as it is); else `defaultValue`. 32-bit registry view; other types count as missing.
uint32_t readLoggingDword(const char16_t* valueName, const std::u16string& product, const std::u16string& name,
                          uint32_t defaultValue);

// Owner of a security descriptor made from SDDL text, with the SECURITY_ATTRIBUTES that
// point at it. Immutable after construction; any thread.
class SecurityAttributes {
public:
    // Null when the text cannot be converted.
    static std::unique_ptr<SecurityAttributes> fromSddl(const char16_t* sddl);
    ~SecurityAttributes();
    SecurityAttributes(const SecurityAttributes&) = delete;
    SecurityAttributes& operator=(const SecurityAttributes&) = delete;

    const plat::SECURITY_ATTRIBUTES* get() const { return &attributes_; }
    void* descriptor() const { return attributes_.lpSecurityDescriptor; }

private:
    SecurityAttributes() = default;
    plat::SECURITY_ATTRIBUTES attributes_{};
};

namespace FileSystem {

// One log file opened for appending. Paths are '/' separated. Owned by its file context.
class File {
public:
    File() = default;
    virtual ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens (creating when missing) for reading and appending; a new file gets the
    // protection of `security` (null: the process default). Links are not followed. False
    // when it cannot be opened or `verify` refuses it.
    virtual bool open(const std::string& path, const plat::SECURITY_ATTRIBUTES* security);
    virtual void close();
    virtual bool write(const char* data, std::size_t size);
    // Moves to the end and returns the size (0 when closed or on failure).
    virtual uint64_t seekEnd();
    virtual void flush();
    virtual bool isOpen() const { return fd_.valid(); }
    // False when the file begins with the UTF-16 little-endian byte-order mark.
    virtual bool isNarrow() const { return narrow_; }
    // False for anything but a regular file with one link; reads the byte-order mark and
    // notes the file's identity and size.
    virtual bool verify();
    // True while `path` still names this open file (not renamed or deleted meanwhile);
    // `size` (when given) then gets the file's size.
    virtual bool isAt(const std::string& path, uint64_t* size = nullptr) const;

    // Device and inode of the open file, and its size, as the last verify found them.
    uint64_t device() const { return device_; }
    uint64_t inode() const { return inode_; }
    uint64_t verifiedSize() const { return verifiedSize_; }

private:
    bool narrow_ = true;
    plat::UniqueFd fd_;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
    uint64_t verifiedSize_ = 0;
};

// File-system operations of a file context. Stateless.
class Path {
public:
    virtual ~Path() = default;
    virtual std::unique_ptr<File> newFile() const;
    // True when the path exists and is not a directory.
    virtual bool isFile(const std::string& path) const;
    // Creates every missing folder of `path` from index `start` on (the part before it is
    // never created or examined), with `security` (null: the process default). A symbolic
    // link in the way is replaced by a real folder; an existing folder is left as it is.
    virtual bool createDirectories(const std::string& path, std::size_t start,
                                   const plat::SECURITY_ATTRIBUTES* security) const;
    // Replaces an existing target.
    virtual bool rename(const std::string& from, const std::string& to) const;
    virtual bool remove(const std::string& path) const;
};

// What the writers of one file, in every process, know together: the current file
// ("<base>.log") as the last of them left it. Lives in their lock; read and changed only
// by its holder.
struct SharedFileState {
    uint64_t device;
    uint64_t inode;
    uint64_t size;
    uint32_t known;  // 0: nothing known (a new lock, or one whose holder died holding it)
};

// The lock of one log file, shared by its writers in every process: a robust mutex with
// the writers' SharedFileState, in a lock file in the log folder's parent, which only the
// log's owner can create, made readable by its owner only (a user who could open it could
// hold it and stall the service's logging). A holder that dies leaves it to the next writer
// at once. Taking and releasing the free lock make no system call. Owned by one context.
class FileLock {
public:
    // Opens (creating when missing, with `security` or owner-only access) the lock file.
    bool open(const std::string& path, const plat::SECURITY_ATTRIBUTES* security);
    bool isOpen() const { return file_.isOpen(); }
    // Waits at most timeoutMs; false when the lock could not be had. Taking a lock whose
    // holder died forgets the shared state, which that holder may have left half changed.
    bool acquire(uint32_t timeoutMs);
    void release();
    // Null when not open; use it only while holding the lock.
    SharedFileState* state();

private:
    plat::MutexFile file_;
};

}  // namespace FileSystem

// Where the file goes and the one-time set-up of its folder.
class FileContextBase {
public:
    FileContextBase(std::unique_ptr<FileSystem::Path> path, std::u16string namespaceName, std::u16string product,
                    std::u16string name, uint32_t flags, FileOptions options = FileOptions());
    virtual ~FileContextBase();

    // One-time set-up: true only for the call that set up the folder; never tried again.
    virtual bool init();
    // Deletes the oldest kept file and moves each younger one up by one.
    virtual void rotate(int count);
    // Deletes the oldest kept file when rotation drops it.
    virtual void removeOldest(const std::string& path);
    virtual bool setupPath(const std::string& root, bool elevated);
    // index 0: "<base>.log", n >= 1: "<base>.<n>.log".
    virtual std::string fileName(int index) const;

    const std::string& basePath() const { return basePath_; }

protected:
    std::unique_ptr<FileSystem::Path> path_;
    std::u16string namespaceName_;
    std::u16string product_;
    std::u16string name_;
    uint32_t flags_;
    FileOptions options_;
    bool initialised_ = false;
    std::string basePath_;
    std::unique_ptr<SecurityAttributes> securityAttributes_;
    bool elevated_ = false;
    bool lowIntegrity_ = false;
};

// The file context an open logger owns.
class FileContext : public FileContextBase {
public:
    FileContext(std::unique_ptr<FileSystem::Path> path, std::u16string namespaceName, std::u16string product,
                std::u16string name, int32_t level, uint32_t flags,
                std::shared_ptr<const TickClock> clock = nullptr, FileOptions options = FileOptions());
    ~FileContext() override;

    // Reads the size limit, then the one-time set-up and the file lock. A lock file that
    // cannot be opened is reported once (standard error, and the file's next line); the
    // context then writes without the cross-process lock instead of dropping every line.
    bool init() override;
    // Appends one line under the file lock (waiting at most 500 ms; else the line is lost).
    void write(const char* data, std::size_t size);
    void flush();
    int32_t logLevel() const;
    bool debugOutput() const;
    // Under the file lock (write takes it): opens, reopens or rotates the current file as
    // needed. With the cross-process lock the writers keep the current file's identity and
    // size in it, so this costs no system call, and a file another writer rotated is left
    // at once. Whether the open file is still where it was (deleted or moved by anyone
    // else) is looked at once a second, and after a writer died holding the lock, at two
    // system calls. Without that lock the file's end is asked for every line.
    bool ensureOpen();
    // Renames the file to "<path>__delete_<ticks>" (with numbered delete names: the first
    // unused "<path>__delete_<n>", n from 1 to 99) and deletes that; deletes it under its own
    // name when the rename fails.
    void removeFile(const std::string& path);
    void removeOldest(const std::string& path) override;
    // "<log folder>/../<product>.<file name>.lock": beside the product's folder, so that
    // the folder holds nothing but log files.
    std::string lockPath() const;

    uint64_t maxSize() const { return maxSize_; }
    int rotateCount() const { return rotateCount_; }

private:
    static std::string utf16Bytes(const char* data, std::size_t size);
    bool lock();
    void unlock();
    FileSystem::SharedFileState& state();

    int32_t defaultLevel_;
    FileSystem::FileLock fileLock_;
    FileSystem::SharedFileState privateState_{};  // without the cross-process lock
    bool withoutLockFile_ = false;  // the lock file could not be opened
    std::string lockFailure_;       // the report still to be written into the file
    uint64_t maxSize_ = 50000;
    int rotateCount_ = 2;
    std::unique_ptr<FileSystem::File> file_;
    std::shared_ptr<const TickClock> clock_;
    uint64_t lastIdentityCheck_ = 0;
};

}  // namespace JvBrxLogging
