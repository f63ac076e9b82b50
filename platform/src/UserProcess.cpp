/*
 * Starts programs under a user's identity and builds the profile and environment they need, behind
 * Win32-shaped calls. A token is resolved to a UserTokenInfo, from which userEnvironment derives a
 * map of variables; the map becomes a UTF-16 block for callers and is split back into UTF-8
 * entries for exec. CreateProcessAsUserW gathers its data in a LaunchPlan before forking twice,
 * then learns the process id and any launch error through two pipes. sessionDisplayOf uses the
 * same map, so it judges the display a program started with the default environment would be
 * given.
 */
#include "platform/UserProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "platform/Handles.h"
#include "platform/KnownFolders.h"
#include "platform/Security.h"
#include "platform/Sessions.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "SessionEnvironment.h"

namespace plat {

namespace {

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// Its type is what UnloadUserProfile checks, so that handles to other kinds of object are refused
// there.
class ProfileObject : public KernelObject {
public:
    explicit ProfileObject(uid_t uid) : uid(uid) {}
    const uid_t uid;
};

// LANG of the system's default locale, else C.UTF-8.
std::string systemLanguage() {
    std::ifstream file("/etc/default/locale");
    std::string line;
    while (std::getline(file, line)) {
        // Searching backwards from position 0 is a prefix test, so a line such as #LANG=x is
        // passed over.
        if (line.rfind("LANG=", 0) != 0) continue;
        std::string value = line.substr(5);
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (!value.empty()) return value;
    }
    return "C.UTF-8";
}

using Environment = std::map<std::string, std::string>;

// Later assignments replace earlier ones, so the order of the steps is the order of precedence:
// account data first, then the session's own variables, then the runtime folder and display known
// from the token.
Environment userEnvironment(const UserTokenInfo& user) {
    Environment env;
    env["HOME"] = user.home;
    env["USER"] = user.name;
    env["LOGNAME"] = user.name;
    env["SHELL"] = user.shell.empty() ? "/bin/sh" : user.shell;
    env["PATH"] = kDefaultPath;
    env["LANG"] = systemLanguage();
    env["XDG_SESSION_ID"] = std::to_string(user.sessionId);
    // The session's display, its cookie, the Wayland socket and the session bus are known only to
    // the session's own processes; logind's display and runtime folder stay first.
    for (const auto& [name, value] : sessionDisplayEnvironment(user)) env[name] = value;
    const std::string runtime = "/run/user/" + std::to_string(user.uid);
    struct stat info {};
    // Used only when the folder exists and belongs to the user; otherwise XDG_RUNTIME_DIR keeps
    // whatever the session's variables supplied, if anything.
    if (::stat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user.uid)
        env["XDG_RUNTIME_DIR"] = runtime;
    if (!user.display.empty()) env["DISPLAY"] = user.display;
    // The machine's system places are the same for every program of the installation.
    if (const char* root = std::getenv("JV_STATE_ROOT")) env["JV_STATE_ROOT"] = root;
    return env;
}

bool isSocket(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// ":N" or ":N.S" (checked by the session's environment) to X<N>'s socket.
bool xDisplayIsUp(const std::string& display) {
    if (display.size() < 2 || display.front() != ':') return false;
    // In ":0.1" the dot is at 2, so one character, "0", is taken. Without a dot, find returns npos
    // and the huge count simply runs to the end.
    const std::string number = display.substr(1, display.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    return isSocket("/tmp/.X11-unix/X" + number);
}

// Ends each entry with a null and the block with one more: A=1 and B=2 take 4 + 4 + 1 = 9 units.
// An empty map gives a single null, which entriesOf reads as no entries.
std::u16string blockOf(const Environment& env) {
    std::u16string block;
    for (const auto& [name, value] : env) {
        block += toUtf16(name + "=" + value);
        block += u'\0';
    }
    block += u'\0';
    return block;
}

// "NAME=value" texts of a UTF-16 block.
std::vector<std::string> entriesOf(const char16_t* block) {
    std::vector<std::string> entries;
    while (block && *block) {
        const std::u16string entry(block);
        entries.push_back(toUtf8(entry));
        // Steps over the entry and its null; the loop stops at the empty entry that closes the
        // block.
        block += entry.size() + 1;
    }
    return entries;
}

// Pointers into `texts` for exec, ending with null.
std::vector<char*> pointersOf(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    // These point into the strings' own buffers, so the vector and its strings must stay unchanged
    // until exec.
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Loops because write may accept only part of the data. It uses nothing but write and errno, which
// lets the forked children call it.
bool writeAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes; false at end of file or on error.
bool readAll(int fd, void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        // End of file in the middle of a record also counts as failure, so callers do not act on a
        // partly filled value.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// What the forked child needs, prepared by the parent. argv and envp do not own their texts: those
// live in args and envTexts of CreateProcessAsUserW, which must last until the fork.
struct LaunchPlan {
    std::string program;
    std::string directory;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::vector<gid_t> groups;
    uid_t uid;
    gid_t gid;
};

// Closes [first, last]; one by one where the kernel has no close_range.
void closeRange(unsigned first, unsigned last) {
    if (first > last || ::syscall(SYS_close_range, first, last, 0u) == 0) return;
    // The limit keeps the fallback from trying some four billion descriptors when last is ~0u.
    const unsigned cap = last < 65535u ? last : 65535u;
    for (unsigned fd = first; fd <= cap; ++fd) ::close(static_cast<int>(fd));
}

// With keep at 7 this closes 3 to 6 and then 8 upwards; with keep at 3 there is no lower range to
// close.
void closeDescriptorsAbove2Except(int keep) {
    if (keep > 3) closeRange(3u, static_cast<unsigned>(keep - 1));
    closeRange(static_cast<unsigned>(keep + 1), ~0u);
}

// In the grandchild: only async-signal-safe calls from here to exec.
[[noreturn]] void becomeProgram(const LaunchPlan& plan, int statusFd) {
    // The signal mask and ignored signals survive exec, so without this reset the program would
    // inherit the caller's settings.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        // The call fails for SIGKILL and SIGSTOP, which cannot be changed, so its result is not
        // checked.
        sigaction(sig, &action, nullptr);
    }
    int error = 0;
    if (::setsid() < 0) {
        error = errno;
    } else {
        // Has to come before /dev/null is opened, as it would close that descriptor too. The
        // status pipe stays open to report errors.
        closeDescriptorsAbove2Except(statusFd);
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull < 0) {
            error = errno;
        } else {
            // If a standard slot was free, open may have returned 0, 1 or 2; that slot is already
            // right and must not be closed afterwards.
            for (int fd = 0; fd <= 2; ++fd)
                if (devNull != fd) ::dup2(devNull, fd);
            if (devNull > 2) ::close(devNull);
            // Groups and gid are set while the process still has the privilege to do so; setresuid
            // comes last because it gives that privilege up. Setting real, effective and saved ids
            // together leaves no old id to switch back to. The later chdir and exec are then
            // checked against the user's own rights.
            if (::setgroups(plan.groups.size(), plan.groups.data()) != 0 ||
                ::setresgid(plan.gid, plan.gid, plan.gid) != 0 || ::setresuid(plan.uid, plan.uid, plan.uid) != 0) {
                error = errno;
            } else if (::chdir(plan.directory.c_str()) != 0) {
                error = errno;
            } else {
                ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
                error = errno;
            }
        }
    }
    // Reached only after a failed step, since a successful execve does not return. The parent
    // reads this errno value; on success the close-on-exec pipe closes without data.
    writeAll(statusFd, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

// Checks the arguments, the token and then elevation before touching the profile, so a refused
// call creates nothing. On success the caller owns hProfile and gives it back through
// UnloadUserProfile.
BOOL LoadUserProfileW(HANDLE token, PROFILEINFOW* profile) {
    UserTokenInfo user;
    if (!profile || profile->dwSize != sizeof(PROFILEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!userTokenInfo(token, &user)) return FALSE;
    if (!isElevated()) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    if (!ensureUserProfile(user.uid)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    profile->hProfile = registerHandle(std::make_shared<ProfileObject>(user.uid));
    return TRUE;
}

BOOL UnloadUserProfile(HANDLE token, HANDLE profile) {
    UserTokenInfo user;
    if (!userTokenInfo(token, &user)) return FALSE;
    if (!std::dynamic_pointer_cast<ProfileObject>(objectFromHandle(profile))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only the handle goes away; the profile that ensureUserProfile set up is left in place.
    return CloseHandle(profile);
}

// On success the caller owns the block and releases it with DestroyEnvironmentBlock. Once the
// output pointer is accepted it is set to null, so later failures leave null there.
BOOL CreateEnvironmentBlock(void** environment, HANDLE token, BOOL inherit) {
    UserTokenInfo user;
    if (!environment) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *environment = nullptr;
    if (!userTokenInfo(token, &user)) return FALSE;
    Environment env;
    if (inherit) {
        for (char** entry = ::environ; entry && *entry; ++entry) {
            const char* eq = std::strchr(*entry, '=');
            // Entries without an equals sign or with an empty name are left out.
            if (eq && eq != *entry) env[std::string(*entry, static_cast<std::size_t>(eq - *entry))] = eq + 1;
        }
    }
    // The user's values replace inherited ones, so the caller's HOME or PATH does not reach the
    // user's program.
    for (const auto& [name, value] : userEnvironment(user)) env[name] = value;
    const std::u16string block = blockOf(env);
    auto* copy = static_cast<char16_t*>(std::malloc(block.size() * sizeof(char16_t)));
    if (!copy) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::copy(block.begin(), block.end(), copy);
    *environment = copy;
    return TRUE;
}

// Ready needs an existing X or Wayland socket, not just a variable naming one. A graphical session
// whose socket is not there yet is Pending, so a caller can tell waiting from having no display.
SessionDisplay sessionDisplayOf(HANDLE token) {
    UserTokenInfo user;
    if (!userTokenInfo(token, &user)) return SessionDisplay::None;
    Environment env = userEnvironment(user);
    // Tests before indexing, because operator[] would insert an empty entry for a missing name.
    const auto value = [&env](const char* name) { return env.count(name) ? env[name] : std::string(); };
    const std::string wayland = value("WAYLAND_DISPLAY");
    const std::string runtime = value("XDG_RUNTIME_DIR");
    if (xDisplayIsUp(value("DISPLAY")) || (!wayland.empty() && !runtime.empty() && isSocket(runtime + "/" + wayland)))
        return SessionDisplay::Ready;
    return user.graphical ? SessionDisplay::Pending : SessionDisplay::None;
}

BOOL DestroyEnvironmentBlock(void* environment) {
    std::free(environment);
    return TRUE;
}

// Splits on spaces and tabs outside quotes. Quotes are dropped without ending an argument, so a"b
// c"d becomes the single argument ab cd, and an unclosed quote runs to the end of the text.
std::vector<std::string> commandLineToArgv(std::u16string_view commandLine) {
    std::vector<std::string> argv;
    std::u16string current;
    bool inQuotes = false;
    // Tells an empty quoted argument, which is kept, from mere blanks between arguments, which add
    // nothing.
    bool haveArgument = false;
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        const char16_t c = commandLine[i];
        if (c == u'\\') {
            // Backslashes are literal unless they precede a quote: 2n -> n and a quote
            // toggle, 2n+1 -> n and a literal quote.
            std::size_t count = 0;
            while (i < commandLine.size() && commandLine[i] == u'\\') {
                ++count;
                ++i;
            }
            if (i < commandLine.size() && commandLine[i] == u'"') {
                // Three backslashes and a quote give one backslash and a literal quote; two and a
                // quote give one backslash and a toggle.
                current.append(count / 2, u'\\');
                if (count % 2) {
                    current += u'"';
                } else {
                    inQuotes = !inQuotes;
                }
            } else {
                current.append(count, u'\\');
                // The count ran one past the backslashes; stepping back lets the loop's own
                // increment land on the next character. In the quote case i stays on the quote,
                // which is thereby consumed.
                --i;
            }
            haveArgument = true;
        } else if (c == u'"') {
            inQuotes = !inQuotes;
            haveArgument = true;
        } else if ((c == u' ' || c == u'\t') && !inQuotes) {
            if (haveArgument) argv.push_back(toUtf8(current));
            current.clear();
            haveArgument = false;
        } else {
            current += c;
            haveArgument = true;
        }
    }
    if (haveArgument) argv.push_back(toUtf8(current));
    return argv;
}

BOOL CreateProcessAsUserW(HANDLE token, LPCWSTR applicationName, LPWSTR commandLine,
                          LPSECURITY_ATTRIBUTES /*processAttributes*/, LPSECURITY_ATTRIBUTES /*threadAttributes*/,
                          BOOL /*inheritHandles*/, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                          STARTUPINFOW* startupInfo, PROCESS_INFORMATION* processInformation) {
    UserTokenInfo user;
    // DETACHED_PROCESS is demanded because the program is started in its own session with
    // /dev/null as its standard streams.
    if (!applicationName || !startupInfo || startupInfo->cb != sizeof(STARTUPINFOW) || !processInformation ||
        !(creationFlags & DETACHED_PROCESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!userTokenInfo(token, &user)) return FALSE;

    // Everything that allocates or reads system files happens here, before fork.
    LaunchPlan plan;
    plan.program = toUtf8(applicationName);
    plan.directory = currentDirectory ? toUtf8(currentDirectory) : user.home;
    plan.uid = user.uid;
    plan.gid = user.gid;
    std::vector<std::string> args = commandLine ? commandLineToArgv(commandLine) : std::vector<std::string>{};
    // A program expects its own name as the first argument, so a missing or blank command line
    // supplies the path.
    if (args.empty()) args.push_back(plan.program);
    std::vector<std::string> envTexts;
    if (environment) {
        envTexts = entriesOf(static_cast<const char16_t*>(environment));
    } else {
        void* block = nullptr;
        if (!CreateEnvironmentBlock(&block, token, FALSE)) return FALSE;
        envTexts = entriesOf(static_cast<const char16_t*>(block));
        DestroyEnvironmentBlock(block);
    }
    plan.argv = pointersOf(args);
    plan.envp = pointersOf(envTexts);
    int groupCount = 64;
    plan.groups.resize(static_cast<std::size_t>(groupCount));
    // When the buffer is too small, getgrouplist fails and stores the needed count, which sizes
    // the next try. The final resize drops unused slots so that setgroups does not receive them.
    while (::getgrouplist(user.name.c_str(), user.gid, plan.groups.data(), &groupCount) < 0) {
        plan.groups.resize(static_cast<std::size_t>(groupCount));
    }
    plan.groups.resize(static_cast<std::size_t>(groupCount));

    int pidPipe[2];
    int statusPipe[2];
    // Close-on-exec matters most for the status pipe below: its write end must vanish at exec for
    // the parent to see success.
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) {
        SetLastError(win32ErrorFromErrno(errno));
        return FALSE;
    }
    UniqueFd pidRead(pidPipe[0]), pidWrite(pidPipe[1]);
    if (::pipe2(statusPipe, O_CLOEXEC) != 0) {
        SetLastError(win32ErrorFromErrno(errno));
        return FALSE;
    }
    UniqueFd statusRead(statusPipe[0]), statusWrite(statusPipe[1]);

    const pid_t middle = ::fork();
    if (middle < 0) {
        SetLastError(win32ErrorFromErrno(errno));
        return FALSE;
    }
    if (middle == 0) {
        // The middle process only forks the program and leaves, so the program is
        // adopted and reaped by init (or the nearest subreaper).
        const pid_t program = ::fork();
        if (program == 0) becomeProgram(plan, statusWrite.get());
        const int32_t reported = program;
        writeAll(pidWrite.get(), &reported, sizeof reported);
        ::_exit(program < 0 ? 1 : 0);
    }
    // The parent must drop its own write ends, or the reads below would never reach end of file
    // when a child leaves without writing.
    pidWrite.reset();
    statusWrite.reset();
    int32_t programPid = -1;
    const bool havePid = readAll(pidRead.get(), &programPid, sizeof programPid);
    int middleStatus = 0;
    // Collects the middle process, which exits at once, so that it does not remain as a zombie.
    while (::waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
    }
    // A failed second fork arrives as -1; a missing record means the middle process ended before
    // reporting.
    if (!havePid || programPid <= 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // End of file without a word: the exec went through.
    int childError = 0;
    if (readAll(statusRead.get(), &childError, sizeof childError)) {
        SetLastError(win32ErrorFromErrno(childError));
        return FALSE;
    }
    // The program is not a child of this process and no handle is made for it, so callers get ids
    // only. On Linux the main thread's id equals the process id.
    processInformation->hProcess = nullptr;
    processInformation->hThread = nullptr;
    processInformation->dwProcessId = static_cast<DWORD>(programPid);
    processInformation->dwThreadId = static_cast<DWORD>(programPid);
    return TRUE;
}

}  // namespace plat
