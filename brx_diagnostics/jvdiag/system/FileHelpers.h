#pragma once
// Paths and files for the diagnostics tool and the setup programs. Paths use "/" as the
// separator. Deletes can fall back to the reboot-time list (platform/RebootOps.h: root only).
// Nothing here throws or logs. Stateless: any thread.
#include <string>

#include "platform/WinTypes.h"

namespace jvdiag {

// The second when the first is empty; the first without one trailing separator when the
// second is empty; else both with one separator between.
std::u16string joinPath(const std::u16string& first, const std::u16string& second);
// One trailing separator is dropped; the last separator splits folder and name (no separator:
// empty folder, the whole path as name). False, outputs untouched, when the path is empty,
// still ends in a separator, or its only separator is the first character.
bool splitPath(const std::u16string& path, std::u16string& folder, std::u16string& name);

// The path exists (a link counts itself, not its target).
bool fileExists(const std::u16string& path);
// It exists and is no folder.
bool isRegularFile(const std::u16string& path);

// Deletes a file (or a link), clearing a read-only mode first; false for a missing path or a
// folder. Both go through the folder's descriptor, the mode through the file's own: a link
// put in the file's place meanwhile is removed, never followed. A failed delete is put on the
// reboot-time list when `scheduleOnReboot`; true when deleted or scheduled.
bool deleteFile(const std::u16string& path, bool scheduleOnReboot);
// Deletes a folder with everything in it. A link is removed, never entered. Whatever cannot be
// removed is scheduled for the reboot when `scheduleOnReboot`; true only when everything went
// or was scheduled.
bool deleteFolderTree(const std::u16string& path, bool scheduleOnReboot);
// As deleteFolderTree without the reboot list, but the file or folder `keep` (below `path`,
// found by its identity, not its name) stays, with the folders on the way to it. True when
// nothing else is left.
bool deleteFolderTreeKeeping(const std::u16string& path, const std::u16string& keep);

// Makes a new folder "jv<ticks><n>.tmp" below `base` (n from 0, 10 000 tries), protected by
// `attributes` (null: the default mode); empty for an empty base or any error other than an
// existing name.
std::u16string createUniqueTempFolder(const std::u16string& base, const plat::SECURITY_ATTRIBUTES* attributes);

// Makes a new file beside `target`, in the same folder, named ".<name>.<8 random letters>.tmp"
// (never over an existing name, never through a link, 0600) and returns its descriptor, open
// for reading and writing; -1 with errno set when none could be made. A file written there
// and renamed to `target` once whole never shows under that name half made.
int createTemporaryBeside(const std::u16string& target, std::u16string& temporary);

// Gives the file `from` the name `to` unless something has that name already (false, errno
// EEXIST), also where the file system cannot rename without replacing; the folder is synced
// after. False with errno set when it could not.
bool renameWithoutReplacing(const std::u16string& from, const std::u16string& to);

// The protection of the tool's working folder: administrators and the system everything,
// users and guests read and execute, anonymous, network and local service nothing, nothing
// inherited from above (root-owned 0755 here). Holds the descriptor until it goes.
class ProtectedFolderSecurity {
public:
    ProtectedFolderSecurity();
    ~ProtectedFolderSecurity();
    ProtectedFolderSecurity(ProtectedFolderSecurity&& other) noexcept;
    ProtectedFolderSecurity& operator=(ProtectedFolderSecurity&&) = delete;
    ProtectedFolderSecurity(const ProtectedFolderSecurity&) = delete;

    // Null when the descriptor could not be built.
    const plat::SECURITY_ATTRIBUTES* attributes() const { return attributes_.lpSecurityDescriptor ? &attributes_ : nullptr; }

private:
    plat::SECURITY_ATTRIBUTES attributes_{};
};
ProtectedFolderSecurity protectedFolderSecurity();

inline constexpr const char16_t* kProtectedFolderSddl =
    u"D:P(D;OICI;GA;;;AN)(D;OICI;GA;;;NU)(D;OICI;GA;;;LS)(A;OICI;0x1200a9;;;BG)(A;OICI;0x1200a9;;;BU)"
    u"(A;OICI;GA;;;BA)(A;OICI;GA;;;LA)(A;OICI;GA;;;SY)";

}  // namespace jvdiag
