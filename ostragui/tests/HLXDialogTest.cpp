// The product dialog on a real X display (Xvfb): buttons and their ids, the callback order,
// the non-blocking life cycle, the product look and the no-activate style.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <utility>
#include <vector>

#include "common/tests/CryptoTestSupport.h"
#include "ostragui/core/HLXDialog.h"
#include "ostragui/core/HLXMessageBoxStyle.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "platform/gui/NativeWindow.h"

namespace {

using Events = std::vector<std::pair<int, int>>;

// Makes a dialog that writes down what it reports, as pairs of event type and button. In the
// expectations below type 0 carries the id of the chosen button and type 1 ends the dialog with
// button 0, so a click on button 2 records {0, 2} and then {1, 0}. The vector is held by reference
// and must outlive the dialog, also when the caller has already let go of it.
std::shared_ptr<HLXDialog> dialogRecording(Events& events) {
    auto dialog = HLXDialog::create();
    // The dialog comes in as an argument and is not captured, so the recorder adds no owner that
    // could keep it alive.
    dialog->setCallback([&events](std::shared_ptr<HLXDialog>, HLXDialog::Event& event) {
        events.emplace_back(event.type, event.button);
    });
    return dialog;
}

// Searches all descendants of the box, because QMessageBox keeps its buttons inside a nested
// button box. The text must match exactly and the first match wins; null means no such button,
// which callers have to check before clicking.
QAbstractButton* buttonWithText(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// Lists the buttons a user can see. Hidden ones are left out, so the box must already be visible
// when this is called: before that, isVisible() is false for its children as well and the list is
// empty.
QStringList buttonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
        if (button->isVisible()) texts << button->text();
    // QMessageBox arranges buttons by role and platform, not by the order they were added. Sorting
    // makes the result comparable, and expected lists have to be sorted too.
    texts.sort();
    return texts;
}

// What the user does once the box is up.
enum class Action { ClickFirst, ClickNamed, Escape, CloseByProgram };

// One row of the modal test: what is put on the dialog, what the user does, and the exact events
// that must follow, in order.
struct DialogCase {
    const char* name;
    // Pairs of button id and label, applied in this order. Rows may hold ids or labels that must
    // not lead to a button.
    std::vector<std::pair<int, std::string>> labels;
    Action action;
    const char* clicked;  // ClickNamed: the label clicked
    Events expected;
};

// Acts on a box that is already on screen, called from inside the event loop that exec() runs.
// ASSERT_NE needs a void function and leaves this helper only, not the test that called it.
void perform(QMessageBox* box, const DialogCase& c) {
    switch (c.action) {
        case Action::ClickFirst:
        case Action::ClickNamed: {
            QAbstractButton* button = buttonWithText(box, QString::fromUtf8(c.clicked));
            ASSERT_NE(button, nullptr) << c.name;
            button->click();
            break;
        }
        case Action::Escape: {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &press);
            break;
        }
        // Result 0 is QDialog::Rejected and no button was clicked, so only the closing event {1,
        // 0} is expected.
        case Action::CloseByProgram: box->done(0); break;
    }
}

// For each row the dialog is run modally while a timer plays the user. The choice must be reported
// before the end: clicking Info, which has id 4, gives {0, 4} and then {1, 0}, while a box closed
// without a click reports the end alone.
TEST(HLXDialog, ModalButtonsAndCallbackOrder) {
    const DialogCase cases[] = {
        {"button 1", {{1, "Yes please"}, {2, "No thanks"}}, Action::ClickNamed, "Yes please", {{0, 1}, {1, 0}}},
        {"button 2", {{1, "A"}, {2, "B"}}, Action::ClickNamed, "B", {{0, 2}, {1, 0}}},
        {"button 3", {{1, "A"}, {3, "Skip"}}, Action::ClickNamed, "Skip", {{0, 3}, {1, 0}}},
        {"button 4", {{4, "Info"}, {1, "A"}}, Action::ClickNamed, "Info", {{0, 4}, {1, 0}}},
        // Yes and Ignore: no button takes Escape, the box closes without a choice.
        {"closed without a choice", {{1, "A"}, {3, "C"}}, Action::CloseByProgram, nullptr, {{1, 0}}},
        {"no labels", {}, Action::CloseByProgram, nullptr, {{1, 0}}},
        {"empty label shows no button", {{1, ""}, {2, "Only"}}, Action::ClickNamed, "Only", {{0, 2}, {1, 0}}},
        {"id 7 never shown", {{7, "Seven"}, {2, "Two"}}, Action::ClickNamed, "Two", {{0, 2}, {1, 0}}},
    };
    for (const DialogCase& c : cases) {
        Events events;
        auto dialog = dialogRecording(events);
        dialog->setMessage("message");
        for (const auto& [id, label] : c.labels) dialog->setButtonText(id, label);
        QStringList shown;
        // exec() blocks, so the user's part has to be scheduled before it and runs inside its
        // event loop. Capturing by reference works because exec() returns before the captured
        // locals go out of scope.
        QTimer::singleShot(0, [&] {
            QMessageBox* box = dialog->messageBox();
            // The timer may fire before the box is shown, so wait for it; until then the button
            // list would be empty.
            ASSERT_TRUE(jvguitest::processEventsUntil([&] { return box->isVisible(); }));
            // Read before acting, since the click closes the box and hides its buttons.
            shown = buttonTexts(box);
            perform(box, c);
        });
        dialog->exec();
        // No events are processed between exec() and this check: in the modal case both callbacks
        // have run by the time exec() returns.
        EXPECT_EQ(events, c.expected) << c.name;
        QStringList expectedTexts;
        // Works out the visible buttons from the row: an id from 1 to 4 with a label that is not
        // empty. For {7, Seven} and {2, Two} that leaves Two alone.
        for (const auto& [id, label] : c.labels)
            if (id >= 1 && id <= 4 && !label.empty()) expectedTexts << QString::fromStdString(label);
        expectedTexts.sort();
        EXPECT_EQ(shown, expectedTexts) << c.name;
    }
}

TEST(HLXDialog, EscapeOnASingleButtonBoxChoosesIt) {
    // Qt gives Escape to the only button of a box: the choice is reported like a click.
    Events events;
    auto dialog = dialogRecording(events);
    dialog->setMessage("m").setButtonText(1, "OK");
    QTimer::singleShot(0, [&] {
        QMessageBox* box = dialog->messageBox();
        ASSERT_TRUE(jvguitest::processEventsUntil([&] { return box->isVisible(); }));
        // The key press goes straight to the box, so the test does not depend on which window
        // holds the keyboard focus. sendEvent() handles it at once and takes no ownership, which
        // is why the event can live on the stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
    });
    dialog->exec();
    EXPECT_EQ(events, (Events{{0, 1}, {1, 0}}));
}

// With a header, text() holds it in bold markup and the message goes to informativeText(). Without
// one the message takes text() itself and the second field stays empty, so a plain box shows no
// gap.
TEST(HLXDialog, HeaderIsBoldAndTheMessageMovesBelowIt) {
    auto withHeader = HLXDialog::create();
    withHeader->setHeader("Title").setMessage("Body text").setButtonText(1, "OK");
    withHeader->open();
    EXPECT_EQ(withHeader->messageBox()->text(), QStringLiteral("<b>Title</b>"));
    EXPECT_EQ(withHeader->messageBox()->informativeText(), QStringLiteral("Body text"));
    withHeader->close();

    auto plain = HLXDialog::create();
    plain->setMessage("Body only").setButtonText(1, "OK");
    plain->open();
    EXPECT_EQ(plain->messageBox()->text(), QStringLiteral("Body only"));
    EXPECT_TRUE(plain->messageBox()->informativeText().isEmpty());
    plain->close();
    // The result of an opened dialog is delivered by the event loop, so pending events are run
    // here and not left to the next test, which counts live dialogs.
    jvguitest::flushEvents();
}

// open() returns at once, so the caller's pointer may be gone long before the user answers. The
// list of live dialogs keeps the dialog until its result is delivered, and then drops it.
TEST(HLXDialog, OpenedAndReleasedDialogReportsThenLeavesTheList) {
    // Compared as a difference, so dialogs that are listed already do not disturb the count.
    const std::size_t before = HLXDialog::liveDialogs().size();
    Events events;
    // A plain pointer that stays valid after the block because the dialog is still listed. It must
    // not be used once both events have arrived, as the dialog may then be destroyed.
    QMessageBox* box = nullptr;
    {
        auto dialog = dialogRecording(events);
        dialog->setMessage("non-blocking").setButtonText(2, "Later");
        EXPECT_TRUE(dialog->open());
        box = dialog->messageBox();
    }
    // Released by its caller, still alive and listed.
    EXPECT_EQ(HLXDialog::liveDialogs().size(), before + 1);
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return box->isVisible(); }));
    QAbstractButton* later = buttonWithText(box, QStringLiteral("Later"));
    ASSERT_NE(later, nullptr);
    later->click();
    // The result arrives through the queued connection, after the box finished.
    EXPECT_TRUE(events.empty());
    // Waits for both events, not just the first, so the check of the list below runs after the
    // dialog has ended.
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (Events{{0, 2}, {1, 0}}));
    EXPECT_EQ(HLXDialog::liveDialogs().size(), before);
}

TEST(HLXDialog, ProductLookLogoTitleButtonsAndWidth) {
    auto dialog = HLXDialog::create();
    // The later setIcon() replaces the earlier one, so kind 1, the product logo, is what must
    // appear.
    dialog->setIcon(2).setIcon(1).setMessage("Short").setButtonText(1, "Restart").setButtonText(2, "Cancel");
    QCursor::setPos(0, 0);  // no button under the pointer, so none shows its hover colour
    dialog->open();
    QMessageBox* box = dialog->messageBox();
    // isVisible() only tells that the box was shown by the program; isExposed() waits until the
    // window system has it on screen.
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return box->isVisible() && box->windowHandle()->isExposed(); }));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("PRODUCT_NAME_LONG"));
    EXPECT_GE(box->width(), 300);
    EXPECT_EQ(buttonTexts(box), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Restart")}));

    const QImage shot = box->grab().toImage();
    jvguitest::keepScreenshot(shot, QStringLiteral("dialog-kind1"));
    // The product logo's blue shield, where the icon label sits.
    QLabel* iconLabel = nullptr;
    // Text labels have a null pixmap, so the label that has one is the icon's.
    for (QLabel* label : box->findChildren<QLabel*>())
        if (!label->pixmap(Qt::ReturnByValue).isNull()) iconLabel = label;
    ASSERT_NE(iconLabel, nullptr);
    const QPoint centre = iconLabel->mapTo(box, iconLabel->rect().center());
    // The screenshot is measured in device pixels and widgets in logical ones. At a ratio of 2 the
    // widget point (10, 20) is pixel (20, 40), so every widget position below is scaled before
    // probing.
    const qreal dpr = shot.devicePixelRatio();
    EXPECT_TRUE(jvguitest::near(jvguitest::probe(shot, int(centre.x() * dpr), int(centre.y() * dpr)),
                                QColor(0x00, 0x6C, 0xD9), 8))
        << jvguitest::probe(shot, int(centre.x() * dpr), int(centre.y() * dpr)).name().toStdString();

    // The in-window dialogs' look: a white box, the default button filled in the brand blue,
    // the other one white inside a blue outline.
    const QColor white(255, 255, 255);
    const QColor brandBlue(0x00, 0x6C, 0xD9);
    EXPECT_TRUE(jvguitest::near(jvguitest::probe(shot, 2, 2), white, 4)) << jvguitest::probe(shot, 2, 2).name().toStdString();
    struct ButtonLook {
        const char* text;
        QColor inside;
        bool outlined;
    };
    for (const ButtonLook& look : {ButtonLook{"Restart", brandBlue, false}, ButtonLook{"Cancel", white, true}}) {
        QAbstractButton* button = buttonWithText(box, QString::fromLatin1(look.text));
        ASSERT_NE(button, nullptr) << look.text;
        // Some styles put standard pictures on dialog buttons; the product look has none.
        EXPECT_TRUE(button->icon().isNull()) << look.text;
        const QRect area(button->mapTo(box, QPoint(0, 0)) * dpr, button->size() * dpr);
        // Five logical pixels in from the left at mid height, which is past the three-pixel strip
        // scanned below and so shows the fill and not the outline.
        const QColor inside = jvguitest::probe(shot, area.left() + int(5 * dpr), area.center().y());
        EXPECT_TRUE(jvguitest::near(inside, look.inside, 12)) << look.text << " " << inside.name().toStdString();
        // Counts blue pixels in a strip three logical pixels wide along the left edge. A one-pixel
        // outline on a button 30 high gives up to 30, above the 15 required, with room for rounded
        // corners. The filled button passes as well, because its edge has the same blue.
        int blueOnEdge = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x < area.left() + int(3 * dpr); ++x)
                blueOnEdge += jvguitest::near(jvguitest::probe(shot, x, y), brandBlue, 40) ? 1 : 0;
        EXPECT_GT(blueOnEdge, area.height() / 2) << look.text;
    }
    dialog->close();
    jvguitest::flushEvents();
}

// Kinds 0 and 2 have icons of their own, while 3, 4 and -1 all end up as Critical. Kind 1 is the
// logo, tested above.
TEST(HLXDialog, IconKindsAndTheLoggedStyle) {
    const std::pair<int, QMessageBox::Icon> kinds[] = {
        {0, QMessageBox::Question}, {2, QMessageBox::Warning}, {3, QMessageBox::Critical},
        {4, QMessageBox::Critical}, {-1, QMessageBox::Critical}};
    for (const auto& [kind, icon] : kinds) {
        auto dialog = HLXDialog::create();
        dialog->setIcon(kind);
        // Read before open(), because QMessageBox reports NoIcon once a custom picture has been
        // set; afterwards the picture itself is compared.
        EXPECT_EQ(dialog->messageBox()->icon(), icon) << kind;
        // Shown with the product's picture of that kind, not the platform theme's.
        dialog->setButtonText(1, "OK").open();
        const QImage shown = dialog->messageBox()->iconPixmap().toImage();
        EXPECT_FALSE(shown.isNull()) << kind;
        // Converted to QImage since that type compares pixel contents, which QPixmap does not
        // offer.
        EXPECT_EQ(productIcon(icon).toImage(), shown) << kind;
        EXPECT_NE(QMessageBox::standardIcon(icon).toImage(), shown) << kind;
        dialog->close();
        jvguitest::flushEvents();
    }
    // Without this, one picture returned for every kind would pass the loop above.
    EXPECT_NE(productIcon(QMessageBox::Warning).toImage(), productIcon(QMessageBox::Critical).toImage());
    // The capture has to exist before the dialog is built, as the style is logged during the
    // build.
    cryptotest::LogCapture log;
    auto dialog = HLXDialog::create();
    dialog->setNoActivate(true).setButtonText(1, "OK").open();
    // WS_EX_WINDOWEDGE | WS_EX_NOACTIVATE
    EXPECT_TRUE(log.has("HLXDialogPrivate::buildDialog: Setting GWL_EXSTYLE to val:8000100")) << log.all();
    dialog->close();
    jvguitest::flushEvents();
}

// Shows a no-activate box and then a plain one over a focused window. The plain box is the
// control: it proves that focus can move on this display, so the quiet box leaving it alone means
// something.
TEST(HLXDialog, NoActivateKeepsTheFocusedWindowWhichAPlainBoxTakes) {
    QWidget main;
    main.setWindowTitle(QStringLiteral("main"));
    main.resize(300, 200);
    main.show();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return main.windowHandle()->isExposed(); }));
    main.activateWindow();
    // Focus is granted by the X server some time after the request. The main window must really
    // hold it first, or there would be nothing to keep.
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return QGuiApplication::focusWindow() == main.windowHandle(); }));

    auto quiet = HLXDialog::create();
    quiet->setNoActivate(true).setMessage("quiet").setButtonText(1, "OK");
    quiet->open();
    QMessageBox* quietBox = quiet->messageBox();
    // The two settings differ: the attribute stops show() from activating the box, the window flag
    // tells the window system that it takes no focus at all.
    EXPECT_TRUE(quietBox->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(quietBox->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return quietBox->windowHandle()->isExposed(); }));
    // A round trip to the X server: every request before it has been carried out.
    jvguitest::grabScreen();
    // Handles whatever the round trip brought in. Without both steps the check could pass merely
    // because a focus change had not arrived yet.
    jvguitest::flushEvents();
    EXPECT_EQ(QGuiApplication::focusWindow(), main.windowHandle())
        << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName().toStdString() : "none");
    quiet->close();

    auto plain = HLXDialog::create();
    plain->setMessage("plain").setButtonText(1, "OK");
    plain->open();
    QMessageBox* plainBox = plain->messageBox();
    EXPECT_TRUE(jvguitest::processEventsUntil(
        [&] { return QGuiApplication::focusWindow() == plainBox->windowHandle(); }));
    plain->close();
    jvguitest::flushEvents();
}

}  // namespace
