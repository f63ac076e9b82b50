/*
 * Implements the Windows registry calls on top of Hive database files, one for the machine and one
 * for each user. A call turns its HKEY into a KeyObject, directly through lookupKey or, when a
 * subkey path is to be walked, through resolve. It then checks the rights held in that object and
 * hands the work to the hive under a numeric key id. Hives are opened and seeded on first use and
 * cached, together with the handle table, in one process-wide State guarded by a mutex. Calls that
 * change a hive report it through notifyLocalWrite once the change has succeeded.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/KnownFolders.h"
#include "platform/OsVersion.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/src/ForkFreshState.h"
#include "platform/src/RegistryInternal.h"

namespace plat {

namespace reg {
namespace {

// Ties an open hive to the flag that lets its seeding run once in this process. Entries are held
// by shared_ptr because a once_flag can be neither copied nor moved, and callers go on using an
// entry after the state mutex is released.
struct HiveEntry {
    std::shared_ptr<Hive> hive;
    std::once_flag seeded;
};

// The mutex covers both maps and `next`. It is held only for short lookups and inserts, not while
// a hive is opened or seeded.
struct State {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<HiveEntry>> hives;  // by file
    // Predefined keys such as HKEY_LOCAL_MACHINE have no entry here. The objects are shared, so a
    // call that has already looked one up can finish even if another thread closes the handle
    // meanwhile.
    std::unordered_map<std::uintptr_t, std::shared_ptr<KeyObject>> handles;
    std::uintptr_t next = 0x1000;
    State* abandoned = nullptr;  // the parent's, in a forked child
    State* nextSpare = nullptr;
};

// Never destroyed: handles and hives live as long as the process. A forked child must not
// use its parent's SQLite connections, so it starts with a fresh state (the old one stays
// reachable, untouched).
State* g_state = new State;
auto* g_freshState = new forkstate::FreshAfterFork<State>(g_state);

// Use this rather than g_state directly: the first call registers the fork handlers, and the
// static initializer makes that happen once even when threads race. Fetch the reference anew in
// each operation, since a forked child works on a different State than its parent.
State& state() {
    static const int registered =
        pthread_atfork([] { g_freshState->prepare(); }, nullptr, [] { g_freshState->child(); });
    (void)registered;
    return *g_state;
}

// If a caller without elevation asks for any of these on a machine key, resolve refuses the open
// itself instead of leaving the failure to a later write.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// Tests the range only. A value inside it that matches no known root is still turned down by
// lookupKey with ERROR_INVALID_HANDLE.
bool isPredefined(HKEY key) {
    const auto v = reinterpret_cast<std::uintptr_t>(key);
    return v >= 0x80000000u && v <= 0x80000060u;
}

// Produces the stored form of registry strings: UTF-16, low byte first, with a two-byte
// terminator. "A" becomes 41 00 00 00, and empty text becomes 00 00.
std::vector<BYTE> textBytes(const std::u16string& text) {
    std::vector<BYTE> out;
    out.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Splits paths built in this code and does no validation: an empty path gives one empty name, and
// a trailing backslash adds an empty last name. Paths from API callers go through splitPath, which
// rejects malformed ones.
std::vector<std::u16string> splitNames(const std::string& path) {
    std::vector<std::u16string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('\\', start);
        out.push_back(toUtf16(path.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// ---- seeds

void setIfMissing(Hive& hive, std::int64_t root, const std::string& keyPath, const std::string& name, DWORD type,
                  const std::vector<BYTE>& data) {
    // Creates the key path if needed, then writes only when the query says the value does not
    // exist. A value that is already there keeps its data, and any other query error also leaves
    // it alone, so seeding can be repeated without undoing changes.
    std::int64_t id = 0;
    if (hive.findKey(root, splitNames(keyPath), true, &id, nullptr, nullptr) != ERROR_SUCCESS) return;
    Value existing;
    if (hive.queryValue(id, toUtf16(name), &existing) == ERROR_FILE_NOT_FOUND)
        hive.setValue(id, toUtf16(name), type, data.data(), data.size());
}

void setText(Hive& hive, std::int64_t root, const std::string& keyPath, const std::string& name, DWORD type,
             const std::string& text) {
    setIfMissing(hive, root, keyPath, name, type, textBytes(toUtf16(text)));
}

// Turns the 32 hex digits of /etc/machine-id into GUID text grouped 8-4-4-4-12:
// 0123456789abcdef0123456789abcdef becomes 01234567-89ab-cdef-0123-456789abcdef. The result stays
// stable because seedMachine stores it only if no MachineGuid exists yet.
std::string machineGuid() {
    std::string id;
    if (FILE* f = std::fopen("/etc/machine-id", "r")) {
        char buf[64] = {};
        if (std::fgets(buf, sizeof buf, f)) id = buf;
        std::fclose(f);
    }
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
    // Lower-casing comes before the check below, which accepts only lower-case hex digits; an
    // upper-case id would otherwise be discarded.
    std::transform(id.begin(), id.end(), id.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    if (id.size() != 32 || id.find_first_not_of("0123456789abcdef") != std::string::npos) {
        // No usable machine id: a random version-4 GUID, kept from now on.
        unsigned char r[16] = {};
        const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (::read(fd, r, sizeof r) != static_cast<ssize_t>(sizeof r)) std::memset(r, 0x5a, sizeof r);
            ::close(fd);
        }
        // Sets the version and variant bits of a version-4 GUID: the high half of byte 6 becomes 4
        // and the top two bits of byte 8 become 10. For example A7 turns into 47, and FF into BF.
        r[6] = static_cast<unsigned char>((r[6] & 0x0F) | 0x40);
        r[8] = static_cast<unsigned char>((r[8] & 0x3F) | 0x80);
        id.clear();
        // Two digits plus the terminator snprintf writes. Sixteen bytes give 32 digits, the length
        // the substr calls below depend on in both branches.
        char hex[3];
        for (unsigned char b : r) {
            std::snprintf(hex, sizeof hex, "%02x", b);
            id += hex;
        }
    }
    return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
           id.substr(20, 12);
}

const char* const kShellFolders = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const kUserShellFolders = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const char* const kProfileList = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// Maps a 64-bit path to its 32-bit twin: SOFTWARE\Microsoft becomes
// SOFTWARE\WOW6432Node\Microsoft. The argument must begin with SOFTWARE, since the prefix is cut
// off by length without being compared.
std::string wow(const std::string& softwarePath) {
    return "SOFTWARE\\WOW6432Node" + softwarePath.substr(std::strlen("SOFTWARE"));
}

// Fills a new machine hive with the values programs expect to find. The "seeded" mark is stored in
// the hive, so later processes skip the work. It is set last: a run that is cut short starts over
// next time, and setIfMissing keeps what the earlier run had written.
void seedMachine(Hive& hive) {
    if (hive.hasMeta("seeded")) return;
    const std::int64_t r = Hive::kRootId;
    setText(hive, r, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid", REG_SZ, machineGuid());

    // Each folder is stored twice: its resolved path goes under Shell Folders as REG_SZ, and
    // `expandable`, with its variables left in place, goes under User Shell Folders as
    // REG_EXPAND_SZ.
    struct Common {
        const char* name;
        KnownFolder folder;
        const char* expandable;
    };
    const Common common[] = {
        {"Common AppData", KnownFolder::CommonAppData, "%ProgramData%"},
        {"Common Desktop", KnownFolder::CommonDesktop, "%PUBLIC%/Desktop"},
        {"Common Documents", KnownFolder::CommonDocuments, "%PUBLIC%/Documents"},
        {"Common Start Menu", KnownFolder::CommonStartMenu, "%ProgramData%/Microsoft/Windows/Start Menu"},
        {"Common Programs", KnownFolder::CommonPrograms, "%ProgramData%/Microsoft/Windows/Start Menu/Programs"},
        {"Common Startup", KnownFolder::CommonStartup,
         "%ProgramData%/Microsoft/Windows/Start Menu/Programs/Startup"},
    };
    // One pass for the 64-bit paths and one for their WOW6432Node copies. Seeding writes to the
    // hive by full path and so bypasses redirect32, which means both places have to be filled
    // explicitly.
    for (const std::string& view : {std::string(""), std::string("32")}) {
        const std::string shell = view.empty() ? kShellFolders : wow(kShellFolders);
        const std::string user = view.empty() ? kUserShellFolders : wow(kUserShellFolders);
        for (const Common& c : common) {
            setText(hive, r, shell, c.name, REG_SZ, knownFolderPath(c.folder, 0, false));
            setText(hive, r, user, c.name, REG_EXPAND_SZ, c.expandable);
        }
        const std::string cv = view.empty() ? "SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
                                            : "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion";
        // ProgramFilesDir depends on the view, while "ProgramFilesDir (x86)" names the same folder
        // in both.
        const KnownFolder pf = view.empty() ? KnownFolder::ProgramFiles : KnownFolder::ProgramFilesX86;
        setText(hive, r, cv, "ProgramFilesDir", REG_SZ, knownFolderPath(pf, 0, false));
        setText(hive, r, cv, "ProgramFilesDir (x86)", REG_SZ, knownFolderPath(KnownFolder::ProgramFilesX86, 0, false));
        // The release build and its update revision, as the driver tool reads them.
        const std::string ntCv = view.empty() ? "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
                                              : "SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion";
        setText(hive, r, ntCv, "CurrentBuild", REG_SZ, std::to_string(osVersion().build));
        const DWORD ubr = 0;
        // The vector takes the four bytes of the DWORD as they lie in memory; `&ubr + 1` is the
        // end pointer, one whole DWORD further on.
        setIfMissing(hive, r, ntCv, "UBR", REG_DWORD,
                     std::vector<BYTE>(reinterpret_cast<const BYTE*>(&ubr), reinterpret_cast<const BYTE*>(&ubr + 1)));
        setText(hive, r, ntCv, "ProductName", REG_SZ, osPrettyName());
        // The value is a 32-bit number, so a time that is unknown, zero, negative or above
        // 0xFFFFFFFF is left out rather than cut down to a wrong date.
        if (const long long installed = osInstallTime(); installed > 0 && installed <= 0xFFFFFFFFLL) {
            const DWORD when = static_cast<DWORD>(installed);
            setIfMissing(hive, r, ntCv, "InstallDate", REG_DWORD,
                         std::vector<BYTE>(reinterpret_cast<const BYTE*>(&when),
                                           reinterpret_cast<const BYTE*>(&when + 1)));
        }
    }
    // S-1-5-18 is the well-known SID of the local system account, which is given the profile
    // folder of uid 0. ProfileList is in the sharedKey table, so one copy serves both views.
    setText(hive, r, std::string(kProfileList) + "\\S-1-5-18", "ProfileImagePath", REG_EXPAND_SZ,
            knownFolderPath(KnownFolder::Profile, 0, false));
    hive.setMeta("seeded", "1");
}

// Works like seedMachine, with the mark set last. There is a single pass because redirect32 is
// applied only to machine keys, so a user hive has no separate 32-bit copy.
void seedUser(Hive& hive, uid_t uid) {
    if (hive.hasMeta("seeded")) return;
    // `relative` is appended to %USERPROFILE%/ for the expandable value, so "Personal" gets
    // %USERPROFILE%/Documents, while `folder` supplies the resolved path for the given uid.
    struct Folder {
        const char* name;
        KnownFolder folder;
        const char* relative;
    };
    const Folder folders[] = {
        {"AppData", KnownFolder::RoamingAppData, "AppData/Roaming"},
        {"Local AppData", KnownFolder::LocalAppData, "AppData/Local"},
        {"{A520A1A4-1780-4FF6-BD18-167343C5AF16}", KnownFolder::LocalLow, "AppData/LocalLow"},
        {"Desktop", KnownFolder::Desktop, "Desktop"},
        {"Personal", KnownFolder::Documents, "Documents"},
        {"My Pictures", KnownFolder::Pictures, "Pictures"},
        {"My Music", KnownFolder::Music, "Music"},
        {"My Video", KnownFolder::Videos, "Videos"},
        {"Favorites", KnownFolder::Favorites, "Favorites"},
        {"Start Menu", KnownFolder::StartMenu, "AppData/Roaming/Microsoft/Windows/Start Menu"},
        {"Programs", KnownFolder::Programs, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs"},
        {"Startup", KnownFolder::Startup, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup"},
        {"Cache", KnownFolder::InternetCache, "AppData/Local/Microsoft/Windows/INetCache"},
    };
    for (const Folder& f : folders) {
        setText(hive, Hive::kRootId, kShellFolders, f.name, REG_SZ, knownFolderPath(f.folder, uid, false));
        setText(hive, Hive::kRootId, kUserShellFolders, f.name, REG_EXPAND_SZ,
                std::string("%USERPROFILE%/") + f.relative);
    }
    hive.setMeta("seeded", "1");
}

// ---- hives

// Opens a hive once per process; `prepare` runs only before the first open (folders).
template <typename Prepare>
DWORD openHive(const std::string& file, bool machine, bool create, uid_t owner, Prepare prepare,
               std::shared_ptr<Hive>* out) {
    // Looks in the cache under the lock, opens the file without it, then takes the lock again to
    // store the result, so slow file access does not hold up handle lookups. Threads that race, or
    // a retry after a failed open, can run `prepare` again, so it must tolerate repetition.
    State& st = state();
    std::shared_ptr<HiveEntry> entry;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        auto it = st.hives.find(file);
        if (it != st.hives.end()) entry = it->second;
    }
    if (!entry) {
        prepare();
        std::shared_ptr<Hive> hive;
        const DWORD err = Hive::open(file, machine, create, owner, &hive);
        // A failure is not cached, so the next call tries again, for instance after root has
        // created the machine file.
        if (err != ERROR_SUCCESS) return err;
        std::lock_guard<std::mutex> lock(st.mutex);
        // Another thread may have stored the same file in the meantime. The first entry wins and
        // this thread's hive is dropped, which keeps all users of the file on one Hive and one
        // seeding flag.
        auto& slot = st.hives[file];
        if (!slot) {
            slot = std::make_shared<HiveEntry>();
            slot->hive = std::move(hive);
        }
        entry = slot;
    }
    // Only processes that may write the hive seed it; readers of an unseeded hive just see
    // less until then.
    if (::geteuid() == 0 || (!machine && owner == ::geteuid())) {
        // Runs with the state mutex released. A second thread arriving here waits until the first
        // has finished, so it does not go on with a half-seeded hive.
        std::call_once(entry->seeded, [&] {
            if (machine) seedMachine(*entry->hive);
            else seedUser(*entry->hive, owner);
        });
    }
    *out = entry->hive;
    return ERROR_SUCCESS;
}

DWORD machineHive(std::shared_ptr<Hive>* out) {
    // Only root asks for the file to be created and prepares its folder. Mode 0755 lets other
    // users enter the folder to read the hive but not add files to it.
    const bool root = ::geteuid() == 0;
    return openHive(
        registryMachineFile(), true, root, 0,
        [&] {
            if (root) makeDirectories(statePath("Registry"), 0755);
        },
        out);
}

DWORD userHive(uid_t uid, bool create, std::shared_ptr<Hive>* out) {
    // The owner check comes before the cache lookup, so a hive already opened by this process is
    // refused too when the effective uid no longer matches. Only root may reach another user's
    // hive.
    const uid_t me = ::geteuid();
    if (me != 0 && uid != me) return ERROR_ACCESS_DENIED;
    return openHive(
        registryUserFile(uid), false, create, uid,
        [&] {
            // Without `create`, looking at another user's hive must not leave a new profile folder
            // behind.
            if (!create) return;
            if (me == 0 && uid != 0) ensureUserProfile(uid);
            else knownFolderPath(KnownFolder::Profile, uid, true);
        },
        out);
}

// ---- handles

HKEY addHandle(std::shared_ptr<KeyObject> obj) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    const std::uintptr_t h = st.next;
    // Windows handle values are multiples of four. The counter only goes up, so a closed value is
    // not handed out again and a stale handle gets ERROR_INVALID_HANDLE instead of reaching some
    // other key.
    st.next += 4;
    st.handles.emplace(h, std::move(obj));
    return reinterpret_cast<HKEY>(h);
}

DWORD splitPath(LPCWSTR subKey, std::vector<std::u16string>* names) {
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    std::u16string_view rest(subKey);
    if (rest.front() == u'\\') return ERROR_BAD_PATHNAME;
    if (rest.back() == u'\\') rest.remove_suffix(1);
    while (!rest.empty()) {
        const std::size_t cut = rest.find(u'\\');
        const std::u16string_view part = rest.substr(0, cut);
        if (part.empty()) return ERROR_BAD_PATHNAME;
        names->emplace_back(part);
        if (cut == std::u16string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return ERROR_SUCCESS;
}

// Keys below HKLM\SOFTWARE that a 32-bit view shares with the 64-bit one.
// A constant table, never destroyed: the logger reads the registry from its exit handler,
// after the function-local statics constructed later than it are gone.
bool sharedKey(const std::vector<std::u16string>& abs) {
    // `size` counts the names after SOFTWARE. The parts are in upper case because they are
    // compared directly with what foldName returns.
    struct SharedPath {
        std::size_t size;
        std::string_view parts[4];
    };
    static constexpr SharedPath shared[] = {
        {1, {"CLASSES"}}, {1, {"CLIENTS"}}, {1, {"POLICIES"}}, {1, {"REGISTEREDAPPLICATIONS"}},
        {4, {"MICROSOFT", "WINDOWS NT", "CURRENTVERSION", "PROFILELIST"}},
    };
    for (const SharedPath& entry : shared) {
        // abs[0] is SOFTWARE itself, hence the extra one. Longer paths match by their beginning,
        // so SOFTWARE\Classes\CLSID is shared because SOFTWARE\Classes is.
        if (abs.size() < entry.size + 1) continue;
        bool match = true;
        for (std::size_t i = 0; i < entry.size && match; ++i) match = foldName(abs[i + 1]) == entry.parts[i];
        if (match) return true;
    }
    return false;
}

// Sends a 32-bit view to its own branch: SOFTWARE\Vendor becomes SOFTWARE\WOW6432Node\Vendor, and
// SOFTWARE alone becomes SOFTWARE\WOW6432Node. Paths that already name that branch, shared keys
// and anything outside SOFTWARE stay as they are. The names must be counted from the hive root.
void redirect32(std::vector<std::u16string>* abs) {
    if (abs->empty() || foldName((*abs)[0]) != "SOFTWARE") return;
    if (abs->size() >= 2 && (foldName((*abs)[1]) == "WOW6432NODE" || sharedKey(*abs))) return;
    abs->insert(abs->begin() + 1, u"WOW6432Node");
}

// Replaces the generic bits with the specific rights they stand for. `needs` compares specific
// bits, so a generic bit stored in a handle would satisfy none of its checks.
REGSAM mapGeneric(REGSAM sam) {
    REGSAM out = sam & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (sam & GENERIC_READ) out |= KEY_READ;
    if (sam & GENERIC_WRITE) out |= KEY_WRITE;
    if (sam & GENERIC_EXECUTE) out |= KEY_EXECUTE;
    if (sam & GENERIC_ALL) out |= KEY_ALL_ACCESS;
    return out;
}

// Common path for opening, creating and deleting by name: find the base key, split the path,
// choose the view, pick the hive and starting id, settle the rights, then walk the names. The
// KeyObject it returns is not in the handle table yet; callers that hand out an HKEY pass it to
// addHandle.
DWORD resolve(HKEY key, LPCWSTR subKey, REGSAM sam, bool create, std::shared_ptr<KeyObject>* out, bool* created) {
    if (created) *created = false;
    // Both view flags together contradict each other, so the request is refused rather than one of
    // them being preferred.
    if ((sam & KEY_WOW64_RES) == KEY_WOW64_RES) return ERROR_INVALID_PARAMETER;
    DWORD err = ERROR_SUCCESS;
    const std::shared_ptr<KeyObject> base = lookupKey(key, &err);
    if (!base) return err;
    std::vector<std::u16string> names;
    if ((err = splitPath(subKey, &names)) != ERROR_SUCCESS) return err;
    // An explicit flag decides. Otherwise a predefined key follows the bitness of the process, and
    // an opened key passes on the view it was opened with.
    const bool view32 = (sam & KEY_WOW64_32KEY) ? true
                        : (sam & KEY_WOW64_64KEY) ? false
                        : (isPredefined(key) ? isWow64() : base->view32);

    auto obj = std::make_shared<KeyObject>();
    obj->view32 = view32;
    obj->hive = base->hive;
    obj->id = base->id;
    obj->machine = base->machine;
    // Below HKEY_USERS the first name selects the hive. A SID leads to that user's hive, where the
    // remaining names are walked from the root; any other name is looked up in the machine hive's
    // own users branch, which may be absent.
    if (base->kind == KeyObject::Kind::UsersRoot) {
        if (names.empty()) {
            obj->kind = KeyObject::Kind::UsersRoot;
            obj->path = base->path;
        } else if (auto uid = uidForSid(names.front())) {
            if (!isElevated() && *uid != ::geteuid()) return ERROR_ACCESS_DENIED;
            // The caller's own hive is created even for a plain open, as with HKEY_CURRENT_USER;
            // another user's hive is created only when a key is to be created.
            err = userHive(*uid, create || *uid == ::geteuid(), &obj->hive);
            if (err != ERROR_SUCCESS) return err;
            obj->id = Hive::kRootId;
            obj->machine = false;
            names.erase(names.begin());
        } else if (!obj->hive) {
            return ERROR_FILE_NOT_FOUND;
        }
    } else if (view32 && base->machine && (base->path == "HKLM" || base->path == "HKLM\\SOFTWARE")) {
        // Redirection needs the path from the hive root, so a base opened at HKLM\SOFTWARE gets
        // its name put back in front and the walk restarts at the root: Vendor becomes
        // SOFTWARE\Vendor and then SOFTWARE\WOW6432Node\Vendor. Bases deeper than that are used
        // where they stand.
        if (base->path == "HKLM\\SOFTWARE") names.insert(names.begin(), u"SOFTWARE");
        obj->id = Hive::kRootId;
        redirect32(&names);
    }

    // The view flags have done their work by now and must not end up in the recorded access mask.
    REGSAM desired = mapGeneric(sam & ~KEY_WOW64_RES);
    const bool mayWrite = !obj->machine || isElevated();
    // MAXIMUM_ALLOWED means whatever the caller can get. It has to be resolved before the write
    // check below, so that a caller without elevation receives a read-only machine key instead of
    // a refusal.
    if (desired & MAXIMUM_ALLOWED) desired = (desired & ~MAXIMUM_ALLOWED) | (mayWrite ? KEY_ALL_ACCESS : KEY_READ);
    if (!mayWrite && (desired & kWriteRights)) return ERROR_ACCESS_DENIED;
    obj->access = desired;
    // HKEY_USERS itself has no names left to walk, and its hive may be null, so it must return
    // before findKey is called.
    if (obj->kind == KeyObject::Kind::UsersRoot) {
        *out = std::move(obj);
        return ERROR_SUCCESS;
    }
    std::int64_t id = 0;
    // The first walk does not create anything, so opening an existing key through the create call
    // stays possible for callers who may only read.
    err = obj->hive->findKey(obj->id, names, false, &id, &obj->path, nullptr);
    if (err == ERROR_FILE_NOT_FOUND && create) {
        // Read rights passed the earlier check, but creating a missing machine key is a write in
        // its own right and needs elevation as well.
        if (!mayWrite) return ERROR_ACCESS_DENIED;
        err = obj->hive->findKey(obj->id, names, true, &id, &obj->path, created);
        if (err == ERROR_SUCCESS && created && *created) notifyLocalWrite(obj->hive);
    }
    if (err != ERROR_SUCCESS) return err;
    obj->id = id;
    *out = std::move(obj);
    return ERROR_SUCCESS;
}

// Every requested bit must be present. A request for no rights passes, which RegDeleteKeyExW uses
// when it deletes the key behind a handle.
DWORD needs(const KeyObject& k, REGSAM rights) { return (k.access & rights) == rights ? ERROR_SUCCESS : ERROR_ACCESS_DENIED; }

// The mask alone is not enough: lookupKey gives predefined keys KEY_ALL_ACCESS whoever is calling,
// so elevation is checked here at the time of each write.
DWORD needsWrite(const KeyObject& k, REGSAM rights) {
    if (k.machine && !isElevated()) return ERROR_ACCESS_DENIED;
    return needs(k, rights);
}

// A null name and an empty one both mean the key's default value.
std::u16string valueNameOf(LPCWSTR name) { return name ? std::u16string(name) : std::u16string(); }

// Subkeys of HKEY_USERS: the machine hive's part and every user whose hive exists.
std::vector<std::u16string> usersRootNames(const KeyObject& k) {
    std::vector<std::u16string> names;
    if (k.hive) k.hive->subKeyNames(Hive::kUsersRootId, &names);
    // Identifies a user by the owner of the hive file, not by the folder's name. A missing file is
    // skipped, and so is a SID already listed, for example one that also has a branch in the
    // machine hive.
    auto add = [&](const std::string& hiveFile) {
        struct stat st;
        if (::stat(hiveFile.c_str(), &st) != 0) return;
        const std::u16string sid = sidForUid(st.st_uid);
        for (const auto& n : names)
            if (equalsNoCase(n, sid)) return;
        names.push_back(sid);
    };
    add(registryUserFile(0));
    const std::string users = statePath("Users");
    if (DIR* d = ::opendir(users.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            add(users + "/" + e->d_name + "/ntuser.db");
        }
        ::closedir(d);
    }
    // RegEnumKeyExW rebuilds this list for every index and readdir promises no order, so without
    // sorting a caller stepping through the indexes could see names twice or miss some.
    std::sort(names.begin(), names.end(),
              [](const std::u16string& a, const std::u16string& b) { return foldName(a) < foldName(b); });
    return names;
}

// Splits the 64-bit tick count into halves: 0x100000002 gives high 1 and low 2.
void toFileTime(std::uint64_t ticks, FILETIME* out) {
    out->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

}  // namespace

// Returns null exactly when `*error` is set. An opened handle yields the object stored in the
// table, while a predefined key gets a new object on each call, so HKEY_CURRENT_USER follows the
// current effective uid.
std::shared_ptr<KeyObject> lookupKey(HKEY key, DWORD* error) {
    *error = ERROR_SUCCESS;
    if (!isPredefined(key)) {
        State& st = state();
        std::lock_guard<std::mutex> lock(st.mutex);
        auto it = st.handles.find(reinterpret_cast<std::uintptr_t>(key));
        if (it == st.handles.end()) {
            *error = ERROR_INVALID_HANDLE;
            return nullptr;
        }
        return it->second;
    }
    auto obj = std::make_shared<KeyObject>();
    // Full access is only nominal here; needsWrite and resolve still hold back machine writes by
    // callers without elevation.
    obj->access = KEY_ALL_ACCESS;
    obj->view32 = isWow64();
    if (key == HKEY_CURRENT_USER) {
        *error = userHive(::geteuid(), true, &obj->hive);
        obj->id = Hive::kRootId;
        obj->path = "HKCU";
    } else if (key == HKEY_USERS) {
        obj->kind = KeyObject::Kind::UsersRoot;
        obj->machine = true;
        obj->id = Hive::kUsersRootId;
        obj->path = "HKU";
        // A missing machine hive is not an error for HKEY_USERS, because user hives can still be
        // reached and listed. This is the case in which a valid KeyObject has a null hive, and why
        // callers test for it.
        if (machineHive(&obj->hive) != ERROR_SUCCESS) obj->hive.reset();
    } else if (key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_CONFIG) {
        obj->machine = true;
        obj->id = Hive::kRootId;
        obj->path = "HKLM";
        *error = machineHive(&obj->hive);
        // HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG are paths inside the machine hive, not hives
        // of their own. Neither needs redirect32: Classes is shared between the views and SYSTEM
        // lies outside SOFTWARE.
        if (*error == ERROR_SUCCESS && key != HKEY_LOCAL_MACHINE) {
            const std::vector<std::u16string> names =
                key == HKEY_CLASSES_ROOT
                    ? std::vector<std::u16string>{u"SOFTWARE", u"Classes"}
                    : std::vector<std::u16string>{u"SYSTEM", u"CurrentControlSet", u"Hardware Profiles", u"Current"};
            // Only root creates these branches when they are missing; for anyone else the lookup
            // error is passed on and the predefined key fails.
            std::int64_t id = 0;
            *error = obj->hive->findKey(Hive::kRootId, names, ::geteuid() == 0, &id, &obj->path, nullptr);
            obj->id = id;
        }
    } else {
        *error = ERROR_INVALID_HANDLE;
    }
    if (*error != ERROR_SUCCESS) return nullptr;
    return obj;
}

}  // namespace reg

using reg::KeyObject;

std::string registryMachineFile() { return statePath("Registry/machine.db"); }

// usersRootNames looks for the same ntuser.db file name under the Users folder, so the two must
// change together.
std::string registryUserFile(uid_t uid) { return knownFolderPath(KnownFolder::Profile, uid, false) + "/ntuser.db"; }

// The result is cleared before any work, so a failed open leaves a null handle. A null or empty
// subKey opens the same key again as a separate handle with its own rights, which has to be closed
// separately.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    (void)options;
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::shared_ptr<KeyObject> obj;
    const DWORD err = reg::resolve(key, subKey, desired, false, &obj, nullptr);
    if (err != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
    *result = reg::addHandle(std::move(obj));
    return ERROR_SUCCESS;
}

// Opens the key if it exists and creates it otherwise; `disposition` is written only on success
// and tells which happened. Unlike RegOpenKeyExW, it does not take a null subKey as the key
// itself.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) {
    (void)reserved;
    (void)keyClass;
    (void)options;  // volatile keys are kept like the others
    (void)security;
    if (!result || !subKey) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::shared_ptr<KeyObject> obj;
    bool created = false;
    const DWORD err = reg::resolve(key, subKey, desired, true, &obj, &created);
    if (err != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = reg::addHandle(std::move(obj));
    return ERROR_SUCCESS;
}

// Predefined keys are not in the table, so closing one succeeds and changes nothing. For others
// the erase decides: of two threads closing the same handle, one succeeds and the other gets
// ERROR_INVALID_HANDLE.
LSTATUS RegCloseKey(HKEY key) {
    if (reg::isPredefined(key)) return ERROR_SUCCESS;
    const auto h = reinterpret_cast<std::uintptr_t>(key);
    {
        reg::State& st = reg::state();
        std::lock_guard<std::mutex> lock(st.mutex);
        if (st.handles.erase(h) == 0) return ERROR_INVALID_HANDLE;
    }
    // Called after the block above has released the mutex. std::mutex is not recursive, so
    // anything here that went back to the handle table would otherwise deadlock.
    reg::notifyHandleClosed(h);
    return ERROR_SUCCESS;
}

// Returns the bytes as stored; adding string terminators is left to RegGetValueW. With null data
// it reports only type and size. If the buffer is too small, nothing is copied and the needed size
// is returned: a REG_DWORD read with *dataSize of 2 gives ERROR_MORE_DATA and 4.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    DWORD err = ERROR_SUCCESS;
    const auto k = reg::lookupKey(key, &err);
    if (!k) return static_cast<LSTATUS>(err);
    if ((err = reg::needs(*k, KEY_QUERY_VALUE)) != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
    if (!k->hive) return ERROR_FILE_NOT_FOUND;
    reg::Value v;
    if ((err = k->hive->queryValue(k->id, reg::valueNameOf(valueName), &v)) != ERROR_SUCCESS)
        return static_cast<LSTATUS>(err);
    if (type) *type = v.type;
    const DWORD size = static_cast<DWORD>(v.data.size());
    if (!data) {
        if (dataSize) *dataSize = size;
        return ERROR_SUCCESS;
    }
    if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    // An empty vector may return a null pointer from data(), which must not be passed to memcpy.
    if (size) std::memcpy(data, v.data.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
    if (reserved || (!data && dataSize)) return ERROR_INVALID_PARAMETER;
    const std::u16string name = reg::valueNameOf(valueName);
    // The limit counts UTF-16 units, not bytes: 16383 units are accepted and 16384 refused.
    // changeValues applies the same limit.
    if (name.size() > 16383) return ERROR_INVALID_PARAMETER;
    DWORD err = ERROR_SUCCESS;
    const auto k = reg::lookupKey(key, &err);
    if (!k) return static_cast<LSTATUS>(err);
    if ((err = reg::needsWrite(*k, KEY_SET_VALUE)) != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
    if (!k->hive) return ERROR_ACCESS_DENIED;
    err = k->hive->setValue(k->id, name, type, data, dataSize);
    if (err == ERROR_SUCCESS) reg::notifyLocalWrite(k->hive);
    return static_cast<LSTATUS>(err);
}

// Reads the whole value into a private buffer first, then filters by type, expands variables and
// completes the terminators before touching the caller's buffer. The work has to be done on a copy
// because the final size is known only afterwards.
LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type, void* data,
                     LPDWORD dataSize) {
    if ((data && !dataSize) || !(flags & RRF_RT_ANY)) return ERROR_INVALID_PARAMETER;
    if ((flags & RRF_RT_REG_EXPAND_SZ) && !(flags & RRF_NOEXPAND)) return ERROR_INVALID_PARAMETER;
    // Clears as many bytes as the caller said the buffer holds, so it may be used only while
    // *dataSize still has its value from entry.
    auto zero = [&](DWORD err) {
        if ((flags & RRF_ZEROONFAILURE) && data && dataSize) std::memset(data, 0, *dataSize);
        return static_cast<LSTATUS>(err);
    };
    HKEY opened = key;
    if (subKey && *subKey) {
        REGSAM view = 0;
        if (flags & RRF_SUBKEY_WOW6464KEY) view |= KEY_WOW64_64KEY;
        if (flags & RRF_SUBKEY_WOW6432KEY) view |= KEY_WOW64_32KEY;
        const LSTATUS rc = RegOpenKeyExW(key, subKey, 0, KEY_QUERY_VALUE | view, &opened);
        if (rc != ERROR_SUCCESS) return zero(static_cast<DWORD>(rc));
    }
    DWORD valueType = 0, size = 0;
    // Two reads, one for the size and one for the data. If the value grows in between, the second
    // reports ERROR_MORE_DATA and the call fails; if it shrinks, the resize below cuts the buffer
    // to what was read.
    LSTATUS rc = RegQueryValueExW(opened, valueName, nullptr, &valueType, nullptr, &size);
    std::vector<BYTE> bytes(size);
    if (rc == ERROR_SUCCESS) rc = RegQueryValueExW(opened, valueName, nullptr, &valueType, bytes.data(), &size);
    // Only a handle opened here is closed; without a subkey, `opened` is the caller's own key.
    if (opened != key) RegCloseKey(opened);
    if (rc != ERROR_SUCCESS) return zero(static_cast<DWORD>(rc));
    bytes.resize(size);

    const bool expand = valueType == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND);
    // An expanded value is presented as plain text, and the type filter below works on that
    // reported type, so RRF_RT_REG_SZ accepts a stored REG_EXPAND_SZ.
    DWORD reported = expand ? REG_SZ : valueType;
    DWORD bit = 0;
    switch (reported) {
    case REG_NONE: bit = RRF_RT_REG_NONE; break;
    case REG_SZ: bit = RRF_RT_REG_SZ; break;
    case REG_EXPAND_SZ: bit = RRF_RT_REG_EXPAND_SZ; break;
    case REG_BINARY: bit = RRF_RT_REG_BINARY; break;
    case REG_DWORD: bit = RRF_RT_REG_DWORD; break;
    case REG_MULTI_SZ: bit = RRF_RT_REG_MULTI_SZ; break;
    case REG_QWORD: bit = RRF_RT_REG_QWORD; break;
    default: bit = 0; break;
    }
    // Types without a flag of their own have bit 0 and pass only when the caller accepts every
    // type.
    if (!(flags & bit) && (flags & RRF_RT_ANY) != RRF_RT_ANY) return zero(ERROR_UNSUPPORTED_TYPE);
    if (reported == REG_SZ || reported == REG_EXPAND_SZ || reported == REG_MULTI_SZ) {
        // Rebuilds UTF-16 units from byte pairs. An odd last byte cannot form a unit and is
        // dropped, so 5 bytes give 2 units.
        std::u16string text(bytes.size() / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        // Terminators come off before expansion so that they do not end up as part of the text
        // being expanded; the step below puts one back.
        if (expand) {
            while (!text.empty() && text.back() == u'\0') text.pop_back();
            text = expandEnvironmentStrings(text);
        }
        // Stored strings may lack terminators, so missing ones are added: "abc" stored as 6 bytes
        // is returned as 8. A REG_MULTI_SZ needs two, one for the last string and one for the
        // list. Surplus trailing nulls in unexpanded text are kept.
        const std::size_t terminators = reported == REG_MULTI_SZ ? 2 : 1;
        std::size_t have = 0;
        while (have < text.size() && text[text.size() - 1 - have] == u'\0') ++have;
        if (have < terminators) text.append(terminators - have, u'\0');
        bytes.assign(text.size() * 2, 0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            bytes[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
        }
    }
    if (type) *type = reported;
    // Taken after expansion and termination, so a size query gives the size the caller really
    // needs, which can differ from what RegQueryValueExW reports.
    const DWORD need = static_cast<DWORD>(bytes.size());
    if (!data) {
        if (dataSize) *dataSize = need;
        return ERROR_SUCCESS;
    }
    if (*dataSize < need) {
        // Must come before *dataSize is overwritten: clearing `need` bytes would run past the end
        // of the caller's smaller buffer.
        if (flags & RRF_ZEROONFAILURE) std::memset(data, 0, *dataSize);
        *dataSize = need;
        return ERROR_MORE_DATA;
    }
    if (need) std::memcpy(data, bytes.data(), need);
    *dataSize = need;
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    DWORD err = ERROR_SUCCESS;
    const auto k = reg::lookupKey(key, &err);
    if (!k) return static_cast<LSTATUS>(err);
    // Removing a value counts as changing the key, so it takes KEY_SET_VALUE; DELETE applies to
    // removing the key itself.
    if ((err = reg::needsWrite(*k, KEY_SET_VALUE)) != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
    if (!k->hive) return ERROR_FILE_NOT_FOUND;
    err = k->hive->deleteValue(k->id, reg::valueNameOf(valueName));
    if (err == ERROR_SUCCESS) reg::notifyLocalWrite(k->hive);
    return static_cast<LSTATUS>(err);
}

namespace reg {

DWORD changeValues(HKEY key, const std::vector<ValueChange>& changes) {
    // All names are checked before the hive is touched, so one overlong name rejects the whole
    // batch. The batch goes to the hive in one call and causes a single notification.
    for (const ValueChange& change : changes)
        if (change.name.size() > 16383) return ERROR_INVALID_PARAMETER;
    DWORD err = ERROR_SUCCESS;
    const auto k = lookupKey(key, &err);
    if (!k) return err;
    if ((err = needsWrite(*k, KEY_SET_VALUE)) != ERROR_SUCCESS) return err;
    if (!k->hive) return ERROR_ACCESS_DENIED;
    err = k->hive->changeValues(k->id, changes);
    if (err == ERROR_SUCCESS) notifyLocalWrite(k->hive);
    return err;
}

}  // namespace reg

LSTATUS RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM desired, DWORD reserved) {
    (void)reserved;
    if (!subKey) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<KeyObject> target;
    DWORD err = ERROR_SUCCESS;
    // An empty name means the key behind the handle. Asking for no rights leaves only the
    // elevation check for machine keys, so the handle need not have been opened with DELETE. For a
    // named subkey, only the view flags are taken from `desired`.
    if (!*subKey) {
        target = reg::lookupKey(key, &err);
        if (!target) return static_cast<LSTATUS>(err);
        if ((err = reg::needsWrite(*target, 0)) != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
    } else if ((err = reg::resolve(key, subKey, (desired & KEY_WOW64_RES) | DELETE, false, &target, nullptr)) !=
               ERROR_SUCCESS) {
        return static_cast<LSTATUS>(err);
    }
    // HKEY_USERS is a merged list of several hives and not one stored key, so it cannot be
    // deleted.
    if (target->kind == KeyObject::Kind::UsersRoot || !target->hive) return ERROR_ACCESS_DENIED;
    err = target->hive->deleteKey(target->id, false);
    if (err == ERROR_SUCCESS) reg::notifyLocalWrite(target->hive);
    return static_cast<LSTATUS>(err);
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return RegDeleteKeyExW(key, subKey, 0, 0); }

// A named subkey is removed together with everything below it, while a null or empty name empties
// the key and keeps it. Null checks the rights of the handle as it was opened; an empty string
// goes through resolve, which settles the rights anew.
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
    std::shared_ptr<KeyObject> target;
    DWORD err = ERROR_SUCCESS;
    const REGSAM rights = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
    if (!subKey) {
        target = reg::lookupKey(key, &err);
        if (!target) return static_cast<LSTATUS>(err);
        if ((err = reg::needsWrite(*target, rights)) != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
        if (target->kind == KeyObject::Kind::UsersRoot || !target->hive) return ERROR_ACCESS_DENIED;
        err = target->hive->deleteContents(target->id);
    } else {
        if ((err = reg::resolve(key, subKey, rights, false, &target, nullptr)) != ERROR_SUCCESS)
            return static_cast<LSTATUS>(err);
        if (target->kind == KeyObject::Kind::UsersRoot || !target->hive) return ERROR_ACCESS_DENIED;
        err = *subKey ? target->hive->deleteKey(target->id, true) : target->hive->deleteContents(target->id);
    }
    if (err == ERROR_SUCCESS) reg::notifyLocalWrite(target->hive);
    return static_cast<LSTATUS>(err);
}

// Null becomes an empty name, so the call takes the resolve branch above and empties the key.
LSTATUS SHDeleteKeyW(HKEY key, LPCWSTR subKey) { return RegDeleteTreeW(key, subKey ? subKey : u""); }

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD classLength, FILETIME* lastWriteTime) {
    (void)reserved;
    if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
    DWORD err = ERROR_SUCCESS;
    const auto k = reg::lookupKey(key, &err);
    if (!k) return static_cast<LSTATUS>(err);
    if ((err = reg::needs(*k, KEY_ENUMERATE_SUB_KEYS)) != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
    std::u16string found;
    // Names under HKEY_USERS are gathered from several places and carry no write time of their
    // own, so the current time is reported for them. For other keys enumKey supplies the stored
    // time.
    std::uint64_t written = reg::fileTimeNow();
    if (k->kind == KeyObject::Kind::UsersRoot) {
        const auto names = reg::usersRootNames(*k);
        if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
        found = names[index];
    } else if ((err = k->hive->enumKey(k->id, index, &found, &written)) != ERROR_SUCCESS) {
        return static_cast<LSTATUS>(err);
    }
    // The length counts the terminator on the way in but not on the way out: "Run" needs 4 and
    // returns 3. When the buffer is too short, *nameLength stays unchanged, so the caller has to
    // pick a larger size itself.
    if (found.size() + 1 > *nameLength) return ERROR_MORE_DATA;
    std::memcpy(name, found.c_str(), (found.size() + 1) * sizeof(char16_t));
    *nameLength = static_cast<DWORD>(found.size());
    // RegCreateKeyExW ignores the class it is given, so an empty one is reported here.
    if (classLength) {
        if (keyClass && *classLength) keyClass[0] = 0;
        *classLength = 0;
    }
    if (lastWriteTime) reg::toFileTime(written, lastWriteTime);
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (!valueName || !valueNameLength || reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    DWORD err = ERROR_SUCCESS;
    const auto k = reg::lookupKey(key, &err);
    if (!k) return static_cast<LSTATUS>(err);
    if ((err = reg::needs(*k, KEY_QUERY_VALUE)) != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
    // Only HKEY_USERS without a machine hive gets here; it is shown as a key with no values.
    if (!k->hive) return ERROR_NO_MORE_ITEMS;
    std::u16string found;
    reg::Value v;
    if ((err = k->hive->enumValue(k->id, index, &found, &v)) != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
    // Name lengths follow the same rule as in RegEnumKeyExW. The name and type are written before
    // the data size is checked, so ERROR_MORE_DATA with *dataSize updated means that the data did
    // not fit, while an unchanged *dataSize points to the name.
    if (found.size() + 1 > *valueNameLength) return ERROR_MORE_DATA;
    std::memcpy(valueName, found.c_str(), (found.size() + 1) * sizeof(char16_t));
    *valueNameLength = static_cast<DWORD>(found.size());
    if (type) *type = v.type;
    const DWORD size = static_cast<DWORD>(v.data.size());
    if (dataSize) {
        if (data) {
            if (*dataSize < size) {
                *dataSize = size;
                return ERROR_MORE_DATA;
            }
            if (size) std::memcpy(data, v.data.data(), size);
        }
        *dataSize = size;
    }
    return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptorSize, FILETIME* lastWriteTime) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    DWORD err = ERROR_SUCCESS;
    const auto k = reg::lookupKey(key, &err);
    if (!k) return static_cast<LSTATUS>(err);
    if ((err = reg::needs(*k, KEY_QUERY_VALUE)) != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
    reg::KeyInfo info;
    if (k->hive && (err = k->hive->keyInfo(k->id, &info)) != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
    // keyInfo knows only the machine hive's part of HKEY_USERS. The count and longest name are
    // therefore taken from the merged list, so that they agree with what RegEnumKeyExW returns.
    if (k->kind == KeyObject::Kind::UsersRoot) {
        const auto names = reg::usersRootNames(*k);
        info.subKeys = static_cast<DWORD>(names.size());
        info.maxSubKeyLen = 0;
        for (const auto& n : names) info.maxSubKeyLen = std::max<DWORD>(info.maxSubKeyLen, static_cast<DWORD>(n.size()));
    }
    if (classLength) {
        if (keyClass && *classLength) keyClass[0] = 0;
        *classLength = 0;
    }
    if (subKeys) *subKeys = info.subKeys;
    if (maxSubKeyLength) *maxSubKeyLength = info.maxSubKeyLen;
    if (maxClassLength) *maxClassLength = 0;
    if (values) *values = info.values;
    if (maxValueNameLength) *maxValueNameLength = info.maxValueNameLen;
    if (maxValueLength) *maxValueLength = info.maxValueLen;
    if (securityDescriptorSize) *securityDescriptorSize = 0;
    if (lastWriteTime) reg::toFileTime(info.written, lastWriteTime);
    return ERROR_SUCCESS;
}

// No descriptor is stored with a key; one is composed on each call from the rules the other
// functions enforce.
LSTATUS RegGetKeySecurity(HKEY key, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor, LPDWORD size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    DWORD err = ERROR_SUCCESS;
    const auto k = reg::lookupKey(key, &err);
    if (!k) return static_cast<LSTATUS>(err);
    if ((err = reg::needs(*k, READ_CONTROL)) != ERROR_SUCCESS) return static_cast<LSTATUS>(err);
    // For machine keys, the system account and administrators get full access and ordinary users
    // read access, matching the elevation rule in resolve and needsWrite.
    std::u16string owner = u"SY";
    std::u16string dacl = u"(A;;KA;;;SY)(A;;KA;;;BA)(A;;KR;;;BU)";
    if (!k->machine && k->hive) {
        // In a user hive, whoever owns the file on disk is reported as owner and is the only one
        // granted access.
        struct stat hiveFile {};
        if (::stat(k->hive->file().c_str(), &hiveFile) != 0) return static_cast<LSTATUS>(win32ErrorFromErrno(errno));
        owner = sidForUid(hiveFile.st_uid);
        dacl = u"(A;;KA;;;" + owner + u")";
    }
    (void)info;  // the block holds both parts; the SDDL conversion picks
    return static_cast<LSTATUS>(makeSelfRelativeDescriptor(owner, dacl, descriptor, size));
}

// Only checks that the key is valid. There is nothing buffered here to flush, since each change is
// passed to the hive within the call that makes it.
LSTATUS RegFlushKey(HKEY key) {
    DWORD err = ERROR_SUCCESS;
    return reg::lookupKey(key, &err) ? ERROR_SUCCESS : static_cast<LSTATUS>(err);
}

namespace reg {
// Records where a user's profile lies, under ProfileList and the user's SID. Unlike the seeds it
// overwrites an existing path. It works on the hive directly without a handle, so the root check
// that needsWrite would otherwise make is done here.
DWORD recordProfile(uid_t uid, const std::string& profile) {
    std::shared_ptr<Hive> hive;
    DWORD err = machineHive(&hive);
    if (err != ERROR_SUCCESS) return err;
    if (::geteuid() != 0) return ERROR_ACCESS_DENIED;
    std::int64_t id = 0;
    err = hive->findKey(Hive::kRootId, splitNames(std::string(kProfileList) + "\\" + toUtf8(sidForUid(uid))), true,
                        &id, nullptr, nullptr);
    if (err != ERROR_SUCCESS) return err;
    const auto bytes = textBytes(toUtf16(profile));
    err = hive->setValue(id, u"ProfileImagePath", REG_EXPAND_SZ, bytes.data(), bytes.size());
    if (err == ERROR_SUCCESS) notifyLocalWrite(hive);
    return err;
}
}  // namespace reg

}  // namespace plat
