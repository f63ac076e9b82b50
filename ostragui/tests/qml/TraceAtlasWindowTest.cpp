// The separate Trace Atlas window, opened through the main window's button dispatcher: a
// top-level window of its title and sizes that reports itself to the controller, is raised
// instead of made twice, and clears the main window's flag when closed.
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>
#include <QWindow>

#include "ostragui/testsupport/GuiTestSupport.h"
#include "ostragui/tests/qml/ScreenTypes.h"
#include "ostragui/tests/support/QmlWindowHarness.h"

namespace {

QQuickWindow* traceAtlasWindow(jvqmltest::QmlWindow& main) {
    return qobject_cast<QQuickWindow*>(main.get("protectionLogWindow").value<QObject*>());
}

TEST(TraceAtlasWindow, OpensOnceReportsAndClosesBack) {
    jvqmltest::registerScreenTypes();
    jvqmltest::QmlWindow main;
    ASSERT_NE(nullptr, main.root()) << main.warnings().join("\n").toStdString();
    main.set("pScalingRatio", 1.5);
    auto viewActivated = main.spy("onViewActivated");
    auto status = main.spy("getProtectionLogStatus");
    auto requested = main.spy("protectionLogRequested");

    main.call("buttonClicked", {"showProtectionLogWindow"});
    QQuickWindow* window = traceAtlasWindow(main);
    ASSERT_NE(nullptr, window) << main.warnings().join("\n").toStdString();
    EXPECT_EQ(nullptr, window->transientParent());
    EXPECT_EQ(QString("Corvalt Trace Atlas"), window->title());
    EXPECT_EQ(QString("ProtectionLogWindow"), window->objectName());
    EXPECT_EQ(QSize(1470, 1020), window->size());
    EXPECT_EQ(QSize(1440, 960), window->minimumSize());
    EXPECT_TRUE(window->flags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(main.get("protectionLogWindowVisible").toBool());
    ASSERT_EQ(1, viewActivated->count());
    EXPECT_EQ(QVariantList({"protectionlogwindow", true}), viewActivated->at(0));
    ASSERT_EQ(1, status->count());
    EXPECT_EQ(QVariantList({false}), status->at(0));

    // Activated: it asks for the log.
    window->requestActivate();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return requested->count() > 0; }));

    // A second request raises the same window.
    main.call("buttonClicked", {"showProtectionLogWindow"});
    EXPECT_EQ(window, traceAtlasWindow(main));
    EXPECT_EQ(1, viewActivated->count());
    main.call("setProtectionLogConfig", {QVariantMap{{"result", "ok"}, {"enabled", "off"}}});

    window->close();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return !main.get("protectionLogWindowVisible").toBool(); }));
    EXPECT_TRUE(main.warnings().isEmpty()) << main.warnings().join("\n").toStdString();
}

}  // namespace
