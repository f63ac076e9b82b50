#include "newInstaller/install-common/AccessControl.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "brx_diagnostics/jvdiag/system/SafeOpen.h"
#include "common/logging/JvBrxLogger.h"
#include "jvtl/Exception.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "platform/Text.h"

namespace yp {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kAdministrators[] = u"S-1-5-32-544";

bool readCapabilities(__user_cap_header_struct& header, __user_cap_data_struct (&data)[2]) {
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

plat::DWORD applyList(const std::u16string& path, const Acl& acl) {
    return plat::SetNamedSecurityInfoW(path.c_str(), plat::SE_FILE_OBJECT, plat::DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, acl.list, nullptr);
}

bool isLink(const std::u16string& path) {
    struct stat st {};
    return ::lstat(plat::toUtf8(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The walk below works on descriptors: each entry is opened (O_PATH, never through a link)
// from its folder's descriptor, so a name a user changes meanwhile cannot send the owner or
// mode changes anywhere else.

[[noreturn]] void throwWalkError(const char* what, const std::u16string& path) {
    throw fs::filesystem_error(what, fs::path(plat::toUtf8(path)), std::error_code(errno, std::generic_category()));
}

std::optional<uid_t> ownerFor(const char16_t* sid) {
    const std::u16string text = sid ? sid : u"";
    return text == kAdministrators ? std::optional<uid_t>(0) : plat::uidForSid(text);
}

bool changeOwner(int fd, uid_t owner) { return ::fchownat(fd, "", owner, static_cast<gid_t>(-1), AT_EMPTY_PATH) == 0; }

// applyList for what `fd` holds, as SetNamedSecurityInfoW applies it to a path.
plat::DWORD applyListTo(int fd, const Acl& acl) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return plat::win32ErrorFromErrno(errno);
    const plat::PosixProtection p = plat::protectionFor(acl.descriptor.get(), S_ISDIR(st.st_mode));
    if (p.owner >= 0 && st.st_uid != static_cast<uid_t>(p.owner) && !changeOwner(fd, static_cast<uid_t>(p.owner)))
        return plat::ERROR_ACCESS_DENIED;
    // An O_PATH descriptor takes no fchmod; its /proc name reaches the very same file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::chmod(self.c_str(), (st.st_mode & 07000) | p.mode) != 0) return plat::win32ErrorFromErrno(errno);
    return plat::ERROR_SUCCESS;
}

// takeOwnership for what `fd` holds (O_PATH | O_NOFOLLOW: a link is the link itself).
void takeOwnershipOf(int fd, const char16_t* sid, const Acl& acl, ProcessToken& token) {
    try {
        struct stat st {};
        if (::fstat(fd, &st) != 0) JV_THROW_BASE(u"Failed to set permissions", u"yp::takeOwnership");
        const bool link = S_ISLNK(st.st_mode);
        if (!link) {
            const plat::DWORD result = applyListTo(fd, acl);
            if (result == plat::ERROR_SUCCESS) return;
            if (result != plat::ERROR_ACCESS_DENIED)
                JV_THROW_BASE(u"Failed to set permissions", u"yp::takeOwnership");
        }
        const std::optional<uid_t> owner = ownerFor(sid);
        setPrivilege(token, true);
        const bool owned = owner && changeOwner(fd, *owner);
        setPrivilege(token, false);
        if (!owned) JV_THROW_BASE(u"Could not set owner. Error", u"yp::takeOwnership");
        if (!link && applyListTo(fd, acl) != plat::ERROR_SUCCESS)
            JV_THROW_BASE(u"Failed to set permissions (second time)", u"yp::takeOwnership");
    } catch (const std::exception& e) {
        jvBrxLogPrintW(kWarning, "yp::takeOwnership", u"%ls", plat::toUtf16(e.what()).c_str());
    }
}

// Takes over `name` in the open folder `parent`, then, for a folder, what is in it.
void takeOwnershipBelow(int parent, const std::string& name, const std::u16string& path, const char16_t* sid,
                        const Acl& acl, ProcessToken& token) {
    const jvdiag::UniqueFd entry(::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!entry.valid() || ::fstat(entry.get(), &st) != 0) throwWalkError("cannot open", path);
    takeOwnershipOf(entry.get(), sid, acl, token);
    if (!S_ISDIR(st.st_mode)) return;
    // Opened for listing only once taken over, so a tree of mode 000 can be walked.
    const int folder = ::openat(entry.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, int (*)(DIR*)> listing(folder >= 0 ? ::fdopendir(folder) : nullptr, ::closedir);
    if (!listing) {
        if (folder >= 0) ::close(folder);
        throwWalkError("directory iterator cannot open directory", path);
    }
    errno = 0;
    while (const dirent* child = ::readdir(listing.get())) {
        const std::string inner = child->d_name;
        if (inner != "." && inner != "..")
            takeOwnershipBelow(::dirfd(listing.get()), inner, path + u"/" + plat::toUtf16(inner), sid, acl, token);
        errno = 0;
    }
    if (errno != 0) throwWalkError("directory iterator cannot advance", path);
}

}  // namespace

void AclDeleter::operator()(void* descriptor) const { plat::LocalFree(descriptor); }

AdministratorSid getAdministratorSid() {
    AdministratorSid sid(new char16_t[sizeof(kAdministrators) / sizeof(char16_t)]);
    std::memcpy(sid.get(), kAdministrators, sizeof(kAdministrators));
    return sid;
}

Acl getACL(const char16_t* sid) {
    Acl acl;
    plat::PSECURITY_DESCRIPTOR descriptor = nullptr;
    plat::BOOL present = plat::FALSE, defaulted = plat::FALSE;
    // Only the Administrators can be named in the list's text form here.
    if (!sid || std::u16string(sid) != kAdministrators ||
        !plat::ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:(A;OICI;GA;;;BA)", plat::SDDL_REVISION_1,
                                                                    &descriptor, nullptr))
        JV_THROW_BASE(u"Failed SetEntriesInAcl", u"yp::getACL");
    acl.descriptor.reset(descriptor);
    if (!plat::GetSecurityDescriptorDacl(descriptor, &present, &acl.list, &defaulted) || !present)
        JV_THROW_BASE(u"Failed SetEntriesInAcl", u"yp::getACL");
    return acl;
}

std::unique_ptr<ProcessToken> getProcessToken() {
    __user_cap_header_struct header {};
    __user_cap_data_struct data[2] {};
    if (!readCapabilities(header, data)) JV_THROW_BASE(u"OpenProcessToken failed", u"yp::getProcessToken");
    auto token = std::make_unique<ProcessToken>();
    token->chownWasEffective = (data[0].effective & (1u << CAP_CHOWN)) != 0;
    return token;
}

void setPrivilege(ProcessToken& token, bool enable) {
    __user_cap_header_struct header {};
    __user_cap_data_struct data[2] {};
    if (!readCapabilities(header, data)) JV_THROW_BASE(u"LookupPrivilegeValue error", u"yp::setPrivilege");
    const unsigned bit = 1u << CAP_CHOWN;
    if (!(data[0].permitted & bit)) JV_THROW_BASE(u"The token does not have the specified privilege.", u"yp::setPrivilege");
    if (enable)
        data[0].effective |= bit;
    else if (!token.chownWasEffective)
        data[0].effective &= ~bit;
    if (::syscall(SYS_capset, &header, data) != 0) JV_THROW_BASE(u"AdjustTokenPrivileges error", u"yp::setPrivilege");
}

void takeOwnership(const std::u16string& path, const char16_t* sid, const Acl& acl, ProcessToken& token) {
    try {
        // A link keeps its target's owner and mode: at most the link itself changes owner.
        const bool link = isLink(path);
        if (!link) {
            const plat::DWORD result = applyList(path, acl);
            if (result == plat::ERROR_SUCCESS) return;
            if (result != plat::ERROR_ACCESS_DENIED)
                JV_THROW_BASE(u"Failed to set permissions", u"yp::takeOwnership");
        }
        setPrivilege(token, true);
        const plat::DWORD owner = plat::SetNamedSecurityInfoW(path.c_str(), plat::SE_FILE_OBJECT,
                                                        plat::OWNER_SECURITY_INFORMATION,
                                                        const_cast<char16_t*>(sid), nullptr, nullptr, nullptr);
        setPrivilege(token, false);
        if (owner != plat::ERROR_SUCCESS) JV_THROW_BASE(u"Could not set owner. Error", u"yp::takeOwnership");
        if (!link && applyList(path, acl) != plat::ERROR_SUCCESS)
            JV_THROW_BASE(u"Failed to set permissions (second time)", u"yp::takeOwnership");
    } catch (const std::exception& e) {
        jvBrxLogPrintW(kWarning, "yp::takeOwnership", u"%ls", plat::toUtf16(e.what()).c_str());
    }
}

void takeOwnershipRecursive(const std::u16string& path, const char16_t* sid, const Acl& acl, ProcessToken& token) {
    try {
        std::string name;
        const jvdiag::UniqueFd parent(jvdiag::openParentFolder(plat::toUtf8(path), name));
        if (!parent.valid()) throwWalkError("cannot open", path);
        // A link given as the path is taken over itself, never followed.
        std::u16string shown = path;
        while (shown.size() > 1 && shown.back() == u'/') shown.pop_back();
        takeOwnershipBelow(parent.get(), name, shown, sid, acl, token);
    } catch (const std::exception& e) {
        jvBrxLogPrintW(kWarning, "yp::takeOwnershipRecursive", u"%ls", plat::toUtf16(e.what()).c_str());
    }
}

}  // namespace yp
