/*
 * Answers Windows security questions from POSIX facts: the effective uid becomes a SID, an
 * integrity level and a session, and an SDDL access list becomes a file owner and mode. Access
 * lists go from parseSddl into a SecurityDescriptor, through protectionFor, which reduces them to
 * owner and mode bits, to applyProtection, which sets these on the file. Hooks under one mutex,
 * and some environment variables, can replace the identity answers. The self-relative block is a
 * separate format with its own magic, used only to carry owner and DACL text.
 */
#include "platform/Security.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <type_traits>
#include <vector>

#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace plat {

namespace {

// The machine part of user SIDs: fixed, so a user's SID is the same on every start.
constexpr const char* kMachineSidPrefix = "S-1-5-21-1004336348-1177238915-682003330-";
constexpr const char* kLocalSystemSid = "S-1-5-18";

// Guards both hooks below; an empty hook means the real answer is worked out.
std::mutex g_hookMutex;
std::optional<bool> g_elevatedHook;
std::optional<DWORD> g_integrityHook;

bool envIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

}  // namespace

namespace testhooks {
void setElevated(std::optional<bool> elevated) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_elevatedHook = elevated;
}
void setIntegrityRid(std::optional<DWORD> rid) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_integrityHook = rid;
}
}  // namespace testhooks

bool isElevated() {
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        if (g_elevatedHook) return *g_elevatedHook;
    }
    if (::geteuid() != 0) return false;
    // The variable is read only for root, so it can turn elevation off but not on; the hook above
    // can do both.
    return !envIs("JV_TEST_ELEVATED", "0");
}

std::u16string sidForUid(uid_t uid) {
    if (uid == 0) return toUtf16(kLocalSystemSid);
    // Uid 1000 becomes "S-1-5-21-1004336348-1177238915-682003330-1000"; uidForSid takes the same
    // prefix off again.
    return toUtf16(std::string(kMachineSidPrefix) + std::to_string(uid));
}

std::u16string currentUserSid() { return sidForUid(::geteuid()); }

std::optional<uid_t> uidForSid(std::u16string_view sid) {
    const std::string text = toUtf8(upcase16(sid));
    if (text == kLocalSystemSid) return 0;
    const std::string prefix = kMachineSidPrefix;
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string digits = text.substr(prefix.size());
    // Ten digits hold every 32-bit uid and cannot overflow strtoull.
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const unsigned long long uid = std::strtoull(digits.c_str(), nullptr, 10);
    // Uid 0 has its own SID, handled above, and 0xFFFFFFFF is no user: chown takes it as "leave
    // unchanged".
    if (uid == 0 || uid >= 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uid_t>(uid);
}

DWORD integrityLevelRid() {
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        if (g_integrityHook) return *g_integrityHook;
    }
    // Checked before the uid, so it lowers root as well.
    if (envIs("JV_TEST_INTEGRITY", "low")) return SECURITY_MANDATORY_LOW_RID;
    return ::geteuid() == 0 ? SECURITY_MANDATORY_SYSTEM_RID : SECURITY_MANDATORY_MEDIUM_RID;
}

namespace {
std::optional<DWORD> parseSession(const char* text) {
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    // strtoul reports overflow only through errno, which it does not clear. The whole text must be
    // a number: "12" gives 12, while "12a" and "c2" give nothing.
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno || *end || v > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<DWORD>(v);
}
}  // namespace

DWORD currentSessionId() {
    if (auto s = parseSession(std::getenv("JV_SESSION_ID"))) return *s;
    if (::geteuid() == 0) {
        // Root started inside a user's logind session (pkexec keeps it) stays in that
        // session, as an elevated program stays in its user's; outside any (a service) it is 0.
        std::ifstream in("/proc/self/sessionid");
        std::string id;
        if (in >> id) {
            const auto s = parseSession(id.c_str());
            // 0xFFFFFFFF is the kernel's value for "no session". The id must also have a logind
            // record, or root counts as a service in session 0.
            if (s && *s != 0xFFFFFFFFu && ::access(("/run/systemd/sessions/" + id).c_str(), F_OK) == 0) return *s;
        }
        return 0;
    }
    // A session name that is not a number, such as "c2", falls through to 1.
    if (auto s = parseSession(std::getenv("XDG_SESSION_ID"))) return *s;
    return 1;
}

BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId) {
    if (!sessionId) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (processId == static_cast<DWORD>(::getpid())) {
        *sessionId = currentSessionId();
        return TRUE;
    }
    // For other processes the session is only told apart by the owner of the /proc folder: 0 for
    // root, 1 for anyone else. A pid without such a folder is an invalid parameter.
    struct stat st;
    const std::string proc = "/proc/" + std::to_string(processId);
    if (::stat(proc.c_str(), &st) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *sessionId = st.st_uid == 0 ? 0 : 1;
    return TRUE;
}

bool isMemberOfBuiltinGroup(DWORD rid) {
    // Follows the hook and the environment variable too, as isElevated does.
    if (rid == DOMAIN_ALIAS_RID_ADMINS) return isElevated();
    return rid == DOMAIN_ALIAS_RID_USERS;
}

// ---- SDDL

namespace {

// Read, write and execute have the values of a mode digit. kAll is set only together with the
// other three, and modeBits does not look at it.
enum Right : unsigned { kRead = 4, kWrite = 2, kExec = 1, kAll = 8 };

// Many SIDs fold into these four classes, because a mode has so few places for them. ACEs for
// Other are parsed but change nothing.
enum class Trustee { Admin, Others, Owner, Other };

struct Ace {
    bool allow = true;
    Trustee trustee = Trustee::Other;
    unsigned rights = 0;  // Right bits
};

}  // namespace

// Fixed capacity, so a descriptor is plain memory that LocalFree releases.
inline constexpr std::size_t kMaxAces = 32;
struct ACL {
    std::size_t count = 0;
    Ace aces[kMaxAces];
};

// A missing DACL differs from an empty one: without "D:" the appliers leave the file alone, while
// "D:" with no ACEs gives mode 0.
struct SecurityDescriptor {
    std::uint32_t magic = 0x53445344;  // "SDSD": refuses pointers that are not ours
    bool daclPresent = false;
    bool daclProtected = false;
    ACL dacl;
};

static_assert(std::is_trivially_destructible<SecurityDescriptor>::value, "released by LocalFree");

namespace {

SecurityDescriptor* asDescriptor(PSECURITY_DESCRIPTOR p) {
    auto* sd = static_cast<SecurityDescriptor*>(p);
    // A self-relative block has another magic and is refused here as well.
    return (sd && sd->magic == 0x53445344) ? sd : nullptr;
}

// Matches exact, upper-case spellings. A SID made by sidForUid for an ordinary user is Other, so
// an ACE for it grants nothing.
Trustee trusteeOf(const std::string& sid) {
    if (sid == "SY" || sid == "BA" || sid == "LA" || sid == "S-1-5-18" || sid == "S-1-5-32-544")
        return Trustee::Admin;
    if (sid == "AU" || sid == "BU" || sid == "WD" || sid == "IU" || sid == "S-1-5-11" || sid == "S-1-5-32-545" ||
        sid == "S-1-1-0" || sid == "S-1-5-4")
        return Trustee::Others;
    if (sid == "OW" || sid == "CO" || sid == "S-1-3-4" || sid == "S-1-3-0") return Trustee::Owner;
    return Trustee::Other;
}

bool parseRights(const std::string& text, unsigned* rights) {
    *rights = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        char* end = nullptr;
        const unsigned long mask = std::strtoul(text.c_str() + 2, &end, 16);
        if (*end) return false;
        // Full access needs GENERIC_ALL or every bit of 0x1F01FF; fewer bits are looked at one by
        // one below. 0x1200A9 has 0x1 and 0x20 but not 0x2, so it gives read and execute.
        if (mask & (GENERIC_ALL | 0x001F01FFul)) {
            if ((mask & GENERIC_ALL) || (mask & 0x001F01FFul) == 0x001F01FFul) *rights |= kAll | kRead | kWrite | kExec;
        }
        if (mask & (GENERIC_READ | 0x1ul)) *rights |= kRead;
        if (mask & (GENERIC_WRITE | 0x2ul)) *rights |= kWrite;
        if (mask & (GENERIC_EXECUTE | 0x20ul)) *rights |= kExec;
        return true;
    }
    // Two-letter codes in a row: "FRFW" gives read and write. Empty text is accepted and gives no
    // rights; an unknown code refuses the whole text.
    if (text.size() % 2) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::string r = text.substr(i, 2);
        if (r == "GA" || r == "FA" || r == "KA") *rights |= kAll | kRead | kWrite | kExec;
        else if (r == "GR" || r == "FR" || r == "KR") *rights |= kRead;
        else if (r == "GW" || r == "FW" || r == "KW") *rights |= kWrite;
        else if (r == "GX" || r == "FX" || r == "KX") *rights |= kExec;
        else if (r == "RC" || r == "SD" || r == "WD" || r == "WO" || r == "CC" || r == "DC" || r == "LC" ||
                 r == "SW" || r == "RP" || r == "WP" || r == "DT" || r == "LO" || r == "CR") {
            // Rights with no counterpart in mode bits.
        } else {
            return false;
        }
    }
    return true;
}

// Fills `sd` while it reads, so after a false return it may be half filled and must be dropped.
// "D:P(A;;FA;;;BA)" sets daclPresent and daclProtected and adds one allowing Admin ACE with full
// rights.
bool parseSddl(const std::string& text, SecurityDescriptor* sd) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (i + 1 >= n || text[i + 1] != ':') return false;
        const char part = text[i];
        i += 2;
        // The skip ends at a D, S or G followed by a colon: in "O:BAG:SYD:" the owner ends before
        // "G:" and the group before "D:".
        if (part == 'O' || part == 'G') {
            // Owner and group SIDs: the owner follows from the DACL, so they are only skipped.
            while (i < n && !(i + 1 < n && text[i + 1] == ':' && (text[i] == 'D' || text[i] == 'S' || text[i] == 'G')))
                ++i;
            continue;
        }
        if (part != 'D' && part != 'S') return false;
        const bool dacl = part == 'D';
        if (dacl) sd->daclPresent = true;
        // Any other letter ends the flags. The outer loop then needs a colon after it, so "D:PS:"
        // goes on to the audit part while "D:X(" is refused.
        while (i < n && text[i] != '(') {
            if (text.compare(i, 2, "AI") == 0 || text.compare(i, 2, "AR") == 0) {
                i += 2;
            } else if (text[i] == 'P') {
                if (dacl) sd->daclProtected = true;
                ++i;
            } else {
                break;
            }
        }
        while (i < n && text[i] == '(') {
            const std::size_t close = text.find(')', i);
            if (close == std::string::npos) return false;
            const std::string body = text.substr(i + 1, close - i - 1);
            i = close + 1;
            std::vector<std::string> f;
            std::size_t start = 0;
            // Empty fields are kept, so "A;;FA;;;BA" splits into six. Only the type (0), rights
            // (2) and trustee (5) are used.
            for (;;) {
                const std::size_t semi = body.find(';', start);
                f.push_back(body.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
                if (semi == std::string::npos) break;
                start = semi + 1;
            }
            if (f.size() != 6) return false;
            if (!dacl) continue;  // audit ACEs do not change access
            Ace ace;
            if (f[0] == "A") ace.allow = true;
            else if (f[0] == "D") ace.allow = false;
            else return false;
            if (!parseRights(f[2], &ace.rights)) return false;
            // Too many ACEs is an error rather than a cut-off list, since a lost ACE would change
            // who has access.
            if (f[5].empty() || sd->dacl.count == kMaxAces) return false;
            ace.trustee = trusteeOf(f[5]);
            sd->dacl.aces[sd->dacl.count++] = ace;
        }
    }
    return true;
}

// Files get read and write only (the objects protected here hold data); folders get
// search (x) with read or execute rights.
unsigned modeBits(unsigned rights, bool folder) {
    unsigned bits = 0;
    // Listing a folder without search would show names that cannot be opened, so read gives 5 on a
    // folder and 4 on a file.
    if (rights & kRead) bits |= 4 | (folder ? 1 : 0);
    if (rights & kWrite) bits |= 2;
    if ((rights & kExec) && folder) bits |= 1;
    return bits;
}

}  // namespace

PosixProtection protectionFor(PSECURITY_DESCRIPTOR descriptor, bool folder) {
    PosixProtection p;
    p.mode = folder ? 0700 : 0600;
    const SecurityDescriptor* sd = asDescriptor(descriptor);
    // No usable DACL gives the private default, 0700 or 0600.
    if (!sd || !sd->daclPresent) return p;
    unsigned adminRights = 0, otherAllow = 0, otherDeny = 0, ownerRights = 0;
    bool anyAdmin = false, anyOwner = false;
    // The order of ACEs does not matter here: denials for Others are gathered and taken off at the
    // end, and denials for Admin and Owner have no effect.
    for (std::size_t k = 0; k < sd->dacl.count; ++k) {
        const Ace& ace = sd->dacl.aces[k];
        switch (ace.trustee) {
        case Trustee::Admin:
            if (ace.allow) { adminRights |= ace.rights; anyAdmin = true; }
            break;
        case Trustee::Others:
            (ace.allow ? otherAllow : otherDeny) |= ace.rights;
            break;
        case Trustee::Owner:
            if (ace.allow) { ownerRights |= ace.rights; anyOwner = true; }
            break;
        case Trustee::Other:
            break;
        }
    }
    // Administrators can only be expressed as root owning the file, so one allowing Admin ACE asks
    // for uid 0, and the owner digit then joins admin and owner rights.
    if (anyAdmin) p.owner = 0;
    const unsigned owner = modeBits(anyAdmin ? (adminRights | ownerRights) : (anyOwner ? ownerRights : 0), folder);
    const unsigned others = modeBits(otherAllow & ~otherDeny, folder);
    // Group and other get the same digit. "D:(A;;FA;;;SY)(A;;FR;;;BU)" gives root 0644 for a file
    // and 0755 for a folder; adding "(D;;FR;;;WD)" makes them 0600 and 0700.
    p.mode = (owner << 6) | (others << 3) | others;
    return p;
}

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR sddl, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, ULONG* size) {
    if (!sddl || !descriptor || revision != SDDL_REVISION_1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Parsed on the stack first, so bad text allocates nothing and leaves `*descriptor` as it was.
    // The caller owns the result and releases it with LocalFree.
    SecurityDescriptor parsed;
    if (!parseSddl(toUtf8(sddl), &parsed)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    void* mem = LocalAlloc(LMEM_FIXED, sizeof(SecurityDescriptor));
    if (!mem) return FALSE;
    *descriptor = new (mem) SecurityDescriptor(parsed);
    if (size) *size = sizeof(SecurityDescriptor);
    return TRUE;
}

namespace {

// The self-relative block: magic, the two part lengths in UTF-16 units, then the parts.
struct SelfRelativeHeader {
    std::uint32_t magic;
    std::uint32_t ownerUnits;
    std::uint32_t daclUnits;
};
constexpr std::uint32_t kSelfRelativeMagic = 0x52534453;  // "SDSR"

}  // namespace

// `size` is the room offered on entry and the bytes needed on return, also when the buffer is null
// or too small, so a first call can ask for the size. An owner of 8 units and a DACL of 12 need 12
// + 20 * 2 = 52 bytes.
DWORD makeSelfRelativeDescriptor(std::u16string_view ownerSid, std::u16string_view dacl,
                                 PSECURITY_DESCRIPTOR buffer, DWORD* size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    const std::size_t needed = sizeof(SelfRelativeHeader) + (ownerSid.size() + dacl.size()) * sizeof(char16_t);
    const DWORD offered = *size;
    *size = static_cast<DWORD>(needed);
    if (!buffer || offered < needed) return ERROR_INSUFFICIENT_BUFFER;
    const SelfRelativeHeader header{kSelfRelativeMagic, static_cast<std::uint32_t>(ownerSid.size()),
                                    static_cast<std::uint32_t>(dacl.size())};
    auto* out = static_cast<unsigned char*>(buffer);
    std::memcpy(out, &header, sizeof header);
    out += sizeof header;
    std::memcpy(out, ownerSid.data(), ownerSid.size() * sizeof(char16_t));
    std::memcpy(out + ownerSid.size() * sizeof(char16_t), dacl.data(), dacl.size() * sizeof(char16_t));
    return ERROR_SUCCESS;
}

BOOL ConvertSecurityDescriptorToStringSecurityDescriptorW(PSECURITY_DESCRIPTOR descriptor, DWORD revision,
                                                          SECURITY_INFORMATION info, LPWSTR* text,
                                                          ULONG* length) {
    // Copied out because the block may sit at any alignment. It must be whole, as
    // makeSelfRelativeDescriptor writes it: the header's counts decide how much is read.
    SelfRelativeHeader header{};
    if (descriptor) std::memcpy(&header, descriptor, sizeof header);
    if (!descriptor || !text || revision != SDDL_REVISION_1 || header.magic != kSelfRelativeMagic) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* units = reinterpret_cast<const unsigned char*>(descriptor) + sizeof header;
    std::u16string owner(header.ownerUnits, u'\0');
    std::u16string dacl(header.daclUnits, u'\0');
    std::memcpy(owner.data(), units, owner.size() * sizeof(char16_t));
    std::memcpy(dacl.data(), units + owner.size() * sizeof(char16_t), dacl.size() * sizeof(char16_t));
    std::u16string sddl;
    if (info & OWNER_SECURITY_INFORMATION) sddl += u"O:" + owner;
    // The prefixes are added here, so the block holds the DACL text without "D:".
    if (info & DACL_SECURITY_INFORMATION) sddl += u"D:" + dacl;
    void* mem = LocalAlloc(LMEM_FIXED, (sddl.size() + 1) * sizeof(char16_t));
    if (!mem) return FALSE;
    std::memcpy(mem, sddl.c_str(), (sddl.size() + 1) * sizeof(char16_t));
    *text = static_cast<LPWSTR>(mem);
    // Counted in UTF-16 units with the closing null: "O:S-1-5-18" gives 11.
    if (length) *length = static_cast<ULONG>(sddl.size() + 1);
    return TRUE;
}

// The returned list lies inside the descriptor: it is not freed by itself and ends with it. A
// descriptor without a DACL is still a success, with `present` FALSE and a null list.
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL* present, PACL* dacl, BOOL* defaulted) {
    SecurityDescriptor* sd = asDescriptor(descriptor);
    if (!sd || !present || !dacl || !defaulted) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *present = sd->daclPresent ? TRUE : FALSE;
    *dacl = sd->daclPresent ? &sd->dacl : nullptr;
    *defaulted = FALSE;
    return TRUE;
}

namespace {

DWORD applyProtection(const std::string& path, const SecurityDescriptor& sd) {
    // Everything below works on this one descriptor, so a path replaced meanwhile cannot redirect
    // the change. A link as the last part fails with ELOOP, and O_NONBLOCK keeps a FIFO from
    // stalling the open.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return errno == ELOOP ? ERROR_ACCESS_DENIED : win32ErrorFromErrno(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return win32ErrorFromErrno(errno);
    const PosixProtection p = protectionFor(const_cast<SecurityDescriptor*>(&sd), S_ISDIR(st.st_mode));
    // The owner goes first: if that fails the mode is untouched, and fchown may clear set-id bits,
    // which fchmod then restores from the mode read earlier.
    if (p.owner >= 0 && st.st_uid != static_cast<uid_t>(p.owner) &&
        ::fchown(fd.get(), static_cast<uid_t>(p.owner), static_cast<gid_t>(-1)) != 0)
        return ERROR_ACCESS_DENIED;
    if (::fchmod(fd.get(), (st.st_mode & 07000) | p.mode) != 0) return win32ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

}  // namespace

DWORD SetNamedSecurityInfoW(LPCWSTR path, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID owner, PSID group,
                            PACL dacl, PACL sacl) {
    (void)sacl;
    if (!path || type != SE_FILE_OBJECT || group) return ERROR_INVALID_PARAMETER;
    // The owner and its flag must come together; one without the other is refused before anything
    // changes.
    if ((owner != nullptr) != ((info & OWNER_SECURITY_INFORMATION) != 0)) return ERROR_INVALID_PARAMETER;
    if (owner) {
        const std::u16string sid = static_cast<const char16_t*>(owner);
        // A PSID here is SID text. The administrators' group is mapped to root at this point
        // because uidForSid does not know it.
        const std::optional<uid_t> uid = upcase16(sid) == u"S-1-5-32-544" ? std::optional<uid_t>(0) : uidForSid(sid);
        if (!uid) return ERROR_INVALID_PARAMETER;
        // A link itself gets the owner; what it points at is never reached through it.
        if (::fchownat(AT_FDCWD, toUtf8(path).c_str(), *uid, static_cast<gid_t>(-1), AT_SYMLINK_NOFOLLOW) != 0)
            return errno == EPERM ? ERROR_ACCESS_DENIED : win32ErrorFromErrno(errno);
    }
    if (!(info & DACL_SECURITY_INFORMATION)) return ERROR_SUCCESS;
    SecurityDescriptor sd;
    sd.daclPresent = dacl != nullptr;
    // An allowing Admin ACE in this list makes root the owner, whatever owner was set above. If
    // this step fails, the owner change stays.
    if (dacl) sd.dacl = *dacl;
    if (!sd.daclPresent) return ERROR_SUCCESS;
    return applyProtection(toUtf8(path), sd);
}

DWORD applySecurityDescriptor(const std::string& path, PSECURITY_DESCRIPTOR descriptor) {
    if (!descriptor) return ERROR_SUCCESS;
    const SecurityDescriptor* sd = asDescriptor(descriptor);
    if (!sd) return ERROR_INVALID_SECURITY_DESCR;
    // Without a DACL the file keeps its mode; protectionFor would have made it private.
    if (!sd->daclPresent) return ERROR_SUCCESS;
    return applyProtection(path, *sd);
}

DWORD applySddl(const std::string& path, std::u16string_view sddl) {
    SecurityDescriptor sd;
    // The text is parsed in full before the file is touched. "O:BA" alone is valid and changes
    // nothing.
    if (!parseSddl(toUtf8(sddl), &sd)) return ERROR_INVALID_PARAMETER;
    if (!sd.daclPresent) return ERROR_SUCCESS;
    return applyProtection(path, sd);
}

}  // namespace plat
