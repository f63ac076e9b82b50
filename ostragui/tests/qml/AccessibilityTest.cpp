// The window as an assistive technology reads it: the accessible names over AT-SPI
// (python3-pyatspi), the program on a private session bus with the accessibility bus started.
#include <QProcess>
#include <QStringList>

#include <string>
#include <unistd.h>

#include "ostragui/testsupport/GuiTestSupport.h"
#include "ostragui/tests/qml/ScreenFixture.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

using namespace jvqmltest;

namespace {

// The names AT-SPI reads from this process; the GUI thread keeps answering meanwhile.
QStringList accessibleNames() {
    QProcess reader;
    reader.start("/usr/bin/python3", {QStringLiteral(JV_SOURCE_DIR "/ostragui/tests/qml/accessible_names.py"),
                                      QString::number(::getpid())});
    EXPECT_TRUE(jvguitest::processEventsUntil([&] { return reader.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(0, reader.exitCode()) << reader.readAllStandardError().toStdString();
    return QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

// Run by the case below, inside its session bus.
TEST_F(ScreenTest, DISABLED_AccessibleNamesFollowThePage) {
    const QStringList home = accessibleNames();
    EXPECT_FALSE(home.isEmpty());
    EXPECT_FALSE(home.contains("How does this work?")) << home.join(", ").toStdString();
    showPage(9, "LocationsWindow");
    const QStringList locations = accessibleNames();
    EXPECT_TRUE(locations.contains("How does this work?")) << locations.join(", ").toStdString();
}

TEST(AccessibleNames, HowDoesThisWorkIsReadOnTheLocationsPageOnly) {
    // The accessibility bus is asked for first, so the program finds it when it starts.
    EXPECT_TRUE(jvtest::childTestPasses(
        "ScreenTest.DISABLED_AccessibleNamesFollowThePage",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 dbus-run-session -- sh -c '"
        "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null && "
        "exec \"$0\" \"$@\"'"));
}
