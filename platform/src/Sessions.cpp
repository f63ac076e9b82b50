/*
 * Answers Windows-style session and user-token queries on Linux. currentSessions reads the session
 * table under the state root, or asks logind when that table cannot be opened, and both lists then
 * get a session 0 and are sorted by id. Nothing is cached here: the enumeration, the query and the
 * token calls each read the source again, so two calls in a row may see different sessions. Texts
 * and arrays go out as malloc blocks for WTSFreeMemory. A token joins the user's passwd entry with
 * the session's display, leader and flags, and userTokenInfo reads that copy back from the handle.
 */
#include "platform/Sessions.h"

#include <pwd.h>
#include <unistd.h>
#include <systemd/sd-login.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/Handles.h"
#include "platform/KnownFolders.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"

namespace plat {

namespace {

constexpr const char* kServicesStation = "Services";

struct StateName {
    const char* name;
    WTS_CONNECTSTATE_CLASS state;
};
// The words accepted in the table's state column. The match is exact, so "Active" is unknown and
// its line is skipped.
constexpr StateName kStateNames[] = {
    {"active", WTSActive},   {"connected", WTSConnected}, {"connectquery", WTSConnectQuery},
    {"shadow", WTSShadow},   {"disconnected", WTSDisconnected}, {"idle", WTSIdle},
    {"listen", WTSListen},   {"reset", WTSReset},         {"down", WTSDown},
    {"init", WTSInit},
};

// Accepts one to nine decimal digits: the largest value, 999999999, fits a DWORD and a positive
// pid_t, so strtoul cannot overflow. "c2", "-1" and the empty text are refused and leave *id
// untouched. Table leaders go through here too.
bool parseSessionId(const std::string& text, DWORD* id) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *id = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

// A line reads: id, state, station, then optionally user, leader and kind, as in "2 active Console
// user1 1412 graphical". A line with a bad id or state is skipped and the rest of the table still
// counts. Words after the kind are ignored.
std::vector<SessionRecord> sessionsFromTable(std::ifstream& file) {
    std::vector<SessionRecord> sessions;
    std::string line;
    while (std::getline(file, line)) {
        // Station names may hold '#' (RDP-Tcp#0): only whole lines are comments.
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        std::string id, state;
        SessionRecord record;
        if (!(fields >> id >> state >> record.station)) continue;
        if (!parseSessionId(id, &record.id) || !connectStateFromName(state, &record.state)) continue;
        std::string leader;
        // The user is stored even when no leader follows, because the first extraction has already
        // written it. The leader and the graphical flag then keep their defaults.
        if (fields >> record.user >> leader) {
            DWORD pid = 0;
            // A leader that is not a number leaves the default pid, but the kind after it is still
            // read.
            if (parseSessionId(leader, &pid)) record.leader = static_cast<pid_t>(pid);
            std::string kind;
            record.graphical = (fields >> kind) && kind == "graphical";
        }
        sessions.push_back(record);
    }
    return sessions;
}

// Gives an empty name for an unknown uid, and also when the passwd entry does not fit the buffer.
// The result is a copy, as pw_name points into the local buffer.
std::string userNameOf(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found) return std::string();
    return found->pw_name;
}

// logind's sessions; only numeric ids (the ones Windows-style callers can name).
std::vector<SessionRecord> sessionsFromLogind() {
    std::vector<SessionRecord> sessions;
    char** ids = nullptr;
    const int count = sd_get_sessions(&ids);
    // A negative count is an error and zero means no sessions; both give an empty list, to which
    // the caller still adds session 0.
    if (count <= 0 || !ids) {
        std::free(ids);
        return sessions;
    }
    for (int i = 0; i < count; ++i) {
        SessionRecord record;
        record.logind = true;
        // Ids such as "c1" are dropped, and 0 is kept free for the services session. The id string
        // is freed below in either case.
        if (parseSessionId(ids[i], &record.id) && record.id != 0) {
            uid_t uid = 0;
            // The return codes of the text queries are not looked at: a pointer that is still null
            // marks a value logind did not give, and free accepts null.
            char* state = nullptr;
            char* seat = nullptr;
            char* display = nullptr;
            char* sessionClass = nullptr;
            char* type = nullptr;
            const bool hasUid = sd_session_get_uid(ids[i], &uid) >= 0;
            sd_session_get_state(ids[i], &state);
            sd_session_get_seat(ids[i], &seat);
            sd_session_get_display(ids[i], &display);
            sd_session_get_class(ids[i], &sessionClass);
            sd_session_get_type(ids[i], &type);
            record.graphical = type && (std::strcmp(type, "x11") == 0 || std::strcmp(type, "wayland") == 0 ||
                                        std::strcmp(type, "mir") == 0);
            const bool userClass = sessionClass && std::strcmp(sessionClass, "user") == 0;
            // "online": logged on but not in the foreground, as a disconnected session.
            if (state && std::strcmp(state, "active") == 0) {
                // An active session of another class, such as a login greeter, counts as
                // connected, so WTSActive from logind means a real user's session.
                record.state = userClass ? WTSActive : WTSConnected;
            } else if (state && std::strcmp(state, "online") == 0) {
                record.state = userClass ? WTSDisconnected : WTSConnected;
            } else {
                // Covers the other logind states, such as "closing", and a state that could not be
                // read.
                record.state = WTSDown;
            }
            // The seat name wins. Without a seat, a remote session is "RDP-Tcp"; a local one, or
            // one whose remoteness cannot be read, is "Console".
            record.station = seat ? std::string(seat) : (sd_session_is_remote(ids[i]) > 0 ? "RDP-Tcp" : "Console");
            if (hasUid) record.user = userNameOf(uid);
            if (display) record.display = display;
            std::free(state);
            std::free(seat);
            std::free(display);
            std::free(sessionClass);
            std::free(type);
            sessions.push_back(record);
        }
        std::free(ids[i]);
    }
    std::free(ids);
    return sessions;
}

// Adds a disconnected session 0 unless the source already names one, so callers can count on
// finding it. The stable sort keeps records with the same id in source order, which makes
// findSession return the first of them.
std::vector<SessionRecord> sortedWithServicesSession(std::vector<SessionRecord> sessions) {
    const bool hasZero =
        std::any_of(sessions.begin(), sessions.end(), [](const SessionRecord& s) { return s.id == 0; });
    if (!hasZero) {
        SessionRecord services;
        services.id = 0;
        services.state = WTSDisconnected;
        services.station = kServicesStation;
        sessions.push_back(services);
    }
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const SessionRecord& a, const SessionRecord& b) { return a.id < b.id; });
    return sessions;
}

// Reads the session list anew and copies the match; *out stays as it was when the id is unknown.
bool findSession(DWORD id, SessionRecord* out) {
    for (const SessionRecord& record : currentSessions()) {
        if (record.id == id) {
            *out = record;
            return true;
        }
    }
    return false;
}

// A block holding one UTF-16 text, for WTSFreeMemory.
LPWSTR allocateText(const std::u16string& text) {
    // One extra unit holds the terminator, so an empty text still gets a two-byte block and null
    // means only that memory ran out.
    auto* block = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    if (!block) return nullptr;
    std::copy(text.begin(), text.end(), block);
    block[text.size()] = u'\0';
    return block;
}

// The info is const and filled once: a token keeps what was true when it was made, even if the
// session later changes or ends.
class UserToken : public KernelObject {
public:
    explicit UserToken(UserTokenInfo info) : info(std::move(info)) {}
    const UserTokenInfo info;
};

// The user's passwd entry, by uid or (when `name` is given) by name.
bool lookUpUser(uid_t uid, const std::string* name, UserTokenInfo* info) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    const int rc = name ? getpwnam_r(name->c_str(), &entry, buffer, sizeof buffer, &found)
                        : getpwuid_r(uid, &entry, buffer, sizeof buffer, &found);
    // An unknown user gives rc 0 with a null result, so both must be checked. *info is written
    // only after this point.
    if (rc != 0 || !found) return false;
    info->uid = found->pw_uid;
    info->gid = found->pw_gid;
    info->name = found->pw_name;
    // The passwd strings live in the local buffer; the assignments copy them before it goes away.
    info->home = found->pw_dir ? found->pw_dir : "/";
    info->shell = found->pw_shell ? found->pw_shell : "/bin/sh";
    return true;
}

// A token for the user, or null with ERROR_NO_TOKEN when the system does not know them.
HANDLE tokenFor(uid_t uid, const std::string* name, DWORD sessionId, const SessionRecord* session) {
    UserTokenInfo info;
    // With a name given, the uid argument is ignored; callers that look up by name pass 0.
    if (!lookUpUser(uid, name, &info)) {
        SetLastError(ERROR_NO_TOKEN);
        return nullptr;
    }
    info.sessionId = sessionId;
    // Without a session record the token carries the session id alone, and the display, leader and
    // flags keep their defaults.
    if (session) {
        info.display = session->display;
        info.sessionLeader = session->leader;
        info.logindSession = session->logind;
        info.graphical = session->graphical;
    }
    return registerHandle(std::make_shared<UserToken>(info));
}

}  // namespace

std::string sessionTablePath() { return statePath("run/sessions"); }

bool connectStateFromName(const std::string& name, WTS_CONNECTSTATE_CLASS* state) {
    for (const StateName& entry : kStateNames) {
        if (name == entry.name) {
            *state = entry.state;
            return true;
        }
    }
    return false;
}

// A table that opens wins even when it is empty: the list is then just session 0, and logind is
// not asked.
std::vector<SessionRecord> currentSessions() {
    std::ifstream table(sessionTablePath());
    return sortedWithServicesSession(table ? sessionsFromTable(table) : sessionsFromLogind());
}

// Does nothing unless run as root. The result counts sessions, not distinct users: a user with two
// sessions whose profile is ready adds 2.
int ensureSessionUserProfiles() {
    if (::geteuid() != 0) return 0;
    int ready = 0;
    for (const SessionRecord& record : currentSessions()) {
        UserTokenInfo user;
        // Skips sessions without a user, users the system does not know, and root itself.
        if (record.user.empty() || !lookUpUser(0, &record.user, &user) || user.uid == 0) continue;
        if (ensureUserProfile(user.uid)) ++ready;
    }
    return ready;
}

BOOL WTSEnumerateSessionsW(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions, DWORD* count) {
    if (server != WTS_CURRENT_SERVER_HANDLE || reserved != 0 || version != 1 || !sessions || !count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<SessionRecord> records = currentSessions();
    std::vector<std::u16string> stations;
    // Counts UTF-16 units with a terminator for each name: "Services" and "Console" need 9 + 8 =
    // 17 units, or 34 bytes after the array.
    std::size_t textUnits = 0;
    for (const SessionRecord& record : records) {
        stations.push_back(toUtf16(record.station));
        textUnits += stations.back().size() + 1;
    }
    // The array first, the station names after it, in one block.
    const std::size_t arrayBytes = records.size() * sizeof(WTS_SESSION_INFOW);
    // A single block lets one WTSFreeMemory release the array and the names together.
    char* block = static_cast<char*>(std::malloc(arrayBytes + textUnits * sizeof(char16_t) + 1));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    auto* array = reinterpret_cast<WTS_SESSION_INFOW*>(block);
    auto* text = reinterpret_cast<char16_t*>(block + arrayBytes);
    for (std::size_t i = 0; i < records.size(); ++i) {
        array[i].SessionId = records[i].id;
        array[i].State = records[i].state;
        // Points into the same block, so a name must not be freed by itself and is gone once the
        // array is freed.
        array[i].pWinStationName = text;
        text = std::copy(stations[i].begin(), stations[i].end(), text);
        *text++ = u'\0';
    }
    *sessions = array;
    *count = static_cast<DWORD>(records.size());
    return TRUE;
}

// Answers only the user name and the station name. A session without a user gives an empty text
// and TRUE, not an error.
BOOL WTSQuerySessionInformationW(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                 DWORD* bytesReturned) {
    SessionRecord record;
    if (server != WTS_CURRENT_SERVER_HANDLE || !buffer || !findSession(sessionId, &record) ||
        (infoClass != WTSUserName && infoClass != WTSWinStationName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string text = toUtf16(infoClass == WTSUserName ? record.user : record.station);
    *buffer = allocateText(text);
    if (!*buffer) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Counts bytes with the terminator: "user1" gives (5 + 1) * 2 = 12.
    if (bytesReturned) *bytesReturned = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    return TRUE;
}

void WTSFreeMemory(void* memory) { std::free(memory); }

// The caller must be elevated, and this is checked before the session is looked up. Once the
// pointer check has passed, *token is null on each failure path.
BOOL WTSQueryUserToken(ULONG sessionId, HANDLE* token) {
    if (!token) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = nullptr;
    if (!isElevated()) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    SessionRecord record;
    if (!findSession(sessionId, &record)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Session 0 as added by sortedWithServicesSession has no user, so it ends here with
    // ERROR_NO_TOKEN.
    if (record.user.empty()) {
        SetLastError(ERROR_NO_TOKEN);
        return FALSE;
    }
    // The display belongs to the session: the token carries it to the user's environment.
    *token = tokenFor(0, &record.user, sessionId, &record);
    return *token ? TRUE : FALSE;
}

bool userTokenInfo(HANDLE token, UserTokenInfo* info) {
    // The cast gives null for a handle of another kind as well as for one that names no object, so
    // both report ERROR_INVALID_HANDLE.
    const auto object = std::dynamic_pointer_cast<UserToken>(objectFromHandle(token));
    if (!object || !info) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    *info = object->info;
    return true;
}

// Looks the user up by uid. The session id is taken as given, without a check that such a session
// exists.
HANDLE createUserToken(uid_t uid, DWORD sessionId) { return tokenFor(uid, nullptr, sessionId, nullptr); }

}  // namespace plat
