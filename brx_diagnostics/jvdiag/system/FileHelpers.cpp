#include "brx_diagnostics/jvdiag/system/FileHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "brx_diagnostics/jvdiag/system/SafeOpen.h"
#include "platform/Handles.h"
#include "platform/RebootOps.h"
#include "platform/Security.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

constexpr char16_t kSeparator = u'/';
constexpr unsigned kTempFolderTries = 10000;

bool scheduleDelete(const std::u16string& path) {
    return plat::MoveFileExW(path.c_str(), nullptr, plat::MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

bool removeEntry(int parent, const std::string& name, const std::u16string& path, bool scheduleOnReboot);

// Calls `removeOne` with each name in the open folder, listed through a copy of its
// descriptor; true when the listing worked and every call did.
template <typename RemoveOne>
bool removeEachIn(int folder, RemoveOne removeOne) {
    const int copy = ::dup(folder);
    std::unique_ptr<DIR, int (*)(DIR*)> listing(copy >= 0 ? ::fdopendir(copy) : nullptr, ::closedir);
    if (!listing) {
        plat::SetLastError(plat::win32ErrorFromErrno(errno));
        if (copy >= 0) ::close(copy);
        return false;
    }
    bool allGone = true;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        const bool ok = removeOne(std::string(entry->d_name));
        allGone = allGone && ok;
    }
    return allGone;
}

// Everything in the open folder goes, through its descriptor: a name below it changed meanwhile
// (a folder renamed and a link put in its place) cannot lead the deletes anywhere else.
bool emptyFolder(int folder, const std::u16string& path, bool scheduleOnReboot) {
    return removeEachIn(folder, [&](const std::string& name) {
        return removeEntry(folder, name, joinPath(path, plat::toUtf16(name)), scheduleOnReboot);
    });
}

// Removes `name` in the open folder `parent`: a folder with its content, anything else (a link
// too) as it is. On failure the reboot may.
bool removeEntry(int parent, const std::string& name, const std::u16string& path, bool scheduleOnReboot) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        plat::SetLastError(plat::win32ErrorFromErrno(errno));
        return false;
    }
    const bool folder = S_ISDIR(st.st_mode);
    bool allGone = true;
    if (folder) {
        const UniqueFd inner(openChildFolder(parent, name));
        if (!inner.valid()) {
            plat::SetLastError(plat::win32ErrorFromErrno(errno));
            return false;
        }
        allGone = emptyFolder(inner.get(), path, scheduleOnReboot);
    }
    // Unlinking needs no write permission on the file: a read-only mode is no obstacle here.
    if (::unlinkat(parent, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0) return allGone;
    plat::SetLastError(plat::win32ErrorFromErrno(errno));
    return scheduleOnReboot && scheduleDelete(path) && allGone;
}

// A file-system object by identity.
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
};

bool contains(const std::vector<FileId>& ids, const struct stat& st) {
    return std::find(ids.begin(), ids.end(), FileId{st.st_dev, st.st_ino}) != ids.end();
}

// Everything in the open folder goes but `keep` and, entered the same way, the folders on
// the way to it (`way`).
bool emptyFolderKeeping(int folder, const std::u16string& path, const FileId& keep, const std::vector<FileId>& way) {
    return removeEachIn(folder, [&](const std::string& name) {
        const std::u16string child = joinPath(path, plat::toUtf16(name));
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (FileId{st.st_dev, st.st_ino} == keep) return true;
        if (S_ISDIR(st.st_mode) && contains(way, st)) {
            const UniqueFd inner(openChildFolder(folder, name));
            return inner.valid() && emptyFolderKeeping(inner.get(), child, keep, way);
        }
        return removeEntry(folder, name, child, false);
    });
}

}  // namespace

std::u16string joinPath(const std::u16string& first, const std::u16string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first.back() == kSeparator ? first.substr(0, first.size() - 1) : first;
    return first.back() == kSeparator ? first + second : first + kSeparator + second;
}

bool splitPath(const std::u16string& path, std::u16string& folder, std::u16string& name) {
    std::u16string rest = path;
    if (!rest.empty() && rest.back() == kSeparator) rest.pop_back();
    if (rest.empty() || rest.back() == kSeparator) return false;
    const std::size_t last = rest.rfind(kSeparator);
    if (last == 0) return false;
    if (last == std::u16string::npos) {
        folder.clear();
        name = rest;
        return true;
    }
    folder = rest.substr(0, last);
    name = rest.substr(last + 1);
    return true;
}

bool fileExists(const std::u16string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(plat::toUtf8(path).c_str(), &st) == 0;
}

bool isRegularFile(const std::u16string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(plat::toUtf8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool deleteFile(const std::u16string& path, bool scheduleOnReboot) {
    const std::string native = plat::toUtf8(path);
    // A name ending in a separator is a folder's, never a file's.
    if (native.empty() || native.back() == '/') return false;
    std::string name;
    const UniqueFd parent(openParentFolder(native, name));
    struct stat st {};
    if (!parent.valid() || ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
        return false;
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        // The mode changes on the file that was opened, never through a link put in its place,
        // and never on a file with another name, which would keep the changed mode.
        const UniqueFd file(openChildFile(parent.get(), name));
        struct stat opened {};
        if (file.valid() && ::fstat(file.get(), &opened) == 0 && (opened.st_mode & S_IWUSR) == 0 &&
            opened.st_nlink == 1)
            ::fchmod(file.get(), (opened.st_mode & 07777) | S_IWUSR);
    }
    if (::unlinkat(parent.get(), name.c_str(), 0) == 0) return true;
    plat::SetLastError(plat::win32ErrorFromErrno(errno));
    return scheduleOnReboot && scheduleDelete(path);
}

bool deleteFolderTree(const std::u16string& path, bool scheduleOnReboot) {
    std::string name;
    const UniqueFd parent(openParentFolder(plat::toUtf8(path), name));
    struct stat self {};
    struct stat target {};
    if (!parent.valid() || ::fstatat(parent.get(), name.c_str(), &self, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstatat(parent.get(), name.c_str(), &target, 0) != 0 || !S_ISDIR(target.st_mode)) {
        return false;
    }
    // A link to a folder is only unlinked (removeEntry never enters a link).
    return removeEntry(parent.get(), name, path, scheduleOnReboot);
}

bool deleteFolderTreeKeeping(const std::u16string& path, const std::u16string& keep) {
    struct stat kept {};
    const std::string native = plat::toUtf8(keep);
    if (::lstat(native.c_str(), &kept) != 0) return deleteFolderTree(path, false);
    std::vector<FileId> way;
    for (std::size_t slash = native.find('/', 1); slash != std::string::npos; slash = native.find('/', slash + 1)) {
        struct stat folder {};
        if (::stat(native.substr(0, slash).c_str(), &folder) == 0) way.push_back({folder.st_dev, folder.st_ino});
    }
    std::string name;
    const UniqueFd parent(openParentFolder(plat::toUtf8(path), name));
    if (!parent.valid()) return false;
    const UniqueFd folder(openChildFolder(parent.get(), name));
    return folder.valid() && emptyFolderKeeping(folder.get(), path, {kept.st_dev, kept.st_ino}, way);
}

std::u16string createUniqueTempFolder(const std::u16string& base, const plat::SECURITY_ATTRIBUTES* attributes) {
    if (base.empty()) return {};
    void* descriptor = attributes ? attributes->lpSecurityDescriptor : nullptr;
    const unsigned mode = descriptor ? plat::protectionFor(descriptor, true).mode & 0777 : 0777;
    for (unsigned n = 0; n < kTempFolderTries; ++n) {
        char name[129];
        std::snprintf(name, sizeof name, "jv%lu%u.tmp",
                      static_cast<unsigned long>(static_cast<plat::DWORD>(plat::GetTickCount64())), n);
        const std::u16string path = joinPath(base, plat::toUtf16(name));
        const std::string native = plat::toUtf8(path);
        if (::mkdir(native.c_str(), mode) == 0) {
            if (descriptor && plat::applySecurityDescriptor(native, descriptor) != plat::ERROR_SUCCESS) {
                ::rmdir(native.c_str());
                return {};
            }
            return path;
        }
        if (errno != EEXIST) {
            plat::SetLastError(plat::win32ErrorFromErrno(errno));
            return {};
        }
    }
    return {};
}

ProtectedFolderSecurity::ProtectedFolderSecurity() {
    attributes_.nLength = sizeof(plat::SECURITY_ATTRIBUTES);
    attributes_.bInheritHandle = 0;
    plat::PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (plat::ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedFolderSddl, plat::SDDL_REVISION_1,
                                                                    &descriptor, nullptr)) {
        attributes_.lpSecurityDescriptor = descriptor;
    }
}

ProtectedFolderSecurity::~ProtectedFolderSecurity() {
    if (attributes_.lpSecurityDescriptor) plat::LocalFree(attributes_.lpSecurityDescriptor);
}

ProtectedFolderSecurity::ProtectedFolderSecurity(ProtectedFolderSecurity&& other) noexcept
    : attributes_(other.attributes_) {
    other.attributes_.lpSecurityDescriptor = nullptr;
}

ProtectedFolderSecurity protectedFolderSecurity() { return ProtectedFolderSecurity(); }

int createTemporaryBeside(const std::u16string& target, std::u16string& temporary) {
    const std::string path = plat::toUtf8(target);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;  // names a user cannot plant ahead
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, 'a');
        for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
        const std::string name = folder + "." + base + "." + suffix + ".tmp";
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) temporary = plat::toUtf16(name);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool renameWithoutReplacing(const std::u16string& from, const std::u16string& to) {
    const std::string source = plat::toUtf8(from);
    const std::string target = plat::toUtf8(to);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // File systems without the flag (NFS, FUSE) refuse it: a link takes the name only when
        // it is free, as the flag would.
        if (errno != EINVAL && errno != ENOSYS) return false;
        if (::link(source.c_str(), target.c_str()) != 0) return false;
        ::unlink(source.c_str());
    }
    // The new name on disk too, so a crash just after cannot lose it.
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

}  // namespace jvdiag
