#include "brx_diagnostics/jvdiag/system/SessionUsers.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/Handles.h"
#include "platform/Security.h"
#include "platform/Sessions.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

constexpr plat::DWORD ERROR_NONE_MAPPED = 1332;

std::u16string machineName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return u"LOCALHOST";
    return plat::upcase16(plat::toUtf16(host));
}

SidHolder holderFromText(const std::u16string& text) {
    const std::vector<uint8_t> bytes = winutil::sidFromString(text);
    return bytes.empty() ? SidHolder() : SidHolder(bytes.data());
}

}  // namespace

long activeSessionId() {
    plat::WTS_SESSION_INFOW* sessions = nullptr;
    plat::DWORD count = 0;
    if (!plat::WTSEnumerateSessionsW(plat::WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) return -1;
    long active = -1;
    for (plat::DWORD i = 0; i < count; ++i) {
        if (sessions[i].State == plat::WTSActive) active = static_cast<long>(sessions[i].SessionId);
    }
    plat::WTSFreeMemory(sessions);
    return active;
}

std::u16string sessionUserName(plat::DWORD sessionId) {
    plat::LPWSTR user = nullptr;
    plat::DWORD bytes = 0;
    if (!plat::WTSQuerySessionInformationW(plat::WTS_CURRENT_SERVER_HANDLE, sessionId, plat::WTSUserName, &user,
                                           &bytes)) {
        return {};
    }
    const std::u16string name = user ? std::u16string(user) : std::u16string();
    plat::WTSFreeMemory(user);
    return name.empty() ? std::u16string() : machineName() + u"\\" + name;
}

SidHolder sidFromAccountName(const std::u16string& name) {
    const std::size_t slash = name.rfind(u'\\');
    const std::string account = plat::toUtf8(slash == std::u16string::npos ? name : name.substr(slash + 1));
    const passwd* entry = account.empty() ? nullptr : ::getpwnam(account.c_str());
    SidHolder holder = entry ? holderFromText(plat::sidForUid(entry->pw_uid)) : SidHolder();
    if (holder.empty()) holder.error = ERROR_NONE_MAPPED;
    return holder;
}

SidHolder processUserSid(plat::HANDLE process) { return winutil::getProcessUserSid(process); }

SidHolder tokenUserSid(plat::HANDLE token) { return winutil::getTokenUserSid(token); }

std::u16string sidToString(SidHolder& sid) {
    if (sid.empty()) {
        sid.error = plat::ERROR_INVALID_PARAMETER;
        return {};
    }
    return sid.toString();
}

bool isTokenAdmin(plat::HANDLE token) { return winutil::isTokenAdministrator(token); }

SessionUser SessionUser::ForSession(plat::DWORD sessionId) {
    SessionUser user;
    SidHolder sid = sidFromAccountName(sessionUserName(sessionId));
    if (!sid.empty()) {
        user.sid = std::move(sid);
        user.sessionId = static_cast<long>(sessionId);
    }
    return user;
}

SessionUser SessionUser::ForCurrentSession() {
    plat::DWORD session = 0;
    if (!plat::ProcessIdToSessionId(plat::GetCurrentProcessId(), &session)) return {};
    return ForSession(session);
}

SessionUser SessionUser::ForActiveSession() {
    const long session = activeSessionId();
    return session < 0 ? SessionUser() : ForSession(static_cast<plat::DWORD>(session));
}

SessionUser SessionUser::FromProcessToken() {
    SessionUser user;
    user.sid = processUserSid(nullptr);
    plat::DWORD session = 0;
    if (!user.sid.empty() && plat::ProcessIdToSessionId(plat::GetCurrentProcessId(), &session)) {
        user.sessionId = static_cast<long>(session);
    }
    return user;
}

std::u16string SessionUser::SidString() const { return sid.empty() ? std::u16string() : sid.toString(); }

}  // namespace jvdiag
