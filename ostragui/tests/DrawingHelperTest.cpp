// Window geometry from DPI, placement through the window layer, and the native event filter
// that keeps the main window back until the application is activated (real X server).
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <string>
#include <vector>

#include "common/tests/CryptoTestSupport.h"
#include "ostragui/core/CustomNativeEventFilter.h"
#include "ostragui/core/DrawingHelper.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "platform/gui/NativeWindow.h"
#include "platform/testsupport/RunCommand.h"

namespace {

using jvguitest::processEventsUntil;

// Checks window sizing as plain arithmetic on a DPI and a screen size, then placement, stacking
// and focus with real windows on an X server. The window tests show a window, pass it to a
// DrawingHelper and process events until the server's answer has arrived, since requests take
// effect later than the call. The helper holds the state that the event filter goes by: which
// window is the main one and whether the application has been activated. Until then the filter
// alters position requests of that window; afterwards it lets them through as they are.
TEST(DrawingHelperGeometry, DpiTable) {
    struct Case {
        double dpi;
        QSize screen;
        QRect expected;
        double ratio;
    };
    // The size is 1000 x 560 times dpi / 96, with the ratio kept between 1 and 2, and the rest of
    // the screen is halved for the position. At 120 dpi: ratio 1.25, 1250 x 700, x = (1920 - 1250)
    // / 2 = 335, y = (1080 - 700) / 2 = 190. 72 dpi stays at 1.0 and 240 dpi at 2.0. In the last
    // row the spare single pixel halves to 0.
    const Case cases[] = {
        {72, {1920, 1080}, {460, 260, 1000, 560}, 1.0},
        {96, {1920, 1080}, {460, 260, 1000, 560}, 1.0},
        {120, {1920, 1080}, {335, 190, 1250, 700}, 1.25},
        {144, {1920, 1080}, {210, 120, 1500, 840}, 1.5},
        // 97 dpi: 1010.4166 x 565.8333 rounds to 1010 x 566
        {97, {1920, 1080}, {455, 257, 1010, 566}, 97.0 / 96.0},
        {192, {2560, 1440}, {280, 160, 2000, 1120}, 2.0},
        {240, {2560, 1440}, {280, 160, 2000, 1120}, 2.0},
        // A screen smaller than the window: placed at the origin.
        {144, {800, 600}, {0, 0, 1500, 840}, 1.5},
        {96, {1001, 561}, {0, 0, 1000, 560}, 1.0},
    };
    for (const Case& c : cases) {
        double ratio = 0;
        EXPECT_EQ(DrawingHelper::geometryForDpi(c.dpi, c.screen, ratio), c.expected) << c.dpi;
        EXPECT_DOUBLE_EQ(ratio, c.ratio) << c.dpi;
    }
    double ratio = 0;
    // Without a screen the unscaled size at the origin is returned, with ratio 1.
    EXPECT_EQ(DrawingHelper::getAppWindowGeometryBasedOnDpi(nullptr, ratio), QRect(0, 0, 1000, 560));
    EXPECT_EQ(ratio, 1.0);
}

TEST(DrawingHelperGeometry, HalfPixelsRoundAwayFromZero) {
    // 102 dpi: scale 1.0625 exactly, 1062.5 x 595 -> 1063 (to even would give 1062).
    double ratio = 0;
    const QRect rect = DrawingHelper::geometryForDpi(102, {3000, 3000}, ratio);
    EXPECT_EQ(rect.width(), 1063);
    EXPECT_EQ(rect.height(), 595);
    // 1.0625 is 17/16, which a double holds exactly, so 1062.5 is a true tie and the ratio can be
    // compared for equality.
    EXPECT_EQ(ratio, 1.0625);
}

TEST(DrawingHelperGeometry, XvfbScreenAt96Dpi) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    cryptotest::LogCapture log;
    double ratio = 0;
    // The position fits a 1280 x 1024 screen: (1280 - 1000) / 2 = 140 and (1024 - 560) / 2 = 232.
    EXPECT_EQ(DrawingHelper::getAppWindowGeometryBasedOnDpi(screen, ratio), QRect(140, 232, 1000, 560));
    EXPECT_EQ(ratio, 1.0);
    EXPECT_TRUE(log.has("dpi:96, ratio:1")) << log.all();
}

// Needs an X server set up differently from the one for the 96 dpi test, so the two cannot pass in
// the same run.
TEST(HighDpiScreen, XvfbAt144DpiGives1500x840) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // 2160 x 1440 at 144 dpi is 381 x 254 mm exactly: the server reports 144 itself.
    ASSERT_EQ(screen->logicalDotsPerInch(), 144);
    double ratio = 0;
    // Ratio 1.5 gives 1500 x 840, centred on 2160 x 1440: x = 660 / 2 = 330, y = 600 / 2 = 300.
    EXPECT_EQ(DrawingHelper::getAppWindowGeometryBasedOnDpi(screen, ratio), QRect(330, 300, 1500, 840));
    EXPECT_EQ(ratio, 1.5);
}

// Sees every position request before the filter under test changes it.
class RequestRecorder : public QAbstractNativeEventFilter {
public:
    // Only records: returning false lets the message go on. The type is tested first, because the
    // message pointer may be read as a plat::MSG only for that event type.
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        auto* msg = static_cast<plat::MSG*>(message);
        if (type == plat::kNativeEventType && msg->message == plat::WM_WINDOWPOSCHANGING)
            flags.push_back(reinterpret_cast<plat::WINDOWPOS*>(msg->lParam)->flags);
        return false;
    }
    // In order of arrival, one entry per position request.
    std::vector<unsigned> flags;
};

// Flag and geometry are set before show, so the window appears with them. Waiting for exposure
// makes sure the window is really on screen before a test reads its geometry or stacking. The
// caller owns the window, and it closes when the pointer goes.
std::unique_ptr<QWindow> shownWindow(const QRect& geometry, bool frameless) {
    auto window = std::make_unique<QWindow>();
    if (frameless) window->setFlag(Qt::FramelessWindowHint);
    window->setGeometry(geometry);
    window->show();
    EXPECT_TRUE(processEventsUntil([&] { return window->isExposed(); }));
    return window;
}

TEST(DrawingHelperPlacement, FirstCallMovesLaterOnesOnlySize) {
    auto window = shownWindow({50, 60, 200, 100}, true);
    RequestRecorder recorder;
    QAbstractEventDispatcher::instance()->installNativeEventFilter(&recorder);
    DrawingHelper helper;
    const auto id = static_cast<DrawingHelper::WindowId>(window->winId());
    cryptotest::LogCapture log;

    // The first call for a window applies both position and size; the result only says that a
    // change was requested, so the geometry is awaited.
    EXPECT_TRUE(helper.setAppWindowSize(id, {100, 120, 400, 300}));
    EXPECT_TRUE(processEventsUntil([&] { return window->geometry() == QRect(100, 120, 400, 300); }))
        << window->geometry().x() << "," << window->geometry().y();
    EXPECT_TRUE(log.has("Changing window pos and size of [winid] to (X,Y) (W x H): [" + std::to_string(id) +
                        "] (100,120) (400 x 300), old size: (200 x 100)"))
        << log.all();

    EXPECT_TRUE(helper.setAppWindowSize(id, {500, 500, 420, 310}));
    EXPECT_TRUE(processEventsUntil([&] { return window->size() == QSize(420, 310); }));
    // The 500,500 of the second call is ignored: the window stays where the first call put it.
    EXPECT_EQ(window->position(), QPoint(100, 120));
    EXPECT_TRUE(log.has("Changing window size of [winid]")) << log.all();

    // Same size again: nothing to do.
    EXPECT_FALSE(helper.setAppWindowSize(id, {0, 0, 420, 310}));
    // Two entries for three calls, so the repeated size sent no request. The second has the extra
    // bit 0x2, in line with the position being left alone.
    EXPECT_EQ(recorder.flags, (std::vector<unsigned>{0x214, 0x216}));
    EXPECT_EQ(helper.appWindowId(), id);
    // An id that belongs to no window makes the call return false.
    EXPECT_FALSE(helper.setAppWindowSize(0x7fffffff, {0, 0, 10, 10}));
    QAbstractEventDispatcher::instance()->removeNativeEventFilter(&recorder);
}

// Messages are built by hand and passed straight to the filter, so no server reply is involved;
// the windows are real because the filter has to tell a framed one from a frameless one.
TEST(NativeEventFilter, OnlyPositionChangesOfTheKnownWindowAreTouched) {
    auto framed = shownWindow({0, 0, 100, 100}, false);
    auto frameless = shownWindow({0, 0, 100, 100}, true);
    DrawingHelper helper;
    CustomNativeEventFilter filter(helper);
    plat::WINDOWPOS pos{};
    plat::MSG msg{};
    // The message points at pos, so whatever the filter changes can be read back from pos.flags.
    msg.lParam = reinterpret_cast<plat::LPARAM>(&pos);

    struct Step {
        const char* name;
        plat::HWND window;
        unsigned message;
        unsigned flags;
        bool handled;
        unsigned flagsAfter;
        // The window id the filter should know after the step; 0 while it has none.
        plat::HWND known;
    };
    const auto framedId = static_cast<plat::HWND>(framed->winId());
    const auto framelessId = static_cast<plat::HWND>(frameless->winId());
    // The steps share one filter and must run in this order: the third makes the frameless window
    // known, and the last two depend on it. There the flags 0x2 gain 0x214 and become 0x216. In
    // the fourth, bit 0x1 marks a request without a size, so 0x3 stays 0x3 although the message
    // still counts as handled.
    const Step steps[] = {
        {"another message", framelessId, 0x47, 0, false, 0, 0},
        {"a window with a caption is never adopted", framedId, 0x46, 0, false, 0, 0},
        {"a frameless one is, early", framelessId, 0x46, 0x2, true, 0x2 | 0x214, framelessId},
        {"a size-less request stays", framelessId, 0x46, 0x1 | 0x2, true, 0x3, framelessId},
        {"other windows pass", framedId, 0x46, 0, false, 0, framelessId},
    };
    for (const Step& s : steps) {
        msg.hwnd = s.window;
        msg.message = s.message;
        pos.hwnd = s.window;
        pos.flags = s.flags;
        long result = 0;
        EXPECT_EQ(filter.nativeEventFilter(plat::kNativeEventType, &msg, &result), s.handled) << s.name;
        EXPECT_EQ(pos.flags, s.flagsAfter) << s.name;
        EXPECT_EQ(filter.knownWindowId(), s.known) << s.name;
    }
    // The helper's window replaces an early guess; once activated, requests pass unchanged.
    helper.setAppWindowSize(framedId, {0, 0, 100, 100});
    helper.toForeground(framed.get());
    // msg.message still holds 0x46 from the last step, so this is a position request for the newly
    // known window.
    msg.hwnd = framedId;
    pos.flags = 0;
    long result = 0;
    // Still reported as handled after activation; only the flags are no longer touched.
    EXPECT_TRUE(filter.nativeEventFilter(plat::kNativeEventType, &msg, &result));
    EXPECT_EQ(filter.knownWindowId(), framedId);
    EXPECT_EQ(pos.flags, 0u);
}

// The stacking order runs from bottom to top, so a later entry lies higher. A window that is not
// in the list gives false, which keeps a waiting caller polling until both are there.
bool isAbove(plat::HWND upper, plat::HWND lower) {
    const std::vector<std::uintptr_t> order = jvguitest::stackingOrder();
    const auto u = std::find(order.begin(), order.end(), upper);
    const auto l = std::find(order.begin(), order.end(), lower);
    return u != order.end() && l != order.end() && u > l;
}

TEST(NativeEventFilter, RaiseBeforeActivationKeepsTheStackingOrder) {
    auto main = shownWindow({0, 0, 300, 200}, true);
    auto other = shownWindow({100, 100, 300, 200}, false);
    other->raise();
    const auto mainId = static_cast<plat::HWND>(main->winId());
    const auto otherId = static_cast<plat::HWND>(other->winId());
    // The other window must be on top first; otherwise an unchanged order would not show that the
    // raise was held back.
    ASSERT_TRUE(processEventsUntil([&] { return isAbove(otherId, mainId); }));

    DrawingHelper helper;
    CustomNativeEventFilter filter(helper);
    QAbstractEventDispatcher::instance()->installNativeEventFilter(&filter);
    // Makes the main window known to the helper, and through it to the filter, before the raise is
    // tried.
    helper.setAppWindowSize(mainId, {0, 0, 300, 200});

    const std::vector<std::uintptr_t> before = jvguitest::stackingOrder();
    // Reports success even though the filter keeps the window where it is, so only the stacking
    // order can tell.
    EXPECT_TRUE(plat::BringWindowToTop(mainId));
    jvguitest::flushEvents();
    // A request with a reply: the X server has carried out everything sent before it.
    jvguitest::grabScreen();
    EXPECT_EQ(jvguitest::stackingOrder(), before);
    EXPECT_TRUE(isAbove(otherId, mainId));

    // Marks the application as activated, after which the same filter, still installed, lets the
    // raise through.
    helper.toForeground(main.get());
    EXPECT_TRUE(helper.isAppActivated());
    EXPECT_TRUE(processEventsUntil([&] { return isAbove(mainId, otherId); }));
    QAbstractEventDispatcher::instance()->removeNativeEventFilter(&filter);
}

// Another client took the focus after the last event the program read: the program's own
// request carries that older time, which the X server ignores; bringing the window forward
// still takes the focus back.
TEST(DrawingHelperFocus, ToForegroundTakesTheFocusBackFromAWindowFocusedLater) {
    auto main = shownWindow({0, 0, 300, 200}, true);
    auto other = shownWindow({100, 100, 300, 200}, false);
    // Asks the server through a separate program instead of relying on Qt's own idea of the focus.
    // The newline is cut so that the output compares equal to a decimal window id.
    const auto focused = [] {
        std::string id = jvtest::runCommand("xdotool getwindowfocus -f 2>/dev/null").output;
        while (!id.empty() && id.back() == '\n') id.pop_back();
        return id;
    };
    const std::string mainId = std::to_string(main->winId());
    const std::string otherId = std::to_string(other->winId());
    // The focus is moved by another client, and no events are processed before toForeground, so
    // the program has not yet read of the change.
    ASSERT_EQ(0, jvtest::runCommand("xdotool windowfocus --sync " + otherId).exitCode);
    ASSERT_EQ(otherId, focused());

    DrawingHelper helper;
    helper.toForeground(main.get());
    EXPECT_TRUE(processEventsUntil([&] { return focused() == mainId; })) << focused();
}

TEST(DrawingHelperFlags, MinimizedStartFlagIsLogged) {
    cryptotest::LogCapture log;
    DrawingHelper::setMinimizedStartEnabled(true);
    EXPECT_TRUE(DrawingHelper::isMinimizedStartEnabled());
    // The flag is static and outlives the test, so it is switched off again for those that follow.
    DrawingHelper::setMinimizedStartEnabled(false);
    EXPECT_FALSE(DrawingHelper::isMinimizedStartEnabled());
    EXPECT_TRUE(log.has("DrawingHelper::setMinimizedStartEnabled: enabled:yes")) << log.all();
    EXPECT_TRUE(log.has("DrawingHelper::setMinimizedStartEnabled: enabled:no")) << log.all();
}

}  // namespace
