#pragma once
// Known folders (the shell's special folders), the Windows environment variables that name
// them, and the running module's path. Everything lies under the state root:
//   <root>/ProgramData                        common application data
//   <root>/Users/Public/{Desktop,Documents}   common desktop and documents
//   <root>/Users/<name>                       a user's profile (root: <root>/Windows/System32/config/systemprofile)
//   <profile>/AppData/{Roaming,Local,LocalLow}, <profile>/{Desktop,Documents,...}
//   <root>/Windows, <root>/Windows/System32, <root>/Windows/SysWOW64, <root>/Windows/Temp
//   <root>/Program Files, <root>/Program Files (x86)
// Paths are Linux paths ('/' separated). Any thread.
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/WinTypes.h"

namespace plat {

enum class KnownFolder {
    CommonAppData,    // ProgramData
    CommonDesktop,
    CommonDocuments,
    CommonStartMenu,
    CommonPrograms,
    CommonStartup,
    Public,
    ProgramFiles,     // the 64-bit one
    ProgramFilesX86,
    Windows,
    System,           // System32
    SystemX86,        // SysWOW64
    Profile,
    RoamingAppData,
    LocalAppData,
    LocalLow,
    Temp,             // the user's temp folder (root: <root>/Windows/Temp)
    Desktop,
    Documents,
    Pictures,
    Music,
    Videos,
    Favorites,
    StartMenu,
    Programs,
    Startup,
    InternetCache,
};

// Account name of a uid ("root" for 0; "uid<N>" when the account has no name).
std::string userName(uid_t uid);

// The folder's path for a user (default: the effective uid). Per-user folders of root are
// those of the system profile. With create, missing folders are made (per-user ones owned by
// that user, mode 0700 for the profile; common ones 0755) as far as the process may.
std::string knownFolderPath(KnownFolder folder, std::optional<uid_t> user = std::nullopt, bool create = true);

// Makes a user's profile folder (owned by the user, 0700) and records it in
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList when the process may
// write there. The service calls it before it starts a program in the user's session.
bool ensureUserProfile(uid_t uid);

// Lays out the machine-wide part of the state root as an installation would (root only):
// the common folders (ProgramData, Users, Users/Public, Windows/System32, Windows/Temp,
// Program Files, Program Files (x86)), the machine registry hive with its seeds, and the
// named-object folders. Programs of other users rely on it: they cannot create these.
// False when not root or when a part cannot be made.
bool prepareStateRoot();

// Windows environment variables the system's texts use (USERPROFILE, APPDATA, LOCALAPPDATA,
// ProgramData, ALLUSERSPROFILE, PUBLIC, TEMP, TMP, SystemRoot, windir, SystemDrive,
// ProgramFiles, ProgramFiles(x86), ProgramW6432, CommonProgramFiles, USERNAME,
// COMPUTERNAME, OS, PROCESSOR_ARCHITECTURE ...): the process environment first (names
// compared without case), then the value derived from the known folders.
std::optional<std::string> windowsEnvironmentVariable(std::string_view name);

// %NAME% references replaced as ExpandEnvironmentStringsW does; unknown ones stay.
std::u16string expandEnvironmentStrings(std::u16string_view text);

// Full path of the running program (/proc/self/exe); empty when it cannot be read.
std::string modulePath();

// ---- Win32-shaped entry points
// CSIDL values SHGetFolderPathW understands.
inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_PROGRAMS = 0x0002;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_MYDOCUMENTS = CSIDL_PERSONAL;
inline constexpr int CSIDL_FAVORITES = 0x0006;
inline constexpr int CSIDL_STARTUP = 0x0007;
inline constexpr int CSIDL_STARTMENU = 0x000b;
inline constexpr int CSIDL_MYMUSIC = 0x000d;
inline constexpr int CSIDL_MYVIDEO = 0x000e;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
inline constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
inline constexpr int CSIDL_COMMON_STARTUP = 0x0018;
inline constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
inline constexpr int CSIDL_APPDATA = 0x001a;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
inline constexpr int CSIDL_INTERNET_CACHE = 0x0020;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_WINDOWS = 0x0024;
inline constexpr int CSIDL_SYSTEM = 0x0025;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_MYPICTURES = 0x0027;
inline constexpr int CSIDL_PROFILE = 0x0028;
inline constexpr int CSIDL_SYSTEMX86 = 0x0029;
inline constexpr int CSIDL_PROGRAM_FILESX86 = 0x002a;
inline constexpr int CSIDL_COMMON_DOCUMENTS = 0x002e;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;
inline constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// Fills path (MAX_PATH characters) with the folder of a CSIDL for the current user (token
// must be null). S_OK; E_INVALIDARG for an unknown CSIDL or a null buffer; E_FAIL when the
// path does not fit.
HRESULT SHGetFolderPathW(void* window, int csidl, HANDLE token, DWORD flags, LPWSTR path);
// Length copied without the terminator, or the size needed (with it) when size is too small.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
// The temp folder with a trailing '/'; same length rule.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// Only module null (the program). A path longer than the buffer is cut to size - 1
// characters plus the terminator, returns size and sets ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
// Returns the characters needed including the terminator; when that exceeds size nothing
// is guaranteed in the buffer. 0 and ERROR_INVALID_PARAMETER for a null source.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);

}  // namespace plat
