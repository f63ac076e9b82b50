/*
 * Maps Windows folder identities, environment variables and path calls onto directories below one
 * state root on Linux. Folder requests go through knownFolderPath, which asks locate whether the
 * folder is machine-wide or per user, joins the relative path to the state root or the user's
 * profile, and creates it if asked. The variable lookup and the Windows-style calls build on that
 * function, convert UTF-8 results to UTF-16 and apply each call's own rules for buffer sizes and
 * return values. Account names, which form part of profile paths, come from a process-wide cache
 * behind a mutex.
 */
#include "platform/KnownFolders.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/OsVersion.h"
#include "platform/Registry.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/src/KernelObjectsInternal.h"
#include "platform/src/RegistryInternal.h"

// Declared outside the namespace on purpose: inside plat it would name a different variable, not
// the C library's.
extern char** environ;

namespace plat {

namespace {

// Guards g_names. account holds it during the system lookup too, so two threads can't both query
// the same new uid.
std::mutex g_namesMutex;
// Allocated with new and not deleted, so lookups made while other static objects are destroyed at
// exit still find a live map.
std::map<uid_t, std::pair<std::string, gid_t>>* g_names = new std::map<uid_t, std::pair<std::string, gid_t>>;

// Account name and primary group of a uid, looked up once per process.
std::pair<std::string, gid_t> account(uid_t uid) {
    std::lock_guard<std::mutex> lock(g_namesMutex);
    auto it = g_names->find(uid);
    if (it != g_names->end()) return it->second;
    // Fallback when the system gives no usable name: uid 1234 becomes "uid1234" with group 1234.
    // The fallback is cached like a real answer, so an account added later is not seen by a
    // running process.
    std::pair<std::string, gid_t> result("uid" + std::to_string(uid), static_cast<gid_t>(uid));
    if (uid == 0) result = {"root", 0};
    // The strings in pw point into this buffer, so the name has to be copied into result before
    // the function returns.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // The name becomes one path component in profileOf, so an empty name or one holding '/' is
    // refused and the fallback stays in place. Root skips the lookup because its answer is fixed
    // above.
    if (uid != 0 && ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name && !std::strchr(found->pw_name, '/'))
        result = {found->pw_name, found->pw_gid};
    g_names->emplace(uid, result);
    return result;
}

// Root gets the system profile below the Windows folder instead of an entry in Users, so uid 0
// never depends on an account name here.
std::string profileOf(uid_t uid) {
    if (uid == 0) return statePath("Windows/System32/config/systemprofile");
    return statePath("Users/" + account(uid).first);
}

// Where a folder lives: perUser picks the base that relative is joined to, the user's profile if
// true, the state root if not.
struct Location {
    bool perUser;
    const char* relative;  // below the state root or the profile
};

Location locate(KnownFolder f, uid_t uid) {
    switch (f) {
    case KnownFolder::CommonAppData: return {false, "ProgramData"};
    case KnownFolder::CommonDesktop: return {false, "Users/Public/Desktop"};
    case KnownFolder::CommonDocuments: return {false, "Users/Public/Documents"};
    case KnownFolder::CommonStartMenu: return {false, "ProgramData/Microsoft/Windows/Start Menu"};
    case KnownFolder::CommonPrograms: return {false, "ProgramData/Microsoft/Windows/Start Menu/Programs"};
    case KnownFolder::CommonStartup: return {false, "ProgramData/Microsoft/Windows/Start Menu/Programs/Startup"};
    case KnownFolder::Public: return {false, "Users/Public"};
    case KnownFolder::ProgramFiles: return {false, "Program Files"};
    case KnownFolder::ProgramFilesX86: return {false, "Program Files (x86)"};
    case KnownFolder::Windows: return {false, "Windows"};
    case KnownFolder::System: return {false, "Windows/System32"};
    case KnownFolder::SystemX86: return {false, "Windows/SysWOW64"};
    // The empty path means the profile itself; knownFolderPath tests for it so that no trailing
    // slash is added.
    case KnownFolder::Profile: return {true, ""};
    case KnownFolder::RoamingAppData: return {true, "AppData/Roaming"};
    case KnownFolder::LocalAppData: return {true, "AppData/Local"};
    case KnownFolder::LocalLow: return {true, "AppData/LocalLow"};
    // The one folder whose base depends on the user: root shares the machine's Windows/Temp,
    // others get a folder in their own profile.
    case KnownFolder::Temp: return uid == 0 ? Location{false, "Windows/Temp"} : Location{true, "AppData/Local/Temp"};
    case KnownFolder::Desktop: return {true, "Desktop"};
    case KnownFolder::Documents: return {true, "Documents"};
    case KnownFolder::Pictures: return {true, "Pictures"};
    case KnownFolder::Music: return {true, "Music"};
    case KnownFolder::Videos: return {true, "Videos"};
    case KnownFolder::Favorites: return {true, "Favorites"};
    case KnownFolder::StartMenu: return {true, "AppData/Roaming/Microsoft/Windows/Start Menu"};
    case KnownFolder::Programs: return {true, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs"};
    case KnownFolder::Startup: return {true, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup"};
    case KnownFolder::InternetCache: return {true, "AppData/Local/Microsoft/Windows/INetCache"};
    }
    return {false, ""};
}

// Makes `relative` below the profile, each new folder owned by the user.
void makeUserFolders(uid_t uid, const std::string& profile, const std::string& relative) {
    // Only the parent of the profile is made with makeDirectories, as it belongs to no single
    // user. The profile and everything below go through make, which can hand over ownership.
    const size_t slash = profile.rfind('/');
    makeDirectories(profile.substr(0, slash), 0755);
    // Giving a folder away needs root, and is pointless when root makes its own. A process running
    // as the user already owns what it creates.
    const bool chownNew = ::geteuid() == 0 && uid != 0;
    const gid_t gid = account(uid).second;
    auto make = [&](const std::string& dir, unsigned mode) {
        // mkdir returns 0 only for a folder created just now, so existing folders keep their owner
        // and mode. Other results are not reported; ensureUserProfile checks the outcome with
        // stat.
        if (::mkdir(dir.c_str(), mode) == 0 && chownNew) {
            if (::chown(dir.c_str(), uid, gid) != 0) { /* stays root's; the user may still read it */ }
        }
    };
    // The profile is closed to other users with 0700, which also shields the 0755 folders inside
    // it.
    make(profile, 0700);
    std::string path = profile;
    std::size_t start = 0;
    // Goes down one component at a time so that each intermediate folder gets its owner too.
    // "AppData/Local/Temp" makes AppData, then AppData/Local, then AppData/Local/Temp; an empty
    // relative makes nothing beyond the profile.
    while (start < relative.size()) {
        const std::size_t end = relative.find('/', start);
        path += "/" + relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        make(path, 0755);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// Windows variable names ignore case. Compares byte by byte; the cast to unsigned char is needed
// because toupper is undefined for negative char values.
bool nameEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string hostNameUpper() {
    // The array starts zeroed and gethostname gets one byte less, so the string is terminated even
    // if the name is cut off.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return "LOCALHOST";
    std::string out(host);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Returns the length without the terminator on success, but the size needed including it when the
// buffer is null or too small, and then writes nothing. A 10-character path needs size 11: with 11
// the result is 10, with 10 it is 11. A result below size therefore means success.
UINT copyFolderPath(const std::u16string& text, LPWSTR buffer, std::size_t size) {
    if (!buffer || size < text.size() + 1) return static_cast<UINT>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return static_cast<UINT>(text.size());
}

}  // namespace

std::string userName(uid_t uid) { return account(uid).first; }

// Without a user, the effective uid decides. Machine-wide folders ignore the user except for
// Temp's choice in locate. The path is returned even if creating it failed, so callers that depend
// on the folder must check for it.
std::string knownFolderPath(KnownFolder folder, std::optional<uid_t> user, bool create) {
    const uid_t uid = user.value_or(::geteuid());
    const Location loc = locate(folder, uid);
    if (!loc.perUser) {
        const std::string path = statePath(loc.relative);
        if (create) makeDirectories(path, 0755);
        return path;
    }
    const std::string profile = profileOf(uid);
    if (create) makeUserFolders(uid, profile, loc.relative);
    return *loc.relative ? profile + "/" + loc.relative : profile;
}

bool ensureUserProfile(uid_t uid) {
    const std::string profile = knownFolderPath(KnownFolder::Profile, uid, true);
    struct stat st;
    // Root is accepted as owner because makeUserFolders leaves a folder with root when chown
    // fails. Any other owner means the profile belongs to a different account.
    if (::stat(profile.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_uid != uid && st.st_uid != 0)) return false;
    // Recorded in the registry only when running as root, and only after the folder has passed the
    // check above.
    if (::geteuid() == 0) reg::recordProfile(uid, profile);
    return true;
}

// Needs root. ok gathers the results: after a failure the later checks and steps are skipped,
// though the loop still tries to create each of its folders.
bool prepareStateRoot() {
    if (::geteuid() != 0) return false;
    bool ok = makeDirectories(stateRoot(), 0755);
    for (KnownFolder f : {KnownFolder::CommonAppData, KnownFolder::CommonDesktop, KnownFolder::CommonDocuments,
                          KnownFolder::System, KnownFolder::SystemX86, KnownFolder::ProgramFiles,
                          KnownFolder::ProgramFilesX86}) {
        struct stat st;
        const std::string path = knownFolderPath(f, 0, true);
        // knownFolderPath doesn't report a failed creation, so stat confirms that a directory is
        // there.
        ok = ok && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    ok = ok && makeDirectories(knownFolderPath(KnownFolder::Temp, 0, false), 0755);
    // Only whether the key opens matters, so the handle is closed at once. It starts null so that
    // nothing is closed when the open was skipped.
    HKEY machine = nullptr;
    ok = ok && RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &machine) == ERROR_SUCCESS;
    if (machine) RegCloseKey(machine);
    ok = ok && kobj::prepareNamespaceFolder(statePath("run/kobj/Global")) == ERROR_SUCCESS;
    ok = ok && kobj::prepareNamespaceFolder(statePath("run/kobj/Session-0")) == ERROR_SUCCESS;
    return ok;
}

// The process's real environment wins over the computed values below. It is scanned by hand
// because getenv is case-sensitive. A variable set to nothing yields an empty string, while an
// unknown name yields nullopt.
std::optional<std::string> windowsEnvironmentVariable(std::string_view name) {
    if (name.empty()) return std::nullopt;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq && nameEquals(std::string_view(*e, static_cast<std::size_t>(eq - *e)), name)) return std::string(eq + 1);
    }
    const uid_t uid = ::geteuid();
    const bool is64 = processIs64Bit();
    struct Known {
        const char* name;
        std::optional<KnownFolder> folder;
    };
    // Paths are computed without creating folders. ProgramFiles follows the bitness of the
    // process; the (x86) and W6432 names are fixed.
    const Known folders[] = {
        {"USERPROFILE", KnownFolder::Profile},          {"APPDATA", KnownFolder::RoamingAppData},
        {"LOCALAPPDATA", KnownFolder::LocalAppData},    {"ProgramData", KnownFolder::CommonAppData},
        {"ALLUSERSPROFILE", KnownFolder::CommonAppData}, {"PUBLIC", KnownFolder::Public},
        {"TEMP", KnownFolder::Temp},                    {"TMP", KnownFolder::Temp},
        {"SystemRoot", KnownFolder::Windows},           {"windir", KnownFolder::Windows},
        {"ProgramFiles", is64 ? KnownFolder::ProgramFiles : KnownFolder::ProgramFilesX86},
        {"ProgramFiles(x86)", KnownFolder::ProgramFilesX86},
        {"ProgramW6432", KnownFolder::ProgramFiles},
    };
    for (const Known& k : folders)
        if (nameEquals(k.name, name)) return knownFolderPath(*k.folder, uid, false);
    if (nameEquals("CommonProgramFiles", name))
        return knownFolderPath(is64 ? KnownFolder::ProgramFiles : KnownFolder::ProgramFilesX86, uid, false) +
               "/Common Files";
    if (nameEquals("CommonProgramFiles(x86)", name))
        return knownFolderPath(KnownFolder::ProgramFilesX86, uid, false) + "/Common Files";
    if (nameEquals("CommonProgramW6432", name)) return knownFolderPath(KnownFolder::ProgramFiles, uid, false) + "/Common Files";
    // The state root plays the part of the system drive.
    if (nameEquals("SystemDrive", name) || nameEquals("HOMEDRIVE", name)) return stateRoot();
    // Root appears as SYSTEM here, while userName(0) gives "root".
    if (nameEquals("USERNAME", name)) return uid == 0 ? std::string("SYSTEM") : userName(uid);
    if (nameEquals("COMPUTERNAME", name)) return hostNameUpper();
    if (nameEquals("OS", name)) return std::string("Windows_NT");
    if (nameEquals("PROCESSOR_ARCHITECTURE", name)) return std::string(is64 ? "AMD64" : "x86");
    // Defined only for a 32-bit process on a 64-bit system; elsewhere it falls through to nullopt,
    // as on Windows.
    if (nameEquals("PROCESSOR_ARCHITEW6432", name) && isWow64()) return std::string("AMD64");
    return std::nullopt;
}

// Replaces each %name% that has a value; inserted values are not scanned again. In "50% of %TEMP%"
// the first two signs enclose " of ", which is unknown, so "% of " is copied and the second sign
// then opens %TEMP%, which expands.
std::u16string expandEnvironmentStrings(std::u16string_view text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c != u'%') {
            out.push_back(c);
            ++i;
            continue;
        }
        const std::size_t close = text.find(u'%', i + 1);
        // A '%' with no partner can't start a name, so the rest is copied as it stands.
        if (close == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        const std::u16string_view name = text.substr(i + 1, close - i - 1);
        std::optional<std::string> value;
        if (!name.empty()) value = windowsEnvironmentVariable(toUtf8(name));
        if (value) {
            out += toUtf16(*value);
            i = close + 1;
        } else {
            // Unknown (or "%%"): the first '%' stays and the scan goes on from the second.
            out.push_back(u'%');
            out.append(name);
            i = close;
        }
    }
    return out;
}

std::string modulePath() {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return std::string();
    // readlink adds no terminator, so the string is built from the returned length.
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

// Serves the effective user only, so a token is refused. No buffer size is passed: path must have
// room for MAX_PATH characters.
HRESULT SHGetFolderPathW(void* window, int csidl, HANDLE token, DWORD flags, LPWSTR path) {
    (void)window;
    (void)flags;
    if (!path || token) return E_INVALIDARG;
    // Leaves an empty string in the buffer for the failure returns below.
    path[0] = 0;
    std::optional<KnownFolder> folder;
    // The folder number is in the low byte; higher bits carry flags such as CSIDL_FLAG_CREATE and
    // are dropped.
    switch (csidl & 0xFF) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: folder = KnownFolder::Desktop; break;
    case CSIDL_PROGRAMS: folder = KnownFolder::Programs; break;
    case CSIDL_PERSONAL: folder = KnownFolder::Documents; break;
    case CSIDL_FAVORITES: folder = KnownFolder::Favorites; break;
    case CSIDL_STARTUP: folder = KnownFolder::Startup; break;
    case CSIDL_STARTMENU: folder = KnownFolder::StartMenu; break;
    case CSIDL_MYMUSIC: folder = KnownFolder::Music; break;
    case CSIDL_MYVIDEO: folder = KnownFolder::Videos; break;
    case CSIDL_COMMON_STARTMENU: folder = KnownFolder::CommonStartMenu; break;
    case CSIDL_COMMON_PROGRAMS: folder = KnownFolder::CommonPrograms; break;
    case CSIDL_COMMON_STARTUP: folder = KnownFolder::CommonStartup; break;
    case CSIDL_COMMON_DESKTOPDIRECTORY: folder = KnownFolder::CommonDesktop; break;
    case CSIDL_APPDATA: folder = KnownFolder::RoamingAppData; break;
    case CSIDL_LOCAL_APPDATA: folder = KnownFolder::LocalAppData; break;
    case CSIDL_INTERNET_CACHE: folder = KnownFolder::InternetCache; break;
    case CSIDL_COMMON_APPDATA: folder = KnownFolder::CommonAppData; break;
    case CSIDL_WINDOWS: folder = KnownFolder::Windows; break;
    case CSIDL_SYSTEM: folder = KnownFolder::System; break;
    case CSIDL_PROGRAM_FILES: folder = processIs64Bit() ? KnownFolder::ProgramFiles : KnownFolder::ProgramFilesX86; break;
    case CSIDL_MYPICTURES: folder = KnownFolder::Pictures; break;
    case CSIDL_PROFILE: folder = KnownFolder::Profile; break;
    case CSIDL_SYSTEMX86: folder = KnownFolder::SystemX86; break;
    case CSIDL_PROGRAM_FILESX86: folder = KnownFolder::ProgramFilesX86; break;
    case CSIDL_COMMON_DOCUMENTS: folder = KnownFolder::CommonDocuments; break;
    default: return E_INVALIDARG;
    }
    // The shell's standard folders always exist, so they are made on the way.
    const std::u16string text = toUtf16(knownFolderPath(*folder, std::nullopt, true));
    // MAX_PATH counts the terminator, so 259 characters is the longest path that fits.
    if (text.size() >= MAX_PATH) return E_FAIL;
    std::memcpy(path, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return S_OK;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    return copyFolderPath(toUtf16(knownFolderPath(KnownFolder::System, std::nullopt, false)), buffer, size);
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    return copyFolderPath(toUtf16(knownFolderPath(KnownFolder::Windows, std::nullopt, false)), buffer, size);
}

// The result ends in a slash, counted in the length, so callers can append a file name directly.
// The folder is created because they are about to write there.
DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    return copyFolderPath(toUtf16(knownFolderPath(KnownFolder::Temp, std::nullopt, true) + "/"), buffer, size);
}

// Only the running executable, a null module, is supported.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::u16string path = toUtf16(modulePath());
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Unlike copyFolderPath, a short buffer gets a truncated, terminated path and the result
    // equals size. With size 5, four characters and the terminator are written and 5 is returned;
    // success always returns less than size.
    if (path.size() + 1 > size) {
        std::memcpy(buffer, path.data(), (size - 1) * sizeof(char16_t));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

// Returns the size including the terminator whether or not the text was copied, so an empty source
// gives 1. Callers compare the result with size; a buffer that is too small is left untouched.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string text = expandEnvironmentStrings(source);
    const DWORD need = static_cast<DWORD>(text.size() + 1);
    if (destination && size >= need) std::memcpy(destination, text.c_str(), need * sizeof(char16_t));
    return need;
}

}  // namespace plat
