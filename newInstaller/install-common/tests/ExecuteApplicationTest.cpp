// Running utilities and ending processes by name, with real programs (sh, sleep copies).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "newInstaller/install-common/ExecuteApplication.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"

namespace {

namespace fs = std::filesystem;

// ExecuteApplication takes UTF-16, while the paths and file helpers used here are UTF-8.
std::u16string wide(const std::string& text) { return plat::toUtf16(text); }

// A copy of a system program at `folder/name`, started with the given arguments.
struct CopiedProgram {
    // Full path of the copy, which is also its argument zero, so pgrep can find the process by it.
    std::string path;
    // Waiting and killing go through the pidfd, which stays tied to this one process even if its
    // pid is used again.
    plat::SpawnedProcess process;

    // Copying gives the process a name and folder of the test's choosing, which is what
    // killProcessesByName goes by.
    CopiedProgram(const std::string& folder, const std::string& name, const std::string& original,
                  std::vector<std::string> arguments, bool pipeStdin = false) {
        fs::create_directories(folder);
        path = folder + "/" + name;
        // Overwriting lets a copy left by an earlier run be replaced, where a plain copy would
        // throw.
        fs::copy_file(original, path, fs::copy_options::overwrite_existing);
        plat::SpawnRequest request;
        request.program = path;
        request.arguments = std::move(arguments);
        // Callers pass only the real arguments, so argument zero is put in front here. For a sleep
        // copy the command line becomes its path followed by 300, the text the pgrep check looks
        // for.
        request.arguments.insert(request.arguments.begin(), path);
        request.pipeStdin = pipeStdin;
        plat::DWORD error = 0;
        EXPECT_TRUE(plat::spawnProcess(request, process, error)) << error;
    }
    // Asks without waiting. A query that fails counts as not running, just like a process that has
    // ended.
    bool running() const {
        plat::DWORD code = 0;
        return plat::peekExitCode(process.pidfd.get(), false, code) && code == plat::STILL_ACTIVE;
    }
    // Blocks until the process ends, so it belongs after something has ended it: on an untouched
    // "sleep 300" it would sit for up to five minutes. Death by a signal reads as 128 plus its
    // number, 143 for TERM and 137 for KILL.
    plat::DWORD exitCode() const {
        const std::atomic<bool> terminated{false};
        plat::DWORD code = 0;
        plat::waitForExit(process.pidfd.get(), terminated, code);
        return code;
    }
};

TEST(ExecuteApplication, RunsUtilitiesFromTheirCommandLine) {
    // Only the program is quoted. The arguments follow one blank unchanged, so empty arguments
    // leave that blank at the end.
    EXPECT_EQ(ExecuteApplication::commandLine(u"/bin/sh", u"-c \"exit 7\""), u"\"/bin/sh\" -c \"exit 7\"");
    EXPECT_EQ(ExecuteApplication::commandLine(u"/bin/sh", u""), u"\"/bin/sh\" ");
    EXPECT_EQ(ExecuteApplication::executeUtility(u"/bin/sh", u"-c \"exit 7\"", u""), 7);
    // The shell expands $$ to its own pid and kills itself, which shows how a death by signal is
    // returned.
    EXPECT_EQ(ExecuteApplication::executeUtility(u"/bin/sh", u"-c \"kill -9 $$\"", u""), 128 + 9);

    // A path with blanks is one argument; arguments split by Windows rules, never by a shell.
    const std::string folder = plat::statePath("with blanks");
    fs::create_directories(folder);
    // The script writes its argument count and then each argument, all ended by '|', to "out" in
    // its current folder. Finding that file in the given folder also proves that the third
    // parameter sets the working directory.
    const std::string script = folder + "/count args";
    // The temporary stream closes at the end of the statement, so the whole script is written
    // before it is run.
    std::ofstream(script) << ("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > out\n");
    fs::permissions(script, fs::perms::owner_all);
    struct Case {
        std::u16string arguments;
        std::string recorded;
    };
    // The quotes keep "a b" together, and $(id) and ;x arrive as plain text: three arguments,
    // hence "3|a b|$(id)|;x|".
    for (const Case& c : {Case{u"", "0|"}, Case{u"\"a b\" $(id) ;x", "3|a b|$(id)|;x|"}}) {
        EXPECT_EQ(ExecuteApplication::executeUtility(wide(script), c.arguments, wide(folder)), 0);
        EXPECT_EQ(jvtest::readFile(folder + "/out"), c.recorded);
    }

    // A program that does not exist: the exception, and no child left behind.
    const std::vector<pid_t> before = plat::childProcessesOf(::getpid());
    try {
        ExecuteApplication::executeUtility(u"/nonexistent/tool", u"x", u"");
        ADD_FAILURE() << "a missing program ran";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "can't create process");
    }
    EXPECT_THROW(ExecuteApplication::startUtility(u"/nonexistent/tool", u"", u""), std::runtime_error);
    // A child made for either failed start and not cleaned up would show here as an extra pid.
    EXPECT_EQ(plat::childProcessesOf(::getpid()), before);
}

TEST(ExecuteApplication, StartedUtilityWritesToTheCallersStreams) {
    const std::string captured = plat::statePath("stdout.txt");
    // Keeps the real standard output so that it can be put back after the child has written.
    const int saved = ::dup(STDOUT_FILENO);
    // Close-on-exec affects only this descriptor. The copy that dup2 makes on standard output does
    // not carry the flag, so the child inherits that one alone.
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Checked while standard output is still the real one, because a fatal assertion returns at
    // once and would skip the restoring below.
    ASSERT_GE(file, 0);
    ::dup2(file, STDOUT_FILENO);
    // Starts at 1 so that a wait which stores nothing cannot pass for success.
    plat::DWORD code = 1;
    {
        plat::SpawnedProcess process = ExecuteApplication::startUtility(u"/bin/sh", u"-c \"echo inherited\"", u"");
        const std::atomic<bool> terminated{false};
        plat::waitForExit(process.pidfd.get(), terminated, code);
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(file);
    // The checks come after the restoring, so their failure messages reach the real output and not
    // the captured file.
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(jvtest::readFile(captured), "inherited\n");
}

TEST(ExecuteApplication, EndsOnlyTheProgramsInsideTheGivenFolder) {
    const std::string a = plat::statePath("A");
    CopiedProgram inA(a, "sleep", "/bin/sleep", {"300"});
    // "AB" begins with "A", so a plain comparison of path beginnings would end this copy too.
    CopiedProgram inAB(plat::statePath("AB"), "sleep", "/bin/sleep", {"300"});
    ExecuteApplication::killProcessesByName(u"sleep", 500, wide(a).c_str());
    EXPECT_EQ(inA.exitCode(), 128u + 15);  // it quit when asked
    EXPECT_TRUE(inAB.running());
    // The system's own process list: the copy in AB alone still runs. The bracket keeps the
    // pattern from matching the shell that runs pgrep.
    const auto listed = [](const std::string& path) {
        // With -f and -x the pattern must match the whole command line: a path /s/AB/sleep gives
        // '[/]s/AB/sleep 300'. The shell's own line holds the brackets and so does not match.
        return jvtest::runCommand("pgrep -xf '[" + path.substr(0, 1) + "]" + path.substr(1) + " 300'");
    };
    const jvtest::CommandResult abListed = listed(inAB.path);
    EXPECT_EQ(abListed.exitCode, 0);
    EXPECT_EQ(abListed.output, std::to_string(inAB.process.pid) + "\n");
    // pgrep exits with 1 when nothing matches.
    EXPECT_EQ(listed(inA.path).exitCode, 1);

    // Killed after the wait when it ignores the request; at once with no wait; names ignore
    // case and ".exe".
    const std::string t = plat::statePath("T");
    // The shell ignores TERM and then blocks in read. Its input is a pipe that stays open, so read
    // does not meet an end of input and let the shell exit by itself.
    CopiedProgram trapper(t, "Trapper", "/bin/sh", {"-c", "trap '' TERM; read x"}, true);
    ASSERT_TRUE(jvtest::eventually([&] {
        // SigIgn is a hexadecimal mask in which signal n is bit n-1. TERM is 15, so bit 14, worth
        // 4 in the fourth digit from the right; the digits holding that bit are 4 to 7 and c to f.
        // Signalled before the trap is set, the shell would end with 143 and not 137.
        return jvtest::runCommand("grep -q '^SigIgn:.*[4567cdef]...$' /proc/" + std::to_string(trapper.process.pid) +
                                  "/status")
                   .exitCode == 0;
    }));
    const auto start = std::chrono::steady_clock::now();
    ExecuteApplication::killProcessesByName(u"TRAPPER.exe", 500, wide(t).c_str());
    EXPECT_EQ(trapper.exitCode(), 128u + 9);
    // The request's wait was given, and then no wait for a process that never reads it (a
    // loaded machine only adds to the first bound).
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(500));
    EXPECT_LT(took, std::chrono::seconds(10));

    CopiedProgram velmora(plat::statePath("V"), "Velmora", "/bin/sleep", {"300"});
    // A sleep ends on TERM, so code 137 instead of 143 shows that a wait of 0 kills it outright.
    ExecuteApplication::killProcessesByName(u"velmora.EXE", 0, wide(plat::statePath("V")).c_str());
    EXPECT_EQ(velmora.exitCode(), 128u + 9);
    EXPECT_TRUE(inAB.running());
    // The survivor would otherwise sleep on after the test, and the wait that follows sees it
    // gone.
    plat::killProcess(inAB.process.pidfd.get());
    inAB.exitCode();
}

TEST(ExecuteApplication, NamesAndFoldersMatchExactly) {
    struct Case {
        const char* name;
        const char* path;
        const char16_t* wanted;
        const char16_t* folder;
        bool match;
    };
    // A null or empty folder means any folder. Subfolders count and a closing slash changes
    // nothing, but /opt/AB is not inside /opt/A. Names ignore case and ".exe" on either side,
    // while folders mind case, and a longer name such as Velmorax is no match.
    for (const Case& c : {Case{"Velmora", "/opt/A/Velmora", u"Velmora.exe", nullptr, true},
                          Case{"VELMORA.EXE", "/opt/A/VELMORA.EXE", u"velmora", u"", true},
                          Case{"Velmora", "/opt/AB/Velmora", u"Velmora", u"/opt/A", false},
                          Case{"Velmora", "/opt/A/bin/Velmora", u"Velmora", u"/opt/A/", true},
                          Case{"Velmora", "/opt/a/Velmora", u"Velmora", u"/opt/A", false},
                          Case{"Velmorax", "/opt/A/Velmorax", u"Velmora", u"/opt/A", false}}) {
        EXPECT_EQ(ExecuteApplication::processCanBeTerminated(c.name, c.path, c.wanted, c.folder), c.match)
            << c.path;
    }
}

}  // namespace
