// Session users from the platform's session table.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "brx_diagnostics/jvdiag/system/SessionUsers.h"
#include "platform/Security.h"
#include "platform/Sessions.h"
#include "platform/StateRoot.h"

using namespace jvdiag;

namespace {

void writeSessions(const std::string& text) {
    plat::makeDirectories(plat::statePath("run"));
    std::ofstream(plat::sessionTablePath()) << text;
}

}  // namespace

TEST(SessionUsers, TheLastActiveSessionAndItsUser) {
    writeSessions("2 active Console root\n3 disconnected RDP-Tcp#1 root\n4 active RDP-Tcp#2 nobody\n5 listen RDP-Tcp\n");
    EXPECT_EQ(activeSessionId(), 4);
    const std::u16string name = sessionUserName(4);
    ASSERT_GT(name.size(), 7u);
    EXPECT_EQ(name.substr(name.find(u'\\')), u"\\nobody");
    EXPECT_EQ(sessionUserName(5), u"");  // nobody logged on
    EXPECT_EQ(sessionUserName(9), u"");  // no such session

    const SessionUser active = SessionUser::ForActiveSession();
    EXPECT_EQ(active.sessionId, 4);
    EXPECT_EQ(active.SidString(), plat::sidForUid(::getpwnam("nobody")->pw_uid));
    const SessionUser none = SessionUser::ForSession(5);
    EXPECT_FALSE(none.resolved());
    EXPECT_EQ(none.sessionId, -1);
    EXPECT_EQ(none.SidString(), u"");

    writeSessions("3 disconnected RDP-Tcp#1 root\n");
    EXPECT_EQ(activeSessionId(), -1);
    EXPECT_FALSE(SessionUser::ForActiveSession().resolved());
}

TEST(SessionUsers, ProcessUserAndAccountNames) {
    const SessionUser self = SessionUser::FromProcessToken();
    EXPECT_EQ(self.SidString(), plat::currentUserSid());
    EXPECT_GE(self.sessionId, 0);
    SidHolder byName = sidFromAccountName(u"MACHINE\\root");
    EXPECT_EQ(sidToString(byName), u"S-1-5-18");
    SidHolder unknown = sidFromAccountName(u"no-such-user-118");
    EXPECT_TRUE(unknown.empty());
    EXPECT_EQ(unknown.error, 1332u);
    EXPECT_EQ(sidToString(unknown), u"");
    EXPECT_EQ(unknown.error, 87u);
    EXPECT_EQ(isTokenAdmin(nullptr), plat::isElevated());
}
