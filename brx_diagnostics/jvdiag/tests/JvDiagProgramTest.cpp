// The real jvdiag_32, started as support staff would: silent runs in a network namespace of
// their own over a private state root, the archive read back with unzip and python3.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/winutil/Win32Registry.h"
#include "platform/KnownFolders.h"
#include "platform/Security.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

const char* const kPrivileges =
    "This requires administrator privileges. Log in using an administrator account and try again.\n";

class JvDiagProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/jvdiag_program_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root_ = folder;
        ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
        stateRoot_ = std::getenv("JV_STATE_ROOT");  // the test's own
        sh("mkdir -p '" + stateRoot_ + "/run' '" + root_ + "/out'");
    }
    void TearDown() override { sh("rm -rf '" + root_ + "'"); }

    std::string sh(const std::string& command) { return jvtest::runCommand(command).output; }
    // The tool with its state below the test's folder; stdout (a pipe) and the exit code.
    jvtest::CommandResult tool(const std::string& arguments, const std::string& environment = "",
                               const std::string& wrapper = "unshare -n") {
        return jvtest::runCommand("cd '" + root_ + "/out' && env LANG=C " +
                                  environment + " " + wrapper + " '" + jvtest::programFolder() + "/jvdiag_32' " +
                                  arguments + " 2>/dev/null");
    }
    std::string state(const std::string& rest) const { return stateRoot_ + "/" + rest; }
    std::string names(const std::string& archive) { return sh("zipinfo -1 '" + archive + "' | sort"); }
    // nobody logged on to session 1 with his profile and hive, as a logon gives him, and his
    // desktop folder; the state root opened to its users as a real one is (the test's own was
    // made for root alone).
    void logOnNobodyWithADesktop(const std::string& desktop) {
        sh("echo '1 active Console nobody' > '" + state("run/sessions") + "'");
        ASSERT_TRUE(plat::ensureUserProfile(65534));
        Win32Registry users;
        users.setRootKey(plat::HKEY_USERS);
        ASSERT_TRUE(users.createKeyPath(plat::sidForUid(65534) + u"\\Software\\Corvalt"));
        sh("chmod 755 '" + stateRoot_ + "' && install -d -o nobody -g nogroup -m 700 '" + desktop + "'");
    }
    std::string log() {
        return sh("/usr/bin/python3 -c \"import sys; d=open(sys.argv[1],'rb').read(); "
                  "print(d[2:].decode('utf-16-le') if d[:2]==b'\\xff\\xfe' else d.decode('utf-8','replace'))\" '" +
                  state("ProgramData/Corvalt/Log/BRX/jvdiag.log") + "'");
    }

    std::string root_;
    std::string stateRoot_;
};

TEST_F(JvDiagProgramTest, BadCommandLinesPrintTheParserTextAndExit1) {
    const struct {
        const char* arguments;
        const char* printed;
        const char* environment = "";
    } cases[] = {
        {"-l", "Parse error: Option 'language' requires a value\n"},
        {"/l en", "Parse error: Option 'language' requires a value\n"},
        {"-language en", "Parse error: Unknown option: -language\n"},
        {"-s --out a.zip --out b.zip", "Parse error: Option 'out' specified twice\n"},
        {"-s /silent=1", "Parse error: Option 'silent' has no value\n"},
        // The pages need a display: from a text console the user is told why nothing opened.
        {"", "No display for the pages; use -s\n", "DISPLAY= WAYLAND_DISPLAY="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto run = tool(c.arguments, c.environment, "");
        EXPECT_EQ(run.output, c.printed);
        EXPECT_EQ(run.exitCode, 1);
    }
    EXPECT_EQ(sh("find '" + root_ + "' '" + stateRoot_ + "' -name '*.zip'"), "");
}

TEST_F(JvDiagProgramTest, SilentRunWritesTheArchiveWithoutKeysOrSecrets) {
    const std::string data = state("ProgramData/Corvalt/Velmora");
    sh("mkdir -p '" + data + "' && echo 'remote vpn.example 1194' > '" + data + "/velmora.conf' && "
       "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" + data + "/client.key' 2>/dev/null && "
       "(echo 'ca inline'; cat '" + data + "/client.key') > '" + data + "/inline.ovpn' && "
       "openssl req -x509 -new -key '" + data + "/client.key' -subj /CN=t -days 1 -out '" + root_ + "/c.pem' 2>/dev/null && "
       "openssl pkcs12 -export -passout pass:x -inkey '" + data + "/client.key' -in '" + root_ + "/c.pem' -out '" + data +
       "/client.bin'");
    ASSERT_EQ(sh("ls '" + data + "' | sort"), "client.bin\nclient.key\ninline.ovpn\nvelmora.conf\n");
    // The setup programs' and the OpenVPN logs, written under the namespace "hlx".
    const std::string hlxLogs = state("ProgramData/Corvalt/NS/hlx/Log/Velmora");
    sh("mkdir -p '" + hlxLogs + "' && for n in install-velmora-win32 uninstall drivelift openvpn; do echo $n > '" +
       hlxLogs + "'/$n.log; done");

    const auto run = tool("-s --out '" + root_ + "/out/out.zip'", "JV_DIAG_API_TOKEN=hunter2-secret");
    ASSERT_EQ(run.exitCode, 0) << run.output << log();
    EXPECT_EQ(run.output, "");
    const std::string archive = root_ + "/out/out.zip";
    EXPECT_EQ(sh("unzip -tq '" + archive + "'"), "No errors detected in compressed data of " + archive + ".\n");
    const std::string listed = names(archive);
    for (const char* name : {"basic/systeminfo.log\n", "win/process_list.txt\n", "win/set.log\n", "network/",
                             "VelmoraConfig/velmora.conf\n", "win/software.log\n"})
        EXPECT_NE(listed.find(name), std::string::npos) << name << "\n" << listed;
    for (const char* withheld : {"client.key", "client.bin", "inline.ovpn"})
        EXPECT_EQ(listed.find(withheld), std::string::npos) << withheld;
    // No private key anywhere in the archive, whatever its name.
    EXPECT_EQ(sh("/usr/bin/python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                 "print([n for n in z.namelist() if b'PRIVATE KEY' in z.read(n)])\" '" + archive + "'"),
              "[]\n");
    const std::string set = sh("unzip -p '" + archive + "' win/set.log");
    EXPECT_NE(set.find("JV_DIAG_API_TOKEN=********\r\n"), std::string::npos) << set;
    EXPECT_EQ(set.find("hunter2"), std::string::npos);
    // The logs of the common Log folder come, the logging library's lock records beside them
    // (which exist) do not.
    EXPECT_NE(listed.find("corvalt/logs/system/BRX/jvdiag.log\n"), std::string::npos) << listed;
    for (const char* name : {"install-velmora-win32", "uninstall", "drivelift", "openvpn"})
        EXPECT_NE(listed.find("corvalt/logs/system_hlx/Velmora/" + std::string(name) + ".log\n"), std::string::npos)
            << name << "\n" << listed;
    ASSERT_EQ(sh("cd '" + state("ProgramData/Corvalt/Log") + "' && ls *.lock"), "BRX.jvdiag.lock\n");
    EXPECT_EQ(listed.find(".lock"), std::string::npos) << listed;
    const std::string logged = log();
    EXPECT_NE(logged.find("client.key': holds a private key, withheld"), std::string::npos) << logged;
    EXPECT_NE(logged.find("client.bin': holds a private key, withheld"), std::string::npos);
    EXPECT_NE(logged.find("Exiting with code: 0"), std::string::npos);
}

TEST_F(JvDiagProgramTest, UnelevatedAsksTheElevatorOnceAndDeclinedExits2) {
    const std::string recorder = root_ + "/elevator";
    sh("printf '#!/bin/sh\\nprintf \"%%s|\" \"$@\" > \"" + root_ + "/out/asked\"\\nexit 126\\n' > '" + recorder +
       "' && chmod 755 '" + recorder + "' && chmod 777 '" + root_ + "/out'");
    const auto run = tool("-s --out '" + root_ + "/out/o.zip'", "JV_ELEVATOR='" + recorder + "'",
                          "setpriv --reuid 65534 --regid 65534 --clear-groups");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, kPrivileges);
    EXPECT_EQ(sh("cat '" + root_ + "/out/asked'"),
              jvtest::programFolder() + "/jvdiag_32|-s|--out|" + root_ + "/out/o.zip|");
    EXPECT_EQ(sh("find '" + root_ + "' '" + stateRoot_ + "' -name '*.zip'"), "");

    // No elevator at all: the same answer.
    const auto none = tool("-s", "JV_ELEVATOR=/nonexistent", "setpriv --reuid 65534 --regid 65534 --clear-groups");
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.output, kPrivileges);
}

TEST_F(JvDiagProgramTest, AnElevatedRunsOutcomeIsTheExitCode) {
    const struct {
        const char* elevator;  // the script's body after the shebang
        int exitCode;
        const char* printed;
    } cases[] = {
        {"exit 0", 0, ""},
        {"exit 1", 1, ""},  // the elevated copy failed
        {"exit 3", 3, ""},  // cancelled there
        {"kill -KILL $$", 1, ""},
        {"exit 9", 1, ""},  // no code of the tool's own
        // The copy itself, left unelevated: it asks no more and says so.
        {"exec \"$@\"", 2, kPrivileges},
    };
    const std::string elevator = root_ + "/elevator";
    sh("chmod 777 '" + root_ + "/out'");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elevator);
        sh("printf '#!/bin/sh\\n%s\\n' '" + std::string(c.elevator) + "' > '" + elevator + "' && chmod 755 '" +
           elevator + "'");
        const auto run = tool("-s --out '" + root_ + "/out/o.zip'", "JV_ELEVATOR='" + elevator + "'",
                              "setpriv --reuid 65534 --regid 65534 --clear-groups");
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.printed);
    }
}

TEST_F(JvDiagProgramTest, ASignalStopsTheRunAsCancelDoesAndLeavesNothingBehind) {
    // A log big enough that the run is still going when the signal comes.
    const std::string logs = state("ProgramData/Corvalt/Log/Velmora");
    sh("mkdir -p '" + logs + "' && truncate -s 256M '" + logs + "/big.log'");
    const std::string temp = state("Windows/Temp");
    for (const char* signal : {"INT", "TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        sh("rm -rf '" + temp + "' && mkdir -p '" + temp + "'");
        // The signal once the archive is being made (before the tasks start); job control so
        // that the background run does not start with SIGINT ignored.
        const std::string script = "set -m; cd '" + root_ + "/out'; LANG=C unshare -n '" + jvtest::programFolder() +
                                   "/jvdiag_32' -s >/dev/null 2>&1 & p=$!; "
                                   "until ls '" + temp + "'/.jvdiag.zip.*.tmp >/dev/null 2>&1 || ! kill -0 $p 2>/dev/null; do "
                                   "sleep 0.01; done; kill -" + signal + " $p; wait $p; echo $?";
        ASSERT_TRUE(std::ofstream(root_ + "/interrupt.sh") << script << "\n");
        EXPECT_EQ(sh("bash '" + root_ + "/interrupt.sh'"), "3\n") << log();
        EXPECT_EQ(sh("find '" + temp + "' -mindepth 1"), "");
        EXPECT_NE(log().find("Exiting with code: 3"), std::string::npos);
    }
}

TEST_F(JvDiagProgramTest, TheDisplayGoneMidRunLeavesNoArchiveUnderItsName) {
    const std::string desktop = state("Users/nobody/Desktop");
    ASSERT_NO_FATAL_FAILURE(logOnNobodyWithADesktop(desktop));
    // A journal exporter that hangs holds the run on its progress page until the X server goes.
    const std::string exporter = root_ + "/journalctl";
    ASSERT_TRUE(std::ofstream(exporter) << "#!/bin/sh\necho $$ > " + root_ + "/pid.tmp && mv " + root_ + "/pid.tmp " +
                                               root_ + "/pid\nexec sleep 3600\n");
    ASSERT_EQ(::chmod(exporter.c_str(), 0755), 0);
    // A server of its own; Run clicked in the middle of the welcome page's button, two thirds
    // down the window; the server killed once the exporter runs.
    const std::string script =
        "exec 4>&1; Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>'" + root_ + "/display' >/dev/null 2>&1 & x=$!; "
        "until [ -s '" + root_ + "/display' ]; do kill -0 $x || exit 90; sleep 0.05; done; "
        "export DISPLAY=:$(cat '" + root_ + "/display'); cd '" + root_ + "/out'; "
        "LANG=C JV_SESSION_ID=1 unshare -m -n --propagation private sh -c 'mount --bind \"$1\" /usr/bin/journalctl && "
        "shift && exec \"$@\"' sh '" + exporter + "' '" + jvtest::programFolder() + "/jvdiag_32' >/dev/null 2>&1 & p=$!; "
        "w=$(timeout 120 xdotool search --sync --onlyvisible --name 'support tool' | head -1); [ -n \"$w\" ] || exit 91; "
        "eval $(xdotool getwindowgeometry --shell $w); "
        "xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 67 / 100)) click 1; "
        "until [ -s '" + root_ + "/pid' ]; do kill -0 $p || exit 92; sleep 0.05; done; "
        "kill $x; wait $x; wait $p; echo $?";
    ASSERT_TRUE(std::ofstream(root_ + "/display_gone.sh") << script << "\n");
    const auto run = jvtest::runCommand("timeout 300 bash '" + root_ + "/display_gone.sh'");
    ASSERT_EQ(run.exitCode, 0) << run.output << log();
    // No file under an archive's name: none, or only a whole one, is ever there.
    EXPECT_EQ(sh("ls '" + desktop + "'"), "") << log();
}

TEST_F(JvDiagProgramTest, TheDesktopOfTheSessionUserTakesTheFirstFreeNameAsHis) {
    const std::string desktop = state("Users/nobody/Desktop");
    ASSERT_NO_FATAL_FAILURE(logOnNobodyWithADesktop(desktop));
    const std::string filters = " --filters 'basic/*'";
    // The first run makes the desktop; then two names are taken.
    auto run = tool("-s" + filters, "JV_SESSION_ID=1");
    ASSERT_EQ(run.exitCode, 0) << log();
    ASSERT_EQ(sh("ls '" + desktop + "'"), "jvdiag.zip\n") << log();
    sh("cp '" + desktop + "/jvdiag.zip' '" + desktop + "/jvdiag2.zip'");
    run = tool("-s" + filters, "JV_SESSION_ID=1");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(sh("stat -c '%U %a' '" + desktop + "/jvdiag3.zip'"), "nobody 600\n");
    EXPECT_EQ(names(desktop + "/jvdiag3.zip"), "basic/systeminfo.log\n");

    // A link planted under the free name counts as taken; its target stays as it was.
    sh("rm '" + desktop + "'/*.zip && echo precious > '" + root_ + "/target' && ln -s '" + root_ + "/target' '" +
       desktop + "/jvdiag.zip'");
    run = tool("-s" + filters, "JV_SESSION_ID=1");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(sh("cat '" + root_ + "/target'"), "precious\n");
    EXPECT_EQ(sh("ls '" + desktop + "'"), "jvdiag.zip\njvdiag2.zip\n");
    EXPECT_EQ(sh("stat -c '%U %a' '" + desktop + "/jvdiag2.zip'"), "nobody 600\n");

    // His registry naming a folder of root's as his desktop: nothing is made there (the archive
    // is made with his rights), the run falls back to the temp folder.
    sh("mkdir -m 755 '" + root_ + "/system' && rm -f '" + state("Windows/Temp") + "'/jvdiag*.zip");
    Win32Registry users;
    users.setRootKey(plat::HKEY_USERS);
    ASSERT_TRUE(users.setString(plat::sidForUid(65534) +
                                    u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                u"Desktop", plat::toUtf16(root_ + "/system")));
    run = tool("-s" + filters, "JV_SESSION_ID=1");
    ASSERT_EQ(run.exitCode, 0) << log();
    EXPECT_EQ(sh("ls '" + root_ + "/system'"), "");
    EXPECT_NE(log().find("Cannot make the archive in '" + root_ + "/system' as nobody: 13"), std::string::npos);
    EXPECT_EQ(sh("cd '" + state("Windows/Temp") + "' && stat -c '%n %U' jvdiag*.zip"), "jvdiag.zip root\n");
    ASSERT_TRUE(users.deleteValue(plat::sidForUid(65534) +
                                      u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                  u"Desktop"));

    // An --out folder that cannot be written: the generic error, the desktop not tried.
    sh("rm -f '" + desktop + "/jvdiag2.zip'");
    run = tool("-s --out /nonexistent/folder/x.zip", "JV_SESSION_ID=1");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "Could not run diagnostics.\n");
    EXPECT_EQ(sh("ls '" + desktop + "'"), "jvdiag.zip\n");
}

// A folder under the first free name (the names skip only files): the desktop cannot take the
// archive, which goes whole to the temp folder; nothing of it is left on the desktop.
TEST_F(JvDiagProgramTest, AFolderUnderTheFreeNameSendsTheArchiveToTheTempFolder) {
    const std::string desktop = state("Users/nobody/Desktop");
    ASSERT_NO_FATAL_FAILURE(logOnNobodyWithADesktop(desktop));
    const std::string temp = state("Windows/Temp");
    sh("rm -rf '" + temp + "' && mkdir -p '" + temp + "' '" + desktop + "/jvdiag.zip'");
    const auto run = tool("-s --filters 'basic/*'", "JV_SESSION_ID=1");
    ASSERT_EQ(run.exitCode, 0) << log();
    EXPECT_EQ(sh("ls -A '" + desktop + "' '" + desktop + "/jvdiag.zip'"),
              desktop + ":\njvdiag.zip\n\n" + desktop + "/jvdiag.zip:\n");
    EXPECT_EQ(sh("ls -A '" + temp + "' | grep zip"), "jvdiag.zip\n");
    EXPECT_EQ(names(temp + "/jvdiag.zip"), "basic/systeminfo.log\n");
    EXPECT_NE(log().find("Cannot make the archive in '" + desktop + "' as nobody: 17"), std::string::npos);
}

TEST_F(JvDiagProgramTest, AFullOrReadOnlyDesktopLeavesTheUsersFilesAndNoArchiveClaimingSuccess) {
    const std::string desktop = state("Users/nobody/Desktop");
    ASSERT_NO_FATAL_FAILURE(logOnNobodyWithADesktop(desktop));
    const struct {
        const char* name;
        const char* prepare;  // run on the desktop's own small file system before the tool
        int exitCode;
        const char* printed;
        const char* onDesktop;  // its listing and the notes afterwards
        const char* inTemp;     // the archives in the temp folder afterwards
        const char* logged;     // why, for support
    } cases[] = {
        // Room for the empty archive but not for what goes into it: the archive fails.
        {"full", "head -c 60k /dev/urandom > \"$d/photo.raw\"", 1, "Could not run diagnostics.\n", "notes.txt\nphoto.raw\nnotes\n", "",
         "Failed to write to zip ("},
        // Nothing can be made there: the archive goes to the temp folder.
        {"read-only", "mount -o remount,ro \"$d\"", 0, "", "notes.txt\nnotes\n", "jvdiag.zip\n",
         "/Users/nobody/Desktop' as nobody: 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sh("rm -f '" + state("Windows/Temp") + "'/jvdiag*.zip");
        // The desktop a 64 KiB file system of his own, with his notes on it; what it holds
        // after the run is listed from inside, as the mount goes with the namespace.
        const std::string wrapper =
            "unshare -m -n --propagation private sh -c 'd=\"$1\"; shift; mount -t tmpfs -o size=64k,uid=65534,mode=700 "
            "t \"$d\" && echo notes > \"$d/notes.txt\" && " + std::string(c.prepare) + " && \"$@\"; r=$?; "
            "(cd \"$d\" && ls -A && cat notes.txt) > " + root_ + "/after; exit $r' sh '" + desktop + "'";
        const auto run = jvtest::runCommand("cd '" + root_ + "/out' && env LANG=C JV_SESSION_ID=1 " + wrapper + " '" +
                                            jvtest::programFolder() + "/jvdiag_32' -s --filters 'basic/*' 2>/dev/null");
        EXPECT_EQ(run.exitCode, c.exitCode) << log();
        EXPECT_EQ(run.output, c.printed);
        EXPECT_EQ(sh("cat '" + root_ + "/after'"), c.onDesktop);
        EXPECT_EQ(sh("ls '" + state("Windows/Temp") + "' | grep zip"), c.inTemp);
        EXPECT_NE(log().find(c.logged), std::string::npos) << c.logged;
    }
}

}  // namespace
