// Web pages opened as the active session's user: xdg-open runs the browser $BROWSER names, here
// a script that records who ran it with which arguments.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "brx_diagnostics/jvdiag/system/UrlLauncher.h"
#include "platform/Sessions.h"
#include "platform/WinTypes.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"

using namespace jvdiag;

TEST(UrlLauncher, OnlyWebPagesAndLocalHtmlFilesAreLaunchable) {
    const std::pair<std::u16string, bool> cases[] = {
        {u"https://example.org/a", true}, {u"http://example.org", true},     {u"file:///tmp/report.html", true},
        {u"file:///tmp/report.htm", true}, {u"file:///x.txt", false},       {u"ftp://x", false},
        {u"HTTPS://example.org", false},   {u"file:///tmp/report.HTML", false}, {u"javascript:alert(1)", false},
        {u"", false},
    };
    for (const auto& [address, launchable] : cases) EXPECT_EQ(isLaunchableUrl(address), launchable);
}

TEST(UrlLauncher, RunsTheBrowserAsTheSessionUserWithTheAddressAsOneArgument) {
    if (::geteuid() != 0) GTEST_SKIP() << "starting a program as another user needs root";
    // A folder the user may reach and write into (the state root is root's alone), with the
    // recording browser.
    char pattern[] = "/tmp/jvbrowser.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ::chmod(folder.c_str(), 01777);
    // Every run leaves a file of its own: who ran it and each argument in <>.
    const std::string script = folder + "/browser.sh";
    std::ofstream(script) << "#!/bin/sh\n{ id -u; for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done; } > " << folder
                          << "/tmp.$$ && mv " << folder << "/tmp.$$ " << folder << "/run.$$\n";
    ::chmod(script.c_str(), 0755);
    ::setenv("BROWSER", script.c_str(), 1);
    plat::makeDirectories(plat::statePath("run"));
    std::ofstream(plat::sessionTablePath()) << "3 active Console nobody\n";

    for (const char16_t* refused : {u"ftp://x", u"file:///x.txt"}) EXPECT_FALSE(launchUrl(refused));
    const std::u16string address = u"https://example.org/a b?q=\"x\"&y=$(id)";
    ASSERT_TRUE(launchUrl(address)) << plat::GetLastError();
    const auto runs = [&] {
        return jvtest::runCommand("cat '" + folder + "'/run.* 2>/dev/null").output;
    };
    ASSERT_TRUE(jvtest::eventually([&] { return !runs().empty(); }));
    // One run only: the refused addresses started nothing.
    EXPECT_EQ(runs(), "65534\n<https://example.org/a b?q=\"x\"&y=$(id)>\n");
    ::unsetenv("BROWSER");
    jvtest::runCommand("rm -rf '" + folder + "'");
}
