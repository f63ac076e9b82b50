// The toolkit's arithmetic, link markup, memory stream and placement, each a table of cases.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "brx_diagnostics/jvdiag/jvui/App.h"
#include "brx_diagnostics/jvdiag/jvui/Colours.h"
#include "brx_diagnostics/jvdiag/jvui/Controls.h"
#include "brx_diagnostics/jvdiag/jvui/Dialog.h"
#include "brx_diagnostics/jvdiag/jvui/Theme.h"
#include "brx_diagnostics/jvdiag/jvui/LinkText.h"
#include "brx_diagnostics/jvdiag/jvui/MemStream.h"
#include "ostragui/testsupport/GuiTestSupport.h"

using namespace JvUI;

TEST(JvUIColours, ParseLightenDarkenAsTheArithmeticGives) {
    const std::pair<std::u16string, Colour> parsed[] = {
        {u"#00FF00", 0x00FF00}, {u"00ff00", 0x00FF00}, {u"#00ff00", 0x00FF00}, {u"00FF00", 0x00FF00},
        {u"12345", 0xCB56C3},   {u"#1234", 0xCB56C3},  {u"#12zz56", 0x000012}, {u"#003399", 0x003399},
    };
    for (const auto& [text, colour] : parsed) EXPECT_EQ(parseColour(text), colour) << std::hex << colour;
    const struct {
        Colour c;
        unsigned p;
        Colour lighter, darker;
    } shades[] = {
        {0x006CD9, 25, 0x3F90E2, 0x0051A2}, {0x006CD9, 0, 0x006CD9, 0x006CD9},
        {0x006CD9, 150, 0xFFFFFF, 0x000000}, {0x00FF00, 15, 0x26FF26, 0x00D800},
    };
    for (const auto& s : shades) {
        EXPECT_EQ(lighten(s.c, s.p), s.lighter) << std::hex << s.c << " " << std::dec << s.p;
        EXPECT_EQ(darken(s.c, s.p), s.darker) << std::hex << s.c << " " << std::dec << s.p;
    }
}

TEST(JvUILinkText, MarkersSplitThreePartsAndWrapAtSpaces) {
    const struct {
        std::u16string text, before, link, after;
    } splits[] = {
        {u"plain [#]link[#] after", u"plain ", u"link", u" after"},
        {u"one [#] marker", u"one [#] marker", u"", u""},
        {u"[#]whole[#]", u"", u"whole", u""},
        {u"a[#]b[#]c[#]d", u"a", u"b", u"c[#]d"},
    };
    for (const auto& s : splits) {
        const LinkParts parts = splitLinkText(s.text);
        EXPECT_EQ(parts.before, s.before);
        EXPECT_EQ(parts.link, s.link);
        EXPECT_EQ(parts.after, s.after);
    }
    const struct {
        std::u16string part;
        std::size_t fits;
        bool lineHasText;
        std::size_t take, skip;
    } wraps[] = {
        {u"License terms", 13, true, 13, 0},   // all fit
        {u"License terms", 10, true, 7, 1},    // cut at the space, the space dropped
        {u"License terms", 7, false, 7, 1},    // the space is the first that does not fit
        {u"Licenseterms", 5, true, 0, 0},      // no space: moves whole to the next line
        {u"Licenseterms", 5, false, 5, 0},     // no space on an empty line: cut after the fit
        {u"Licenseterms", 0, false, 1, 0},     // one character at least
    };
    for (const auto& w : wraps) {
        const WrapStep step = wrapPiece(w.part, w.fits, w.lineHasText);
        EXPECT_EQ(step.take, w.take) << w.fits;
        EXPECT_EQ(step.skip, w.skip) << w.fits;
    }
}

TEST(JvUIMemStream, ReadSeekStatCloneResultsAsListed) {
    std::string bytes(100, '\0');
    for (int i = 0; i < 100; ++i) bytes[i] = static_cast<char>(i);
    auto* stream = new MemStream(bytes);
    std::uint64_t position = 99;
    char buffer[20] = {};
    unsigned long read = 0;
    const struct {
        std::int64_t move;
        unsigned origin;
        plat::HRESULT result;
        std::uint64_t position;
    } seeks[] = {
        {-10, kSeekEnd, kSOk, 90}, {5, kSeekSet, kSOk, 5}, {3, kSeekCur, kSOk, 8},
        {-9, kSeekCur, kENegativeSeek, 0}, {-1, kSeekSet, kENegativeSeek, 0}, {0, 7, kEInvalidArg, 0},
        {200, kSeekSet, kSOk, 200},
    };
    for (const auto& s : seeks) {
        position = 12345;
        EXPECT_EQ(stream->Seek(s.move, s.origin, &position), s.result) << s.move;
        if (s.result != kEInvalidArg) EXPECT_EQ(position, s.position) << s.move;
    }
    EXPECT_EQ(stream->Read(buffer, 20, &read), kSOk);  // past the end: nothing
    EXPECT_EQ(read, 0u);
    ASSERT_EQ(stream->Seek(-10, kSeekEnd, nullptr), kSOk);
    EXPECT_EQ(stream->Read(buffer, 20, &read), kSOk);
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(buffer[9], 99);
    EXPECT_EQ(stream->Read(nullptr, 1, &read), kEInvalidArg);
    StreamStat stat;
    EXPECT_EQ(stream->Stat(&stat, 0), kENotImpl);
    EXPECT_EQ(stream->Stat(nullptr, kStatFlagNoName), kEInvalidArg);
    EXPECT_EQ(stream->Stat(&stat, kStatFlagNoName), kSOk);
    EXPECT_EQ(stat.type, 2u);
    EXPECT_EQ(stat.size, 100u);
    EXPECT_EQ(stream->Write(buffer, 1, nullptr), kENotImpl);
    void* other = nullptr;
    EXPECT_EQ(stream->QueryInterface(Interface::Other, &other), kENoInterface);
    EXPECT_EQ(stream->QueryInterface(Interface::Stream, nullptr), kEPointer);
    EXPECT_EQ(stream->QueryInterface(Interface::Stream, &other), kSOk);
    EXPECT_EQ(stream->Release(), 1u);
    MemStream* clone = nullptr;
    EXPECT_EQ(stream->Clone(nullptr), kEPointer);
    ASSERT_EQ(stream->Seek(95, kSeekSet, nullptr), kSOk);
    ASSERT_EQ(stream->Clone(&clone), kSOk);
    EXPECT_EQ(stream->Release(), 0u);  // the clone keeps its own copy
    EXPECT_EQ(clone->Read(buffer, 20, &read), kSOk);
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(clone->Release(), 0u);
    // Undecodable bytes give no image, never a crash.
    auto* junk = new MemStream("\x89PNG\r\n\x1a\nnot really");
    EXPECT_EQ(decodeImage(*junk), nullptr);
    junk->Release();
}

TEST(JvUIPlacement, CentredOnTheCursorScreenNeverAboveOrLeftOfIt) {
    const struct {
        QRect work;
        QSize window;
        QPoint origin;
    } cases[] = {
        {{0, 0, 1280, 1024}, {700, 400}, {290, 312}},
        {{100, 50, 800, 600}, {1000, 700}, {100, 50}},
        {{0, 0, 800, 600}, {801, 100}, {0, 250}},
    };
    for (const auto& c : cases) EXPECT_EQ(centredOrigin(c.work, c.window), c.origin);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget big;
    big.resize(screen.width() + 200, screen.height() + 100);
    big.show();
    jvguitest::flushEvents();
    centerOnCursorMonitor(&big);
    EXPECT_EQ(big.pos(), screen.topLeft());
}

namespace {

// A page that records the commands its controls send.
class RecordingPage : public Dialog {
public:
    int OnCommand(int id, int, QWidget*) override {
        commands.push_back(id);
        return 0;
    }
    std::vector<int> commands;
};

void send(QWidget& widget, QEvent::Type type, const QPoint& at) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

}  // namespace

TEST(JvUIStaticLink, OnlyTheLinkPiecesHoverClickAndTakeSpace) {
    static const DialogTemplate kPage{9, {200, 60}, {{1, ItemKind::Text, {4, 4, 100, 40}, kLeft}}};
    RecordingPage page;
    page.CreateModeless(kPage, nullptr);
    StaticLink link;
    page.Attach(link, 1);
    link.setFont(createFont(12, 400));
    link.splitLinkText(u"Read the [#]license terms of this product[#] now");
    page.show();
    jvguitest::keepScreenshot(page.grab().toImage(), "static_link");  // paints, placing the pieces
    ASSERT_GE(link.linkRects().size(), 2u) << "the link wraps onto a second line";
    EXPECT_EQ(link.linkRects()[1].left(), 0);
    const QPoint onLink = link.linkRects()[0].center();
    const QPoint plain(2, link.linkRects()[0].center().y());
    send(link, QEvent::MouseMove, plain);
    EXPECT_FALSE(link.state() & Control::kHover);
    EXPECT_EQ(link.cursor().shape(), Qt::ArrowCursor);
    send(link, QEvent::MouseMove, onLink);
    EXPECT_TRUE(link.state() & Control::kHover);
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    send(link, QEvent::MouseButtonPress, plain);
    send(link, QEvent::MouseButtonRelease, plain);
    EXPECT_TRUE(page.commands.empty());
    send(link, QEvent::MouseButtonPress, onLink);
    send(link, QEvent::MouseButtonRelease, onLink);
    EXPECT_EQ(page.commands, std::vector<int>{1});
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(&link, &space);
    EXPECT_EQ(page.commands, (std::vector<int>{1, 1}));
    EXPECT_EQ(link.focusPolicy(), Qt::TabFocus);

    // One marker: shown literally, no link, no tab stop, no clicks.
    link.splitLinkText(u"one [#] marker");
    page.grab();
    EXPECT_TRUE(link.linkRects().empty());
    EXPECT_EQ(link.text(), "one [#] marker");
    EXPECT_EQ(link.focusPolicy(), Qt::NoFocus);
    send(link, QEvent::MouseButtonPress, onLink);
    send(link, QEvent::MouseButtonRelease, onLink);
    EXPECT_EQ(page.commands.size(), 2u);
}

TEST(JvUIButton, FillsAndOutlinesByStateInTheLightTheme) {
    static const DialogTemplate kPage{9, {200, 60}, {{1, ItemKind::PushButton, {4, 4, 100, 25}, kCentre}}};
    const struct {
        const char* name;
        bool filled, hover, enabled;
        QColor inside, edge;  // a pixel inside the left end, and on the outline
    } cases[] = {
        {"filled", true, false, true, QColor(0x00, 0x6C, 0xD9), QColor(0x00, 0x6C, 0xD9)},
        {"filled_hover", true, true, true, QColor(0x00, 0x66, 0xCE), QColor(0x00, 0x66, 0xCE)},
        {"filled_disabled", true, false, false, QColor(0xF0, 0xF0, 0xF0), QColor(0xF0, 0xF0, 0xF0)},
        {"outlined", false, false, true, QColor(0xFF, 0xFF, 0xFF), QColor(0x00, 0x6C, 0xD9)},
        {"outlined_hover", false, true, true, QColor(0xF8, 0xF8, 0xF8), QColor(0x00, 0x66, 0xCE)},
        {"outlined_disabled", false, false, false, QColor(0xF8, 0xF8, 0xF8), QColor(0xBA, 0xB9, 0xBE)},
    };
    ASSERT_FALSE(isDarkTheme());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPage page;
        page.CreateModeless(kPage, nullptr);
        Button button;
        page.Attach(button, 1);
        button.setText("Run");
        button.setFilled(c.filled);
        button.setEnabled(c.enabled);
        page.show();
        if (c.hover) send(button, QEvent::MouseMove, QPoint(5, 5));
        const QImage shot = button.grab().toImage();
        jvguitest::keepScreenshot(shot, QString("button_") + c.name);
        const int middle = shot.height() / 2;
        EXPECT_TRUE(jvguitest::near(jvguitest::probe(shot, 6, middle), c.inside, 2)) << jvguitest::probe(shot, 6, middle).name().toStdString();
        EXPECT_TRUE(jvguitest::near(jvguitest::probe(shot, c.filled ? 2 : 1, middle), c.edge, 24))
            << jvguitest::probe(shot, 1, middle).name().toStdString();
        if (c.enabled) {
            send(button, QEvent::MouseButtonPress, QPoint(5, 5));
            send(button, QEvent::MouseButtonRelease, QPoint(5, 5));
            EXPECT_EQ(page.commands, std::vector<int>{1});
        }
    }
}

TEST(JvUIButton, FocusFrameOnlyAfterKeyboardNavigation) {
    static const DialogTemplate kPage{9, {200, 60}, {{1, ItemKind::PushButton, {4, 4, 100, 25}, kCentre}}};
    RecordingPage page;
    page.CreateModeless(kPage, nullptr);
    Button button;
    page.Attach(button, 1);
    button.setText("Run");
    button.setFocusPolicy(Qt::StrongFocus);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return page.isActiveWindow(); }));
    // Black dots of the frame 3 pixels inside the button, on its top row and left column.
    const auto frameDots = [&](const QString& name) {
        const QImage shot = button.grab().toImage();
        jvguitest::keepScreenshot(shot, "button_focus_" + name);
        int dots = 0;
        for (int x = 3; x <= shot.width() - 4; ++x) dots += jvguitest::near(jvguitest::probe(shot, x, 3), Qt::black, 8);
        for (int y = 3; y <= shot.height() - 4; ++y) dots += jvguitest::near(jvguitest::probe(shot, 3, y), Qt::black, 8);
        return dots;
    };
    const int edge = button.width() - 7 + button.height() - 7;
    EXPECT_EQ(frameDots("none"), 0);
    button.setFocus(Qt::MouseFocusReason);  // a click's focus shows no cue
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return button.hasFocus(); }));
    EXPECT_FALSE(button.state() & Control::kFocus);
    EXPECT_EQ(frameDots("mouse"), 0);
    button.clearFocus();
    QTest::keyClick(&page, Qt::Key_Tab);  // the page's own focus chain, as the user tabs
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return button.hasFocus(); }));
    EXPECT_TRUE(button.state() & Control::kFocus);
    const int dots = frameDots("tab");
    EXPECT_GE(dots, edge / 4);  // dotted
    EXPECT_LE(dots, edge * 2 / 3 + 2);
    // Hovering keeps the frame; losing the focus takes it away.
    send(button, QEvent::MouseMove, QPoint(5, 5));
    EXPECT_EQ(frameDots("tab_hover"), dots);
    button.clearFocus();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return !button.hasFocus(); }));
    EXPECT_EQ(frameDots("lost"), 0);
}
