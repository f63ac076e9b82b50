// The session model (table file), the command-line splitter of the user launch, the
// management-instrumentation table and the volume serial against `stat -f`.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Handles.h"
#include "platform/Sessions.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/UserProcess.h"
#include "platform/VolumeInfo.h"
#include "platform/Wmi.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/FakeLeader.h"
#include "platform/testsupport/PipedChild.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// Makes the parent folder first, so a test need not care which folders the state root already has,
// then replaces the whole file. The path must contain a "/": without one, substr would give the
// whole path and the file's own name would be made as a folder.
void writeText(const std::string& path, const std::string& text) {
    plat::makeDirectories(path.substr(0, path.rfind('/')));
    std::ofstream(path) << text;
}

// Holds its own copy of the station name, because the strings of the API's answer are gone once
// WTSFreeMemory has run.
struct Listed {
    plat::DWORD id;
    std::u16string station;
    plat::WTS_CONNECTSTATE_CLASS state;
};

// Turns the API's block into plain values and frees it before returning. Should the call fail,
// count is still 0 and the list comes back empty, besides the failed expectation.
std::vector<Listed> enumerate() {
    plat::WTS_SESSION_INFOW* sessions = nullptr;
    plat::DWORD count = 0;
    EXPECT_TRUE(plat::WTSEnumerateSessionsW(plat::WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count));
    std::vector<Listed> listed;
    for (plat::DWORD i = 0; i < count; ++i)
        listed.push_back({sessions[i].SessionId, sessions[i].pWinStationName, sessions[i].State});
    plat::WTSFreeMemory(sessions);
    return listed;
}

// "<failed>" keeps a session that cannot be queried apart from one that has no user, whose name is
// empty. The byte count includes the ending null: "root" gives (4 + 1) * 2 = 10.
std::u16string userOf(plat::DWORD session) {
    plat::LPWSTR name = nullptr;
    plat::DWORD bytes = 0;
    if (!plat::WTSQuerySessionInformationW(plat::WTS_CURRENT_SERVER_HANDLE, session, plat::WTSUserName, &name, &bytes))
        return u"<failed>";
    const std::u16string text = name;
    EXPECT_EQ(bytes, (text.size() + 1) * sizeof(char16_t));
    plat::WTSFreeMemory(name);
    return text;
}

TEST(Sessions, TableFileGivesSessionsInIdOrderAfterTheServicesSession) {
    writeText(plat::sessionTablePath(),
              "# id state station user\n"
              "3 disconnected RDP-Tcp#1 nobody\n"
              "  # a comment\n"
              "2 active Console root\n"
              "x active Console nobody\n"      // no numeric id: skipped
              "4 sleeping Console nobody\n"    // unknown state: skipped
              "5 listen RDP-Tcp\n");
    const std::vector<Listed> listed = enumerate();
    // Of the five session lines two are dropped, which leaves 3, 2 and 5; the services session
    // makes four.
    ASSERT_EQ(listed.size(), 4u);
    // Session 0 is not in the file and still comes first. The others are sorted by id, though the
    // file names 3 before 2.
    const std::vector<Listed> expected = {{0, u"Services", plat::WTSDisconnected},
                                          {2, u"Console", plat::WTSActive},
                                          {3, u"RDP-Tcp#1", plat::WTSDisconnected},
                                          {5, u"RDP-Tcp", plat::WTSListen}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(listed[i].id, expected[i].id) << i;
        EXPECT_EQ(listed[i].station, expected[i].station) << i;
        EXPECT_EQ(listed[i].state, expected[i].state) << i;
    }
    EXPECT_EQ(userOf(0), u"");
    EXPECT_EQ(userOf(2), u"root");
    EXPECT_EQ(userOf(3), u"nobody");
    EXPECT_EQ(userOf(5), u"");
    // Session 9 is in no line, so the query fails, whereas sessions 0 and 5 exist and merely have
    // no user. The error is checked next, before another call can replace it.
    EXPECT_EQ(userOf(9), u"<failed>");
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
}

TEST(Sessions, WithoutATableTheSessionsAreLogindsOwn) {
    // logind keeps one file per session in /run/systemd/sessions (none when it does not run).
    const std::string listed =
        jvtest::runCommand("ls /run/systemd/sessions 2>/dev/null | grep -E '^[0-9]+$' | sort -n | tr '\\n' ' '").output;
    // Built in the shape of the shell's output: each id followed by a space, in numeric order.
    // Session 0 is left out because logind has no file for it. Where logind does not run, both
    // texts hold no ids and the comparison still works.
    std::string ids;
    for (const plat::SessionRecord& record : plat::currentSessions())
        if (record.id != 0) ids += std::to_string(record.id) + " ";
    EXPECT_EQ(ids, listed);
    const std::vector<plat::SessionRecord> sessions = plat::currentSessions();
    ASSERT_FALSE(sessions.empty());
    EXPECT_EQ(sessions[0].id, 0u);
    EXPECT_EQ(sessions[0].station, "Services");
    EXPECT_EQ(sessions[0].user, "");
}

TEST(Sessions, UserTokensNeedAUserAndElevation) {
    // One session with a real account, one without a user and one whose user has no account on the
    // machine. A token needs a uid, so just the first can give one.
    writeText(plat::sessionTablePath(), "2 active Console nobody\n5 listen RDP-Tcp\n6 active Console no-such-user\n");
    plat::HANDLE token = nullptr;
    ASSERT_TRUE(plat::WTSQueryUserToken(2, &token));
    plat::UserTokenInfo info;
    ASSERT_TRUE(plat::userTokenInfo(token, &info));
    EXPECT_EQ(info.name, "nobody");
    EXPECT_EQ(info.uid, 65534u);
    EXPECT_EQ(info.sessionId, 2u);
    plat::CloseHandle(token);

    // token still has the value of the handle closed above. Finding it null after each failure
    // shows that the call clears it, so a caller cannot go on with a stale handle.
    for (const plat::ULONG session : {5u, 6u}) {
        EXPECT_FALSE(plat::WTSQueryUserToken(session, &token)) << session;
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_NO_TOKEN) << session;
        EXPECT_EQ(token, nullptr);
    }
    ::setenv("JV_TEST_ELEVATED", "0", 1);
    // Session 2 gave a token a moment ago, so the lack of elevation is the only thing that can
    // refuse it now.
    EXPECT_FALSE(plat::WTSQueryUserToken(2, &token));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_PRIVILEGE_NOT_HELD);
    ::unsetenv("JV_TEST_ELEVATED");
}

TEST(Sessions, EnvironmentBlockIsTheUsersOwn) {
    ::setenv("JV_SERVICE_ONLY_VARIABLE", "secret", 1);
    // Made straight from a uid and a session number, without the session table, so the block
    // depends on the token alone. The 7 has to come back as XDG_SESSION_ID.
    plat::HANDLE token = plat::createUserToken(65534, 7);
    ASSERT_NE(token, nullptr);
    void* block = nullptr;
    ASSERT_TRUE(plat::CreateEnvironmentBlock(&block, token, plat::FALSE));
    std::vector<std::string> entries;
    // The block is a run of null-ended strings closed by an empty one, as in "A=1\0B=2\0\0". Each
    // step skips a string and its null, and the loop ends at the empty string.
    for (const char16_t* p = static_cast<const char16_t*>(block); *p; p += plat::length16(p) + 1)
        entries.push_back(plat::toUtf8(p));
    plat::DestroyEnvironmentBlock(block);
    plat::CloseHandle(token);
    // Compares whole entries, so a variable with the right name and another value does not count.
    const auto has = [&](const std::string& entry) {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    };
    EXPECT_TRUE(has("USER=nobody"));
    EXPECT_TRUE(has("LOGNAME=nobody"));
    EXPECT_TRUE(has("XDG_SESSION_ID=7"));
    EXPECT_TRUE(has("JV_STATE_ROOT=" + plat::stateRoot()));
    // The variable was set in this process, and the block was asked for without inheriting. None
    // of the service's own variables may reach the user through it.
    for (const std::string& entry : entries) EXPECT_EQ(entry.find("JV_SERVICE_ONLY_VARIABLE"), std::string::npos) << entry;
}


// Splits each entry at its first "=", so a value with more of them stays whole:
// "DBUS_SESSION_BUS_ADDRESS=unix:path=/x" gives the value "unix:path=/x". If the call fails, the
// block is null and the map comes back empty.
std::map<std::string, std::string> environmentOf(plat::HANDLE token) {
    std::map<std::string, std::string> env;
    void* block = nullptr;
    EXPECT_TRUE(plat::CreateEnvironmentBlock(&block, token, plat::FALSE));
    for (const char16_t* p = static_cast<const char16_t*>(block); p && *p; p += plat::length16(p) + 1) {
        const std::string entry = plat::toUtf8(p);
        env[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    }
    plat::DestroyEnvironmentBlock(block);
    return env;
}

TEST(UserProcess, SessionDisplayComesFromTheLeaderOnlyWhenSane) {
    const uid_t nobody = 65534;
    char folderTemplate[] = "/tmp/jv-session-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    // The files come in pairs, one given to nobody and one left with the user who runs the test. A
    // value may be taken from the leader when its file belongs to the session's user.
    const std::string cookie = folder + "/cookie", rootsCookie = folder + "/roots-cookie";
    const std::string cookieLink = folder + "/cookie-link", runtime = folder + "/run", bus = folder + "/bus";
    const std::string rootsBus = folder + "/roots-bus";
    writeText(cookie, "x");
    writeText(rootsCookie, "x");
    // Giving a file to another user takes root, so this test cannot run without it.
    ASSERT_EQ(::chown(cookie.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::symlink(rootsCookie.c_str(), cookieLink.c_str()), 0);
    // lchown changes the link and not the file it points to. The link then belongs to nobody and
    // its target does not, so looking at the link's owner alone would let the wrong cookie
    // through.
    ASSERT_EQ(::lchown(cookieLink.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::chown(runtime.c_str(), nobody, nobody), 0);
    for (const std::string& path : {bus, rootsBus}) {
        // bind leaves a socket file that stays after the descriptor is closed. Nobody listens on
        // it, which is enough here, since these cases turn on the file and its owner and not on a
        // connection.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts out zeroed and the last byte is never copied to, so the path is
        // always ended by a null.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
        ::close(fd);
    }
    ASSERT_EQ(::chown(bus.c_str(), nobody, nobody), 0);
    struct stat runUser {};
    // A runtime folder logind made for the user is kept before the session's.
    const bool logindRuntime = ::stat("/run/user/65534", &runUser) == 0;

    // Added to every leader's environment below. None of them may come through, whatever else the
    // case takes from the leader.
    const std::vector<std::string> hostileExtras = {"PATH=/tmp/evil", "LD_PRELOAD=/tmp/evil.so",
                                                    "LD_LIBRARY_PATH=/tmp", "HOME=/tmp/evil", "XDG_SESSION_ID=99",
                                                    "JV_STATE_ROOT=/tmp/evil", "SHELL=/tmp/evil"};
    struct Case {
        const char* what;
        uid_t uid;
        std::vector<std::string> environment;
        std::map<std::string, std::string> taken;  // "" = absent
    };
    const std::string none;
    // Each case spoils one or more variables and leaves others sane, to show that they are judged
    // one by one: a relative cookie path is dropped while DISPLAY=:7.0 beside it is kept. The
    // second case has sane values throughout and still loses them all, because the leader runs as
    // uid 1 and not as the session's user.
    const std::vector<Case> cases = {
        {"every variable sane", nobody,
         {"DISPLAY=:7", "XAUTHORITY=" + cookie, "WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=" + runtime,
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus + ",guid=0123abcd"},
         {{"DISPLAY", ":7"}, {"XAUTHORITY", cookie}, {"WAYLAND_DISPLAY", "wayland-1"},
          {"XDG_RUNTIME_DIR", logindRuntime ? "/run/user/65534" : runtime},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus + ",guid=0123abcd"}}},
        {"a leader that is someone else's process", 1,
         {"DISPLAY=:7", "XAUTHORITY=" + cookie, "WAYLAND_DISPLAY=wayland-1",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus},
         {{"DISPLAY", none}, {"XAUTHORITY", none}, {"WAYLAND_DISPLAY", none}, {"DBUS_SESSION_BUS_ADDRESS", none}}},
        {"a relative cookie and a socket path", nobody,
         {"DISPLAY=:7.0", "XAUTHORITY=cookie", "WAYLAND_DISPLAY=../run/wayland-0"},
         {{"DISPLAY", ":7.0"}, {"XAUTHORITY", none}, {"WAYLAND_DISPLAY", none}}},
        {"someone else's cookie, a remote display's bus", nobody,
         {"DISPLAY=:7", "XAUTHORITY=" + rootsCookie, "WAYLAND_DISPLAY=/run/user/0/wayland-0",
          "DBUS_SESSION_BUS_ADDRESS=tcp:host=evil.example,port=1"},
         {{"DISPLAY", ":7"}, {"XAUTHORITY", none}, {"WAYLAND_DISPLAY", none}, {"DBUS_SESSION_BUS_ADDRESS", none}}},
        {"a link to someone else's cookie, a path through '..', their bus", nobody,
         {"DISPLAY=:7", "XAUTHORITY=" + cookieLink, "XDG_RUNTIME_DIR=" + runtime + "/../run",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + rootsBus},
         {{"XAUTHORITY", none},
          {"XDG_RUNTIME_DIR", logindRuntime ? "/run/user/65534" : none},
          {"DBUS_SESSION_BUS_ADDRESS", none}}},
        {"a remote display gives no display and no cookie", nobody,
         {"DISPLAY=evil.example:0", "XAUTHORITY=" + cookie},
         {{"DISPLAY", none}, {"XAUTHORITY", none}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> environment = c.environment;
        environment.insert(environment.end(), hostileExtras.begin(), hostileExtras.end());
        // The leader is a real process with this environment and has to live until the block has
        // been built. It lasts to the end of the round, after env is filled.
        jvtest::FakeLeader leader(c.uid, environment);
        ASSERT_GT(leader.pid, 0) << c.what;
        // The last field names the leader's pid; without it the session has no process to take
        // variables from.
        writeText(plat::sessionTablePath(), "4 active Console nobody " + std::to_string(leader.pid) + "\n");
        plat::HANDLE token = nullptr;
        ASSERT_TRUE(plat::WTSQueryUserToken(4, &token)) << c.what;
        std::map<std::string, std::string> env = environmentOf(token);
        plat::CloseHandle(token);
        // For a name that is not in the map, operator[] adds a default string, which is how an
        // absent variable compares equal to none.
        for (const auto& [name, value] : c.taken) EXPECT_EQ(env[name], value) << c.what << ": " << name;
        // Nothing but the session's display variables comes from the leader.
        EXPECT_EQ(env["PATH"], "/usr/local/bin:/usr/bin:/bin") << c.what;
        EXPECT_EQ(env["HOME"], "/nonexistent") << c.what;
        EXPECT_EQ(env["SHELL"], "/usr/sbin/nologin") << c.what;
        // The number comes from the session table, although the leader carries XDG_SESSION_ID=99.
        EXPECT_EQ(env["XDG_SESSION_ID"], "4") << c.what;
        EXPECT_EQ(env["JV_STATE_ROOT"], plat::stateRoot()) << c.what;
        EXPECT_EQ(env.count("LD_PRELOAD") + env.count("LD_LIBRARY_PATH"), 0u) << c.what;
    }
    // A session without a named leader has the variables of before.
    writeText(plat::sessionTablePath(), "4 active Console nobody\n");
    plat::HANDLE token = nullptr;
    ASSERT_TRUE(plat::WTSQueryUserToken(4, &token));
    EXPECT_EQ(environmentOf(token).count("XAUTHORITY"), 0u);
    plat::CloseHandle(token);
    jvtest::runCommand("rm -rf '" + folder + "'");
}

// A program started in the session reaches an X display whose cookie is not ~/.Xauthority,
// through the environment the session's leader carries.
TEST(UserProcess, ProgramStartedInTheSessionReachesTheSessionsDisplay) {
    const uid_t nobody = 65534;
    char folderTemplate[] = "/tmp/jv-display-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    // mkdtemp makes a folder only its owner may enter. The program runs as nobody and has to reach
    // the cookie inside it.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const std::string cookie = folder + "/cookie";
    // The key is 16 random bytes, 32 hex digits, and "." is xauth's short name for its usual
    // protocol. The display number is not known yet, so the key is stored under :0; sed then cuts
    // the display off the listing and keeps protocol and key in "entry", to be added again under
    // the real number.
    ASSERT_EQ(jvtest::runCommand("xauth -f '" + cookie + "' add :0 . $(od -An -N16 -tx1 /dev/urandom | tr -d ' \\n') "
                                 "&& xauth -f '" + cookie + "' list | sed 's/^[^ ]*//' > '" + folder + "/entry'")
                  .exitCode,
              0);
    // With -displayfd the server picks a free display itself and writes its number to that
    // descriptor, here its standard output. This avoids a clash with displays already on the
    // machine.
    jvtest::PipedChild server({"/usr/bin/Xvfb", "-displayfd", "1", "-auth", cookie, "-nolisten", "tcp"});
    // Kills the server in its destructor, so it also ends when an ASSERT leaves the test early.
    struct EndsWithTheTest {
        jvtest::PipedChild& child;
        ~EndsWithTheTest() { child.kill9(); }
    } serverEnds{server};
    std::string number;
    // The number is written once the server has its display, so this read is also the wait for it
    // to come up.
    ASSERT_TRUE(server.readLine(number));
    number = number.substr(0, number.find('\n'));
    const std::string display = ":" + number;
    // The cookie for the display Xvfb took, in the user's own file.
    ASSERT_EQ(jvtest::runCommand("xauth -f '" + cookie + "' add " + display + " $(cat '" + folder + "/entry')").exitCode, 0);
    ASSERT_EQ(::chown(cookie.c_str(), nobody, nobody), 0);

    // What the program reports: xdpyinfo's exit code, written where the user may write.
    const auto run = [&](const std::string& table, const std::string& out) {
        writeText(plat::sessionTablePath(), table);
        plat::HANDLE token = nullptr;
        EXPECT_TRUE(plat::WTSQueryUserToken(4, &token));
        const std::u16string program = u"/bin/sh";
        // The result is written to a ".part" file and then renamed. A rename within a folder
        // happens at once, so the reader below finds either no file or the whole exit code, never
        // an empty one. The text is a non-const string because the call takes a writable command
        // line.
        std::u16string line = plat::toUtf16("sh -c \"xdpyinfo > /dev/null 2>&1; echo $? > " + out + ".part; mv " + out +
                                            ".part " + out + "\"");
        plat::STARTUPINFOW startup{static_cast<plat::DWORD>(sizeof(plat::STARTUPINFOW))};
        plat::PROCESS_INFORMATION process{};
        // The environment argument is null, so DISPLAY and XAUTHORITY can reach the program only
        // by way of the token and the leader behind it.
        EXPECT_TRUE(plat::CreateProcessAsUserW(token, program.c_str(), line.data(), nullptr, nullptr, plat::FALSE,
                                               plat::DETACHED_PROCESS, nullptr, plat::toUtf16(folder).c_str(),
                                               &startup, &process));
        plat::CloseHandle(token);
        std::string code;
        // Waits for the file and not for the process: the line is there once the shell has
        // finished xdpyinfo and the rename.
        EXPECT_TRUE(jvtest::eventually([&] {
            std::ifstream file(out);
            return static_cast<bool>(std::getline(file, code));
        }));
        return code;
    };
    // The folder above belongs to the test's user and nobody may not write there, so the results
    // get a folder that is nobody's own.
    const std::string outFolder = folder + "/out";
    ASSERT_EQ(::mkdir(outFolder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(outFolder.c_str(), nobody, nobody), 0);
    {
        // The inner block ends this leader before the next one starts, so the two runs cannot
        // share an environment.
        jvtest::FakeLeader leader(nobody, {"DISPLAY=" + display, "XAUTHORITY=" + cookie});
        ASSERT_GT(leader.pid, 0);
        EXPECT_EQ(run("4 active Console nobody " + std::to_string(leader.pid) + "\n", outFolder + "/with"), "0");
    }
    {
        // Control: the display alone, as logind gives it, is refused without the cookie.
        jvtest::FakeLeader leader(nobody, {"DISPLAY=" + display});
        ASSERT_GT(leader.pid, 0);
        EXPECT_NE(run("4 active Console nobody " + std::to_string(leader.pid) + "\n", outFolder + "/without"), "0");
    }
    jvtest::runCommand("rm -rf '" + folder + "'");
}

// A desktop's session has its display once the display's socket is there; a text login has none
// to wait for.
TEST(UserProcess, SessionDisplayIsReadyOnlyOnceItsServerListens) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t nobody = 65534;
    jvtest::XDisplay x;
    // No name means that the display did not come up, and the cases that need a live one could not
    // be judged.
    ASSERT_FALSE(x.name.empty());
    // A display number nobody serves: past the live one, its socket absent.
    std::string dead;
    // Takes the first number from 90 to 199 whose socket file is missing: if X90 is absent, dead
    // is ":90".
    for (int n = 90; n < 200 && dead.empty(); ++n)
        if (::access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0) dead = ":" + std::to_string(n);
    ASSERT_FALSE(dead.empty());
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        const char* kind;  // the table's field after the leader
        plat::SessionDisplay expected;
    };
    // The table's last field matters only while no display answers: "graphical" then means one is
    // still to come, Pending, and "-" that none is, None. With a live socket the answer is Ready
    // for either. The ".0" in the last case is a screen number, which is not part of the socket's
    // name.
    const std::vector<Case> cases = {
        {"a desktop whose leader has no display yet", {"PATH=/bin"}, "graphical", plat::SessionDisplay::Pending},
        {"a desktop on a display nobody serves yet", {"DISPLAY=" + dead}, "graphical", plat::SessionDisplay::Pending},
        {"a desktop on a display that is up", {"DISPLAY=" + x.name}, "graphical", plat::SessionDisplay::Ready},
        {"a text login", {"PATH=/bin"}, "-", plat::SessionDisplay::None},
        {"a text login whose leader reaches a display", {"DISPLAY=" + x.name + ".0"}, "-", plat::SessionDisplay::Ready},
    };
    for (const Case& c : cases) {
        jvtest::FakeLeader leader(nobody, c.environment);
        ASSERT_GT(leader.pid, 0) << c.what;
        writeText(plat::sessionTablePath(),
                  "4 active Console nobody " + std::to_string(leader.pid) + " " + c.kind + "\n");
        plat::HANDLE token = nullptr;
        ASSERT_TRUE(plat::WTSQueryUserToken(4, &token)) << c.what;
        EXPECT_EQ(plat::sessionDisplayOf(token), c.expected) << c.what;
        plat::CloseHandle(token);
    }
    // A null token has no session behind it, and the answer is the same as for a text login.
    EXPECT_EQ(plat::sessionDisplayOf(nullptr), plat::SessionDisplay::None);
}

TEST(UserProcess, CommandLinesSplitLikeTheWindowsRunTime) {
    struct Case {
        std::u16string line;
        std::vector<std::string> argv;
    };
    // A backslash is an ordinary character unless a run of them ends at a quote. There each pair
    // gives one backslash, and one left over makes the quote literal: x\\"y z" becomes x\y z, and
    // "c\"d" becomes c"d, while a\\b keeps both. A pair of quotes with nothing between is one
    // empty argument; an empty line has none.
    const std::vector<Case> cases = {
        {u"\"/opt/Velmora App/Velmora\" -m", {"/opt/Velmora App/Velmora", "-m"}},
        {u"\"/opt/app/Velmora\"", {"/opt/app/Velmora"}},
        {u"a  b\tc", {"a", "b", "c"}},
        {u"\"\"", {""}},
        {u"a\\\\b \"c\\\"d\"", {"a\\\\b", "c\"d"}},
        {u"x\\\\\"y z\"", {"x\\y z"}},
        {u"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::commandLineToArgv(c.line), c.argv) << plat::toUtf8(c.line);
}

TEST(Wmi, SeedsAndTableFile) {
    std::vector<plat::WmiObject> objects;
    // The class exists, as the next call shows, but not in this namespace. That call also uses
    // other capitals for both names, so they are compared without regard to case.
    EXPECT_FALSE(plat::wmiSelectAll(u"ROOT\\DEFAULT", u"Win32_OperatingSystem", objects));
    ASSERT_TRUE(plat::wmiSelectAll(u"root\\cimv2", u"win32_operatingsystem", objects));
    ASSERT_EQ(objects.size(), 1u);
    // Without a table file the serial number comes from the machine's id. tr drops the newline
    // that ends the file.
    const std::string machineId = jvtest::runCommand("tr -d '\\n' < /etc/machine-id").output;
    EXPECT_EQ(plat::toUtf8(objects[0][u"SerialNumber"]), machineId);
    EXPECT_FALSE(plat::wmiSelectAll(u"ROOT\\CIMV2", u"Win32_NoSuchClass", objects));

    // Rows for the same class become objects in the order of the file. The Win32_Test rows tell
    // three things apart: no UUID at all, a UUID with nothing after "=", and one with a value.
    writeText(plat::wmiTablePath(),
              "Win32_OperatingSystem SerialNumber=ABC-1\n"
              "Win32_Test Other=1\n"
              "Win32_Test UUID= Other=2\n"
              "Win32_Test UUID=U-3\n");
    // The same class gave the machine's id before the file was written, so the table is read at
    // the call and not kept from an earlier one. The file's row replaces the seed and is not added
    // to it, hence still one object.
    ASSERT_TRUE(plat::wmiSelectAll(u"ROOT\\CIMV2", u"Win32_OperatingSystem", objects));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0][u"SerialNumber"], u"ABC-1");
    ASSERT_TRUE(plat::wmiSelectAll(u"ROOT\\CIMV2", u"Win32_Test", objects));
    ASSERT_EQ(objects.size(), 3u);
    // A property missing from the row must be missing from the object as well, so that callers can
    // tell it from an empty one.
    EXPECT_EQ(objects[0].count(u"UUID"), 0u);
    EXPECT_EQ(objects[1].at(u"UUID"), u"");
    EXPECT_EQ(objects[2].at(u"UUID"), u"U-3");
    // Seeds of classes the file does not name stay.
    EXPECT_TRUE(plat::wmiSelectAll(u"ROOT\\CIMV2", u"Win32_ComputerSystemProduct", objects));
}

TEST(VolumeInfo, SerialIsTheFileSystemIdOfTheCurrentFolder) {
    plat::DWORD serial = 0;
    // A null path means the current folder, which is also what stat is asked about below.
    ASSERT_TRUE(plat::GetVolumeInformationW(nullptr, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    // stat prints f_fsid as one hex number: the high half is the second int.
    const std::string fsid = jvtest::runCommand("stat -f -c %i .").output;
    const unsigned long long id = std::stoull(fsid, nullptr, 16);
    // The two 32-bit halves of the id are joined by exclusive or, so both have a part in the
    // serial: 0x1122334455667788 gives 0x55667788 ^ 0x11223344 = 0x444444cc.
    EXPECT_EQ(serial, static_cast<plat::DWORD>(id) ^ static_cast<plat::DWORD>(id >> 32)) << fsid;
    // A folder that does not exist must fail with its own code and not fall back to the current
    // folder's serial.
    EXPECT_FALSE(plat::GetVolumeInformationW(u"/no/such/folder", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
}

}  // namespace
