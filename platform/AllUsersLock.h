#pragma once
// AllUsersLock: a lock that every user of the machine contends on, by name (a "Global\" name
// keeps its meaning: one machine-wide lock). A non-blocking exclusive flock on a file under
// <state root>/run/kobj/AllUsers/ (sticky, world-writable, so any user makes the file and
// nobody swaps another's). Every holder has its own open file, so a second holder in the same
// process sees the lock taken too; a holder that dies frees it. One thread at a time per object.
#include <string>

#include "platform/UniqueFd.h"
#include "platform/WinTypes.h"

namespace plat {

class AllUsersLock {
public:
    AllUsersLock() = default;
    AllUsersLock(AllUsersLock&&) = default;
    AllUsersLock& operator=(AllUsersLock&&) = default;

    // ERROR_SUCCESS: now held; ERROR_ALREADY_EXISTS: someone holds it; ERROR_ACCESS_DENIED:
    // another user's lock file refuses this user (counts as held); other codes: no lock.
    DWORD tryAcquire(const std::u16string& name);
    void release() { fd_.reset(); }
    bool held() const { return fd_.valid(); }

    // The lock file that backs a name (tests look at it).
    static std::string pathFor(const std::u16string& name);

private:
    UniqueFd fd_;
};

}  // namespace plat
