// The per-user update folder, reached with openat from the shared folder's descriptor.
#include "ostragui/services/UpdateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "jvlib/jvutf8fs.h"
#include "platform/UniqueFd.h"

namespace {

// With these flags an open succeeds only on a real folder; a link in the last place makes it fail.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string describe(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

// Nobody but root and this user can move a folder on the way: each is owned by one of them
// and, when others may write into it, sticky.
bool folderIsTrusted(const struct stat& st, uid_t self) {
    if (st.st_uid != 0 && st.st_uid != self) return false;
    // Sticky means that only an entry's owner, the folder's owner or root may rename or remove it.
    // Root's folder with mode 1777 passes, the same with 0777 does not.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// Walks the path from the top and stops before the last part. For "/var/lib/x" it checks "/var"
// and "/var/lib"; the caller must check "x" itself.
bool ancestorsAreTrusted(const std::string& path, uid_t self, const std::string& what, std::string& problem) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string ancestor = path.substr(0, slash);
        struct stat st {};
        // lstat looks at the entry itself, so a link on the way fails the folder test instead of
        // being followed.
        if (::lstat(ancestor.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !folderIsTrusted(st, self)) {
            problem = "a folder on the way to " + what + " is not safe: " + ancestor;
            return false;
        }
    }
    return true;
}

}  // namespace

// First settles the way to the shared folder, then opens that folder and makes and checks the
// user's own folder through its descriptor. Every failure returns an empty string with the reason
// in problem.
std::string userUpdateFolder(const std::string& shared, std::string& problem) {
    problem.clear();
    // Trailing slashes are cut because the walk over the ancestors would otherwise take the shared
    // folder itself for one of them and fail while it does not exist yet.
    std::string base = shared;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const uid_t self = ::geteuid();
    if (base.empty() || base[0] != '/' || !ancestorsAreTrusted(base, self, "the shared update folder", problem)) {
        if (problem.empty()) problem = "the shared update folder is not an absolute path: " + base;
        return std::string();
    }
    // From here on the checks and the user's folder go through this descriptor, so they concern
    // the same folder even if the path changes its meaning.
    plat::UniqueFd sharedFd(::open(base.c_str(), kFolderFlags));
    // Only the last part of the path is made; its parent must exist already.
    if (!sharedFd && errno == ENOENT && ::mkdir(base.c_str(), 01777) == 0) {
        sharedFd.reset(::open(base.c_str(), kFolderFlags));
        // The umask took bits away: every user needs to make a folder of their own here.
        if (sharedFd) ::fchmod(sharedFd.get(), 01777);
    }
    if (!sharedFd) {
        problem = describe(errno == ELOOP ? "the shared update folder is a link:" : "cannot open the shared update folder",
                           base, errno);
        return std::string();
    }
    struct stat st {};
    if (::fstat(sharedFd.get(), &st) != 0) {
        problem = describe("cannot read the shared update folder", base, errno);
        return std::string();
    }
    // The owner is tested apart from the mode to give its own message. After this, folderIsTrusted
    // can fail only because of the write bits.
    if (st.st_uid != 0 && st.st_uid != self) {
        problem = "the shared update folder " + base + " belongs to another user (" + std::to_string(st.st_uid) + ")";
        return std::string();
    }
    if (!folderIsTrusted(st, self)) {
        problem = "the shared update folder " + base + " is writable by others without the sticky bit";
        return std::string();
    }
    const std::string name = std::to_string(self);
    // The name is the user id, so user 501 gets "501" below the shared folder. EEXIST is normal
    // from the second run on, and the checks below decide whether that entry may be used.
    if (::mkdirat(sharedFd.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = describe("cannot make the user's update folder", base + "/" + name, errno);
        return std::string();
    }
    plat::UniqueFd own(::openat(sharedFd.get(), name.c_str(), kFolderFlags));
    if (!own) {
        problem = describe(errno == ELOOP || errno == ENOTDIR ? "the user's update folder is not a folder of its own"
                                                               : "cannot open the user's update folder",
                           base + "/" + name, errno);
        return std::string();
    }
    if (::fstat(own.get(), &st) != 0) {
        problem = describe("cannot read the user's update folder", base + "/" + name, errno);
        return std::string();
    }
    // Stricter than for the shared folder: even root is not accepted as owner here.
    if (st.st_uid != self) {
        problem = "the user's update folder " + base + "/" + name + " belongs to another user (" +
                  std::to_string(st.st_uid) + ")";
        return std::string();
    }
    // A folder left at 0755, say, is narrowed to 0700 through the descriptor. The call fails only
    // if that cannot be done.
    if ((st.st_mode & 077) != 0 && ::fchmod(own.get(), 0700) != 0) {
        problem = describe("cannot close the user's update folder to others", base + "/" + name, errno);
        return std::string();
    }
    return base + "/" + name + "/";
}

// Unlike userUpdateFolder this never reuses a folder: each successful call makes another one,
// which the caller must remove with removeFreshPrivateFolder.
std::string freshPrivateFolder(const std::string& parent, std::string& problem) {
    problem.clear();
    std::string base = parent;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const uid_t self = ::geteuid();
    // The trailing "/" makes the parent itself one of the folders checked on the way.
    if (base.empty() || base[0] != '/' || !ancestorsAreTrusted(base + "/", self, "the temporary folder", problem)) {
        if (problem.empty()) problem = "the temporary folder is not an absolute path: " + base;
        return std::string();
    }
    struct stat st {};
    // The walk above accepts a parent that is root's or sticky, so its owner and mode are read
    // again for the stricter test.
    if (::lstat(base.c_str(), &st) != 0) {
        problem = describe("cannot read the temporary folder", base, errno);
        return std::string();
    }
    // Sticky is not enough here: a folder others may write into is what we must not use.
    if (st.st_uid != self || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        problem = "the temporary folder " + base + " is not this user's alone";
        return std::string();
    }
    std::string path = base + "/VelmoraUpdate.XXXXXX";
    // mkdtemp replaces the six X in place, which is why it gets the string's own buffer, and makes
    // the folder with mode 0700.
    if (::mkdtemp(&path[0]) == nullptr) {
        problem = describe("cannot make a folder in the temporary folder", base, errno);
        return std::string();
    }
    return path + "/";
}

bool removeFreshPrivateFolder(const std::string& folder, std::string& problem) {
    problem.clear();
    std::string path = folder;
    // "name/" would resolve a link put in the folder's place.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st {};
    // A folder that is already gone counts as removed, so a second call does no harm.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
    if (jv_utf8dir_remove_recursive(path.c_str()) == 0) return true;
    problem = "some of the folder " + path + " could not be removed";
    return false;
}
