// The site row and the site list model: flags from the QML shell's resources, lookups, group
// visibility and flag downloads, under QAbstractItemModelTester. The locations page shows
// them in the window (ostragui/tests/qml, LocationsTest).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QUrl>

#include <memory>

#include "ListModelRowMap.h"
#include "MenuListModel.h"
#include "SiteListModel.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// Builds a row whose display names are derived from the id, so "se-sto" gets "se-sto short",
// "se-sto long", "se-sto 1" and "se-sto 2". The coordinates are the same for every row; the tests
// tell rows apart by id, flag and group.
SiteInfo site(const QString& id, const QString& flag, const QString& group, bool automatic = false,
              bool recent = false) {
    return SiteInfo(id, flag, group, id + " short", id + " long", id + " 1", id + " 2", 59.3f, 18.1f, automatic, recent);
}

// The flag id is lower-cased to find its picture, so "SE" gives flag_se.png. An id with no picture
// and a default-constructed row both end at the nil picture with hasFlag() false.
TEST(SiteInfoRow, FlagComesFromTheBundleOrIsNil) {
    const SiteInfo sweden = site("se-sto", "SE", "Europe");
    EXPECT_EQ(sweden.flagImage(), "/images/flags/flag_se.png");
    EXPECT_TRUE(sweden.hasFlag());
    const SiteInfo unknown = site("xx-1", "XQ", "Europe");
    EXPECT_EQ(unknown.flagImage(), "/images/flags/flag_nil.png");
    EXPECT_FALSE(unknown.hasFlag());
    const SiteInfo empty;
    EXPECT_EQ(empty.flagImage(), "/images/flags/flag_nil.png");
    EXPECT_FALSE(empty.hasFlag());

    // Ten read-only properties in order; setting the same source still marks a real flag.
    const char* names[] = {"id", "flagId", "flagImage", "localizedGroup", "displayNameShort", "displayNameLong",
                           "displayNameLine1", "displayNameLine2", "automatic", "recent"};
    // propertyOffset() skips what QObject itself declares, such as objectName, so the count of 10
    // and the indexes below cover SiteInfo's own properties.
    const QMetaObject& meta = SiteInfo::staticMetaObject;
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), 10);
    for (int i = 0; i < 10; ++i) {
        const QMetaProperty property = meta.property(meta.propertyOffset() + i);
        EXPECT_STREQ(property.name(), names[i]);
        EXPECT_FALSE(property.isWritable());
    }
    // The row already shows the nil picture. Setting that same path turns hasFlag() true but emits
    // nothing, since the string did not change; hasFlag() is therefore not a comparison of the
    // path with kNilFlag.
    SiteInfo row = site("xx-1", "XQ", "Europe");
    QSignalSpy changed(&row, &SiteInfo::flagImageChanged);
    row.setFlagImage(SiteInfo::kNilFlag);
    EXPECT_TRUE(row.hasFlag());
    EXPECT_EQ(changed.count(), 0);
    row.setFlagImage("file:///tmp/x.png");
    EXPECT_EQ(changed.count(), 1);
    // QObject cannot be copied, so the row's own copy constructor has to carry the flag state
    // over. The copy starts without a parent, which leaves its lifetime to whoever made it.
    const SiteInfo copy(row);
    EXPECT_TRUE(copy.hasFlag());
    EXPECT_EQ(copy.flagImage(), "file:///tmp/x.png");
    EXPECT_EQ(copy.parent(), nullptr);
}

// The QML engine creates the object through the default constructor, so the nil flag has to be in
// place without any setter being called.
TEST(SiteInfoRow, QmlMakesTheTypeWithTheNilFlag) {
    qmlRegisterType<SiteInfo>("Ostra", 1, 0, "SiteInfo");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import Ostra 1.0\nSiteInfo {}\n", QUrl());
    // create() hands the object to the caller. Declared after the engine, the pointer is destroyed
    // first, so the object does not outlive the engine that made it.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* row = qobject_cast<SiteInfo*>(object.get());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->flagImage(), "/images/flags/flag_nil.png");
    EXPECT_EQ(object->property("flagImage").toString(), "/images/flags/flag_nil.png");
    EXPECT_FALSE(object->setProperty("id", "changed"));  // read-only
}

TEST(SiteListModelTest, RolesLookupsAndGroupsUnderTheModelTester) {
    SiteListModel model;
    // The tester listens to the model's signals and checks its contract after each change. In
    // Fatal mode a breach aborts at the call that caused it instead of showing up later as a wrong
    // value.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // An empty model: the hidden list changes, nothing is announced.
    model.setGroupVisible("Europe", false);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(model.isGroupVisible("Europe"));
    model.setGroupVisible("Europe", false);
    model.setGroupVisible("Europe", true);  // hidden twice, shown once: visible
    EXPECT_TRUE(model.isGroupVisible("Europe"));
    EXPECT_EQ(changes.count(), 0);

    model.addSite(site("se-sto", "SE", "Europe"));
    model.addSite(site("us-nyc", "US", "America"));
    model.addSite(site("se-got", "SE", "Europe", true));
    // The count comes back as text and includes the automatic row: se-sto and se-got make "2".
    // Group names are matched by exact case, so "europe" finds none.
    EXPECT_EQ(model.getNumberOfSitesInGroup("Europe"), "2");
    EXPECT_EQ(model.getNumberOfSitesInGroup("europe"), "0");
    EXPECT_EQ(model.currentAutomaticSiteIndex(), 2);
    model.setGroupVisible("America", false);
    // Hiding America concerns row 1 alone, yet the single signal spans rows 0 to 2: a visibility
    // change announces the whole list.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changes.at(0).at(1).toModelIndex().row(), 2);
    model.setGroupVisible("Asia", true);  // never hidden: announced all the same
    EXPECT_EQ(changes.count(), 2);

    // Role names and value types.
    const QVariantMap row = model.get(0);
    // The exact variant types are pinned, so a coordinate that turned from float into double would
    // fail here although its value looked the same.
    const std::pair<const char*, int> types[] = {
        {"id", QMetaType::QString},        {"latitude", QMetaType::Float},    {"longitude", QMetaType::Float},
        {"automatic", QMetaType::Bool},    {"flagImage", QMetaType::QString}, {"group", QMetaType::QString},
        {"nameShort", QMetaType::QString}, {"nameLong", QMetaType::QString},  {"nameLine1", QMetaType::QString},
        {"nameLine2", QMetaType::QString}};
    ASSERT_EQ(row.size(), 10);
    for (const auto& [name, type] : types) EXPECT_EQ(row.value(name).userType(), type) << name;
    // Qt::UserRole is 256, so the ten roles run from 257 to 266. The raw numbers catch a reordered
    // enum that symbolic names would hide.
    EXPECT_EQ(model.roleNames().value(257), "id");
    EXPECT_EQ(model.roleNames().value(266), "nameLine2");
    // A row outside the list still yields all ten keys, each with an invalid value, rather than an
    // empty map.
    const QVariantMap outside = model.get(-1);
    EXPECT_EQ(outside.size(), 10);
    for (const QVariant& value : outside) EXPECT_FALSE(value.isValid());
    EXPECT_FALSE(model.data(model.index(0), 300).isValid());

    // getItem() returns a fresh copy marked for JavaScript ownership. No QML engine collects it
    // here, so the test has to own it through unique_ptr.
    std::unique_ptr<SiteInfo> copy(model.getItem(1));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->id(), "us-nyc");
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(QQmlEngine::objectOwnership(copy.get()), QQmlEngine::JavaScriptOwnership);
    // With three rows, 3 is the first index past the end; it and -1 give null.
    EXPECT_EQ(model.getItem(3), nullptr);
    EXPECT_EQ(model.getItem(-1), nullptr);

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // The second clear() meets an empty model and must not announce a removal, so one signal is
    // counted for two calls.
    model.clear();
    model.clear();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(model.isGroupVisible("America"));  // groups survive a refresh
}

// Each case fills a fresh model and asks for one id. With preferRecent a recent row wins and a
// plain one is the fallback; without it a recent row is not a match, hence -1 in the third case.
// The automatic flag has to match as well, so the fourth case skips row 0 and returns 1.
TEST(SiteListModelTest, SiteIdLookupPrefersRecentRowsInTwoPasses) {
    struct Case {
        const char* name;
        std::vector<SiteInfo> rows;
        bool automatic, preferRecent;
        int expected;
    };
    const Case cases[] = {
        {"recent first", {site("x", "SE", "Recent", false, true), site("x", "SE", "Europe")}, false, true, 0},
        {"plain row through the second pass", {site("x", "SE", "Europe")}, false, true, 0},
        {"recent row not preferred", {site("x", "SE", "Recent", false, true)}, false, false, -1},
        {"automatic entry apart", {site("x", "SE", "Europe"), site("x", "SE", "Auto", true)}, true, false, 1},
        {"unknown id", {site("x", "SE", "Europe")}, false, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiteListModel model;
        for (const SiteInfo& row : c.rows) model.addSite(row);
        // The case name also picks the query: "unknown id" asks for "y", all others for "x".
        // Renaming that case changes what it tests. The std::string makes this a comparison of
        // text, not of pointers.
        EXPECT_EQ(model.getItemIndexBySiteId(c.name == std::string("unknown id") ? "y" : "x", c.automatic,
                                             c.preferRecent),
                  c.expected);
    }
}

// Runs ImageMagick's convert to write a 40x24 PNG of one colour into the state directory. EXPECT
// is used because ASSERT needs a function returning void.
std::string makeFlag(const std::string& name, const char* colour) {
    const std::string path = plat::statePath(name);
    EXPECT_EQ(jvtest::runCommand(std::string("convert -size 40x24 xc:'") + colour + "' '" + path + "'").exitCode, 0);
    return path;
}

TEST(SiteListModelTest, DownloadedFlagReachesEveryRowOfThatFlagAndIsAnnounced) {
    SiteListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.addSite(site("xq-1", "XQ", "Far"));
    model.addSite(site("se-sto", "SE", "Europe"));
    model.addSite(site("xq-2", "XQ", "Far", false, true));
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // Three updates that must change nothing: a missing file, an id in the wrong case and an empty
    // id. The second also creates xq.png, which the calls after it reuse.
    model.updateSiteFlag("XQ", QString::fromStdString(plat::statePath("missing.png")));
    model.updateSiteFlag("xq", QString::fromStdString(makeFlag("xq.png", "#ff00ff")));  // the id is exact
    model.updateSiteFlag("", QString::fromStdString(plat::statePath("xq.png")));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(model.get(0).value("flagImage").toString(), "/images/flags/flag_nil.png");

    // Rows 0 and 2 share the flag and get one signal each, naming just the flag role. The path is
    // stored as a file URL, and row 1 with its SE flag stays as it was.
    model.updateSiteFlag("XQ", QString::fromStdString(plat::statePath("xq.png")));
    const QString url = QUrl::fromLocalFile(QString::fromStdString(plat::statePath("xq.png"))).toString();
    EXPECT_TRUE(url.startsWith("file:///"));
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changes.at(1).at(0).toModelIndex().row(), 2);
    EXPECT_EQ(changes.at(0).at(2).value<QVector<int>>(), QVector<int>{SiteListModel::FlagImageRole});
    EXPECT_EQ(model.get(0).value("flagImage").toString(), url);
    EXPECT_EQ(model.get(2).value("flagImage").toString(), url);
    EXPECT_EQ(model.get(1).value("flagImage").toString(), "/images/flags/flag_se.png");
    std::unique_ptr<SiteInfo> row(model.getItem(0));
    EXPECT_TRUE(row->hasFlag());
    model.updateSiteFlag("XQ", QString::fromStdString(plat::statePath("xq.png")));  // same file: no change
    EXPECT_EQ(changes.count(), 2);
}

// The menu is filled, cleared and filled in reverse, so a leftover row or a kept old order would
// show at index 0 or in the row count. The first clear() runs on an empty model.
TEST(MenuListModelTest, RebuiltMenuKeepsTheNewOrderAndRoleTypes) {
    MenuListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.clear();
    model.addItem({"Home", "images/nav_01.svg", true});
    model.addItem({"Settings", "images/nav_02.svg", false});
    model.clear();
    model.addItem({"Settings", "images/nav_02.svg", false});
    model.addItem({"Home", "images/nav_01.svg", true});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0), MenuListModel::NameRole).toString(), "Settings");
    EXPECT_EQ(model.data(model.index(1), MenuListModel::SrcRole).toString(), "images/nav_01.svg");
    EXPECT_EQ(model.data(model.index(0), MenuListModel::ItemEnabledRole).userType(), QMetaType::Bool);
    EXPECT_EQ(model.data(model.index(0), MenuListModel::SrcRole).userType(), QMetaType::QString);
    // The roles end at 259, so 260 is the first unknown one and gives an invalid value.
    EXPECT_FALSE(model.data(model.index(0), 260).isValid());
    EXPECT_EQ(model.roleNames().value(259), "itemEnabled");
    // Row 5 does not exist in a list of two. The keys are still there, in alphabetical order
    // because QVariantMap sorts them, not in role order.
    const QVariantMap outside = listModelRowToVariantMap(&model, 5);
    EXPECT_EQ(outside.keys(), (QStringList{"itemEnabled", "name", "src"}));
    for (const QVariant& value : outside) EXPECT_FALSE(value.isValid());
}

}  // namespace
