// The built-in collectors through the task manager: the command words, the environment against
// env (secrets masked), debugger registrations, the software table against a registry fixture
// and dpkg-query, and the process list against ps and /proc.
#include <signal.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "brx_diagnostics/jvdiag/tasks/ProcessList.h"
#include "brx_diagnostics/jvdiag/tasks/TaskBuiltin.h"
#include "brx_diagnostics/jvdiag/tests/RegistryFixture.h"
#include "brx_diagnostics/jvdiag/tests/TaskFixture.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/testsupport/Eventually.h"

namespace jvdiag {
namespace {

using plat::HKEY_LOCAL_MACHINE;
using testing::setText;

const std::u16string kImageOptions = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
const std::u16string kUninstall = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class TaskBuiltinTest : public TaskFixture {
protected:
    // Runs one builtin line; the archive entry "out.txt" (empty when none) and whether it succeeded.
    std::string run(const std::vector<std::u16string>& words, bool* succeeded = nullptr) {
        auto task = std::make_shared<TaskBuiltin>();
        EXPECT_TRUE(task->Configure(words));
        manager_->AddTask(task);
        EXPECT_TRUE(manager_->ProcessAll(nullptr));
        if (succeeded) *succeeded = allSucceeded();
        return names().find("out.txt") == std::string::npos ? std::string() : entry("out.txt");
    }
};

TEST_F(TaskBuiltinTest, CommandWordsIgnoreCaseAndCountTheirWords) {
    struct Case {
        std::vector<std::u16string> words;
        bool accepted;
    };
    const Case cases[] = {
        {{u"SystemInfo", u"out.txt"}, true},
        {{u"PROCESSLIST", u"out.txt"}, true},
        {{u"set", u"out.txt"}, true},
        {{u"EventLog", u"System", u"out.txt"}, true},
        {{u"eventlog", u"System"}, false},
        {{u"software", u"a", u"b"}, false},
        {{u"exeoptions"}, false},
        {{u"systeminformation", u"out.txt"}, false},
        {{u"set", u"a", u"b", u"c"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(TaskBuiltin().Configure(c.words), c.accepted) << plat::toUtf8(c.words[0]);
}

TEST_F(TaskBuiltinTest, SetWritesTheEnvironmentAsEnvDoesWithSecretsMasked) {
    ::setenv("JV_API_TOKEN", "abc123", 1);
    ::setenv("my_password", "hunter2", 1);
    ::setenv("DbCredentialFile", "/x", 1);
    ::setenv("JV_PLAIN", "visible=yes", 1);
    // URLs with a password in their user information, whatever the variable's name.
    const struct {
        const char* name;
        const char* value;
        const char* shown;
    } urls[] = {
        {"HTTPS_PROXY", "http://alice:s3cr3t@proxy:3128", "http://alice:********@proxy:3128"},
        {"all_proxy", "socks5h://bob:p@ss@socks:1080/", "socks5h://bob:********@socks:1080/"},
        {"JV_MIRRORS", "https://u:pw@a.example/x?q=1 https://b.example/y ftp://c:d@e",
         "https://u:********@a.example/x?q=1 https://b.example/y ftp://c:********@e"},
        {"JV_USER_ONLY", "http://user@proxy:3128", "http://user@proxy:3128"},
        {"JV_BLANK", "http://user:@proxy", "http://user:@proxy"},
        {"JV_NOT_URL", "user:pass@host and mailto:a@b", "user:pass@host and mailto:a@b"},
        {"JV_PATH", "http://host/a:b@c", "http://host/a:b@c"},
    };
    for (const auto& url : urls) ::setenv(url.name, url.value, 1);
    const std::vector<std::string> written = linesOf(run({u"set", u"out.txt"}));
    // env's own output (started without a shell, which would reorder and add variables),
    // masked by an independent reading of the rule.
    plat::SpawnRequest request;
    request.program = "/usr/bin/env";
    request.arguments = {"env"};
    request.pipeStdout = true;
    plat::SpawnedProcess child;
    plat::DWORD error = 0;
    ASSERT_TRUE(plat::spawnProcess(request, child, error)) << error;
    std::string envText;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child.stdoutRead.get(), buffer, sizeof buffer)) > 0;) envText.append(buffer, n);
    std::atomic<bool> terminated{false};
    plat::DWORD code = 0;
    plat::waitForExit(child.pidfd.get(), terminated, code);
    std::ofstream(root_ + "/env.txt") << envText;
    const std::vector<std::string> expected = linesOf(
        sh("/usr/bin/python3 -c \"import re,sys\n"
           "for line in open(sys.argv[1]).read().splitlines():\n"
           "  name, sep, value = line.partition('=')\n"
           "  if re.search('PASSWORD|PASSWD|SECRET|TOKEN|CREDENTIAL|APIKEY', name.upper()): value = '********'\n"
           "  else: value = re.sub(r'([A-Za-z][A-Za-z0-9+.-]*://[^/?#\\s:]*:)[^/?#\\s]+@', r'\\1********@', value)\n"
           "  print(name + sep + value)\" " + root_ + "/env.txt"));
    EXPECT_EQ(written, expected);
    const std::set<std::string> set(written.begin(), written.end());
    EXPECT_TRUE(set.count("JV_API_TOKEN=********"));
    EXPECT_TRUE(set.count("my_password=********"));
    EXPECT_TRUE(set.count("DbCredentialFile=********"));
    EXPECT_TRUE(set.count("JV_PLAIN=visible=yes"));
    for (const auto& url : urls) {
        EXPECT_TRUE(set.count(std::string(url.name) + "=" + url.shown)) << url.name;
        ::unsetenv(url.name);
    }
}

TEST_F(TaskBuiltinTest, ExeOptionsListsDebuggersOfBothViewsOrNothing) {
    setText(HKEY_LOCAL_MACHINE, plat::KEY_WOW64_64KEY, kImageOptions + u"\\quiet.exe", u"GlobalFlag", u"2");
    bool succeeded = false;
    EXPECT_EQ(run({u"exeoptions", u"out.txt"}, &succeeded), "");
    EXPECT_TRUE(succeeded);
    restart();

    setText(HKEY_LOCAL_MACHINE, plat::KEY_WOW64_32KEY, kImageOptions + u"\\app.exe", u"Debugger", u"dbg32.exe");
    setText(HKEY_LOCAL_MACHINE, plat::KEY_WOW64_32KEY, kImageOptions + u"\\app.exe", u"Path", u"%TEMP%",
            plat::REG_EXPAND_SZ);
    testing::setValue(HKEY_LOCAL_MACHINE, plat::KEY_WOW64_32KEY, kImageOptions + u"\\app.exe", u"Flags",
                      plat::REG_DWORD, {1, 0, 0, 0});
    setText(HKEY_LOCAL_MACHINE, plat::KEY_WOW64_64KEY, kImageOptions + u"\\tool.exe", u"Debugger", u"dbg64.exe");
    setText(HKEY_LOCAL_MACHINE, plat::KEY_WOW64_64KEY, kImageOptions + u"\\tool.exe", u"AuthToken", u"t");
    EXPECT_EQ(run({u"exeoptions", u"out.txt"}, &succeeded),
              "app.exe\r\n  Debugger : dbg32.exe\r\n  Path : %TEMP%\r\n  Flags : \r\n"
              "tool.exe\r\n  Debugger : dbg64.exe\r\n  AuthToken : ********\r\n");
    EXPECT_TRUE(succeeded);
}

TEST_F(TaskBuiltinTest, SoftwareFromBothViewsAndDpkgSortedOnce) {
    const auto entry = [](plat::REGSAM view, const std::u16string& key, const std::u16string& name,
                          const std::u16string& publisher, const std::u16string& version) {
        const std::u16string path = kUninstall + u"\\" + key;
        if (!name.empty()) setText(HKEY_LOCAL_MACHINE, view, path, u"DisplayName", name);
        setText(HKEY_LOCAL_MACHINE, view, path, u"Publisher", publisher);
        setText(HKEY_LOCAL_MACHINE, view, path, u"DisplayVersion", version);
    };
    entry(plat::KEY_WOW64_32KEY, u"Same", u"Jv Same", u"Corvalt", u"9.0");
    entry(plat::KEY_WOW64_64KEY, u"Same", u"Jv Same", u"Corvalt", u"10.0");
    entry(plat::KEY_WOW64_32KEY, u"Twice", u"Jv Twice", u"Corvalt", u"1.0");
    entry(plat::KEY_WOW64_64KEY, u"Twice", u"Jv Twice", u"Corvalt", u"1.0");
    entry(plat::KEY_WOW64_64KEY, u"{6F1B2C3D-0000-4000-8000-000000000001}", u"", u"Jv \"Quoted\" Ltd", u"2.1");
    entry(plat::KEY_WOW64_64KEY, u"Blank", u"   ", u"Nobody", u"0");
    entry(plat::KEY_WOW64_64KEY, u"Zeta", u"Jv Zeta", u"Z", u"1");
    entry(plat::KEY_WOW64_32KEY, u"alpha", u"  jv alpha", u"A", u"1");

    const std::vector<std::string> lines = linesOf(run({u"software", u"out.txt"}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Name,Publisher,Version");
    std::vector<std::string> ours;
    std::set<std::string> all(lines.begin() + 1, lines.end());
    for (const std::string& line : lines)
        if (line.find("\"Corvalt\"") != std::string::npos || line.rfind("\"jv", 0) == 0 ||
            line.rfind("\"Jv", 0) == 0 || line.rfind("\"{6F1B2C3D", 0) == 0 || line.find("Nobody") != std::string::npos)
            ours.push_back(line);
    EXPECT_EQ(ours, (std::vector<std::string>{
                        "\"jv alpha\",\"A\",\"1\"",
                        "\"Jv Same\",\"Corvalt\",\"10.0\"",
                        "\"Jv Same\",\"Corvalt\",\"9.0\"",
                        "\"Jv Twice\",\"Corvalt\",\"1.0\"",
                        "\"Jv Zeta\",\"Z\",\"1\"",
                        "\"{6F1B2C3D-0000-4000-8000-000000000001}\",\"Jv 'Quoted' Ltd\",\"2.1\"",
                    }));
    // Every package dpkg holds installed is there with its maintainer and version.
    const std::vector<std::string> packages = linesOf(
        sh("dpkg-query -W -f '${db:Status-Abbrev}|\"${Package}\",\"${Maintainer}\",\"${Version}\"\\n' | "
           "grep '^ii ' | cut -d'|' -f2- | tr '\"' \"'\" | sed \"s/^'/\\\"/; s/','/\\\",\\\"/g; s/'$/\\\"/\""));
    ASSERT_GT(packages.size(), 50u);
    for (const std::string& package : packages) EXPECT_TRUE(all.count(package)) << package;
}

TEST_F(TaskBuiltinTest, ProcessListMatchesPsAndProc) {
    EXPECT_STREQ(PriorityClassName(SCHED_FIFO, 0), "Realtime");
    EXPECT_STREQ(PriorityClassName(SCHED_RR, 10), "Realtime");
    EXPECT_STREQ(PriorityClassName(SCHED_IDLE, 0), "Idle");
    EXPECT_STREQ(PriorityClassName(SCHED_OTHER, 19), "Idle");
    EXPECT_STREQ(PriorityClassName(SCHED_OTHER, 5), "Below normal");
    EXPECT_STREQ(PriorityClassName(SCHED_OTHER, 0), "Normal");
    EXPECT_STREQ(PriorityClassName(SCHED_OTHER, -5), "Above normal");
    EXPECT_STREQ(PriorityClassName(SCHED_OTHER, -15), "High");

    plat::SpawnRequest request;
    request.program = "/usr/bin/nice";
    request.arguments = {"nice", "-n", "5", "sleep", "300"};
    plat::SpawnedProcess child;
    plat::DWORD error = 0;
    ASSERT_TRUE(plat::spawnProcess(request, child, error)) << error;
    const std::string pid = std::to_string(child.pid);
    // nice has become sleep once its program is the sleep binary.
    ASSERT_TRUE(jvtest::eventually([&] { return sh("readlink /proc/" + pid + "/exe") == "/usr/bin/sleep\n"; }));

    const std::vector<std::string> lines = linesOf(run({u"processlist", u"out.txt"}));
    // comm, pid, ppid, nlwp and ni as ps has them; kernel and user time from /proc.
    std::istringstream ps(sh("ps -o comm=,pid=,ppid=,nlwp=,ni= -p " + pid));
    const std::string times =
        sh("/usr/bin/python3 -c \"import os; f=open('/proc/" + pid +
           "/stat').read().rsplit(')',1)[1].split(); t=os.sysconf('SC_CLK_TCK'); "
           "print(str(int(f[12])*1000//t)+','+str(int(f[11])*1000//t), end='')\"");
    ::kill(child.pid, SIGKILL);
    std::atomic<bool> terminated{true};
    plat::DWORD code = 0;
    plat::waitForExit(child.pidfd.get(), terminated, code);
    std::string comm, psPid, ppid, threads, nice;
    ps >> comm >> psPid >> ppid >> threads >> nice;
    EXPECT_EQ(nice, "5");

    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), kProcessListHeader);
    std::string line;
    for (const std::string& l : lines)
        if (l.find(',') != std::string::npos && l.substr(l.find(',') + 1, pid.size() + 1) == pid + ",") line = l;
    ASSERT_FALSE(line.empty()) << pid;
    EXPECT_EQ(line.substr(0, line.find(",\"")),
              comm + "," + psPid + "," + ppid + "," + threads + ",Below normal," + times);
    EXPECT_NE(line.find(",\"/usr/bin/sleep\",\""), std::string::npos) << line;
    const std::string modules = line.substr(line.find(",\"/usr/bin/sleep\",\"") + 19);
    EXPECT_EQ(modules.rfind("sleep,", 0), 0u) << modules;
    EXPECT_NE(modules.find(",libc.so.6,"), std::string::npos) << modules;
    EXPECT_EQ(modules.back(), '"');
    // The test program itself is listed too.
    const std::string self = std::to_string(::getpid());
    // Listed by its program file's name, whichever program the test was linked into.
    const std::string selfName = std::filesystem::read_symlink("/proc/self/exe").filename();
    bool seenSelf = false;
    for (const std::string& l : lines)
        if (l.find("," + self + ",") != std::string::npos && l.rfind(selfName + ",", 0) == 0) seenSelf = true;
    EXPECT_TRUE(seenSelf);
}

}  // namespace
}  // namespace jvdiag
