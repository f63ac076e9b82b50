// Under Xvfb: a start in mode 1 draws with Mesa's llvmpipe, one in mode 2 with Qt Quick's
// software backend and no OpenGL context.
#include <gtest/gtest.h>

#include <string>

#include "platform/testsupport/RunCommand.h"

namespace {

TEST(RenderModeDisplay, ModesDrawWithTheirRenderer) {
    struct Case {
        const char* switches;
        const char* expected;
    };
    for (const Case& c : {Case{"-warp", "backend= renderer=llvmpipe"}, Case{"-software", "backend=software renderer=none without_gl=1"}}) {
        const auto result = jvtest::runCommand(std::string("env -u LIBGL_ALWAYS_SOFTWARE -u QT_QUICK_BACKEND XDG_CONFIG_HOME=/nonexistent " JV_RENDER_PROBE " ") + c.switches + " 2>/dev/null");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find(c.expected), std::string::npos) << c.switches << ": " << result.output;
    }
}

}  // namespace
