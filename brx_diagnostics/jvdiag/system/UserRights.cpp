/*
 * Looks up a local account and runs a piece of work under its ids. lookUpAccount() fills in the
 * ids and the name without its domain; runWithRightsOf() needs that name to collect the groups,
 * then changes the credentials of a fresh thread and waits for it. The thread ends with the work,
 * so nothing has to be changed back.
 */
#include "brx_diagnostics/jvdiag/system/UserRights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/Text.h"

namespace jvdiag {

bool lookUpAccount(const std::u16string& userName, Account& account) {
    std::string name = plat::toUtf8(userName);
    const std::size_t slash = name.rfind('\\');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty()) return false;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    account.uid = found->pw_uid;
    account.gid = found->pw_gid;
    account.name = name;
    return true;
}

bool runWithRightsOf(const Account& account, const std::function<void()>& work) {
    if (::geteuid() != 0 || account.uid == 0) {
        work();
        return true;
    }
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    // A negative result means the array was too small; count then holds the number needed for one
    // more try.
    if (::getgrouplist(account.name.c_str(), account.gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(account.name.c_str(), account.gid, groups.data(), &count) < 0) return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    bool ran = false;
    std::thread worker([&] {
        // Raw system calls: the C library's wrappers would change every thread of the process.
        // Giving up root's user ids also drops the thread's capabilities.
        if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) return;
        if (::syscall(SYS_setresgid, account.gid, account.gid, account.gid) != 0) return;
        // The user id goes last: once root is given up, the group calls above would be refused.
        if (::syscall(SYS_setresuid, account.uid, account.uid, account.uid) != 0) return;
        // Set before the work, so true means the rights were taken, not that the work succeeded.
        ran = true;
        work();
    });
    worker.join();
    return ran;
}

}  // namespace jvdiag
