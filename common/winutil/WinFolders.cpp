/*
 * Finds Windows folders as UTF-16 text and creates or removes folder trees. A shell folder lookup
 * picks a registry key, reads the raw value, puts in the user's profile folder, expands
 * environment references and, when no SID was given, asks the shell if the text is still empty.
 * These steps pass one string along, and an empty string means nothing was found. The system,
 * temporary and module paths come from calls that fill a buffer and are repeated with a larger one
 * when needed. Folder creation makes missing parents before their children.
 */
#include "common/winutil/WinFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "common/winutil/Win32Registry.h"
#include "common/winutil/WinStrings.h"
#include "jvlib/jvutf8fs.h"
#include "platform/KnownFolders.h"
#include "platform/Security.h"

using namespace plat;

namespace winutil {

namespace {

constexpr const char16_t* kUserShellFolders = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const char16_t* kCurrentVersion = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const char16_t* kProfileList = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr const char16_t* kUserProfileReference = u"%USERPROFILE%";
constexpr DWORD kInitialBufferChars = 261;
constexpr DWORD kFirstModuleBufferChars = 256;
constexpr DWORD kMaxModuleBufferChars = 32768 * 2;

struct FolderSource {
    const char16_t* valueName;  // null: no registry value
    int csidl;                  // -1: no shell fallback
};

// Indexed by kind, 0..20.
const FolderSource kSources[] = {
    {u"Common AppData", CSIDL_COMMON_APPDATA},
    {u"Common Desktop", CSIDL_COMMON_DESKTOPDIRECTORY},
    {u"Common Start Menu", CSIDL_COMMON_STARTMENU},
    {u"Common Programs", CSIDL_COMMON_PROGRAMS},
    {u"Common Startup", CSIDL_COMMON_STARTUP},
    {u"ProgramFilesDir", CSIDL_PROGRAM_FILES},
    {u"ProgramFilesDir (x86)", CSIDL_PROGRAM_FILESX86},
    {nullptr, -1},
    {u"AppData", CSIDL_APPDATA},
    {u"Local AppData", CSIDL_LOCAL_APPDATA},
    {u"Desktop", CSIDL_DESKTOP},
    {u"Personal", CSIDL_PERSONAL},
    {u"My Pictures", CSIDL_MYPICTURES},
    {u"My Music", CSIDL_MYMUSIC},
    {u"My Video", CSIDL_MYVIDEO},
    {u"Favorites", CSIDL_FAVORITES},
    {u"Start Menu", CSIDL_STARTMENU},
    {u"Programs", CSIDL_PROGRAMS},
    {u"Startup", CSIDL_STARTUP},
    {u"Cache", CSIDL_INTERNET_CACHE},
    {nullptr, CSIDL_PROFILE},
};
// Kinds index the table directly, so its rows must keep the order of ShellFolder; the 21 rows make
// 0 to 20 the valid kinds.
constexpr int kKindCount = static_cast<int>(sizeof kSources / sizeof kSources[0]);

bool isKnownKind(int kind) { return kind >= 0 && kind < kKindCount; }

// stat follows links, so a link to a folder counts as a folder; a path that cannot be examined
// does not.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::u16string getShellFolderPath(int kind) { return getShellFolderPathForUser(kind, std::u16string()); }

std::u16string getShellFolderPathForUser(int kind, const std::u16string& userSid) {
    Win32Registry registry;
    std::u16string keyPath = (kind == ProgramFiles || kind == ProgramFilesX86) ? kCurrentVersion : kUserShellFolders;
    // Kinds above NoFolder belong to a user: another user's values lie under the SID in
    // HKEY_USERS, the caller's under HKEY_CURRENT_USER. Lower kinds are shared and keep the key
    // chosen above even when a SID is given.
    if (kind > NoFolder) {
        if (!userSid.empty()) {
            registry.setRootKey(HKEY_USERS);
            keyPath = userSid + u"\\" + kUserShellFolders;
        } else {
            registry.setRootKey(HKEY_CURRENT_USER);
        }
        registry.setAccessFlags(KEY_WOW64_64KEY);
    }

    std::u16string path;
    readShellFolderValue(registry, keyPath, kind, path);

    const bool forOtherUser = !userSid.empty() && kind > NoFolder;
    if (forOtherUser) resolveUserProfilePath(path, userSid);
    if (!(forOtherUser && path.empty())) expandEnvironmentVariables(path);
    // The shell is asked with a null token and so answers for the caller, which would be the wrong
    // folder for another user's SID.
    if (path.empty() && userSid.empty()) getShellFolderPathFromShell(kind, path);
    return path;
}

void readShellFolderValue(Win32Registry& registry, const std::u16string& keyPath, int kind, std::u16string& path) {
    if (!isKnownKind(kind) || kind == NoFolder) return;
    // The profile folder has no registry value here; the bare reference is handed on, and the
    // caller's later steps turn it into a path.
    if (kind == UserProfile) {
        path = kUserProfileReference;
        return;
    }
    if (kind == ProgramFilesX86) {
        if (registry.getString(keyPath, std::u16string(u"ProgramFilesDir (x86)"), path)) return;
        registry.getString(keyPath, std::u16string(u"ProgramFilesDir"), path);
        return;
    }
    // The two rows with a null name, 7 and 20, have returned by now, so the string is never built
    // from null.
    registry.getString(keyPath, std::u16string(kSources[kind].valueName), path);
}

void resolveUserProfilePath(std::u16string& path, const std::u16string& userSid) {
    Win32Registry registry;
    std::u16string profile;
    if (!registry.getString(std::u16string(kProfileList) + u"\\" + userSid, std::u16string(u"ProfileImagePath"),
                            profile)) {
        // The whole path is dropped, even one without the reference, so a SID without a profile
        // entry ends in an empty result.
        path.clear();
        return;
    }
    path = replaceAllOccurrences(path, kUserProfileReference, profile, false);
}

void getShellFolderPathFromShell(int kind, std::u16string& path) {
    if (!isKnownKind(kind) || kSources[kind].csidl < 0) return;
    char16_t buffer[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, kSources[kind].csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) == S_OK) path = buffer;
}

std::u16string readWin32String(const BufferFiller& fill) {
    std::vector<char16_t> buffer(kInitialBufferChars, u'\0');
    DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    // A result above the buffer size is the size needed, terminator included. A path of 300
    // characters answers 301 to the first call, gets a buffer of 301 and answers 300 to the
    // second. A failing call answers 0, which gives an empty text.
    if (length > buffer.size()) {
        buffer.assign(length, u'\0');
        length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
        // The value grew again between the two calls; there is no third try.
        if (length > buffer.size()) return std::u16string();
    }
    return std::u16string(buffer.data(), length);
}

std::u16string getSystemDirectory() {
    return readWin32String([](char16_t* buffer, DWORD size) { return GetSystemDirectoryW(buffer, size); });
}

std::u16string getTempDirectory() {
    return readWin32String([](char16_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
}

std::u16string getModuleFilePath(HMODULE module) {
    // GetModuleFileNameW does not tell the size it needs: it cuts the path and answers the full
    // buffer size. So a length equal to size means "too small", and the buffer doubles from 256 up
    // to 65536 characters.
    for (DWORD size = kFirstModuleBufferChars; size <= kMaxModuleBufferChars; size *= 2) {
        std::vector<char16_t> buffer(size, u'\0');
        const DWORD length = GetModuleFileNameW(module, buffer.data(), size);
        if (length == 0) return std::u16string();
        if (length < size) return std::u16string(buffer.data());
    }
    return std::u16string();
}

bool createDirectoryPath(const std::u16string& path, const SECURITY_ATTRIBUTES* security) {
    if (path.empty()) return true;
    const std::string native = nativePath(path);
    if (isDirectory(native)) return true;
    std::u16string parent;
    std::u16string leaf;
    if (!splitParentPath(path, parent, leaf)) return false;
    // The recursion ends at an existing folder or an empty parent; a failure higher up stops
    // everything below it.
    if (!parent.empty() && !createDirectoryPath(parent, security)) return false;

    void* descriptor = security ? security->lpSecurityDescriptor : nullptr;
    const PosixProtection protection = protectionFor(descriptor, true);
    // The mode taken from the descriptor applies from the start, before the full descriptor is set
    // below. If another process makes the folder first, EEXIST counts as success and that folder's
    // protection is left alone.
    if (::mkdir(native.c_str(), descriptor ? (protection.mode & 0777) : 0777) != 0)
        return errno == EEXIST && isDirectory(native);
    return !descriptor || applySecurityDescriptor(native, descriptor) == ERROR_SUCCESS;
}

bool removeDirectoryTree(const std::u16string& path, bool /*scheduleOnReboot*/) {
    const std::string native = nativePath(path);
    // A missing path or a plain file answers false, not success.
    if (native.empty() || !isDirectory(native)) return false;
    return jv_utf8dir_remove_recursive(native.c_str()) == 0;
}

}  // namespace winutil
