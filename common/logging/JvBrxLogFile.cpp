/*
 * Appends log lines to a size-limited, numbered set of files that several processes may share.
 * Set-up picks a root folder by the rights of the process, creates the folders below it and opens
 * a lock file. A write then takes the lock when there is one, makes sure its descriptor still
 * belongs to the current file, appends, and updates a small record of device, inode and size. That
 * record lives in the lock file, so one writer notices when another has rotated. Set-up has to
 * come first, because it fills the base path, without which no log is opened.
 */
#include "common/logging/JvBrxLogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <time.h>

#include "common/text/HLXStringUtils.h"
#include "common/winutil/Win32Registry.h"
#include "platform/Handles.h"
#include "platform/KnownFolders.h"
#include "platform/Security.h"

namespace JvBrxLogging {
namespace {

const char16_t kLoggingKey[] = u"SOFTWARE\\Corvalt\\BRX\\Logging";
const char16_t kShellFoldersKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char16_t kLocalLowValue[] = u"{A520A1A4-1780-4FF6-BD18-167343C5AF16}";

// SYSTEM and Administrators full access, Authenticated Users read, inherited below.
const char16_t kFolderSddl[] = u"D:(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GRGX;;;AU)";
const char16_t kAdminOnlyFolderSddl[] = u"D:(A;;GA;;;SY)(A;;GA;;;BA)";
// The lock file: SYSTEM and Administrators only.
const char16_t kLockSddl[] = u"D:(A;;GA;;;SY)(A;;GA;;;BA)";

// Applies both to opening the lock file and to taking the lock for a line; a line that cannot get
// the lock in this time is dropped.
constexpr uint32_t kLockWaitMs = 500;
// Between these checks the record alone decides whether the open file is current, which saves two
// stat calls per line. A log renamed by something that does not update the record can therefore go
// unnoticed for about a second.
constexpr uint64_t kIdentityCheckMs = 1000;

// The coarse clock is cheap enough to read for every line, and its resolution of some milliseconds
// is fine for a one-second interval. Being monotonic, it is not disturbed when the wall clock is
// set.
class CoarseMonotonicClock final : public TickClock {
public:
    uint64_t nowMs() const override {
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        // 12 s and 345678901 ns give 12345. The casts come first so that the multiplication is
        // done in 64 bits.
        return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
    }
};

// Registry reads below one root key in one view; absent, unreadable or wrongly typed
// values give nothing.
class LoggingRegistry {
public:
    LoggingRegistry(plat::HKEY root, plat::REGSAM view) {
        registry_.setRootKey(root);
        registry_.setAccessFlags(view);
    }
    std::optional<plat::DWORD> dword(const std::u16string& key, const char16_t* value) {
        plat::DWORD data = 0;
        if (!registry_.getDword(key, value, &data)) return std::nullopt;
        return data;
    }
    // REG_SZ or REG_EXPAND_SZ as stored (not expanded), one terminating NUL removed.
    std::string text(const std::u16string& key, const char16_t* value) {
        std::string data;
        if (!registry_.getString(key, value, data)) return std::string();
        return data;
    }

private:
    Win32Registry registry_;
};

std::string expandedVariable(const char16_t* reference) {
    const std::u16string expanded = plat::expandEnvironmentStrings(reference);
    if (expanded == reference) return std::string();  // not known
    return HLXStringUtils::wideToUtf8(expanded);
}

// The root folder for the kind of process: RootPath, then the shell's folder, then the
// environment; the first that is not empty.
std::string rootFolder(bool elevated, bool lowIntegrity) {
    using plat::KnownFolder;
    std::string root;
    if (elevated) {
        // An elevated process reads the machine hive, so a user's own RootPath has no effect on
        // it.
        root = LoggingRegistry(plat::HKEY_LOCAL_MACHINE, plat::KEY_WOW64_32KEY).text(kLoggingKey, u"RootPath");
        if (root.empty()) {
            plat::knownFolderPath(KnownFolder::CommonAppData);  // makes sure it exists
            root = LoggingRegistry(plat::HKEY_LOCAL_MACHINE, 0).text(kShellFoldersKey, u"Common AppData");
        }
        if (root.empty()) root = expandedVariable(u"%ProgramData%");
    } else if (lowIntegrity) {
        // This branch has neither a RootPath nor an environment fallback: if the shell value is
        // empty, the root stays empty and setupPath refuses it.
        plat::knownFolderPath(KnownFolder::LocalLow);
        root = LoggingRegistry(plat::HKEY_CURRENT_USER, 0).text(kShellFoldersKey, kLocalLowValue);
    } else {
        root = LoggingRegistry(plat::HKEY_CURRENT_USER, plat::KEY_WOW64_32KEY).text(kLoggingKey, u"RootPath");
        if (root.empty()) {
            plat::knownFolderPath(KnownFolder::LocalAppData);
            root = LoggingRegistry(plat::HKEY_CURRENT_USER, 0).text(kShellFoldersKey, u"Local AppData");
        }
        if (root.empty()) root = expandedVariable(u"%LOCALAPPDATA%");
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // With trailing slashes gone, root.size() + 1 in setupPath is the index of the first character
    // below the root. A lone "/" is kept.
    return root;
}

// These names add no folder level. The comparison is case-sensitive, so "Default" counts as a
// namespace of its own.
bool isDefaultNamespace(const std::u16string& ns) {
    return ns.empty() || ns == u"default" || ns == u"yp_default" || ns == u"mwq_default";
}

}  // namespace

// One instance is made on first use, which the language makes thread-safe, and is shared by the
// contexts that were given no clock.
std::shared_ptr<const TickClock> systemTickClock() {
    static const std::shared_ptr<const TickClock> clock = std::make_shared<CoarseMonotonicClock>();
    return clock;
}

// The most specific key wins: product and name, then product, then the base key. In the first two,
// 0xFFFFFFFF means "not set here": if the name's key holds it and the product's key holds 3, the
// result is 3.
uint32_t readLoggingDword(const char16_t* valueName, const std::u16string& product, const std::u16string& name,
                          uint32_t defaultValue) {
    LoggingRegistry machine(plat::HKEY_LOCAL_MACHINE, plat::KEY_WOW64_32KEY);
    const std::u16string base = kLoggingKey;
    const std::u16string perProduct = base + u"\\" + product;
    if (auto v = machine.dword(perProduct + u"\\" + name, valueName); v && *v != 0xFFFFFFFFu) return *v;
    if (auto v = machine.dword(perProduct, valueName); v && *v != 0xFFFFFFFFu) return *v;
    // No such test at the last level: 0xFFFFFFFF stored here is returned as the value, not
    // replaced by the default.
    if (auto v = machine.dword(base, valueName)) return *v;
    return defaultValue;
}

// ---- SecurityAttributes

std::unique_ptr<SecurityAttributes> SecurityAttributes::fromSddl(const char16_t* sddl) {
    plat::PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!plat::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, plat::SDDL_REVISION_1, &descriptor,
                                                                      nullptr))
        return nullptr;
    std::unique_ptr<SecurityAttributes> result(new SecurityAttributes);
    result->attributes_.nLength = sizeof(plat::SECURITY_ATTRIBUTES);
    result->attributes_.lpSecurityDescriptor = descriptor;
    result->attributes_.bInheritHandle = plat::FALSE;
    return result;
}

// The descriptor was allocated by the SDDL conversion, and LocalFree is its matching release. The
// attributes only point to it, so this object must outlive their use.
SecurityAttributes::~SecurityAttributes() {
    if (attributes_.lpSecurityDescriptor) plat::LocalFree(attributes_.lpSecurityDescriptor);
}

namespace FileSystem {

// ---- File

File::~File() = default;

// Tries an existing file first and creates one only when the name is absent. O_EXCL makes sure
// that just the process that really created the file sets its mode and owner; the loser of such a
// race opens the winner's file. An object that is already open returns true without looking at the
// path.
bool File::open(const std::string& path, const plat::SECURITY_ATTRIBUTES* security) {
    if (isOpen()) return true;
    // Reset for each new file, since verify only ever clears it.
    narrow_ = true;
    // O_APPEND puts every write at the current end even if another process has extended the file.
    // O_NOFOLLOW makes the open fail when the name itself is a symbolic link.
    const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
    fd_.reset(::open(path.c_str(), flags));
    if (!fd_ && errno == ENOENT) {
        void* descriptor = security ? security->lpSecurityDescriptor : nullptr;
        if (descriptor) {
            const plat::PosixProtection protection = plat::protectionFor(descriptor, false);
            fd_.reset(::open(path.c_str(), flags | O_CREAT | O_EXCL, protection.mode));
            if (fd_) {
                // The mode exactly as the descriptor asks, whatever the umask.
                if (::fchmod(fd_.get(), protection.mode) != 0 ||
                    (protection.owner >= 0 && static_cast<long>(::geteuid()) != protection.owner &&
                     ::fchown(fd_.get(), static_cast<uid_t>(protection.owner), static_cast<gid_t>(-1)) != 0)) {
                    // A new log that cannot get its protection is closed and deleted, so no line
                    // is written under the wrong access rights.
                    fd_.reset();
                    ::unlink(path.c_str());
                }
            }
        } else {
            fd_.reset(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666));
        }
        if (!fd_ && errno == EEXIST) fd_.reset(::open(path.c_str(), flags));  // another writer made it first
    }
    if (!fd_) return false;
    if (!verify()) {
        close();
        return false;
    }
    return true;
}

void File::close() { fd_.reset(); }

bool File::write(const char* data, std::size_t size) {
    if (!isOpen()) return false;
    off_t written = 0;
    while (size > 0) {
        const ssize_t n = ::write(fd_.get(), data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk takes the start of a line: it is cut off again (the writer holds the
            // file's lock and appends), so the file never holds half a line.
            const off_t end = written > 0 ? ::lseek(fd_.get(), 0, SEEK_END) : -1;
            // If 60 bytes of a 100-byte line reached a 5000-byte file before the error, end is
            // 5060 and the file is cut back to 5000. When nothing was written, end is -1 and the
            // cut is skipped.
            if (end >= written) {
                const int cut = ::ftruncate(fd_.get(), end - written);
                (void)cut;  // nothing more to do when even that fails
            }
            return false;
        }
        data += n;
        written += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Moving the offset does not affect later writes, because the file is open for appending. A closed
// file or a failed seek gives 0.
uint64_t File::seekEnd() {
    if (!isOpen()) return 0;
    const off_t end = ::lseek(fd_.get(), 0, SEEK_END);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

void File::flush() {
    if (isOpen()) ::fsync(fd_.get());
}

// Checks the descriptor, not the path, so the answer holds for the very file that will be written.
// A file with a second hard link is refused, since appending would also change what the other name
// shows.
bool File::verify() {
    if (!isOpen()) return false;
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink >= 2) return false;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    verifiedSize_ = static_cast<uint64_t>(st.st_size);
    unsigned char mark[2] = {0, 0};
    // FF FE is the UTF-16LE byte order mark; ensureOpen rotates such a file away instead of
    // appending to it. pread leaves the offset alone, and a file shorter than two bytes counts as
    // narrow.
    if (::pread(fd_.get(), mark, sizeof mark, 0) == 2 && mark[0] == 0xFF && mark[1] == 0xFE) narrow_ = false;
    return true;
}

// Device and inode together identify a file, so this tells whether the name still leads to the
// open descriptor. lstat makes a link placed at that name count as a different file. The size is
// filled in only on a match.
bool File::isAt(const std::string& path, uint64_t* size) const {
    if (!isOpen()) return false;
    struct stat mine {};
    struct stat named {};
    if (::fstat(fd_.get(), &mine) != 0 || ::lstat(path.c_str(), &named) != 0 || mine.st_dev != named.st_dev ||
        mine.st_ino != named.st_ino)
        return false;
    if (size) *size = static_cast<uint64_t>(mine.st_size);
    return true;
}

// ---- Path

std::unique_ptr<File> Path::newFile() const { return std::make_unique<File>(); }

// Anything but a folder counts, links included, because lstat does not follow them; rotation then
// moves the link itself.
bool Path::isFile(const std::string& path) const {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Folders shorter than start are taken as given and not touched. With the path "/data/a/b" and
// start 6, "/data/a" and then "/data/a/b" are checked or made, parents first.
bool Path::createDirectories(const std::string& path, std::size_t start,
                             const plat::SECURITY_ATTRIBUTES* security) const {
    void* descriptor = security ? security->lpSecurityDescriptor : nullptr;
    auto makeFolder = [&](const std::string& folder) {
        // With a descriptor the folder starts out private to its owner, so nobody else can enter
        // before the final protection is applied.
        if (::mkdir(folder.c_str(), descriptor ? 0700 : 0777) != 0) {
            // Another process may have made it meanwhile.
            struct stat st {};
            return errno == EEXIST && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        // Only a folder made here gets the descriptor; one that already exists keeps the
        // protection it has.
        return !descriptor || plat::applySecurityDescriptor(folder, descriptor) == plat::ERROR_SUCCESS;
    };
    std::size_t next = start;
    for (;;) {
        const std::size_t slash = path.find('/', next);
        const std::string folder = slash == std::string::npos ? path : path.substr(0, slash);
        if (!folder.empty() && folder.size() >= start) {
            struct stat st {};
            if (::lstat(folder.c_str(), &st) != 0) {
                if (errno != ENOENT || !makeFolder(folder)) return false;
            } else if (S_ISLNK(st.st_mode)) {
                // Nobody redirects the log elsewhere: the link goes, a real folder takes its place.
                if (::unlink(folder.c_str()) != 0 || !makeFolder(folder)) return false;
            } else if (!S_ISDIR(st.st_mode)) {
                return false;
            }
        }
        if (slash == std::string::npos) return true;
        next = slash + 1;
    }
}

bool Path::rename(const std::string& from, const std::string& to) const {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// A file that is already gone counts as removed, so rotation needs no check beforehand.
bool Path::remove(const std::string& path) const { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// ---- FileLock

static_assert(sizeof(SharedFileState) <= plat::MutexFile::kRecordSize, "the state fits the lock's record");

bool FileLock::open(const std::string& path, const plat::SECURITY_ATTRIBUTES* security) {
    return file_.open(path, security, kLockWaitMs) == plat::ERROR_SUCCESS;
}

bool FileLock::acquire(uint32_t timeoutMs) {
    switch (file_.lock(timeoutMs)) {
        case plat::WAIT_OBJECT_0: return true;
        // The previous holder ended without releasing, so its record may be half updated. The lock
        // is held all the same; clearing known makes ensureOpen take identity and size from the
        // file system again.
        case plat::WAIT_ABANDONED: state()->known = 0; return true;
        default: return false;
    }
}

void FileLock::release() { file_.unlock(); }

// The record is shared by the processes that use this lock file, so read or change it only while
// holding the lock.
SharedFileState* FileLock::state() { return static_cast<SharedFileState*>(file_.record()); }

}  // namespace FileSystem

// ---- FileContextBase

FileContextBase::FileContextBase(std::unique_ptr<FileSystem::Path> path, std::u16string namespaceName,
                                 std::u16string product, std::u16string name, uint32_t flags, FileOptions options)
    : path_(std::move(path)),
      namespaceName_(std::move(namespaceName)),
      product_(std::move(product)),
      name_(std::move(name)),
      flags_(flags),
      options_(options) {}

FileContextBase::~FileContextBase() = default;

bool FileContextBase::init() {
    // A repeated call returns false even when the first one succeeded, so its result says nothing
    // about whether the context is usable.
    if (initialised_) return false;
    initialised_ = true;  // a failed set-up is never tried again for this context
    elevated_ = plat::isMemberOfBuiltinGroup(plat::DOMAIN_ALIAS_RID_ADMINS);
    // With this option and flag an elevated process is handled like an ordinary one: folders come
    // from the current user's hive and get no explicit descriptor.
    if (options_.flag8MeansUserLog && (flags_ & kFlagSidSuffix)) elevated_ = false;
    if (elevated_) {
        securityAttributes_ = SecurityAttributes::fromSddl((flags_ & kFlagAdminOnlyFolders) ? kAdminOnlyFolderSddl
                                                                                             : kFolderSddl);
        if (!securityAttributes_) return false;  // never unprotected
    } else {
        lowIntegrity_ = plat::integrityLevelRid() == plat::SECURITY_MANDATORY_LOW_RID;
    }
    return setupPath(rootFolder(elevated_, lowIntegrity_), elevated_);
}

// The base path is set only once its folders exist, so an empty one marks a context that cannot
// write. With namespace "beta", product "P" and name "N" the path ends in NS/beta/Log/P/N, and
// fileName adds the rest.
bool FileContextBase::setupPath(const std::string& root, bool elevated) {
    basePath_.clear();
    // A relative root would make the log's place depend on the current directory.
    if (root.empty() || root[0] != '/') return false;
    std::string folder = root + "/Corvalt";
    if (options_.namespaceFolder && !isDefaultNamespace(namespaceName_)) folder += "/NS/" + HLXStringUtils::wideToUtf8(namespaceName_);
    folder += "/Log/" + HLXStringUtils::wideToUtf8(product_);
    if (!path_->createDirectories(folder, root.size() + 1,
                                  securityAttributes_ ? securityAttributes_->get() : nullptr))
        return false;
    basePath_ = folder + "/" + HLXStringUtils::wideToUtf8(name_);
    // The SID keeps the logs of different elevated users apart in the common folder. If it cannot
    // be read, the plain name is used.
    if (elevated && (flags_ & kFlagSidSuffix) && !options_.flag8MeansUserLog) {
        const std::u16string sid = plat::currentUserSid();
        if (!sid.empty()) basePath_ += "." + HLXStringUtils::wideToUtf8(sid);
    }
    return true;
}

// Index 0 is the file being written; higher numbers are older. A base of "/l/app" gives
// "/l/app.log" and, for 2, "/l/app.2.log".
std::string FileContextBase::fileName(int index) const {
    if (index == 0) return basePath_ + ".log";
    return basePath_ + "." + std::to_string(index) + ".log";
}

// With a count of 2, file 2 is removed, 1 becomes 2, and the current file becomes 1. Going from
// the oldest down keeps a rename from overwriting a file that has not moved yet. With a count of 0
// the current log is simply removed.
void FileContextBase::rotate(int count) {
    removeOldest(fileName(count));
    for (int i = 1; i <= count; ++i) {
        if (path_->isFile(fileName(count - i))) path_->rename(fileName(count - i), fileName(count - i + 1));
    }
}

// ---- FileContext

FileContext::FileContext(std::unique_ptr<FileSystem::Path> path, std::u16string namespaceName, std::u16string product,
                         std::u16string name, int32_t level, uint32_t flags, std::shared_ptr<const TickClock> clock,
                         FileOptions options)
    : FileContextBase(std::move(path), std::move(namespaceName), std::move(product), std::move(name), flags,
                      options),
      defaultLevel_(level),
      file_(path_->newFile()),
      clock_(clock ? std::move(clock) : systemTickClock()) {}

FileContext::~FileContext() = default;

bool FileContext::init() {
    uint32_t maxSizeKB = readLoggingDword(u"LogMaxSizeKB", product_, name_, options_.defaultMaxSizeKB);
    if (maxSizeKB < options_.minimumMaxSizeKB) maxSizeKB = options_.minimumMaxSizeKB;
    // Widened before multiplying: 4194304 KB times 1024 is 2^32, which would wrap to 0 in 32 bits.
    maxSize_ = uint64_t{maxSizeKB} * 1024;
    rotateCount_ = static_cast<int>(options_.defaultRotateCount);
    if (options_.rotateCountValue) {
        const uint32_t count =
            readLoggingDword(options_.rotateCountValue, product_, name_, options_.defaultRotateCount);
        // Only the upper end is limited; a configured 0 stays 0 and keeps no older files.
        rotateCount_ = static_cast<int>(count > options_.maximumRotateCount ? options_.maximumRotateCount : count);
    }
    if (!FileContextBase::init()) return false;
    if (!basePath_.empty() && !(flags_ & kFlagUnnamedMutex)) {
        std::unique_ptr<SecurityAttributes> security;
        if (elevated_) security = SecurityAttributes::fromSddl(kLockSddl);
        const std::string path = lockPath();
        if (!fileLock_.open(path, security ? security->get() : nullptr)) {
            // Lines still go out, serialised by this process's logger alone (as without the
            // cross-process flag). Said once: on standard error now, in the file with its next line.
            withoutLockFile_ = true;
            lockFailure_ = "JV_BRX_LOG failure: cannot open the lock file " + path +
                           "; lines are written without the cross-process lock\r\n";
            for (std::size_t done = 0; done < lockFailure_.size();) {
                const ssize_t n = ::write(2, lockFailure_.data() + done, lockFailure_.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            // Converted only after standard error has received the readable text; write later
            // appends these bytes unchanged.
            if (options_.utf16Lines) lockFailure_ = utf16Bytes(lockFailure_.data(), lockFailure_.size());
        }
    }
    return true;
}

// The lock sits beside the product folder, not in it: "/l/Log/P/N" gives "/l/Log/P.N.lock". A SID
// suffix in the base path carries over, so separate logs also get separate locks.
std::string FileContext::lockPath() const {
    const std::size_t folderEnd = basePath_.rfind('/');
    const std::size_t parentEnd = basePath_.rfind('/', folderEnd - 1);
    return basePath_.substr(0, parentEnd + 1) + HLXStringUtils::wideToUtf8(product_) + "." +
           basePath_.substr(folderEnd + 1) + ".lock";
}

// Call unlock only after this has returned true. Without a lock file, success just means that
// set-up produced a path.
bool FileContext::lock() {
    // With flag 0x01 the logger's own lock is all the serialisation there is.
    if ((flags_ & kFlagUnnamedMutex) || withoutLockFile_) return !basePath_.empty();
    return fileLock_.acquire(kLockWaitMs);
}

void FileContext::unlock() {
    // Mirrors the condition in lock, so that a lock that was never taken is not released.
    if (!(flags_ & kFlagUnnamedMutex) && !withoutLockFile_) fileLock_.release();
}

// Falls back to a private record when there is no shared one, so the callers need no second code
// path.
FileSystem::SharedFileState& FileContext::state() {
    FileSystem::SharedFileState* shared = fileLock_.state();
    return shared ? *shared : privateState_;
}

// Low byte first, so "A" becomes 41 00, and a surrogate pair takes four bytes. No byte order mark
// is added; ensureOpen would rotate away a file that begins with one.
std::string FileContext::utf16Bytes(const char* data, std::size_t size) {
    const std::u16string units = HLXStringUtils::utf8ToWide(std::string(data, size));
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

void FileContext::write(const char* data, std::size_t size) {
    std::string wide;
    if (options_.utf16Lines) {
        // Lines arrive as UTF-8; the file holds them as UTF-16LE.
        wide = utf16Bytes(data, size);
        data = wide.data();
        size = wide.size();
    }
    if (!lock()) return;
    // The result needs no check: on failure the file is closed, so the writes below return false
    // and the line is dropped.
    ensureOpen();
    FileSystem::SharedFileState& current = state();
    // The notice stays pending until it has been written completely, and then goes out just once,
    // ahead of the line.
    if (!lockFailure_.empty() && file_->write(lockFailure_.data(), lockFailure_.size())) {
        current.size += lockFailure_.size();
        lockFailure_.clear();
    }
    // Counting here lets the next writer test the limit without asking the file system. The limit
    // is tested before a write, so the last line may carry the file past it.
    if (file_->write(data, size)) current.size += size;
    else current.known = 0;  // how much of it reached the file, the file will tell
    unlock();
}

// Does not call ensureOpen: it syncs the file this object has open, and does nothing if there is
// none.
void FileContext::flush() {
    if (!lock()) return;
    file_->flush();
    unlock();
}

// Read from the registry on every call, so a changed level takes effect without a restart.
int32_t FileContext::logLevel() const {
    return static_cast<int32_t>(readLoggingDword(u"LogLevel", product_, name_, static_cast<uint32_t>(defaultLevel_)));
}

bool FileContext::debugOutput() const { return readLoggingDword(u"DebugOutputLogging", product_, name_, 0) != 0; }

// Call with the lock held, because it rewrites the shared record and may rename files. It first
// tries to keep the open file, then to open the current name, and rotates only when that file is
// full, is UTF-16 marked or cannot be opened.
bool FileContext::ensureOpen() {
    if (basePath_.empty()) return false;
    FileSystem::SharedFileState& current = state();
    auto remember = [&current](const FileSystem::File& file, uint64_t size) {
        current = FileSystem::SharedFileState{file.device(), file.inode(), size, 1};
    };
    const uint64_t now = clock_->nowMs();
    if (file_->isOpen()) {
        // Without a lock file the record is refreshed from the open file for every line, so only
        // the timed check below can notice that the name has moved on.
        if (!fileLock_.isOpen()) remember(*file_, file_->seekEnd());  // nobody else keeps count
        if (current.known && (current.device != file_->device() || current.inode != file_->inode())) {
            file_->close();  // another writer has gone on to a newer file
        } else if (!current.known || now - lastIdentityCheck_ >= kIdentityCheckMs) {
            // Asks the file system whether the name still leads to the open file. If so, the real
            // size replaces the recorded one; if not, the file is closed and the name is opened
            // afresh below.
            lastIdentityCheck_ = now;
            uint64_t size = 0;
            if (file_->isAt(fileName(0), &size)) remember(*file_, size);
            else file_->close();
        }
        if (file_->isOpen() && current.size < maxSize_) return true;
        // A full file is not rotated at once: reopening by name gets a fresh size first, and
        // another writer may already have put a new file there.
        file_->close();
    }
    lastIdentityCheck_ = now;
    const std::string name = fileName(0);
    const plat::SECURITY_ATTRIBUTES* security = securityAttributes_ ? securityAttributes_->get() : nullptr;
    if (file_->open(name, security)) {
        remember(*file_, file_->verifiedSize());
        if (file_->isNarrow() && current.size < maxSize_) return true;
        file_->close();
    }
    rotate(rotateCount_);
    // The record still describes the file that was just moved. Should the next open fail, other
    // writers must not take it for the current one.
    current.known = 0;
    if (!file_->open(name, security)) return false;
    // Size and encoding are not tested again: if rotation could not move the old file, lines
    // continue in it and the next one tries to rotate again.
    remember(*file_, file_->verifiedSize());
    return true;
}

// Renaming first frees the name for rotation even if the deletion then fails. When the rename
// itself fails, the file is deleted under its own name.
void FileContext::removeFile(const std::string& path) {
    if (options_.numberedDeleteNames) {
        // A name still taken by a file another writer could not delete is skipped.
        for (unsigned n = 1; n <= 99; ++n) {
            const std::string doomed = path + "__delete_" + std::to_string(n);
            if (path_->isFile(doomed)) continue;
            path_->remove(path_->rename(path, doomed) ? doomed : path);
            return;
        }
        // Reached only when all 99 names are taken; the file is then deleted directly.
        path_->remove(path);
        return;
    }
    const std::string doomed = path + "__delete_" + std::to_string(plat::GetTickCount64());
    path_->remove(path_->rename(path, doomed) ? doomed : path);
}

// The existence test keeps removeFile from searching for a free name when there is nothing to
// delete.
void FileContext::removeOldest(const std::string& path) {
    if (options_.numberedDeleteNames) {
        if (path_->isFile(path)) removeFile(path);
        return;
    }
    FileContextBase::removeOldest(path);
}

void FileContextBase::removeOldest(const std::string& path) { path_->remove(path); }

}  // namespace JvBrxLogging
