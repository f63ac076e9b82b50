// Start-up's pieces before the application object: the command-line switches and the
// high-DPI settings. Each case runs in a process of its own (process-wide state).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <string>
#include <vector>

#include "ostragui/app/HighDpiSetup.h"
#include "ostragui/app/RenderingErrorHandler.h"
#include "ostragui/app/StartupSwitches.h"
#include "ostragui/core/DrawingHelper.h"

// Each row is a whole command line, program name first, run through applyStartupSwitches. The
// results are read from the returned struct, from the process-wide DrawingHelper and
// RenderingErrorHandler, and from the sleeps it asked for.
TEST(StartupSwitches, MatchWholeInOrderAndTheLaterRenderModeWins) {
    struct Case {
        std::vector<std::string> arguments;
        bool restart;
        bool minimized;
        int renderMode;
        std::vector<int> sleeps;
    };
    const std::vector<Case> cases = {
        {{"Velmora"}, false, false, 0, {}},
        {{"Velmora", "-m"}, false, true, 0, {}},
        {{"Velmora", "-r"}, true, false, 0, {5000}},
        {{"Velmora", "-m", "-r", "-warp"}, true, true, 1, {5000}},
        {{"Velmora", "-warp", "-software"}, false, false, 2, {}},
        {{"Velmora", "-software", "-warp"}, false, false, 1, {}},
        // Case-sensitive, whole arguments only.
        {{"Velmora", "-M", "-R", "--r", "-warp2", "-soft", "m", "-r "}, false, false, 0, {}},
    };
    for (const Case& c : cases) {
        // Both settings outlive a row, so they are reset first. Otherwise the last row, which
        // expects mode 0, would start with the mode 1 left by "-software -warp".
        DrawingHelper::setMinimizedStartEnabled(false);
        RenderingErrorHandler::instance().setIsWarpMode(false);
        std::vector<int> sleeps;
        // The sleep is passed in and only recorded, so a row with "-r" checks for one wait of 5000
        // ms without spending it.
        const StartupSwitches switches = applyStartupSwitches(c.arguments, [&](int ms) { sleeps.push_back(ms); });
        // Only the first switch labels a failure, so the two rows that begin with "-m" share a
        // name.
        const std::string name = c.arguments.size() > 1 ? c.arguments[1] : c.arguments[0];
        EXPECT_EQ(c.restart, switches.restart) << name;
        EXPECT_EQ(c.minimized, switches.minimized) << name;
        EXPECT_EQ(c.minimized, DrawingHelper::isMinimizedStartEnabled()) << name;
        EXPECT_EQ(c.renderMode, RenderingErrorHandler::instance().renderMode()) << name;
        EXPECT_EQ(c.sleeps, sleeps) << name;
    }
}

TEST(HighDpiSetup, AttributesAndTheCustomScalingFactor) {
    struct Case {
        HighDpiSettings settings;
        bool enable;
        bool disable;
        bool pixmaps;
        const char* scaleFactor;  // what QT_SCALE_FACTOR holds afterwards
    };
    // The first flag alone picks enable or disable. Pixmaps are on when either flag is set, so
    // {false, true} disables scaling but keeps them.
    const Case cases[] = {
        {{true, true, ""}, true, false, true, "unchanged"},
        {{true, false, "1.5"}, true, false, true, "1.5"},
        {{false, true, ""}, false, true, true, "unchanged"},
        {{false, false, ""}, false, true, false, "unchanged"},
        // Copied as it stands: Qt, not the program, decides what it means.
        {{false, false, " 2,0x"}, false, true, false, " 2,0x"},
    };
    for (const Case& c : cases) {
        // Attributes are process-wide: without clearing them, the enable flag from row two would
        // still be set in row three, which expects it off.
        for (const Qt::ApplicationAttribute a : {Qt::AA_EnableHighDpiScaling, Qt::AA_DisableHighDpiScaling,
                                                 Qt::AA_UseHighDpiPixmaps})
            QCoreApplication::setAttribute(a, false);
        ::setenv("QT_SCALE_FACTOR", "unchanged", 1);
        applyHighDpiSettings(c.settings);
        // The flags print as digits, so the last row is named "00 2,0x".
        const std::string name = std::to_string(c.settings.forcedHighDpiScaling) +
                                 std::to_string(c.settings.highDpiScaling) + c.settings.customScalingRatio;
        EXPECT_EQ(c.enable, QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling)) << name;
        EXPECT_EQ(c.disable, QCoreApplication::testAttribute(Qt::AA_DisableHighDpiScaling)) << name;
        EXPECT_EQ(c.pixmaps, QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps)) << name;
        // For an empty ratio this expects the "unchanged" set above, which shows that the variable
        // was neither overwritten nor removed.
        EXPECT_STREQ(c.scaleFactor, std::getenv("QT_SCALE_FACTOR")) << name;
    }
}
