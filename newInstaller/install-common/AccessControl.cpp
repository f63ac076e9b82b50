#include "newInstaller/install-common/AccessControl.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "common/logging/JvBrxLogger.h"
#include "jvtl/Exception.h"
#include "newInstaller/install-common/SetupLogLevels.h"
#include "platform/Text.h"

namespace yp {
namespace {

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
        takeOwnership(path, sid, acl, token);
        namespace fs = std::filesystem;
        // Each folder is opened after it was taken over, so a tree of mode 000 can be walked.
        for (fs::recursive_directory_iterator it(plat::toUtf8(path)), end; it != end; ++it)
            takeOwnership(plat::toUtf16(it->path().string()), sid, acl, token);
    } catch (const std::exception& e) {
        jvBrxLogPrintW(kWarning, "yp::takeOwnershipRecursive", u"%ls", plat::toUtf16(e.what()).c_str());
    }
}

}  // namespace yp
