#pragma once
// Before the uninstaller deletes a folder of the product it gives root (the Administrators)
// full access to everything in it, taking ownership where that is refused. The owner change
// needs CAP_CHOWN, which stands for the take-ownership privilege. Links are never followed:
// a link itself may get root as owner, what it points at is left as it is. One thread.
#include <memory>
#include <string>

#include "platform/Security.h"

namespace yp {

// The Administrators SID (as its text; released with FreeSid's stand-in, the deleter).
using AdministratorSid = std::unique_ptr<char16_t[]>;
// The access control list that gives the SID full access, inherited by everything below.
struct AclDeleter {
    void operator()(void* descriptor) const;
};
struct Acl {
    std::unique_ptr<void, AclDeleter> descriptor;
    plat::PACL list = nullptr;
};
// The process token: which capabilities the process holds.
struct ProcessToken {
    bool chownWasEffective = false;
};

// Each throws jv::BaseException with the reason and its own name on failure.
AdministratorSid getAdministratorSid();
Acl getACL(const char16_t* sid);
std::unique_ptr<ProcessToken> getProcessToken();
// Raises (or lowers again) CAP_CHOWN in the effective set; "The token does not have the
// specified privilege." when the process does not hold it.
void setPrivilege(ProcessToken& token, bool enable);

// Gives the path the list, making the SID the owner first when the list is refused. Never
// throws: a failure is a warning line.
void takeOwnership(const std::u16string& path, const char16_t* sid, const Acl& acl, ProcessToken& token);
// takeOwnership for the path and everything below it (links not followed); the walk ends at
// its first error with one warning line.
void takeOwnershipRecursive(const std::u16string& path, const char16_t* sid, const Acl& acl, ProcessToken& token);

}  // namespace yp
