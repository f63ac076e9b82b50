#pragma once
// File operations carried out at the next reboot, and global atoms (markers that last until
// then). `MoveFileExW` with MOVEFILE_DELAY_UNTIL_REBOOT appends the pair ("\??\" + source,
// "\??\" + target or "" to delete) to `PendingFileRenameOperations` (REG_MULTI_SZ under
// `HKLM\SYSTEM\CurrentControlSet\Control\Session Manager`, ending in an empty string); root
// only. Without it the file is moved at once. Global atoms are files in
// `<state root>/run/atoms/` (the folder root's, 0755). `jvreboot` (installed beside jvreg,
// run as the reboot: a oneshot unit at boot on systemd) carries the list out in order, then
// clears it and the atoms. Any thread.
#include <string>
#include <utility>
#include <vector>

#include "platform/WinTypes.h"

namespace plat {

using ATOM = unsigned short;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;

inline constexpr const char16_t* kSessionManagerKey = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr const char16_t* kPendingRenamesValue = u"PendingFileRenameOperations";

// Moves (or, with a null target and MOVEFILE_DELAY_UNTIL_REBOOT only, deletes) a file.
// At once: ERROR_ALREADY_EXISTS (183) when the target exists without
// MOVEFILE_REPLACE_EXISTING, ERROR_NOT_SAME_DEVICE across file systems. Delayed:
// ERROR_ACCESS_DENIED when not elevated; nothing else is checked (as on Windows).
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);

// The pending list as pairs (source, target), walked to the data's end even when its final
// NUL is missing; empty when there is none.
std::vector<std::pair<std::u16string, std::u16string>> pendingFileRenameOperations();

// Adds a global atom (a name of 1 to 255 characters without '/' or control characters):
// the atom (0xC000 and up), the existing one for a name already there; 0 with
// ERROR_ACCESS_DENIED when not elevated, ERROR_INVALID_PARAMETER for a bad name.
ATOM GlobalAddAtomW(LPCWSTR name);
// The atom of the name, or 0 with ERROR_FILE_NOT_FOUND.
ATOM GlobalFindAtomW(LPCWSTR name);
// Removes the atom; returns 0 on success, the atom with ERROR_INVALID_HANDLE otherwise.
ATOM GlobalDeleteAtom(ATOM atom);

// What jvreboot does: every pending operation in order ("\??\" taken off; a target of "" deletes
// the file or empty folder, otherwise a rename), then the list and the atoms go. A delete of
// a path that an earlier delete of the same run removed (the path, or a folder holding it)
// has nothing left to do and is no failure. Lines describing failures go to `failures`;
// true when every operation succeeded.
bool runPendingRebootOperations(std::vector<std::string>* failures = nullptr);

}  // namespace plat
