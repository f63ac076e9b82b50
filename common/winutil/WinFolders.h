#pragma once
// Folders of the Windows utility library: shell folders (common or per-user, also for
// another user by SID) from the registry with the shell as fallback, the system, temporary
// and module directories, and directory creation and removal. Everything reaches the
// system through the platform layer (platform/Registry.h, platform/KnownFolders.h).
//
// Nothing here throws or logs; an empty text means nothing was found. Stateless: any thread.
#include <functional>
#include <string>

#include "platform/WinTypes.h"

class Win32Registry;

namespace winutil {

enum ShellFolder : int {
    CommonAppData = 0,
    CommonDesktop = 1,
    CommonStartMenu = 2,
    CommonPrograms = 3,
    CommonStartup = 4,
    ProgramFiles = 5,
    ProgramFilesX86 = 6,
    NoFolder = 7,  // has no source in any build
    AppData = 8,
    LocalAppData = 9,
    Desktop = 10,
    Personal = 11,
    MyPictures = 12,
    MyMusic = 13,
    MyVideo = 14,
    Favorites = 15,
    StartMenu = 16,
    Programs = 17,
    Startup = 18,
    Cache = 19,
    UserProfile = 20,
};

// getShellFolderPathForUser with an empty SID.
std::u16string getShellFolderPath(int kind);

// The folder of a kind: the registry value of the user's (or the machine's) shell folders,
// environment references expanded; for another user (userSid not empty) the
// %USERPROFILE% part comes from that user's ProfileList entry and there is no shell
// fallback. Kinds outside 0..20 and kind 7 have no folder.
std::u16string getShellFolderPathForUser(int kind, const std::u16string& userSid);

// The registry step of the lookup, below `keyPath` (the User Shell Folders key or the
// CurrentVersion key as the kind needs).
void readShellFolderValue(Win32Registry& registry, const std::u16string& keyPath, int kind, std::u16string& path);

// Replaces %USERPROFILE% (case-sensitively) by the user's profile folder; empty when the
// user has no ProfileList entry.
void resolveUserProfilePath(std::u16string& path, const std::u16string& userSid);

// The shell's answer (SHGetFolderPathW) for the kind's CSIDL; leaves `path` unchanged for a
// kind without one.
void getShellFolderPathFromShell(int kind, std::u16string& path);

// A Windows function that fills a buffer of `size` characters and answers the length copied,
// or the size needed when the buffer is too small (GetSystemDirectoryW's contract).
using BufferFiller = std::function<plat::DWORD(char16_t* buffer, plat::DWORD size)>;
std::u16string readWin32String(const BufferFiller& fill);

// The system directory (GetSystemDirectoryW).
std::u16string getSystemDirectory();
// The temporary folder with its trailing separator (GetTempPathW).
std::u16string getTempDirectory();
// The full path of a loaded module; of the program for a null handle.
std::u16string getModuleFilePath(plat::HMODULE module);

// Creates a folder and its missing parents; folders made here get the protection in
// `security` (null: the default). True for an empty path or an existing folder.
bool createDirectoryPath(const std::u16string& path, const plat::SECURITY_ATTRIBUTES* security);

// Removes a folder with everything in it; links inside are removed without touching what
// they point to. False (with what could be removed gone) when anything could not be
// removed. scheduleOnReboot: see the README (there is no reboot-time removal here).
bool removeDirectoryTree(const std::u16string& path, bool scheduleOnReboot);

}  // namespace winutil
