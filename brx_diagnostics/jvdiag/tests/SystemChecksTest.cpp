// The process checks report the platform's answers and change nothing.
#include <gtest/gtest.h>

#include "brx_diagnostics/jvdiag/system/SystemChecks.h"
#include "platform/OsVersion.h"
#include "platform/Security.h"

using namespace jvdiag;

TEST(SystemChecks, PrivilegeFollowsElevationAndWow64ThePlatform) {
    plat::testhooks::setElevated(true);
    EXPECT_TRUE(JvPrivilege(u"SeDebugPrivilege").Enabled());
    EXPECT_FALSE(JvPrivilege(u"").Enabled());
    plat::testhooks::setElevated(false);
    EXPECT_FALSE(JvPrivilege(u"SeDebugPrivilege").Enabled());
    plat::testhooks::setElevated(std::nullopt);
    EXPECT_TRUE(restrictDllSearch());
    EXPECT_EQ(isWow64Process(), plat::isWow64());
}
