// The running program's locations page draws the real globe: the program under Xvfb on the
// fake service, the location button clicked by xdotool, the globe's area probed on a
// screenshot. Built on the program tests' fixture (their file compiled in; this program runs
// only the case below).
#include "ostragui/tests/app/VelmoraProgramTest.cpp"

#include <algorithm>
#include <cstdlib>

#include <QRect>

namespace {

// How far an area strays from a colour, at most (sum of channel distances): where nothing is
// drawn over the page, only its flat colour and its soft overlay show.
int furthestFrom(const QImage& image, const QColor& colour, const QRect& area) {
    int furthest = 0;
    for (int y = area.top(); y <= area.bottom(); y += 4)
        for (int x = area.left(); x <= area.right(); x += 4) {
            const QColor c = jvguitest::probe(image, x, y);
            furthest = std::max(furthest, std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                                              std::abs(c.blue() - colour.blue()));
        }
    return furthest;
}

// What the home page's rings may bring to the area, and what the globe brings at least.
constexpr int kFaintest = 64;
constexpr int kGlobe = 120;

}  // namespace

TEST_F(VelmoraProgram, TheLocationsPageShowsTheGlobe) {
    startService();
    Instance gui({});
    ASSERT_TRUE(reachesEventLoop(gui)) << programLog();
    std::vector<std::string> windows;
    ASSERT_TRUE(waitFor([&] { return !(windows = visibleWindowsOf(gui.pid())).empty(); }));
    const Geometry g = geometryOf(windows.front());
    ASSERT_GE(g.width, 1000);
    // The lower right of the globe's sphere (its square right-aligned in the page area, 500
    // wide, 80 down): on the home page a flat area below the counters, right of the button.
    const QRect sphere(g.x + 670, g.y + 350, 270, 170);
    QImage home;
    ASSERT_TRUE(waitFor([&] {
        home = screenshot("velmora-home");
        return jvguitest::near(QColor("#003399"), jvguitest::probe(home, g.x + 700, g.y + 500), 8);
    }, 30));
    // On the home page that area is the page colour, crossed only by the switch's faint
    // outline rings (a 1 px white line at a few percent): far below what the globe brings.
    const QColor page = jvguitest::probe(home, sphere.left(), sphere.top());
    ASSERT_LT(furthestFrom(home, page, sphere), kFaintest);
    // The switch's white disc marks the home page until the locations page replaces it.
    const QColor white("#ffffff");
    ASSERT_TRUE(jvguitest::near(white, jvguitest::probe(home, g.x + 500, g.y + 200), 8));

    // The location button, under the switch at the bottom of the page.
    const auto click = jvtest::runCommand("xdotool mousemove --sync " + std::to_string(g.x + 500) + " " +
                                          std::to_string(g.y + 508) + " click 1 2>&1");
    ASSERT_EQ(0, click.exitCode) << click.output;
    QImage locations;
    ASSERT_TRUE(waitFor([&] {
        locations = screenshot("velmora-locations");
        // Above the globe's square the locations page shows its own background.
        const QColor background = jvguitest::probe(locations, g.x + 600, g.y + 50);
        return !jvguitest::near(white, jvguitest::probe(locations, g.x + 500, g.y + 200), 8) &&
               furthestFrom(locations, background, sphere) > kGlobe;
    }, 30)) << "the globe's area stays flat";
    EXPECT_EQ(std::string::npos, programLog().find("is not a type")) << programLog();
    EXPECT_EQ(-1, gui.exitCodeIfEnded());
}
