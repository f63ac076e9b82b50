// The home, locations, settings and bypass-apps screens in the program's window under Xvfb,
// as a person meets them: texts read, colours probed, QTest clicks and keys, screenshots kept.
// The controller is a recorder of the window's signals; the models are the program's own.
#include <QFontMetricsF>
#include <QImageReader>
#include <QRegularExpression>
#include <QQmlIncubationController>
#include <QQuickWindow>
#include <QSGTexture>
#include <QSGTextureProvider>
#include <QQuickItem>
#include <QTest>
#include <QTranslator>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ostragui/models/MenuListModel.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "ostragui/tests/qml/ScreenFixture.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

using jvguitest::flushEvents;
using jvguitest::processEventsUntil;
using jvqmltest::AppRow;
using jvqmltest::ScreenTest;
using jvqmltest::findUnder;
using jvqmltest::SiteRow;

namespace {

// Visible text items whose drawn text is wider than the item, or that show a missing key.
void collectTextFaults(QQuickItem* item, QStringList& faults) {
    // A hidden or fully transparent item ends the walk with its whole subtree, since nothing under
    // it is drawn. A null item ends it too, so a caller that passes a failed lookup gets an empty
    // fault list.
    if (!item || !item->isVisible() || item->opacity() == 0) return;
    // The class name is compared exactly, so only plain Text elements are measured. An item whose
    // QML adds properties of its own has a generated class name and is only walked through to its
    // children.
    if (QByteArray(item->metaObject()->className()) == "QQuickText") {
        const QString text = item->property("text").toString();
        if (text.contains("<Not translated:")) faults << "untranslated: " + text;
        const qreal painted = item->property("paintedWidth").toReal();
        // The state word may shrink only to 30 pixels; below that it may use the whole switch.
        const qreal room = item->objectName() == "vpnStateText" ? item->width() + 100 : item->width();
        // One pixel is allowed for rounding: with a width of 50, a painted width of 51 passes and
        // 51.5 is reported. The message prints the item's own width, also for the state word,
        // whose limit is 100 more than that.
        if (!text.isEmpty() && painted > room + 1)
            faults << QStringLiteral("%1 (%2 > %3)").arg(text).arg(painted).arg(item->width());
        // A wrapped text breaks between words and after hyphens only: a word wider than its
        // line is cut in two ("DATENVERKE HR"). Scripts written without spaces break anywhere.
        if (item->property("wrapMode").toInt() != 0) {
            // Words are measured with the font the item holds now, so a text that was shrunk by a
            // smaller pixel size is judged at that smaller size.
            const QFontMetricsF metrics(item->property("font").value<QFont>());
            QString plain = text;
            // Markup tags are dropped so that they do not count as width. Each hyphen gains a
            // space after it, so "Browsing-Schutz" is measured as "Browsing-" and "Schutz", the
            // two pieces a line break may leave.
            plain.remove(QRegularExpression("<[^>]*>")).replace("-", "- ");
            for (const QString& word : plain.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
                // One character at or above the limit exempts the whole word from the width check.
                // Latin, Cyrillic and accented letters lie below it and are measured.
                const bool spaced = std::none_of(word.begin(), word.end(), [](QChar c) { return c.unicode() >= 0x2e80; });
                if (spaced && metrics.horizontalAdvance(word) > item->width() + 1)
                    faults << QStringLiteral("broken word %1 (%2 > %3)")
                                  .arg(word).arg(metrics.horizontalAdvance(word)).arg(item->width());
            }
        }
    }
    // The children add to the same list, so one failure message can name every fault found in the
    // subtree.
    for (QQuickItem* child : item->childItems()) collectTextFaults(child, faults);
}

// The visible images under the item that draw a flag of the program's resources.
void collectFlagImages(QQuickItem* item, std::vector<QQuickItem*>& flags) {
    // The same cut as in collectTextFaults: a flag inside a hidden or fully transparent parent is
    // not collected, so callers first wait until the part they want measured is shown.
    if (!item || !item->isVisible() || item->opacity() == 0) return;
    // The path is compared without the URL's scheme. A flag loaded from a file elsewhere, such as
    // a downloaded one, does not match and is not collected.
    if (QByteArray(item->metaObject()->className()) == "QQuickImage" &&
        item->property("source").toUrl().path().startsWith("/images/flags/"))
        flags.push_back(item);
    for (QQuickItem* child : item->childItems()) collectFlagImages(child, flags);
}

// The tests address these rows by position: 1 is Stockholm, 2 Frankfurt, 3 Paris, 8 New York, 9
// Chicago and 13 Mexico City. Add new rows at the end, or those numbers have to change with them.
// The rows of one group stand next to each other, with the suggested site first.
const std::vector<SiteRow> kSites = {
    {"auto", "FI", "Suggested", "Helsinki", true},  {"se1", "SE", "Europe", "Stockholm", false},
    {"de1", "DE", "Europe", "Frankfurt", false},     {"fr1", "FR", "Europe", "Paris", false},
    {"nl1", "NL", "Europe", "Amsterdam", false},     {"it1", "IT", "Europe", "Milan", false},
    {"es1", "ES", "Europe", "Madrid", false},        {"pl1", "PL", "Europe", "Warsaw", false},
    {"us1", "US", "Americas", "New York", false},    {"us2", "US", "Americas", "Chicago", false},
    {"us3", "US", "Americas", "Los Angeles", false}, {"ca1", "CA", "Americas", "Toronto", false},
    {"br1", "BR", "Americas", "Sao Paulo", false},   {"mx1", "MX", "Americas", "Mexico City", false},
    {"jp1", "JP", "Asia", "Tokyo", false},           {"sg1", "SG", "Asia", "Singapore", false},
    {"hk1", "HK", "Asia", "Hong Kong", false},       {"au1", "AU", "Asia", "Sydney", false},
};

// ---- home

TEST_F(ScreenTest, HomeStateWordAndColourFollowTheVpnState) {
    // The fixture starts on the home page. The check is fatal because the item names looked up
    // below belong to that page.
    ASSERT_EQ("HomeWindow", page()->objectName());
    EXPECT_EQ("OFF", textOf("vpnStateText"));
    QImage image = grabAndKeep("home-off");
    EXPECT_TRUE(itemShows(image, "vpnStateText", QColor("#999999"), 6));
    EXPECT_FALSE(itemShows(image, "vpnStateText", QColor("#006CD9"), 6));

    window->call("vpnStatusChanged", {"CONNECTED"});
    EXPECT_EQ("ON", textOf("vpnStateText"));
    // The word is read straight after the call, but the colour is awaited over several frames. The
    // lambda writes to the outer image, so the frame that showed the blue is the one kept and then
    // checked for the absence of grey.
    ASSERT_TRUE(processEventsUntil([&] {
        image = window->grab();
        return itemShows(image, "vpnStateText", QColor("#006CD9"), 6);
    }));
    jvguitest::keepScreenshot(image, "home-on");
    EXPECT_FALSE(itemShows(image, "vpnStateText", QColor("#999999"), 6));
}

TEST_F(ScreenTest, HomeSwitchWithAChosenSiteStartsTheVpnThenMarksTheHintSeen) {
    fillSites(kSites);
    // Index 2 is de1, Frankfurt, in kSites. The button's label and the argument of startVpn must
    // both come from this one index.
    window->set("pCurrentSiteIndex", 2);
    EXPECT_TRUE(window->texts(window->item("locationButton")).contains("Location: Frankfurt"));
    ASSERT_TRUE(window->click("VPNOnOffButton"));
    // Fatal, because the order check below would mislead without the call: indexOf would give -1,
    // and the hint's call at position 0 would then count as coming right after it.
    ASSERT_EQ(1, recorder->count("startVpn")) << recorder->calls.join("\n").toStdString();
    EXPECT_EQ("startVpn(de1)", recorder->of("startVpn").first());
    const int start = recorder->calls.indexOf("startVpn(de1)");
    // The hint must be marked seen directly after the start, with no other signal recorded between
    // the two.
    EXPECT_EQ(start + 1, recorder->calls.indexOf("tutorialAboutOnButtonShown()"));

    // Without a chosen site the switch only stops, and the button says so.
    window->set("pCurrentSiteIndex", -1);
    EXPECT_TRUE(window->texts(window->item("locationButton")).contains("No virtual location in use"));
    ASSERT_TRUE(window->click("VPNOnOffButton"));
    // The recorder still holds the earlier start, so an unchanged count of 1 shows that this
    // second click started nothing.
    EXPECT_EQ(1, recorder->count("startVpn"));
    EXPECT_EQ(1, recorder->count("stopVpn"));
}

// The side menu's six rows as the product lays them out, under the given names.
static void fillSideMenu(MenuListModel& menu, const std::array<const char*, 6>& names) {
    // The icons run parallel to the names, and the last three rows have none. The third field is
    // false for row 3 alone, which is also the row that the size check below leaves out.
    const char* icons[] = {"images/nav_01.svg", "images/nav_02.svg", "images/nav_03.svg", "", "", ""};
    for (std::size_t i = 0; i < names.size(); ++i) menu.addItem({names[i], icons[i], i != 3});
}

// The side menu's names are read at the label size: a long name wraps instead of shrinking
// (the product's long name once came out 6 pixels high). Measured on the screenshot: the
// rows of the name's box that hold light pixels.
TEST_F(ScreenTest, SideMenuNamesAreDrawnAtTheirLabelSize) {
    MenuListModel menu;
    fillSideMenu(menu, {"Corvalt Velmora VPN", "Browsing protection", "Tracking protection", "Private search",
                        "Trace\nAtlas", "Settings"});
    // The window gets a pointer to a model on this function's stack, so the model has to outlive
    // the window's use of it.
    window->set("pMenuList", QVariant::fromValue<QObject*>(&menu));
    const qreal ratio = window->get("pScalingRatio").toReal();
    QImage image;
    // Row 5 is the last of the six, so its text item is the sign that the menu has been filled
    // from the model.
    ASSERT_TRUE(processEventsUntil([&] {
        image = window->grab();
        return window->item("sideMenuRowText_5") != nullptr;
    }));
    image = grabAndKeep("side-menu");
    for (int row : {0, 1, 2, 4, 5}) {
        SCOPED_TRACE(row);
        QQuickItem* text = window->item(QStringLiteral("sideMenuRowText_%1").arg(row));
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(12 * ratio, text->property("font").value<QFont>().pixelSize());
        // The light rows of the first line: a readable line is at least 8 pixels high.
        const QRectF box = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        // Scene coordinates are in points while the grabbed image is in device pixels, so every
        // edge is multiplied by this ratio before a pixel is read.
        const qreal dpr = image.devicePixelRatio();
        // The scan stops after about one line of text. With a scaling ratio and device ratio of 1
        // and a box top of 100, the bottom is 100 + 15.6, cut to 115, so rows 100 to 114 are read.
        // A second wrapped line therefore cannot make up for a first line that is too low.
        const int lineBottom = static_cast<int>((box.top() + 12 * ratio * 1.3) * dpr);
        int inked = 0;
        for (int y = static_cast<int>(box.top() * dpr); y < std::min(lineBottom, image.height()); ++y) {
            bool light = false;
            // The scan of a pixel row ends at its first light pixel, so each row counts at most
            // once, however many letters cross it.
            for (int x = static_cast<int>(box.left() * dpr); x < static_cast<int>(box.right() * dpr) && !light; ++x)
                light = qGray(image.pixel(x, y)) > 180;
            inked += light ? 1 : 0;
        }
        // At a scaling ratio of 1, at least 8 of the scanned pixel rows must hold light pixels. A
        // name shrunk to 6 pixels high could not reach that.
        EXPECT_GE(inked, 8 * ratio);
    }
    // The long name wraps inside the row.
    EXPECT_GE(window->item("sideMenuRowText_0")->property("lineCount").toInt(), 2);
    {
        // A word wider than the row ("Einstellungen") shrinks that name just enough to stay whole;
        // the others keep the label size.
        MenuListModel german;
        fillSideMenu(german, {"Corvalt Velmora VPN", "Browsing-Schutz", "Tracking-Schutz", "Private Suche",
                              "Trace\nAtlas", "Einstellungen"});
        window->set("pMenuList", QVariant::fromValue<QObject*>(&german));
        // The text itself is awaited, because an item of this name already exists from the English
        // menu and would satisfy a plain null check.
        ASSERT_TRUE(processEventsUntil([&] {
            QQuickItem* text = window->item("sideMenuRowText_5");
            return text && text->property("text").toString() == "Einstellungen";
        }));
        grabAndKeep("side-menu-de");
        QStringList faults;
        collectTextFaults(window->item("sideMenu"), faults);
        EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
        // The shrunk size is read from the font property. At a ratio of 1 it must be 10 or 11:
        // below the label size, because the word does not fit, yet still readable.
        const int settingsSize = window->item("sideMenuRowText_5")->property("font").value<QFont>().pixelSize();
        EXPECT_LT(settingsSize, 12 * ratio);
        EXPECT_GE(settingsSize, 10 * ratio);
        // One line shows that the word was kept whole by shrinking and not cut in two by wrapping.
        // Row 4 below shows that the shrinking stays with the row that needs it.
        EXPECT_EQ(1, window->item("sideMenuRowText_5")->property("lineCount").toInt());
        EXPECT_EQ(12 * ratio, window->item("sideMenuRowText_4")->property("font").value<QFont>().pixelSize());
        // The German model is destroyed at the end of this block, so the window is given the outer
        // menu again first. The checks of the recording dot below also need its rows.
        window->set("pMenuList", QVariant::fromValue<QObject*>(&menu));
    }

    // A recording runs: the Trace Atlas row (page 5) carries the dot, red while connected.
    QQuickItem* dot = window->item("sideMenuRecordingDot_4");
    ASSERT_NE(nullptr, dot);
    EXPECT_FALSE(dot->isVisible());
    // Three properties together bring up the dot: a recording that is enabled, one that has not
    // finished, and a VPN that is on. Setting the finished flag again at the end is enough to hide
    // it.
    window->set("pProtectionLogFinished", false);
    window->set("pProtectionLogEnabled", true);
    window->set("pVpnOn", true);
    EXPECT_TRUE(dot->isVisible());
    // Counts the dots shown over all six rows, so a dot on a wrong row fails as well. A row
    // without a dot item counts as 0.
    EXPECT_EQ(1, [&] {
        int shown = 0;
        for (int row = 0; row < 6; ++row) {
            QQuickItem* each = window->item(QStringLiteral("sideMenuRecordingDot_%1").arg(row));
            shown += each && each->isVisible() ? 1 : 0;
        }
        return shown;
    }());
    // Pulsing: drawn red at some frame (its opacity comes and goes).
    ASSERT_TRUE(processEventsUntil([&] {
        // The pulse blends the red with the background, so the colour is looked for only in a
        // frame where the dot is nearly opaque. Polling goes on until such a frame comes by.
        image = window->grab();
        return dot->opacity() > 0.8 && itemShows(image, "sideMenuRecordingDot_4", QColor("#FF3366"), 40);
    }));
    grabAndKeep("side-menu-recording");
    window->set("pProtectionLogFinished", true);
    EXPECT_FALSE(dot->isVisible());
}

TEST_F(ScreenTest, HomeRecentListOpensOnlyWithTwoSitesAndChoosesFromTheFullList) {
    fillSites(kSites);
    // The current site is Stockholm, so that choosing Paris from the list below is a real change.
    window->set("pCurrentSiteIndex", 1);
    QQuickItem* recent = window->item("recentSitesSelection");
    ASSERT_NE(nullptr, recent);

    setRecentSites({kSites[3]});
    window->hover("locationButton");
    flushEvents();
    // With one recent site, hovering must not open the list; both its state and its height are
    // checked. The pointer then leaves for a corner, so that the next hover enters the button
    // anew.
    EXPECT_FALSE(recent->property("open").toBool());
    EXPECT_EQ(0.0, recent->height());
    QTest::mouseMove(window->window(), QPoint(5, 5));
    flushEvents();

    setRecentSites({kSites[3], kSites[8]});
    window->hover("locationButton");
    // 130 is the height of the fully opened list. Waiting for it matters because the pointer is
    // next moved to a row inside the list.
    ASSERT_TRUE(processEventsUntil([&] { return recent->height() == 130.0; }));
    // Moving onto the list keeps it open.
    QQuickItem* paris = window->item("recentSite_fr1");
    ASSERT_NE(nullptr, paris);
    QTest::mouseMove(window->window(), window->centre(paris));
    // The pointer has now left the button that opened the list. Both the height and the open state
    // must hold, since a list that had begun to close could still have its full height for a
    // moment.
    ASSERT_TRUE(processEventsUntil([&] { return recent->height() == 130.0 && recent->property("open").toBool(); }));
    // Its content fades in once the list is fully open.
    ASSERT_TRUE(processEventsUntil([&] { return window->item("recentSitesContent")->opacity() == 1.0; }));
    EXPECT_TRUE(window->texts(recent).contains("Recent locations:"));
    grabAndKeep("home-recent-open");
    QTest::mouseClick(window->window(), Qt::LeftButton, Qt::NoModifier, window->centre(paris));
    // The index is the site's place in the full list, which is 3 for Paris, although it is the
    // first row of the recent list.
    EXPECT_EQ(3, window->get("pCurrentSiteIndex").toInt());
    // The second argument is true for a choice from the recent list. A click on a row of the
    // locations page reports false there, as ARowClickChoosesTheSiteWithoutMovingTheList checks.
    EXPECT_EQ(QStringList{"siteChanged(fr1, true, false)"}, recorder->of("siteChanged"));
    // The chosen one again: nothing.
    QTest::mouseClick(window->window(), Qt::LeftButton, Qt::NoModifier, window->centre(paris));
    EXPECT_EQ(1, recorder->count("siteChanged"));
}

TEST_F(ScreenTest, HomeHintsShowOneAtATimeAndTheCrossMarksThemSeen) {
    QQuickItem* hint = window->item("tutorialOverlay");
    ASSERT_NE(nullptr, hint);
    EXPECT_FALSE(hint->isVisible());
    // Both hints are unseen at this point, and the one for the switch must win. The one for the
    // locations shows only after the first has been marked seen.
    window->set("pTutorialButtonONShown", false);
    window->set("pTutorialLocationsShown", false);
    EXPECT_EQ("OnButton", hint->property("state").toString());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(textOf("tutorialText").startsWith("Press the big button"));
    grabAndKeep("home-hint-switch");
    ASSERT_TRUE(window->click("tutorialClose"));
    // The whole call list is compared, so closing the hint must send this one signal and nothing
    // else.
    EXPECT_EQ(QStringList{"tutorialAboutOnButtonShown()"}, recorder->calls);

    // The recorder only notes the signal, so the test plays the controller's part and writes the
    // seen mark back. That write, not the click, moves the overlay on to its next state.
    window->set("pTutorialButtonONShown", true);
    EXPECT_EQ("LocationButton", hint->property("state").toString());
    EXPECT_TRUE(textOf("tutorialText").startsWith("Press here"));
    ASSERT_TRUE(processEventsUntil([&] {
        QQuickItem* button = window->item("locationButton");
        // The hint's lower edge must come to rest exactly 12 above the button. The place is polled
        // because it need not be reached in the same step as the state change.
        return hint->y() + hint->height() + 12 == button->y();
    }));
    ASSERT_TRUE(window->click("tutorialClose"));
    EXPECT_EQ(1, recorder->count("tutorialAboutLocationsShown"));
    window->set("pTutorialLocationsShown", true);
    EXPECT_EQ("Hidden", hint->property("state").toString());
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(ScreenTest, HomeCompatibilityNoticeOffersARestartInNormalMode) {
    window->set("pCompatibilityModeEnabled", true);
    ASSERT_TRUE(window->click("compatibilityNotice"));
    // The dialog is looked up until it exists, since it appears only after the click. Its opacity
    // is awaited next, so that the text is measured and pictured in the finished box.
    ASSERT_TRUE(processEventsUntil([&] { return window->item("dialogOption2Button") != nullptr; }));
    EXPECT_EQ("Compatibility mode enabled", textOf("dialogTitle"));
    // The box holds its whole text and its two buttons.
    ASSERT_TRUE(processEventsUntil([&] { return window->item("modalDialog")->opacity() == 1.0; }));
    QQuickItem* text = window->item("dialogText");
    // This and the next check work as a pair. The text must not run out of its box, and it must be
    // as tall as the same text at full size, which rules out making it fit by shrinking it.
    EXPECT_LE(text->property("contentHeight").toReal(), text->height() + 1);
    EXPECT_GE(text->property("contentHeight").toReal(),
              window->item("dialogTextAtFullSize")->property("contentHeight").toReal() - 1);
    grabAndKeep("home-compatibility-dialog");
    ASSERT_TRUE(window->click("dialogOption2Button"));
    EXPECT_EQ(1, recorder->count("resetCompatibilityMode"));
}

// ---- locations

class LocationsTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A fatal check in the base SetUp returns only from that function, so this one would run
        // on with a window that may not exist. Every fixture here repeats the test after calling
        // its base.
        if (HasFatalFailure()) return;
        fillSites(kSites);
        window->set("pCurrentSiteIndex", 0);
        showPage(9, "LocationsWindow");
        list = window->item("LocationsWindowListViewContainer");
        ASSERT_NE(nullptr, list);
        // Setting up the page may already have recorded signals. Clearing them lets the tests
        // compare call lists and counts that hold only their own actions.
        recorder->calls.clear();
    }
    // The row's top inside the list's viewport.
    qreal rowTop(const char* id) {
        QQuickItem* row = window->item(QStringLiteral("LocationsWindowListItemWrapper_") + id);
        // A missing row gives a value far below any viewport, so the range conditions in the
        // polling loops stay false and the loops keep waiting until the row is made.
        return row ? row->mapToItem(list, QPointF(0, 0)).y() : -1e9;
    }
    QQuickItem* list = nullptr;
};

TEST_F(LocationsTest, ARowClickChoosesTheSiteWithoutMovingTheList) {
    // The position is remembered before the click, because a choice made in the list must not
    // scroll it. Only a change from elsewhere does, as the next test checks.
    const qreal before = list->property("contentY").toReal();
    ASSERT_TRUE(window->click("LocationsWindowListItemWrapper_fr1"));
    EXPECT_EQ(3, window->get("pCurrentSiteIndex").toInt());
    EXPECT_EQ(QStringList{"siteChanged(fr1, false, false)"}, recorder->of("siteChanged"));
    EXPECT_EQ(before, list->property("contentY").toReal());
    QImage image;
    ASSERT_TRUE(processEventsUntil([&] {
        image = window->grab();
        // The badge is looked for in the picture and not only in its visible property, so it must
        // really be drawn in green. The one on another row must stay hidden.
        return itemShows(image, "LocationsWindowSelectedBadge_fr1", QColor("#00A538"), 8);
    }));
    jvguitest::keepScreenshot(image, "locations-clicked");
    EXPECT_FALSE(window->item("LocationsWindowSelectedBadge_se1")->isVisible());
    // The current row again: nothing.
    ASSERT_TRUE(window->click("LocationsWindowListItemWrapper_fr1"));
    EXPECT_EQ(1, recorder->count("siteChanged"));
}

TEST_F(LocationsTest, AChangeFromElsewhereExpandsTheSectionAndScrollsTheRowToTheTop) {
    // Its header scrolled into view, then clicked.
    list->setProperty("contentY", 200);
    // The first row of the group must lie below the top edge and at least 48 above the bottom, so
    // that the header to be clicked next is within the view.
    ASSERT_TRUE(processEventsUntil([&] { return rowTop("us1") > 0 && rowTop("us1") < list->height() - 48; }));
    ASSERT_TRUE(window->click("LocationsWindowHeaderWrapper_Americas"));
    EXPECT_FALSE(sites.isGroupVisible("Americas"));
    // The rows of a collapsed group keep their items and only lose their height, so the row is
    // tested for height 0 and not for being gone.
    ASSERT_TRUE(processEventsUntil([&] { return window->item("LocationsWindowListItemWrapper_us2")->height() == 0; }));
    grabAndKeep("locations-collapsed");
    // As the tray or the controller would.
    window->set("pCurrentSiteIndex", 9);
    EXPECT_TRUE(sites.isGroupVisible("Americas"));
    // The row leads the view (under its section header when it opens the section).
    ASSERT_TRUE(processEventsUntil([&] { return rowTop("us2") > -1.0 && rowTop("us2") < 1.0; })) << rowTop("us2");
    EXPECT_GT(list->property("contentY").toReal(), 0);
    grabAndKeep("locations-scrolled");
    // The index was written from outside and not chosen by the user, so the page must not report
    // it back as a choice.
    EXPECT_EQ(0, recorder->count("siteChanged"));
}

// What the controller does after a click (the service reports the chosen site, the recent
// list gains it): the rows rebuilt in place with a recent row added above, and the chosen row's
// new index written through -1. The clicked row stays under the pointer, the list where the
// user left it, a collapsed group collapsed; a window activation (nothing changed) the same.
TEST_F(LocationsTest, ARebuildAfterAClickLeavesTheRowUnderThePointerAndGroupsAsTheyWere) {
    // Asia is collapsed beforehand so that the loop below can prove that neither the rebuild nor
    // the new index opens it again.
    sites.setGroupVisible("Asia", false);
    list->setProperty("contentY", 300);
    ASSERT_TRUE(processEventsUntil([&] { return rowTop("us2") > 48 && rowTop("us2") < list->height() - 48; }));
    // The item's address is kept and compared after each rebuild. The same address means that the
    // row was updated in place and not made anew under the pointer.
    QQuickItem* row = window->item("LocationsWindowListItemWrapper_us2");
    const QPoint pointer = window->centre(row);
    QTest::mouseClick(window->window(), Qt::LeftButton, Qt::NoModifier, pointer);
    ASSERT_EQ(9, window->get("pCurrentSiteIndex").toInt());
    // The reference values are taken after the click, so the loop measures only what the rebuild
    // and the index change do.
    const qreal top = rowTop("us2");
    const qreal contentY = list->property("contentY").toReal();

    auto rowsWith = [](const std::vector<SiteRow>& recent) {
        std::vector<SiteInfo> rows;
        const auto add = [&](const SiteRow& r, bool isRecent) {
            rows.emplace_back(r.id, r.flagId, isRecent ? "Recent" : r.group, r.name, r.name, r.name, "", 10, 20,
                              r.automatic, isRecent);
        };
        // The suggested site stays first, the recent rows follow, then the rest. With Chicago as
        // the recent row the order is auto, Chicago as recent, Stockholm and so on, and Chicago's
        // ordinary row moves from index 9 to 10.
        add(kSites[0], false);
        for (const SiteRow& r : recent) add(r, true);
        for (size_t i = 1; i < kSites.size(); ++i) add(kSites[i], false);
        return rows;
    };
    struct Case {
        const char* what;
        std::vector<SiteRow> recent;
    };
    for (const Case& c : {Case{"activation", {}}, Case{"recent row added", {kSites[9]}}}) {
        SCOPED_TRACE(c.what);
        // Recent is collapsed before its row arrives. Rows of a collapsed group have height 0, as
        // the check on Tokyo below shows for Asia, so the added row must not push the clicked one
        // down.
        sites.setGroupVisible("Recent", false);
        const bool changed = sites.replaceRows(rowsWith(c.recent));
        // Equal rows must be reported as unchanged. The result decides below whether the index
        // passes through -1, as it does when the controller has rebuilt the list.
        EXPECT_EQ(!c.recent.empty(), changed);
        const int index = sites.getItemIndexBySiteId("us2", false, false);
        if (changed) window->set("pCurrentSiteIndex", -1);
        window->set("pCurrentSiteIndex", index);
        jvguitest::flushEvents();
        EXPECT_EQ(row, window->item("LocationsWindowListItemWrapper_us2"));
        // Exact equality is meant here: a shift of even part of a pixel would mean that the list
        // had scrolled or been laid out differently under the pointer.
        EXPECT_EQ(top, rowTop("us2"));
        EXPECT_EQ(contentY, list->property("contentY").toReal());
        EXPECT_FALSE(sites.isGroupVisible("Asia"));
        EXPECT_EQ(0.0, window->item("LocationsWindowListItemWrapper_jp1")->height());
        EXPECT_TRUE(window->item("LocationsWindowSelectedBadge_us2")->isVisible());
    }
    grabAndKeep("locations-rebuilt-after-click");
    // Only the user's click has been reported. The index writes in the loop, including the passage
    // through -1, must add nothing.
    EXPECT_EQ(1, recorder->count("siteChanged"));
}

TEST_F(LocationsTest, ADownloadedFlagShowsInItsSitesRow) {
    // A site whose flag the resources lack, made current (its row opaque, scrolled into view).
    sites.addSite(SiteInfo("xq1", "XQ", "Far", "Farland", "Farland", "Farland", "", 10, 20, false, false));
    window->set("pCurrentSiteIndex", sites.getItemCount() - 1);
    // The last row: the list ends with it.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    ASSERT_TRUE(processEventsUntil([&] {
        QQuickItem* row = window->item("LocationsWindowListItemWrapper_xq1");
        // The row must lie wholly inside the viewport, because the flag is found by its colour in
        // the grabbed picture and a cut-off row could hide it.
        return row && row->height() > 0 && rowTop("xq1") >= 0 && rowTop("xq1") <= list->height() - row->height();
    })) << rowTop("xq1") << " " << list->height();
    const QColor magenta("#ff00ff");
    // Magenta must be absent first, or finding it later would not prove that the new picture was
    // loaded.
    EXPECT_FALSE(itemShows(window->grab(), "LocationsWindowListItemWrapper_xq1", magenta, 8));
    // The flag as the downloader leaves it: a PNG file made by ImageMagick.
    const std::string path = plat::statePath("flag_xq.png");
    // The error output is joined to the normal output so that the message of a failed conversion
    // appears in the assertion below.
    const auto made = jvtest::runCommand("convert -size 40x24 xc:'#ff00ff' '" + path + "' 2>&1");
    ASSERT_EQ(0, made.exitCode) << made.output;
    // The flag is assigned by the country code XQ and not by the site's id xq1. The row is already
    // on screen, so it has to pick up the new picture without being rebuilt.
    sites.updateSiteFlag("XQ", QString::fromStdString(path));
    QImage image;
    EXPECT_TRUE(processEventsUntil([&] {
        image = window->grab();
        return itemShows(image, "LocationsWindowListItemWrapper_xq1", magenta, 8);
    }));
    jvguitest::keepScreenshot(image, "locations-downloaded-flag");
}

// Wherever a flag is drawn (the list's rows, the home page's location button and its recent
// list) and at each of the window's scale factors, the picture behind it has at least as many
// pixels as the flag covers on the screen, and its texture is about that size (a smaller one
// is upscaled and blurs, a far larger one shimmers). The grey of a code without a flag
// likewise. A second entry runs it on a screen of two device pixels a point.
TEST_F(LocationsTest, EveryFlagIsDrawnFromAPictureAtLeastItsDrawnSize) {
    // A code without a flag in the recent list.
    const SiteRow noFlag{"xq1", "XQ", "Europe", "Farland", false};
    // Turns points into screen pixels. On a screen with a ratio of 2, a flag painted 30 wide needs
    // a picture at least 60 pixels wide.
    const qreal deviceRatio = window->window()->effectiveDevicePixelRatio();
    bool sawNoFlag = false;
    for (qreal scale : {1.0, 1.25, 1.5, 2.0}) {
        window->set("pScalingRatio", scale);
        window->set("pFontScalingRatio", scale);
        struct Place {
            int page;
            const char* name;
            size_t flags;  // at least
        };
        // The minimum keeps the check from passing on a half-built page. The home page has three
        // flags: the one on the location button and two in the recent list.
        for (const Place& place : {Place{9, "LocationsWindow", 8}, Place{0, "HomeWindow", 3}}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(place.name).arg(scale).toStdString());
            showPage(place.page, place.name);
            if (place.page == 0) {
                setRecentSites({kSites[3], noFlag});
                QQuickItem* recent = window->item("recentSitesSelection");
                ASSERT_NE(nullptr, recent);
                // Opened as a long press opens it: the pointer plays no part.
                page()->setProperty("recentOpenedByLongPress", true);
                ASSERT_TRUE(processEventsUntil([&] {
                    return recent->property("open").toBool() && window->item("recentSitesContent")->opacity() == 1.0;
                }));
            }
            std::vector<QQuickItem*> flags;
            ASSERT_TRUE(processEventsUntil([&] {
                // Each poll collects the flags afresh, since rows may be made or dropped between
                // frames. One picture that is still loading makes the whole attempt wait.
                flags.clear();
                collectFlagImages(qobject_cast<QQuickItem*>(page()), flags);
                for (QQuickItem* flag : flags)
                    if (flag->property("status").toInt() != 1) return false;  // Image.Ready
                return flags.size() >= place.flags;
            })) << flags.size();
            for (QQuickItem* flag : flags) {
                const QString path = flag->property("source").toUrl().path();
                SCOPED_TRACE(path.toStdString());
                sawNoFlag = sawNoFlag || path.endsWith("flag_nil.png");
                // The colon turns the URL's path into a resource file name. The reader gives the
                // picture's own size, untouched by any scaling in the item. An unreadable picture
                // gives an invalid size, which fails the checks below.
                const QSize picture = QImageReader(":" + path).size();
                const qreal drawnWidth = flag->property("paintedWidth").toReal() * deviceRatio;
                const qreal drawnHeight = flag->property("paintedHeight").toReal() * deviceRatio;
                ASSERT_GT(drawnWidth, 8.0);
                // The small amount taken off before rounding up absorbs floating-point noise: a
                // drawn width of 30.000001 asks for 30 pixels and not 31.
                EXPECT_GE(picture.width(), std::ceil(drawnWidth - 0.01));
                EXPECT_GE(picture.height(), std::ceil(drawnHeight - 0.01));
                // The texture drawn (the render loop is this thread's): neither upscaled nor
                // far larger than its place.
                QSGTextureProvider* provider = flag->textureProvider();
                ASSERT_TRUE(provider && provider->texture());
                const QSize loaded = provider->texture()->textureSize();
                // The texture may differ from the picture's own size, so it has its own bounds.
                // For a drawn width of 30 it must be at least 30 and at most 61 pixels wide.
                EXPECT_GE(loaded.width(), std::floor(drawnWidth)) << loaded.width();
                EXPECT_GE(loaded.height(), std::floor(drawnHeight)) << loaded.height();
                EXPECT_LE(loaded.width(), 2 * drawnWidth + 1);
                EXPECT_LE(loaded.height(), 2 * drawnHeight + 1);
            }
            grabAndKeep(QStringLiteral("flags-%1-%2").arg(place.name).arg(scale * 100));
        }
    }
    // The grey picture must have come up at least once, or the case of a code without a flag would
    // have passed without being tested.
    EXPECT_TRUE(sawNoFlag);
}

// Bad site lists from the backend: none at all, or thousands with names of 200 characters
// (no spaces) in a group of as long a name. The page keeps its frame: the list where it was,
// every header and name inside its row, and the list still scrolls to its last row.
TEST_F(LocationsTest, EmptyAndOversizedListsKeepThePageLaidOut) {
    // The list's place and size before any change. Both cases, and the scroll to the end, are
    // compared with it.
    const QRectF frame(list->position(), list->size());
    // No row still being made: Qt warns when a list empties under one.
    ASSERT_TRUE(processEventsUntil([&] { return window->window()->incubationController()->incubatingObjectCount() == 0; }));
    const QString longGroup = QString(200, 'G');
    struct Case {
        const char* name;
        int count;
    };
    for (const Case& c : {Case{"empty", 0}, Case{"oversized", 3000}}) {
        SCOPED_TRACE(c.name);
        sites.clear();
        for (int i = 0; i < c.count; ++i) {
            const QString id = QStringLiteral("big%1").arg(i);
            // 195 equal letters and a number padded to five digits make 200 characters without a
            // break. Row 27 is 195 times "b" followed by "00027", so each name is unique although
            // the letters repeat every 26 rows.
            const QString name = QString(195, QChar('a' + i % 26)) + QStringLiteral("%1").arg(i, 5, 10, QChar('0'));
            sites.addSite(SiteInfo(id, "de", longGroup, name, name, name, "", 10, 20, false, false));
        }
        // An empty list has no row to point at, so its index is -1. The count is then awaited,
        // because the view may follow the model a little later.
        window->set("pCurrentSiteIndex", c.count ? 0 : -1);
        ASSERT_TRUE(processEventsUntil([&] { return list->property("count").toInt() == c.count; }));
        EXPECT_EQ(frame, QRectF(list->position(), list->size()));
        // "Scroll for more" only where there is more.
        QQuickItem* more = window->item("LocationsWindowBottomHint");
        ASSERT_TRUE(processEventsUntil([&] { return more->opacity() == (c.count ? 1.0 : 0.0); })) << more->opacity();
        grabAndKeep(QStringLiteral("locations-%1-top").arg(c.name));
        // The empty case ends here: the frame and the hint are all there is to check without rows.
        if (!c.count) continue;

        // Inside its row: the header's text, each shown name (cut to two lines).
        auto laidOut = [&](int first, int last) {
            QQuickItem* header = window->item(QStringLiteral("LocationsWindowHeaderWrapper_") + longGroup);
            if (header && header->isVisible()) {
                QQuickItem* text = findUnder(header, QStringLiteral("LocationsWindowHeaderText_") + longGroup);
                ASSERT_NE(nullptr, text);
                EXPECT_LE(text->property("paintedWidth").toReal(), header->width() - 20);
            }
            int seen = 0;
            for (int i = first; i <= last; ++i) {
                QQuickItem* row = window->item(QStringLiteral("LocationsWindowListItemWrapper_big%1").arg(i));
                // The view makes items only for rows near the viewport, so many rows of the range
                // may not exist. They are passed over, and the count at the end ensures that more
                // than two were really measured.
                if (!row || !row->isVisible()) continue;
                ++seen;
                QQuickItem* name = findUnder(row, "LocationsWindowSiteName");
                ASSERT_NE(nullptr, name);
                EXPECT_LE(name->property("paintedWidth").toReal(), name->width() + 0.5) << i;
                EXPECT_LE(name->property("lineCount").toInt(), 2) << i;
                // The painted height is used, not the item's, so it is the drawn text that must
                // fit between the row's top and bottom.
                const QRectF inRow = name->mapRectToItem(row, QRectF(0, 0, name->width(), name->property("paintedHeight").toReal()));
                EXPECT_GE(inRow.top(), 0) << i;
                EXPECT_LE(inRow.bottom(), row->height() + 0.5) << i;
                EXPECT_LE(row->x() + row->width(), list->width()) << i;
            }
            EXPECT_GT(seen, 2);
        };
        laidOut(0, 20);
        // The content height less the view's height is the position at which the last row touches
        // the bottom edge. The last rows are then checked as the first were, here 2980 to 2999.
        list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
        ASSERT_TRUE(processEventsUntil([&] {
            QQuickItem* last = window->item(QStringLiteral("LocationsWindowListItemWrapper_big%1").arg(c.count - 1));
            return last && last->isVisible();
        }));
        laidOut(c.count - 20, c.count - 1);
        EXPECT_EQ(frame, QRectF(list->position(), list->size()));
        grabAndKeep(QStringLiteral("locations-%1-end").arg(c.name));
    }
}

TEST_F(LocationsTest, SecondLinesNameTheSuggestedSiteAndTheConnection) {
    QQuickItem* automatic = window->item("LocationsWindowListItemWrapper_auto");
    ASSERT_NE(nullptr, automatic);
    EXPECT_EQ("Suggested location", findUnder(automatic, "LocationsWindowSecondLine")->property("text").toString());
    window->call("vpnStatusChanged", {"CONNECTED"});
    EXPECT_EQ("Suggested location, Connected",
              findUnder(automatic, "LocationsWindowSecondLine")->property("text").toString());
    QQuickItem* other = window->item("LocationsWindowListItemWrapper_se1");
    // The VPN is connected by now, yet a row that is neither the suggested nor the current site
    // must show no second line.
    EXPECT_FALSE(findUnder(other, "LocationsWindowSecondLine")->isVisible());
}

// ---- settings

class SettingsTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (HasFatalFailure()) return;
        showPage(6, "SettingsWindow");
        recorder->calls.clear();
    }
    QColor boxColour(const QImage& image, const char* name) {
        QQuickItem* box = window->item(name);
        // The colour is read 4 points up and left of the centre, and that spot has to lie on the
        // box's plain fill. A change to the box's size or its mark may need another offset.
        const QPoint point = window->centre(box) + QPoint(-4, -4);
        return jvguitest::probe(image, point.x(), point.y());
    }
};

TEST_F(SettingsTest, StartAtLogonOffTurnsAutomaticConnectionOffToo) {
    window->set("pLaunchVelmoraAtStartupEnabled", true);
    window->set("pConnectVelmoraWhenStartedEnabled", true);
    QImage image = grabAndKeep("settings-both-on");
    EXPECT_TRUE(jvguitest::near(QColor("#00A538"), boxColour(image, "settingsStartAtLogonBox"), 6));
    ASSERT_TRUE(window->click("settingsStartAtLogon"));
    // The order matters as well as the content: start at logon is reported first, then the
    // connection that depends on it.
    EXPECT_EQ((QStringList{"launchVelmoraAtStartupClicked(false)", "connectVelmoraWhenStartedClicked(false)"}),
              recorder->calls);
    flushEvents();
    image = grabAndKeep("settings-both-off");
    EXPECT_TRUE(jvguitest::near(QColor("#ffffff"), boxColour(image, "settingsStartAtLogonBox"), 6));
    // The dependent row is drawn at half opacity over the page's blue: white at 0.5.
    const QColor blended = QColor::fromRgbF(0.5 + 0.5 * 0x00 / 255.0, 0.5 + 0.5 * 0x33 / 255.0, 0.5 + 0.5 * 0x99 / 255.0);
    // Worked out for the page's blue 003399: red is 0.5, green 0.5 + 0.5 * 51 / 255 = 0.6 and blue
    // 0.5 + 0.5 * 153 / 255 = 0.8, which is about 128, 153 and 204.
    EXPECT_TRUE(jvguitest::near(blended, boxColour(image, "settingsAutoConnectBox"), 8))
        << boxColour(image, "settingsAutoConnectBox").name().toStdString();
    // Inert while start at logon is off.
    ASSERT_TRUE(window->click("settingsAutoConnect"));
    // The click was delivered, but the count stays at the two signals from before, so the row
    // ignored it.
    EXPECT_EQ(2, recorder->calls.size());
}

TEST_F(SettingsTest, TrustedNetworksAreInertUntilTheKillSwitchIsOn) {
    // A true result says only that the button was found and clicked. Whether it did anything is
    // shown by the recorder on the next line.
    ASSERT_TRUE(window->click("settingsTrustedNetworksButton"));
    EXPECT_EQ(0, recorder->count("manageTrustedNetworks"));
    EXPECT_EQ("Available when killswitch is checked", textOf("settingsTrustedNetworksDescription"));
    ASSERT_TRUE(window->click("settingsKillSwitch"));
    EXPECT_EQ(QStringList{"killswitchEnabledClicked(true)"}, recorder->calls);
    // The same button works right after the kill switch is clicked, without an answer from the
    // controller, since the recorder only notes the signal.
    ASSERT_TRUE(window->click("settingsTrustedNetworksButton"));
    EXPECT_EQ(1, recorder->count("manageTrustedNetworks"));
}

TEST_F(SettingsTest, ProtocolSectionAndDialogFollowTheProtocolCount) {
    struct Case {
        int protocols;
        bool section;
        qreal dialogHeight;
    };
    // One protocol leaves nothing to choose, so the section is hidden and the rest is skipped.
    // Each further protocol adds to the dialog's height, from 480 for two to 520 for three.
    for (const Case& c : {Case{1, false, 0}, Case{2, true, 480}, Case{3, true, 520}}) {
        SCOPED_TRACE(c.protocols);
        setProtocols(c.protocols);
        EXPECT_EQ(c.section, window->item("settingsProtocolSection")->isVisible());
        if (!c.section) continue;
        EXPECT_EQ("OpenVPN - details 1", textOf("settingsCurrentProtocol"));
        ASSERT_TRUE(window->click("settingsProtocolButton"));
        QQuickItem* box = nullptr;
        // The assignment inside the condition keeps the item that ended the wait, so its height
        // can be read without a second lookup.
        ASSERT_TRUE(processEventsUntil([&] { return (box = window->item("protocolSelectionBox")) != nullptr; }));
        EXPECT_EQ(c.dialogHeight, box->height());
        grabAndKeep(QStringLiteral("protocols-%1").arg(c.protocols));
        ASSERT_TRUE(window->click(QStringLiteral("protocol_%1").arg(c.protocols)));
        // The last protocol is clicked, and the signal carries its index and then its number: (1,
        // 2) with two protocols, (2, 3) with three. The latest call is taken because the recorder
        // still holds those of earlier rounds.
        EXPECT_EQ(QStringLiteral("vpnProtocolSelected(%1, %2)").arg(c.protocols - 1).arg(c.protocols),
                  recorder->of("vpnProtocolSelected").last());
        ASSERT_TRUE(window->click("protocolSelectionCloseButton"));
        // The dialog must be gone before the next round, or the lookup there could find this old
        // one with the height of the previous case.
        ASSERT_TRUE(processEventsUntil([&] { return window->item("protocolSelectionBox") == nullptr; }));
    }
}

TEST_F(SettingsTest, BypassSectionCountsOnlyAppsWithBypassOn) {
    window->set("pVpnBypassFeatureSupported", true);
    // The third field says whether bypass is on. It is set for two of the three apps, so the title
    // must say 2 although the model holds 3.
    fillApps(onlyBypassApps, {{"Media Player", "/usr/bin/mplayer", true, true},
                              {"Editor", "/usr/bin/ed", false, true},
                              {"Browser", "/usr/bin/browser", true, true}});
    EXPECT_EQ("Applications bypassing VPN (2)", textOf("settingsBypassTitle"));
    ASSERT_TRUE(window->click("settingsBypassButton"));
    EXPECT_EQ(1, recorder->count("manageVpnBypassApps"));
}

TEST_F(SettingsTest, ChoosingDeutschReloadsThePageInGerman) {
    QTranslator qm;
    ASSERT_TRUE(qm.load(JV_STRING_QM_DIR "/velmora_de.qm"));
    // The expected heading is taken from the translation file itself, so a new wording there does
    // not break the test. The two checks that follow make sure that the text exists and differs
    // from the English one, or the switch would prove nothing.
    const QString german = qm.translate("velmora", "desktop_settings_header");
    ASSERT_FALSE(german.isEmpty());
    ASSERT_NE("Connection & Status", german);
    EXPECT_EQ("English", textOf("settingsLanguageCurrent"));
    ASSERT_TRUE(window->click("settingsLanguageBox"));
    ASSERT_TRUE(processEventsUntil([&] { return window->item("settingsLanguageList")->isVisible(); }));
    grabAndKeep("settings-language-open");
    ASSERT_TRUE(window->click("settingsLanguage_de"));
    EXPECT_EQ(QStringList{"newLanguageSelected(de)"}, recorder->calls);
    // Choosing a language reloads the page, so the heading is looked up anew on each poll until
    // the German text is there.
    ASSERT_TRUE(processEventsUntil([&] { return textOf("settingsConnectionHeader") == german; }))
        << textOf("settingsConnectionHeader").toStdString();
    EXPECT_EQ("Deutsch", textOf("settingsLanguageCurrent"));
    grabAndKeep("settings-de");
    // The current entry again changes nothing.
    ASSERT_TRUE(window->click("settingsLanguageBox"));
    ASSERT_TRUE(processEventsUntil([&] { return window->item("settingsLanguageList")->isVisible(); }));
    ASSERT_TRUE(window->click("settingsLanguage_de"));
    // Still the single signal from the first choice, so selecting the language already in use is
    // not reported.
    EXPECT_EQ(1, recorder->calls.size());
}

TEST_F(ScreenTest, HomeAndSettingsFitTheirTextsInEveryLanguage) {
    fillSites(kSites);
    window->set("pCurrentSiteIndex", 13);
    // The bypass section and, with three protocols, the protocol section are switched on so that
    // their texts are measured too.
    window->set("pVpnBypassFeatureSupported", true);
    setProtocols(3);
    const QStringList codes = {"cs", "da", "de", "en", "es", "fi", "fr", "fr_CA", "hu", "it",
                               "ja", "ko", "nb", "nl", "pl", "pt", "pt_BR", "ru", "sv", "zh_HK"};
    for (const QString& code : codes) {
        SCOPED_TRACE(code.toStdString());
        for (const auto& shown : {std::make_pair(0, "HomeWindow"), std::make_pair(6, "SettingsWindow")}) {
            showPage(shown.first, shown.second);
            // The language changes on the first page of each round only. The settings page that
            // follows already has it, and the call is left out.
            if (window->get("pCurrentLanguage").toString() != code) window->call("onLanguageChanged", {code});
            ASSERT_EQ(code, window->get("pCurrentLanguage").toString());
            // The language change reloads the page, so for a while there may be none. The null
            // check covers that gap before the name is compared.
            ASSERT_TRUE(processEventsUntil([&] { return page() && page()->objectName() == shown.second; }));
            flushEvents();
            grabAndKeep(QStringLiteral("%1-%2").arg(shown.second, code));
            QStringList faults;
            collectTextFaults(qobject_cast<QQuickItem*>(page()), faults);
            // The side menu is checked separately from the page, and again for each page.
            collectTextFaults(window->item("sideMenu"), faults);
            EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
        }
    }
}

// ---- bypass apps

class BypassTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (HasFatalFailure()) return;
        window->set("pVpnBypassFeatureSupported", true);
        showPage(6, "SettingsWindow");
    }
    void open() {
        ASSERT_TRUE(window->click("settingsBypassButton"));
        // Both steps report their own failures, but a fatal one here ends only this helper. The
        // tests therefore go on to check the page's state themselves.
        waitForPage("VpnBypassAppsWindow");
    }
    void backToSettings() { waitForPage("SettingsWindow"); }
    // The first number names the list and the id is the app's path. The tests below use list 2 for
    // the rows of knownApps.
    QQuickItem* app(int list, const QString& id) { return window->item(QStringLiteral("bypassApp_%1_%2").arg(list).arg(id)); }
};

// Long enough to be shortened on screen: the shown form keeps 30 characters from the start and 31
// from the end. The run of x puts both cuts inside one directory name.
const QString kLongPath = "/opt/vendor/applications/" + QString(38, 'x') + "/bin/tool";  // 70 characters

TEST_F(BypassTest, LeavingByTheBackPanelCancelsOnceAndDoneCompletesWithoutCancel) {
    // One app with bypass on makes the page open in the state that shows the current apps. Without
    // one it opens in the add state, as the next test checks.
    fillApps(onlyBypassApps, {{"Media Player", "/usr/bin/mplayer", true, true}});
    open();
    EXPECT_EQ("VPN BYPASS", textOf("bypassHeading").toUpper());
    EXPECT_EQ("SHOW_CURRENT_BYPASS_APPS", page()->property("state").toString());
    // The window's buttons sit on the page's dark header band: drawn white, as on blue pages.
    QImage shown;
    ASSERT_TRUE(processEventsUntil([&] {
        shown = window->grab();
        return itemShows(shown, "closeButtonImage", QColor("#FFFFFF"), 40);
    }));
    EXPECT_TRUE(itemShows(shown, "minimizeButton", QColor("#FFFFFF"), 40));
    grabAndKeep("bypass-show");
    ASSERT_TRUE(window->click("backButton"));
    backToSettings();
    // Leaving by the back panel counts as a cancel, and it must be sent exactly once even though
    // the page is also being closed.
    EXPECT_EQ(1, recorder->count("vpnBypassAppsManagementCanceled"));
    EXPECT_EQ(0, recorder->count("vpnBypassAppsManagementCompleted"));

    open();
    ASSERT_TRUE(window->click("bypassSecondaryButton"));
    backToSettings();
    EXPECT_EQ(1, recorder->count("vpnBypassAppsManagementCompleted"));
    // The count is still 1 from the first visit, so finishing with the done button did not send a
    // cancel as the page closed.
    EXPECT_EQ(1, recorder->count("vpnBypassAppsManagementCanceled"));
    EXPECT_EQ(2, recorder->count("manageVpnBypassApps"));
}

TEST_F(BypassTest, NoBypassingAppStartsInTheAddStateWhereCancelLeaves) {
    // The app is known, but its bypass is off, and the list of bypassing apps stays empty. That is
    // what selects the add state.
    fillApps(knownApps, {{"Media Player", "/usr/bin/mplayer", false, true}});
    open();
    EXPECT_EQ("ADD_BYPASS_APPS", page()->property("state").toString());
    // In this state the primary button is the one that cancels, whereas in the show state the
    // secondary button completes.
    ASSERT_TRUE(window->click("bypassPrimaryButton"));
    backToSettings();
    EXPECT_EQ(1, recorder->count("vpnBypassAppsManagementCanceled"));
}

TEST_F(BypassTest, TheKnownListSpinnerTurnsUntilTheDiscoveryHasFinished) {
    window->set("pKnownAppsDiscoveryFinished", false);
    open();
    ASSERT_EQ("ADD_BYPASS_APPS", page()->property("state").toString());
    QQuickItem* spinner = window->item("bypassKnownLoading");
    ASSERT_NE(nullptr, spinner);
    ASSERT_TRUE(processEventsUntil([&] { return spinner->isVisible(); }));
    const qreal from = spinner->rotation();
    // Being visible is not enough: the angle must change between frames, which shows that the
    // animation runs.
    ASSERT_TRUE(processEventsUntil([&] { return spinner->rotation() != from; }));
    // An empty result: the spinner stops and stays still on the open page.
    window->set("pKnownAppsDiscoveryFinished", true);
    ASSERT_TRUE(processEventsUntil([&] { return !spinner->isVisible(); }));
    const qreal stopped = spinner->rotation();
    jvguitest::flushEvents();
    // A missing movement gives no event to wait for, so a fixed 100 milliseconds pass before the
    // angle is compared. A spinner that was merely hidden would have turned on in that time.
    QTest::qWait(100);
    EXPECT_EQ(stopped, spinner->rotation());
    grabAndKeep("bypass-add-nothing-found");
    // A new discovery turns it again.
    window->set("pKnownAppsDiscoveryFinished", false);
    ASSERT_TRUE(processEventsUntil([&] { return spinner->isVisible(); }));
}

TEST_F(BypassTest, KnownListSearchShortPathsAndMissingApps) {
    // The byte array behind constData() is a temporary that lives until this call ends, so the
    // pointer is good only while fillApps runs. The last field is false for the app whose file is
    // missing.
    fillApps(knownApps, {{"Media Player", "/usr/bin/mplayer", false, true},
                         {"Display Tool", "/usr/bin/display", false, true},
                         {"Planner", kLongPath.toUtf8().constData(), false, true},
                         {"Gone App", "/opt/gone/app", false, false}});
    open();
    ASSERT_TRUE(processEventsUntil([&] { return window->item("bypassKnownGrid")->isVisible(); }));
    ASSERT_TRUE(processEventsUntil([&] { return app(2, kLongPath) != nullptr; }));
    // Of the 38 x, 5 stay before the dots and 22 after them, followed by "/bin/tool". The row is
    // still found by the full path, since only the display is shortened.
    EXPECT_EQ(kLongPath.left(30) + "..." + kLongPath.right(31),
              findUnder(app(2, kLongPath), "bypassAppExtraInfo")->property("text").toString());
    // The missing app shows letters from its name in place of an icon. The default of value(0) is
    // an empty string, so an item without text fails the comparison and does not crash.
    EXPECT_EQ("Go", window->texts(findUnder(app(2, "/opt/gone/app"), "bypassAppInitials")).value(0));
    grabAndKeep("bypass-add");

    // The body of a missing app explains; its check box still toggles.
    QTest::mouseClick(window->window(), Qt::LeftButton, Qt::NoModifier,
                      window->centre(findUnder(app(2, "/opt/gone/app"), "bypassAppName")));
    ASSERT_TRUE(processEventsUntil([&] { return window->item("dialogTitle") != nullptr; }));
    EXPECT_EQ("Application not found", textOf("dialogTitle"));
    grabAndKeep("bypass-not-found");
    // The click on the row's body only explained the problem. The toggle must come from the check
    // box alone.
    EXPECT_EQ(0, recorder->count("toggleIsVpnBypassApp"));
    ASSERT_TRUE(window->click("dialogButton"));
    ASSERT_TRUE(processEventsUntil([&] { return window->item("dialogTitle") == nullptr; }));
    QTest::mouseClick(window->window(), Qt::LeftButton, Qt::NoModifier,
                      window->centre(findUnder(app(2, "/opt/gone/app"), "bypassAppCheckBox")));
    int goneRow = -1;
    for (int row = 0; row < knownApps.count(); ++row) {
        // The row number is searched for in the model, so the test does not depend on the order in
        // which the model keeps its apps. If the app were not found, -1 would remain and the
        // comparison below would fail.
        if (knownApps.get(row).value("uniqueId").toString() == "/opt/gone/app") goneRow = row;
    }
    EXPECT_EQ(QStringList{QStringLiteral("toggleIsVpnBypassApp(2, %1, /opt/gone/app, false)").arg(goneRow)},
              recorder->of("toggleIsVpnBypassApp"));

    ASSERT_TRUE(window->click("bypassSearchField"));
    // The keys go to the window and reach the search field because the click before gave it the
    // focus.
    for (char key : {'p', 'l', 'a'}) QTest::keyClick(window->window(), key);
    // "Display Tool" contains "pla" in the middle of a word and must still vanish. "Media Player"
    // and "Planner" stay because one of their words begins with it, so the search matches the
    // starts of words.
    ASSERT_TRUE(processEventsUntil([&] { return app(2, "/usr/bin/display") == nullptr; }));
    EXPECT_NE(nullptr, app(2, "/usr/bin/mplayer"));
    EXPECT_NE(nullptr, app(2, kLongPath));
    EXPECT_EQ(nullptr, app(2, "/opt/gone/app"));
    grabAndKeep("bypass-search-pla");
}

}  // namespace
