#include "SessionEnvironment.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/UniqueFd.h"

namespace plat {

namespace {

using Variables = std::map<std::string, std::string>;

constexpr const char* kDisplay = "DISPLAY";
constexpr const char* kXauthority = "XAUTHORITY";
constexpr const char* kWayland = "WAYLAND_DISPLAY";
constexpr const char* kRuntime = "XDG_RUNTIME_DIR";
constexpr const char* kBus = "DBUS_SESSION_BUS_ADDRESS";
constexpr const char* kTaken[] = {kDisplay, kXauthority, kWayland, kRuntime, kBus};
// Environments are a few KiB; a process cannot make the service read more than this.
constexpr std::size_t kEnvironLimit = 256 * 1024;

bool onlyOf(const std::string& text, const char* allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

constexpr const char* kDigits = "0123456789";
constexpr const char* kNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";

// An absolute path without "." or ".." parts or control characters.
bool plainAbsolutePath(const std::string& path) {
    if (path.size() < 2 || path.front() != '/' || path.size() > 4096) return false;
    if (std::any_of(path.begin(), path.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) return false;
    std::istringstream parts(path.substr(1));
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part.empty() || part == "." || part == "..") return false;
    return true;
}

// The thing itself (no link followed) is of `type` and the user's.
bool usersOwn(const std::string& path, uid_t uid, mode_t type) {
    struct stat info {};
    return plainAbsolutePath(path) && ::lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type &&
           info.st_uid == uid;
}

// A local display: ":N" or ":N.S".
bool saneDisplay(const std::string& value) {
    if (value.size() < 2 || value.size() > 12 || value.front() != ':') return false;
    const std::string rest = value.substr(1);
    const std::size_t dot = rest.find('.');
    if (dot == std::string::npos) return onlyOf(rest, kDigits);
    return onlyOf(rest.substr(0, dot), kDigits) && onlyOf(rest.substr(dot + 1), kDigits);
}

// A socket name inside the runtime folder, never a path.
bool saneWaylandName(const std::string& value) {
    return value.size() <= 64 && onlyOf(value, kNameCharacters) && value != "." && value != "..";
}

bool saneRuntimeFolder(const std::string& value, uid_t uid) {
    struct stat info {};
    return usersOwn(value, uid, S_IFDIR) && ::lstat(value.c_str(), &info) == 0 && (info.st_mode & 077) == 0;
}

// Local buses only: "unix:" addresses whose path is the user's socket, or an abstract name.
bool saneBusAddress(const std::string& value, uid_t uid) {
    if (value.empty() || value.size() > 1024) return false;
    std::istringstream addresses(value);
    std::string address;
    while (std::getline(addresses, address, ';')) {
        if (address.rfind("unix:", 0) != 0) return false;
        std::istringstream fields(address.substr(5));
        std::string field;
        bool names = false;
        while (std::getline(fields, field, ',')) {
            const std::size_t eq = field.find('=');
            const std::string key = field.substr(0, eq);
            const std::string item = eq == std::string::npos ? std::string() : field.substr(eq + 1);
            if (key == "path" && usersOwn(item, uid, S_IFSOCK)) {
                names = true;
            } else if (key == "abstract" && onlyOf(item, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-/")) {
                names = true;
            } else if (!(key == "guid" && onlyOf(item, "0123456789abcdef"))) {
                return false;
            }
        }
        if (!names) return false;
    }
    return true;
}

bool readBounded(int fd, std::string* text) {
    char buffer[8192];
    while (text->size() < kEnvironLimit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text->append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// Every uid of the process (real, effective, saved, file system) is `uid`.
bool runsAsOnly(int procDir, uid_t uid) {
    UniqueFd status(::openat(procDir, "status", O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!status || !readBounded(status.get(), &text)) return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream ids(line.substr(4));
        unsigned long id = 0;
        int count = 0;
        while (ids >> id) {
            if (id != uid) return false;
            ++count;
        }
        return count == 4;
    }
    return false;
}

// The taken names of the process's environment (the first of each, as getenv finds it), when it
// is still a process of `uid` that `belongs` accepts. All reads go through one /proc descriptor:
// an environment read through it is of the process checked, never of one that took its pid.
bool processVariables(pid_t pid, uid_t uid, const std::function<bool(pid_t)>& belongs, Variables* out) {
    const std::string dirPath = "/proc/" + std::to_string(pid);
    UniqueFd dir(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    // A process that may not be inspected (set-id, undumpable) is root's in /proc: skipped.
    if (!dir || ::fstat(dir.get(), &info) != 0 || info.st_uid != uid || !runsAsOnly(dir.get(), uid)) return false;
    if (!belongs(pid)) return false;
    UniqueFd environ(::openat(dir.get(), "environ", O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!environ || !readBounded(environ.get(), &text)) return false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(start, end - start);
        start = end + 1;
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = entry.substr(0, eq);
        if (std::find(std::begin(kTaken), std::end(kTaken), name) != std::end(kTaken) && !out->count(name))
            (*out)[name] = entry.substr(eq + 1);
    }
    return true;
}

// LEADER= of logind's record of the session.
pid_t logindLeader(DWORD sessionId) {
    std::ifstream record("/run/systemd/sessions/" + std::to_string(sessionId));
    std::string line;
    while (std::getline(record, line))
        if (line.rfind("LEADER=", 0) == 0) return static_cast<pid_t>(std::strtol(line.c_str() + 7, nullptr, 10));
    return 0;
}

bool inLogindSession(pid_t pid, const std::string& sessionId) {
    char* session = nullptr;
    const bool same = sd_pid_get_session(pid, &session) >= 0 && session && sessionId == session;
    std::free(session);
    return same;
}

// A process of the user's own service manager (user@<uid>.service), where desktops start
// their shells and services with the session's display.
bool inUserManager(pid_t pid, uid_t uid) {
    uid_t owner = 0;
    char* unit = nullptr;
    const bool found = sd_pid_get_owner_uid(pid, &owner) >= 0 && owner == uid && sd_pid_get_user_unit(pid, &unit) >= 0;
    std::free(unit);
    return found;
}

std::vector<pid_t> runningPids() {
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc) return pids;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (onlyOf(name, kDigits) && name.size() < 10) pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

struct Candidate {
    pid_t pid;
    std::function<bool(pid_t)> belongs;
};

std::vector<Candidate> candidatesOf(const UserTokenInfo& user) {
    std::vector<Candidate> candidates;
    if (!user.logindSession) {
        // A session of the table: its leader alone, when the table names one.
        if (user.sessionLeader > 0) candidates.push_back({user.sessionLeader, [](pid_t) { return true; }});
        return candidates;
    }
    const std::string id = std::to_string(user.sessionId);
    const auto session = [id](pid_t pid) { return inLogindSession(pid, id); };
    const uid_t uid = user.uid;
    const auto manager = [uid](pid_t pid) { return inUserManager(pid, uid); };
    const pid_t leader = logindLeader(user.sessionId);
    if (leader > 0) candidates.push_back({leader, session});
    std::vector<Candidate> managed;
    for (const pid_t pid : runningPids()) {
        if (pid == leader) continue;
        if (session(pid)) {
            candidates.push_back({pid, session});
        } else if (manager(pid)) {
            managed.push_back({pid, manager});
        }
    }
    candidates.insert(candidates.end(), managed.begin(), managed.end());
    return candidates;
}

}  // namespace

std::map<std::string, std::string> sessionDisplayEnvironment(const UserTokenInfo& user) {
    Variables taken;
    std::string display = user.display;
    for (const Candidate& candidate : candidatesOf(user)) {
        Variables found;
        if (!processVariables(candidate.pid, user.uid, candidate.belongs, &found)) continue;
        const auto value = [&](const char* name) { return found.count(name) ? found[name] : std::string(); };
        if (display.empty() && saneDisplay(value(kDisplay))) display = taken[kDisplay] = value(kDisplay);
        // A cookie belongs to its display: only a process on the same one hands it over.
        if (!taken.count(kXauthority) && !display.empty() && value(kDisplay) == display &&
            usersOwn(value(kXauthority), user.uid, S_IFREG))
            taken[kXauthority] = value(kXauthority);
        if (!taken.count(kWayland) && saneWaylandName(value(kWayland))) taken[kWayland] = value(kWayland);
        if (!taken.count(kRuntime) && saneRuntimeFolder(value(kRuntime), user.uid)) taken[kRuntime] = value(kRuntime);
        if (!taken.count(kBus) && saneBusAddress(value(kBus), user.uid)) taken[kBus] = value(kBus);
        if (!display.empty() && taken.count(kXauthority) && taken.count(kWayland) && taken.count(kRuntime) &&
            taken.count(kBus))
            break;
    }
    return taken;
}

}  // namespace plat
