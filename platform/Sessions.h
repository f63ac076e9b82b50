#pragma once
// Terminal sessions and user tokens: which users are logged on, in which session and state,
// and a token standing for a session's user. Sessions come from a file-backed table when
// one exists (<state root>/run/sessions, what tests and unusual set-ups drive), else from
// logind (sd-login). Session 0 is always the isolated services session, window station
// "Services", without a user. Any thread.
//
// Table file, one session per line; a line starting with '#' is a comment:
//     <id> <state> <window station> [<user name> [<leader pid> [graphical]]]
// state: active, connected, connectquery, shadow, disconnected, idle, listen, reset, down, init.
// The leader is the session's first process, whose environment gives the session's display
// (UserProcess.h); "graphical" marks a desktop session, whose display may come up after the
// session does. Further fields are ignored; a line that does not parse is skipped.
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace plat {

enum WTS_CONNECTSTATE_CLASS {
    WTSActive = 0,
    WTSConnected = 1,
    WTSConnectQuery = 2,
    WTSShadow = 3,
    WTSDisconnected = 4,
    WTSIdle = 5,
    WTSListen = 6,
    WTSReset = 7,
    WTSDown = 8,
    WTSInit = 9,
};

enum WTS_INFO_CLASS {
    WTSUserName = 5,
    WTSWinStationName = 6,
};

struct WTS_SESSION_INFOW {
    DWORD SessionId;
    LPWSTR pWinStationName;
    WTS_CONNECTSTATE_CLASS State;
};

inline constexpr HANDLE WTS_CURRENT_SERVER_HANDLE = nullptr;
inline constexpr DWORD ERROR_NO_TOKEN = 1008;

// One session as the model holds it.
struct SessionRecord {
    DWORD id = 0;
    WTS_CONNECTSTATE_CLASS state = WTSDown;
    std::string station;
    std::string user;     // empty: nobody logged on
    std::string display;  // X11 display of the session, when logind knows one
    pid_t leader = 0;     // the table's leader pid; logind's is looked up when needed
    bool logind = false;  // the session is logind's
    bool graphical = false;  // a desktop session (logind's type x11, wayland or mir)
};

// <state root>/run/sessions.
std::string sessionTablePath();
// The sessions now: session 0 first, then the table's (or logind's) in id order.
std::vector<SessionRecord> currentSessions();
// Root only: makes the profile (and so the HKCU) of every logged-on user whose profile is
// missing, as Windows does at logon; the service host calls it at its start and at each
// logon. Returns how many users have a profile afterwards; 0 for other callers.
int ensureSessionUserProfiles();
// "active" -> WTSActive ...; false for an unknown name.
bool connectStateFromName(const std::string& name, WTS_CONNECTSTATE_CLASS* state);

// Only the local server (null handle), reserved 0 and version 1. The array and its texts are
// one block released with WTSFreeMemory.
BOOL WTSEnumerateSessionsW(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions, DWORD* count);
// WTSUserName and WTSWinStationName; the text (possibly empty) is released with
// WTSFreeMemory. ERROR_INVALID_PARAMETER for an unknown session or class.
BOOL WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                 DWORD* bytesReturned);
void WTSFreeMemory(void* memory);

// A primary token of the session's user: elevated callers only (ERROR_PRIVILEGE_NOT_HELD);
// ERROR_NO_TOKEN when nobody is logged on there or the user is unknown to the system.
// Released with CloseHandle.
BOOL WTSQueryUserToken(ULONG sessionId, HANDLE* token);

// What a token stands for.
struct UserTokenInfo {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string home;
    std::string shell;
    DWORD sessionId = 0;
    std::string display;
    pid_t sessionLeader = 0;     // a table session's leader, 0 when none is named
    bool logindSession = false;  // the session is logind's: its processes are found through it
    bool graphical = false;      // the session is a desktop's: it has or gets a display
};
// False with ERROR_INVALID_HANDLE when the handle is not a token.
bool userTokenInfo(HANDLE token, UserTokenInfo* info);
// A token for a user by uid (and the session it is meant for); null with ERROR_NO_TOKEN when
// the system does not know the uid. For layers and tests that start processes as a user.
HANDLE createUserToken(uid_t uid, DWORD sessionId);

}  // namespace plat
