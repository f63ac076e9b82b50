#pragma once
// Doing one thing with the rights of a user while the program runs as root: on a thread of
// its own whose credentials alone are changed (the kernel keeps them per thread), so the
// user's folders are entered, and files made, exactly as that user could. Any thread.
#include <sys/types.h>

#include <functional>
#include <string>

namespace jvdiag {

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

// The local account of a "DOMAIN\user" or "user" name; false when there is none.
bool lookUpAccount(const std::u16string& userName, Account& account);

// Runs `work` on a new thread with the account's user, group and supplementary groups and
// waits for it. Not root, or the account is root: `work` runs here with the caller's rights.
// False (nothing run) when the rights could not be taken.
bool runWithRightsOf(const Account& account, const std::function<void()>& work);

}  // namespace jvdiag
