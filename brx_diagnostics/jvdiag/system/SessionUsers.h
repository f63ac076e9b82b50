#pragma once
// Who is behind a session or a process: the session table of the platform (platform/Sessions.h)
// and the identity helpers of the service foundation (common/winutil/WinIdentity.h). SIDs are
// the platform's SID texts for local accounts. Stateless: any thread.
#include <string>

#include "common/winutil/WinIdentity.h"
#include "platform/WinTypes.h"

namespace jvdiag {

// A SID's bytes and the error of the step that failed (winutil::SidBuffer).
using SidHolder = winutil::SidBuffer;

// The last active session, or -1 when none is active.
long activeSessionId();
// "<DOMAIN>\<user>" of the session's user (the domain: this machine's name in upper case);
// empty when nobody is logged on there.
std::u16string sessionUserName(plat::DWORD sessionId);

// The SID of a local account ("name" or "DOMAIN\name"); empty with ERROR_NONE_MAPPED when no
// such account exists.
SidHolder sidFromAccountName(const std::u16string& name);
// The user of a process (null: this process) or of a token (null: this process's).
SidHolder processUserSid(plat::HANDLE process);
SidHolder tokenUserSid(plat::HANDLE token);
// The SID's text; empty (error 87 kept in the holder) for an empty holder.
std::u16string sidToString(SidHolder& sid);
// Member of the built-in Administrators (null token: the caller).
bool isTokenAdmin(plat::HANDLE token);

struct SessionUser {
    static SessionUser FromProcessToken();
    static SessionUser ForActiveSession();
    static SessionUser ForCurrentSession();
    static SessionUser ForSession(plat::DWORD sessionId);

    bool resolved() const { return !sid.empty(); }
    // Empty when unresolved.
    std::u16string SidString() const;

    long sessionId = -1;
    SidHolder sid;
};

}  // namespace jvdiag
