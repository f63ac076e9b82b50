// Reboot-time file operations in the Session Manager's pending list, and global atoms as files.
#include "platform/RebootOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "platform/Registry.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace plat {
namespace {

constexpr const char16_t* kNativePrefix = u"\\??\\";
// String atoms run from 0xC000 to 0xFFFF, which leaves 0 free to mean "no atom" throughout this
// code.
constexpr ATOM kFirstAtom = 0xC000;

// Asks for the size and type first, then reads the bytes through an opened key. An absent value,
// another type or a failed read all give empty data, which the parser takes as an empty list.
std::vector<BYTE> readPendingData() {
    DWORD size = 0;
    const DWORD flags = RRF_RT_REG_MULTI_SZ | RRF_SUBKEY_WOW6464KEY;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenamesValue, flags, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0)
        return {};
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return {};
    std::vector<BYTE> data(size);
    DWORD type = 0;
    // The raw data, not RegGetValueW's terminated copy: a list without its final NUL shows as it is.
    const LSTATUS status = RegQueryValueExW(key, kPendingRenamesValue, nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_MULTI_SZ) return {};
    // The second query reports how much it really stored, which may be less than the size first
    // asked for.
    data.resize(size);
    return data;
}

std::u16string nativeForm(const std::u16string& path) { return kNativePrefix + path; }

std::string withoutNativePrefix(const std::u16string& path) {
    const std::u16string prefix(kNativePrefix);
    return toUtf8(path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path);
}

std::string atomFolder() { return statePath("run/atoms"); }

// The name becomes a file name in the atom folder, so a slash, "." or ".." must not get through,
// or it would point outside that folder.
bool validAtomName(const std::u16string& name) {
    if (name.empty() || name.size() > 255 || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7f || c == u'/') return false;
    return true;
}

// The folder, made root's (0755) on first use, locked while atoms change.
UniqueFd lockedAtomFolder(bool create) {
    const std::string folder = atomFolder();
    if (create && !makeDirectories(folder, 0755)) return UniqueFd();
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    // The lock belongs to the open descriptor, so a caller holds it for as long as it keeps the
    // returned UniqueFd. Without create, a missing folder gives an empty one.
    if (fd) ::flock(fd.get(), LOCK_EX);
    return fd;
}

// The file holds the number in decimal: "49152" gives 0xC000. A missing or empty file, or a number
// outside the atom range, gives 0. Reading one byte less than the zeroed buffer keeps the text
// terminated.
ATOM readAtom(int folder, const std::string& file) {
    UniqueFd fd(::openat(folder, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return 0;
    char text[16] = {};
    const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
    if (n <= 0) return 0;
    const unsigned long value = std::strtoul(text, nullptr, 10);
    return value >= kFirstAtom && value <= 0xFFFF ? static_cast<ATOM>(value) : 0;
}

// Every atom file: name → atom.
std::vector<std::pair<std::string, ATOM>> listAtoms(int folder) {
    std::vector<std::pair<std::string, ATOM>> out;
    // closedir closes the descriptor it was given, so a duplicate goes in and the caller's, with
    // its lock, stays open. Both share one read position, hence the rewind; without it a second
    // listing would start at the end.
    UniqueFd copy(::dup(folder));
    DIR* dir = copy ? ::fdopendir(copy.release()) : nullptr;
    if (!dir) return out;
    ::rewinddir(dir);
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // A file without a valid number is listed too, with atom 0, so the cleanup at boot still
        // removes it.
        out.emplace_back(name, readAtom(folder, name));
    }
    ::closedir(dir);
    return out;
}

// The path without "." and ".." steps, doubled or trailing slashes.
std::filesystem::path normalPath(const std::string& text) {
    // Works on the text alone, without looking at the disk: "/a/./b/../c/" becomes "/a/c/", and
    // dropping the empty last part leaves "/a/c". The root keeps its slash.
    std::filesystem::path p = std::filesystem::path(text).lexically_normal();
    if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
    return p;
}

// The folder holding the path's last part (*name), reached a part at a time from "/". The
// list may name entries below a user's folder (his profile's product data), where he could
// put a link of his own before the boot and aim root's delete or move anywhere: a link on the
// way is followed only when root owns it. Empty, with errno set, when it cannot be reached.
UniqueFd openHoldingFolder(const std::string& path, std::string* name) {
    const std::filesystem::path normal = normalPath(path);
    // A relative path has no fixed starting point here, and "/" has no last part to act on.
    if (!normal.is_absolute() || !normal.has_filename()) {
        errno = EINVAL;
        return UniqueFd();
    }
    std::vector<std::string> parts;
    for (const auto& part : normal.relative_path()) parts.push_back(part.string());
    UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    // For "/a/b/c" this opens a, then b inside it, and leaves c as the name. The last part is
    // never opened, so a link there is itself deleted or moved, not what it points to.
    for (std::size_t i = 0; folder && i + 1 < parts.size(); ++i) {
        const char* part = parts[i].c_str();
        UniqueFd next(::openat(folder.get(), part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next && errno == ENOTDIR) {  // O_PATH with O_NOFOLLOW stops at a link itself
            // A plain file in the middle of the path gives ENOTDIR as well, so the type has to be
            // looked up to tell the two apart.
            struct stat link {};
            if (::fstatat(folder.get(), part, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
                if (link.st_uid == 0) {
                    next.reset(::openat(folder.get(), part, O_PATH | O_DIRECTORY | O_CLOEXEC));
                } else {
                    errno = ELOOP;
                }
            } else {
                // fstatat may have changed errno, and the callers report whatever it holds on
                // return.
                errno = ENOTDIR;
            }
        }
        // A failed step leaves folder empty, which ends the loop and becomes the result.
        folder = std::move(next);
    }
    if (folder) *name = parts.back();
    return folder;
}

// 0, or the errno of the failure.
int removeTreeEntry(const std::string& path) {
    std::string name;
    const UniqueFd folder = openHoldingFolder(path, &name);
    if (!folder) return errno;
    if (::unlinkat(folder.get(), name.c_str(), 0) == 0) return 0;
    // unlinkat refuses a folder without AT_REMOVEDIR, with EISDIR on Linux and EPERM under POSIX.
    // The second try removes only an empty folder, so inner entries must come earlier in the list.
    if ((errno == EISDIR || errno == EPERM) && ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0) return 0;
    return errno;
}

// 0, or the errno of the failure.
int moveEntry(const std::string& from, const std::string& to) {
    std::string fromName, toName;
    const UniqueFd fromFolder = openHoldingFolder(from, &fromName);
    if (!fromFolder) return errno;
    const UniqueFd toFolder = openHoldingFolder(to, &toName);
    if (!toFolder) return errno;
    // Both names are resolved inside the folders held open, so the checked paths aren't walked
    // again. An existing target file is replaced, and a move to another file system fails with
    // EXDEV.
    return ::renameat(fromFolder.get(), fromName.c_str(), toFolder.get(), toName.c_str()) == 0 ? 0 : errno;
}

// Whether an earlier delete of this run removed the path or a folder holding it (a folder
// goes only once empty). An installer that schedules a tree and then a folder holding it
// lists the inner entries twice; their second delete finds nothing, as it should.
bool removedEarlier(const std::set<std::filesystem::path>& removed, const std::string& path) {
    // For "/opt/app/x" this looks up the path itself, then "/opt/app", "/opt" and "/". The root is
    // its own parent, so without the test below the loop would not end.
    for (std::filesystem::path p = normalPath(path); !p.empty();) {
        if (removed.count(p)) return true;
        const std::filesystem::path parent = p.parent_path();
        if (parent == p) break;
        p = parent;
    }
    return false;
}

}  // namespace

// With MOVEFILE_DELAY_UNTIL_REBOOT this only adds a pair to the registry list, which
// runPendingRebootOperations carries out later; otherwise it renames at once. A null or empty
// target is accepted only in the delayed case, where it means delete.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
    if (!existing || !*existing) return failWithError(ERROR_INVALID_PARAMETER);
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        if (!isElevated()) return failWithError(ERROR_ACCESS_DENIED);
        // The value is rewritten whole with the new pair last, so operations run in the order they
        // were scheduled.
        auto list = pendingFileRenameOperations();
        list.emplace_back(nativeForm(existing), target && *target ? nativeForm(target) : std::u16string());
        std::u16string data;
        for (const auto& [source, destination] : list) {
            // Each string gets its own NUL, so a delete is stored as the source, its NUL and one
            // more NUL for the empty target. The NUL after the loop ends the list.
            data += source + u'\0';
            data += destination + u'\0';
        }
        data += u'\0';
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return failWithError(static_cast<DWORD>(status));
        // The size is in bytes, two for each UTF-16 unit, and counts the terminators.
        status = RegSetValueExW(key, kPendingRenamesValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                static_cast<DWORD>(data.size() * 2));
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return failWithError(static_cast<DWORD>(status));
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (!target || !*target) return failWithError(ERROR_INVALID_PARAMETER);
    const std::string from = toUtf8(existing);
    const std::string to = toUtf8(target);
    // RENAME_NOREPLACE lets the kernel check for an existing target and rename in one step, so no
    // file can appear in between and be overwritten.
    const unsigned renameFlags = (flags & MOVEFILE_REPLACE_EXISTING) ? 0u : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), renameFlags) != 0) {
        if (errno == EEXIST) return failWithError(ERROR_ALREADY_EXISTS);
        if (errno == EXDEV) return failWithError(ERROR_NOT_SAME_DEVICE);
        return failWithError(win32ErrorFromErrno(errno));
    }
    if (flags & MOVEFILE_WRITE_THROUGH) {
        // A rename is recorded in the folder, so that is what gets synced: "a/b" gives "a/", and a
        // bare "b" gives ".". The result doesn't affect the call, since the move is already done.
        const std::string folder = to.find('/') == std::string::npos ? "." : to.substr(0, to.rfind('/') + 1);
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir) ::fsync(dir.get());
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

std::vector<std::pair<std::u16string, std::u16string>> pendingFileRenameOperations() {
    const std::vector<BYTE> data = readPendingData();
    // Copied into 16-bit units because the registry hands back plain bytes; an odd last byte is
    // left out.
    std::u16string units(data.size() / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * 2);
    // Strings up to the terminating empty one; a last string without its NUL ends at the data's end.
    std::vector<std::u16string> strings;
    std::size_t at = 0;
    while (at < units.size()) {
        const std::size_t nul = std::min(units.find(u'\0', at), units.size());
        // An empty string ends the list only where a source is due. In second place it is the
        // empty target of a delete: "a", "", "b", "c", "" gives the pairs (a, empty) and (b, c),
        // then stops.
        if (nul == at && strings.size() % 2 == 0) break;  // the terminating empty string
        strings.push_back(units.substr(at, nul - at));
        at = nul + 1;
    }
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    for (std::size_t i = 0; i < strings.size(); i += 2)
        pairs.emplace_back(strings[i], i + 1 < strings.size() ? strings[i + 1] : std::u16string());
    return pairs;
}

// The file is named after the atom and holds its number, so adding a known name returns the number
// it already has. The folder stays locked from the listing to the write, which keeps two callers
// from picking the same free number.
ATOM GlobalAddAtomW(LPCWSTR name) {
    if (!name || !validAtomName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!isElevated()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    UniqueFd folder = lockedAtomFolder(true);
    if (!folder) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    const std::string file = toUtf8(name);
    std::set<ATOM> used;
    for (const auto& [existing, atom] : listAtoms(folder.get())) {
        if (existing == file && atom != 0) return atom;
        used.insert(atom);
    }
    // Takes the lowest number not in use: with 0xC000 and 0xC002 taken, the result is 0xC001.
    ATOM atom = kFirstAtom;
    while (used.count(atom) && atom < 0xFFFF) ++atom;
    UniqueFd fd(::openat(folder.get(), file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    const std::string text = std::to_string(atom) + "\n";
    if (!fd || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return atom;
}

// Needs neither elevation nor the lock, as it only reads one file. An invalid name, a missing
// folder and an unknown atom all end in ERROR_FILE_NOT_FOUND.
ATOM GlobalFindAtomW(LPCWSTR name) {
    if (name && validAtomName(name)) {
        UniqueFd folder(::open(atomFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        const ATOM atom = folder ? readAtom(folder.get(), toUtf8(name)) : 0;
        if (atom != 0) {
            SetLastError(ERROR_SUCCESS);
            return atom;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

// Returns 0 on success and the atom itself on failure. Files are keyed by name, so the number has
// to be searched for in the full listing. Uses aren't counted: one delete removes the atom however
// often it was added.
ATOM GlobalDeleteAtom(ATOM atom) {
    if (atom >= kFirstAtom && isElevated()) {
        UniqueFd folder = lockedAtomFolder(false);
        for (const auto& [file, value] : folder ? listAtoms(folder.get()) : std::vector<std::pair<std::string, ATOM>>{})
            if (value == atom && ::unlinkat(folder.get(), file.c_str(), 0) == 0) {
                SetLastError(ERROR_SUCCESS);
                return 0;
            }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return atom;
}

// Carries out the pairs in order and goes on after a failure, so one bad entry doesn't hold up the
// rest. The result is false if any failed, and failures, which may be null, gets a line for each.
bool runPendingRebootOperations(std::vector<std::string>* failures) {
    bool ok = true;
    std::set<std::filesystem::path> removed;
    for (const auto& [source, target] : pendingFileRenameOperations()) {
        const std::string from = withoutNativePrefix(source);
        std::string why;
        bool done;
        if (target.empty()) {
            const int error = removeTreeEntry(from);
            // A missing path counts as done only when this run removed it or a folder above it;
            // otherwise ENOENT is reported like any other error.
            done = error == 0 || (error == ENOENT && removedEarlier(removed, from));
            if (error == 0) removed.insert(normalPath(from));
            if (!done) why = std::strerror(error);
        } else {
            const int error = moveEntry(from, withoutNativePrefix(target));
            done = error == 0;
            if (!done) why = std::strerror(error);
        }
        if (!done) {
            ok = false;
            if (failures) failures->push_back(from + ": " + why);
        }
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) ==
        ERROR_SUCCESS) {
        // Dropped only after the whole list has been handled, so a run cut short finds it again.
        // Failed entries go with it and aren't tried at the next boot.
        RegDeleteValueW(key, kPendingRenamesValue);
        RegCloseKey(key);
    }
    if (UniqueFd folder = lockedAtomFolder(false)) {
        // Global atoms don't outlive a restart, so the files go but the folder stays for the next
        // GlobalAddAtomW.
        for (const auto& entry : listAtoms(folder.get())) ::unlinkat(folder.get(), entry.first.c_str(), 0);
    }
    return ok;
}

}  // namespace plat
