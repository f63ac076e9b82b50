#include "platform/AllUsersLock.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/StateRoot.h"
#include "platform/Text.h"

namespace plat {
namespace {

std::string lockFolder() { return statePath("run/kobj/AllUsers"); }

// Plain characters stay; anything else (and a leading dot) becomes %XX, so a name never
// leaves the folder.
std::string fileNameFor(std::u16string name) {
    if (name.compare(0, 7, u"Global\\") == 0) name.erase(0, 7);
    std::string out;
    for (unsigned char c : toUtf8(name)) {
        if ((std::isalnum(c) || c == '_' || c == '-' || c == '.') && !(out.empty() && c == '.')) {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out + ".lock";
}

// run/ is root's; run/kobj and run/kobj/AllUsers are sticky and world-writable. A folder that
// is no real directory, or one another user could empty under us, is refused.
DWORD ensureFolder(const std::string& dir) {
    const std::string kobj = dir.substr(0, dir.rfind('/'));
    makeDirectories(kobj.substr(0, kobj.rfind('/')), 0755);
    for (const std::string& path : {kobj, dir}) {
        if (::mkdir(path.c_str(), 01777) == 0) ::chmod(path.c_str(), 01777);
        else if (errno != EEXIST) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    }
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    const bool ownedSafely = st.st_uid == 0 || st.st_uid == ::geteuid();
    if (!(st.st_mode & S_ISVTX) && !ownedSafely) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

}  // namespace

std::string AllUsersLock::pathFor(const std::u16string& name) { return lockFolder() + "/" + fileNameFor(name); }

DWORD AllUsersLock::tryAcquire(const std::u16string& name) {
    if (held()) return ERROR_SUCCESS;
    if (name.empty() || name == u"Global\\") return ERROR_INVALID_NAME;
    const DWORD folder = ensureFolder(lockFolder());
    if (folder != ERROR_SUCCESS) return folder;
    const std::string path = pathFor(name);
    // Readable by all so that every user can open (and lock) the file another user made.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd) ::fchmod(fd.get(), 0644);
    else fd.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return errno == EACCES ? ERROR_ACCESS_DENIED : win32ErrorFromErrno(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : win32ErrorFromErrno(errno);
    fd_ = std::move(fd);
    return ERROR_SUCCESS;
}

}  // namespace plat
