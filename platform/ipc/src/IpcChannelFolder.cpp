/*
 * Walks from the state root down to one user's namespace folder and turns a channel name in it
 * into a connected socket. Each folder is opened relative to the descriptor of the one before, and
 * its owner and mode are read from the new descriptor, so the folder checked is the folder used.
 * Callers get a descriptor only on success. They open the folder first, keep it open while
 * connecting, and can then ask the kernel who is at the other end.
 */
#include "platform/ipc/src/IpcChannelFolder.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/StateRoot.h"

namespace plat::ipc {
namespace {

// Group and others may write and enter but not read, so users can make folders here without
// listing whose exist.
constexpr mode_t kRootMode = 01733;  // sticky: each user makes and keeps only its own folder

mode_t ownFolderMode(uid_t uid) { return uid == 0 ? 0711 : 0700; }

// A folder is usable when it is a real folder of `uid` that nobody else may change or, for
// a user other than root, even enter.
bool folderIsOwn(const struct stat& st, uid_t uid) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid) return false;
    const mode_t others = st.st_mode & 0077;
    // Root's 0711 passes because 0011 & 0022 is 0; the same mode on another user's folder leaves
    // 0011 and is refused.
    return uid == 0 ? (others & 0022) == 0 : others == 0;
}

DWORD openOrMake(int parent, const char* name, mode_t mode, bool create, UniqueFd& out) {
    UniqueFd fd(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENOENT && create) {
        // EEXIST means another process made the folder since the first open, so the second open
        // simply takes what is there.
        if (::mkdirat(parent, name, mode) != 0 && errno != EEXIST) return win32ErrorFromErrno(errno);
        fd.reset(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // mkdir applied the umask; a folder we just made gets its exact mode.
        if (fd) {
            struct stat st {};
            if (::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid()) {
                char self[64];
                // An O_PATH descriptor is refused by fchmod, so the mode is set through its /proc
                // path, which still names this very folder.
                std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd.get());
                ::chmod(self, mode);
            }
        }
    }
    // A link or a plain file at this name is reported as denied, not as missing.
    if (!fd) return errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED : win32ErrorFromErrno(errno);
    out = std::move(fd);
    return ERROR_SUCCESS;
}

DWORD openChannelRoot(bool create, UniqueFd& out) {
    const std::string run = statePath("run");
    const bool root = ::geteuid() == 0;
    if (create && root) makeDirectories(run, 0755);
    UniqueFd runFd(::open(run.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!runFd) return ERROR_PATH_NOT_FOUND;
    UniqueFd fd;
    const DWORD error = openOrMake(runFd.get(), "ipc", kRootMode, create && root, fd);
    if (error != ERROR_SUCCESS) return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return win32ErrorFromErrno(errno);
    // The mask keeps the sticky bit in the comparison, so 0733 is refused as well as 0755.
    if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 07777) != kRootMode) return ERROR_ACCESS_DENIED;
    out = std::move(fd);
    return ERROR_SUCCESS;
}

}  // namespace

// With '/' outside the set and a leading '.' refused, an accepted name is a single path part and
// can't be "." or "..".
bool isValidName(const std::string& name, std::size_t maxBytes) {
    if (name.empty() || name.size() > maxBytes || name[0] == '.') return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

DWORD openChannelFolder(uid_t uid, const std::string& ns, bool create, UniqueFd& folder) {
    UniqueFd root;
    DWORD error = openChannelRoot(create, root);
    if (error != ERROR_SUCCESS) return error;
    // A folder is made only for the calling user; with another uid, `create` still just opens what
    // exists.
    const bool mine = uid == ::geteuid();
    UniqueFd current = std::move(root);
    // For uid 1000 and namespace "app" this opens "1000" under the root, then "app" under that,
    // with the same owner and mode rule for both.
    for (const std::string& part : {std::to_string(uid), ns}) {
        UniqueFd next;
        error = openOrMake(current.get(), part.c_str(), ownFolderMode(uid), create && mine, next);
        if (error != ERROR_SUCCESS) return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
        struct stat st {};
        if (::fstat(next.get(), &st) != 0) return win32ErrorFromErrno(errno);
        if (!folderIsOwn(st, uid)) return ERROR_ACCESS_DENIED;
        current = std::move(next);
    }
    folder = std::move(current);
    return ERROR_SUCCESS;
}

// The address holds the descriptor's number, so it works only in this process and while `folderFd`
// stays open.
bool channelAddress(int folderFd, const std::string& name, sockaddr_un& address, socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const int n = std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folderFd,
                                name.c_str());
    // snprintf returns the length the full path needs, so a result equal to the buffer size means
    // the ending null did not fit.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof address.sun_path) return false;
    // Folder 7 and name "cb" give "/proc/self/fd/7/cb", 18 bytes; with the 2-byte family and the
    // null the length is 21.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + 1);
    return true;
}

DWORD connectChannel(int folderFd, const std::string& name, UniqueFd& socket) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!channelAddress(folderFd, name, address, length)) return ERROR_FILENAME_EXCED_RANGE;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return win32ErrorFromErrno(errno);
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // A socket file can outlive its listener; connecting then gives ECONNREFUSED, which counts
        // as nothing there, like a missing file.
        return errno == ENOENT || errno == ECONNREFUSED || errno == ENOTSOCK ? ERROR_FILE_NOT_FOUND
                                                                              : win32ErrorFromErrno(errno);
    }
    socket = std::move(fd);
    return ERROR_SUCCESS;
}

// The kernel recorded these values when the peer connected or, seen from the connecting side, when
// it began to listen.
bool peerCredentials(int socketFd, pid_t& pid, uid_t& uid, gid_t& gid) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    pid = credentials.pid;
    uid = credentials.uid;
    gid = credentials.gid;
    return true;
}

UniqueFd peerProcessFd(int socketFd, pid_t pid) {
#ifndef SO_PEERPIDFD
    constexpr int SO_PEERPIDFD = 77;
#endif
    int pidfd = -1;
    socklen_t size = sizeof pidfd;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &size) == 0 && pidfd >= 0) return UniqueFd(pidfd);
    // Only a kernel that doesn't know the option leads to the lookup by number; after other errors
    // the pid may already belong to a different process.
    if (errno != ENOPROTOOPT) return UniqueFd();
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

}  // namespace plat::ipc
