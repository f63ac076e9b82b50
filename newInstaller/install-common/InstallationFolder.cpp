/*
 * Decides whether the folder of an earlier installation may be deleted, and deletes it when no
 * objection is found. removeInstallationFolder asks whyFolderIsProtected, which compares the
 * folder with the installation to keep in both directions and then hands over to
 * whyFolderIsSystemFolder for the guarded system folders. The answer travels as text: an empty
 * string allows the deletion, and anything else is the reason that gets logged.
 */
#include "newInstaller/install-common/InstallationFolder.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "common/logging/JvBrxLogger.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"

namespace {

// Both numbers are needed, because inode numbers repeat from one file system to the next.
struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
};

// stat follows links, so a link gets the identity of its target. On failure `identity` keeps its
// old content, so callers test the result first.
bool identityOf(const std::string& path, Identity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    identity = {st.st_dev, st.st_ino};
    return true;
}

// The path itself and every folder above it, by their resolved names; a path not made yet
// from its nearest existing folder up.
std::vector<std::string> selfAndAncestors(std::string path) {
    std::vector<std::string> chain;
    char resolved[PATH_MAX];
    // With only /a existing, "/a/b/c" is tried as /a/b/c, /a/b and /a, and the chain becomes /a,
    // /.
    while (!::realpath(path.c_str(), resolved)) {
        const std::size_t cut = path.rfind('/');
        if (cut == std::string::npos || cut == 0) return chain;
        path.resize(cut);
    }
    std::string current = resolved;
    chain.push_back(current);
    // "/usr/lib" gives "/usr", whose only slash is at 0, so the next level is set to "/" by hand;
    // an empty string there would keep the loop from ending.
    while (current != "/") {
        const std::size_t cut = current.rfind('/');
        current = cut == 0 ? "/" : current.substr(0, cut);
        chain.push_back(current);
    }
    return chain;
}

// True when `folder` is `path` or lies above it.
bool isSameOrAbove(const Identity& folder, const std::string& path) {
    // A level that cannot be examined is passed over. An empty path has no levels and so matches
    // nothing.
    for (const std::string& level : selfAndAncestors(path)) {
        Identity identity{};
        if (identityOf(level, identity) && identity == folder) return true;
    }
    return false;
}

// A folder that cannot be opened gives an empty list, the same as one without subfolders.
std::vector<std::string> subfolders(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        // Real folders only: a link here is no system folder of its own.
        if (name != "." && name != ".." && ::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            names.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    return names;
}

// Folders no installation folder may be or hold.
std::vector<std::string> protectedFolders() {
    const std::string root = plat::stateRoot();
    std::vector<std::string> folders = subfolders(root);
    folders.push_back(root);
    // Known folders of root and of every user with a profile here.
    std::vector<uid_t> users{0};
    // The last level of the profile path is taken as the account name. A profile without an
    // account is still guarded itself, but adds no known folders.
    for (const std::string& profile : subfolders(root + "/Users")) {
        folders.push_back(profile);
        if (const passwd* account = ::getpwnam(profile.substr(profile.rfind('/') + 1).c_str()))
            users.push_back(account->pw_uid);
    }
    // Walks the enumerators by number, so a known folder declared outside this range is not
    // guarded.
    for (uid_t user : users)
        for (int kind = static_cast<int>(plat::KnownFolder::CommonAppData);
             kind <= static_cast<int>(plat::KnownFolder::InternetCache); ++kind)
            folders.push_back(plat::knownFolderPath(static_cast<plat::KnownFolder>(kind), user, false));
    return folders;
}

}  // namespace

std::string whyFolderIsSystemFolder(const std::u16string& folder) {
    const std::string path = plat::toUtf8(folder);
    Identity identity{};
    if (path.empty() || !identityOf(path, identity)) return "it does not exist";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "it is no folder";
    // Looks upward from the guarded folder: guarding /s/Programs refuses /s/Programs, /s and /,
    // while /s/Programs/App passes.
    for (const std::string& guarded : protectedFolders())
        if (isSameOrAbove(identity, guarded)) return "it is or holds the system folder " + guarded;
    return std::string();
}

std::string whyFolderIsProtected(const std::u16string& folder, const std::u16string& folderToKeep) {
    const std::string path = plat::toUtf8(folder);
    const std::string keep = plat::toUtf8(folderToKeep);
    Identity identity{};
    if (path.empty() || !identityOf(path, identity)) return "it does not exist";
    // Works before the new installation exists too, since the walk then starts at its nearest
    // existing folder.
    if (isSameOrAbove(identity, keep)) return "it is or holds the new installation";
    Identity keepIdentity{};
    // The opposite direction: with /opt/new to keep, /opt/new/old is refused here, while /opt was
    // refused above.
    if (identityOf(keep, keepIdentity) && isSameOrAbove(keepIdentity, path)) return "it lies in the new installation";
    return whyFolderIsSystemFolder(folder);
}

bool removeInstallationFolder(const std::u16string& folder, const std::u16string& folderToKeep) {
    const std::string reason = whyFolderIsProtected(folder, folderToKeep);
    if (!reason.empty()) {
        jvBrxLogPrintW(kWarning, "removeInstallationFolder", u"Keeping folder %ls: %hs", folder.c_str(),
                       reason.c_str());
        return false;
    }
    return jvdiag::deleteFolderTree(folder, true);
}
