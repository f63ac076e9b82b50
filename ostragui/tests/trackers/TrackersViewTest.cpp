// The trackers view item: its QML interface, and the item in a 400 x 300 Qt Quick scene on
// Mesa's llvmpipe under Xvfb (threaded render loop) with the GUI's own shaders and graph
// images, on the engine's settable clocks. Each clock step waits for a paint; python3 answers
// what the protection-log page must read back; apitrace counts the GL objects of old graphs.
#include <gtest/gtest.h>

#include <QFile>
#include <QJSValue>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostragui/engine/JV3DUtils.h"
#include "ostragui/engine/host/JV3DHostCallbacks.h"
#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "ostragui/testsupport/QuickScene.h"
#include "ostragui/trackers/HLXPunycode.h"
#include "ostragui/trackers/HLXTrackersView.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

// The clock both engine clocks read: moved only by the tests.
std::atomic<int64_t> fakeMs{1700000000000LL};

void setUpProgramOnce() {
    static bool once = false;
    if (once) return;
    once = true;
    setupJV3DHostCallbacks(false);
    jv3d::maxLogLevel = JV3DLogLevelVerbose;
    JV3DUtils::setClockSource({[] { return fakeMs.load() * 1000000; }, [] { return fakeMs.load() * 1000000; }});
    HLXTrackersView::registerQmlType();
}

const char* kSample = JV_SOURCE_DIR "/ostragui/tests/trackers/protection_log_sample.json";

nlohmann::json toJson(QVariant value) {
    if (value.userType() == qMetaTypeId<QJSValue>()) value = value.value<QJSValue>().toVariant();
    return nlohmann::json::parse(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact).toStdString());
}

// Aborts the program unless disarmed in time: a deadlock must fail the test, not hang it.
class Watchdog {
public:
    explicit Watchdog(const char* what) : what_(what), thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: %s did not return\n", what_);
            std::abort();
        }
    }
    const char* what_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// ---------------------------------------------------------------------------------------
// The item's QML interface, without a window.

TEST(TrackersViewInterface, MetaObjectMatchesTheQmlInterfaceTable) {
    const QMetaObject& meta = HLXTrackersView::staticMetaObject;
    struct Row {
        QMetaMethod::MethodType kind;
        QMetaMethod::Access access;
        const char* returnType;
        const char* signature;
    };
    const auto signal = QMetaMethod::Signal;
    const auto slot = QMetaMethod::Slot;
    const auto pub = QMetaMethod::Public;
    const std::vector<Row> rows = {
        {signal, pub, "void", "nodeDetailsRequested(int,QString,QColor,QVariantList)"},
        {signal, pub, "void", "nodeClicked(int,QString)"},
        {signal, pub, "void", "requestCheckForSpecialImageForSite(QString)"},
        {slot, pub, "void", "selectNodeWithName(QString,int)"},
        {slot, pub, "void", "addTracker(QString,QString,uint,uint,bool)"},
        {slot, pub, "void", "addTracker(QString,QString,uint,uint)"},
        {slot, pub, "void", "addUnsafeSite(QString,uint,bool)"},
        {slot, pub, "void", "addUnsafeSite(QString,uint)"},
        {slot, pub, "QVariantMap", "addTrackingData(QString)"},
        {slot, pub, "QString", "getHumanReadableTextStats()"},
        {slot, pub, "void", "injectManipulationEvent(int,int,HLXTrackersView::ManipulationType)"},
        {slot, pub, "void",
         "injectManipulationEvent2(float,float,HLXTrackersView::ManipulationType,float,float,HLXTrackersView::ManipulationType)"},
        {slot, pub, "QVector3D", "translateCamera(float,float,float,long)"},
        {slot, pub, "QVector3D", "cameraTranslation()"},
        {slot, pub, "void", "doInitialAnimation()"},
        {slot, pub, "void", "unselectCurrentSite()"},
        {slot, pub, "void", "resetGraph()"},
        {slot, pub, "void", "resetView()"},
        {slot, pub, "void", "setIconizedSiteNames(QVariantMap)"},
        {slot, pub, "void", "enableFPSOverlay(bool)"},
        {slot, pub, "void", "setMode(HLXTrackersView::GraphBehaviorMode)"},
        {slot, pub, "QVariantMap", "getTrackingStatistics(int)"},
        {slot, pub, "bool", "isSelectionInfoVisible()"},
        {slot, pub, "void", "setSelectionInfoVisibility(bool,long)"},
        {slot, QMetaMethod::Private, "void", "onSizeChanged()"},
    };
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + static_cast<int>(i));
        EXPECT_EQ(method.methodSignature().toStdString(), rows[i].signature) << "#" << i;
        EXPECT_EQ(method.methodType(), rows[i].kind) << rows[i].signature;
        EXPECT_EQ(method.access(), rows[i].access) << rows[i].signature;
        EXPECT_STREQ(method.typeName(), rows[i].returnType) << rows[i].signature;
    }
    // The overloads without the last argument are copies of the full slot with it true.
    EXPECT_TRUE(meta.method(meta.methodOffset() + 5).attributes() & QMetaMethod::Cloned);
    EXPECT_TRUE(meta.method(meta.methodOffset() + 7).attributes() & QMetaMethod::Cloned);
    EXPECT_EQ(meta.constructorCount(), 0);

    const std::vector<std::string> margins = {"leftCenteringMargin", "topCenteringMargin", "rightCenteringMargin",
                                              "bottomCenteringMargin"};
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), 4);
    for (int i = 0; i < 4; ++i) {
        const QMetaProperty property = meta.property(meta.propertyOffset() + i);
        EXPECT_EQ(property.name(), margins[static_cast<size_t>(i)]);
        EXPECT_EQ(property.userType(), QMetaType::Double) << property.name();
        EXPECT_TRUE(property.isReadable() && property.isWritable()) << property.name();
        EXPECT_FALSE(property.hasNotifySignal()) << property.name();
    }

    ASSERT_EQ(meta.enumeratorCount() - meta.enumeratorOffset(), 2);
    const QMetaEnum manipulation = meta.enumerator(meta.enumeratorOffset());
    const QMetaEnum mode = meta.enumerator(meta.enumeratorOffset() + 1);
    EXPECT_STREQ(manipulation.name(), "ManipulationType");
    EXPECT_EQ(manipulation.keyCount(), 3);
    EXPECT_EQ(manipulation.keyToValue("Down"), 0);
    EXPECT_EQ(manipulation.keyToValue("Move"), 1);
    EXPECT_EQ(manipulation.keyToValue("Up"), 2);
    EXPECT_STREQ(mode.name(), "GraphBehaviorMode");
    EXPECT_EQ(mode.keyCount(), 2);
    EXPECT_EQ(mode.keyToValue("Desktop"), 0);
    EXPECT_EQ(mode.keyToValue("Mobile"), 1);
}

TEST(TrackersViewInterface, FrameIntervalFromTheEnvironment) {
    setUpProgramOnce();
    struct Case {
        const char* value;  // nullptr: unset
        int expected;
    };
    for (const Case& c : {Case{nullptr, 20}, Case{"", 20}, Case{"abc", 20}, Case{"0", 20}, Case{"-5", 20},
                          Case{"33", 33}, Case{"33ms", 20}, Case{"99999999999", 20}}) {
        if (c.value)
            ::setenv("VELMORA_RENDER_TIMEOUT", c.value, 1);
        else
            ::unsetenv("VELMORA_RENDER_TIMEOUT");
        HLXTrackersView item;
        EXPECT_EQ(item.frameTimerInterval(), c.expected) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv("VELMORA_RENDER_TIMEOUT");
}

// The graph's details record reaches QML with its colour as bytes and opaque; the signal
// leaves after the mutex is released, so its handler may call into the item.
TEST(TrackersViewInterface, NodeDetailsSignalConvertsTheRecordAndLetsItsHandlerCallBack) {
    setUpProgramOnce();
    HLXTrackersView item;
    std::vector<std::tuple<int, QString, QColor, QVariantList>> received;
    QObject::connect(&item, &HLXTrackersView::nodeDetailsRequested,
                     [&](int type, const QString& name, const QColor& colour, const QVariantList& trackers) {
                         item.isSelectionInfoVisible();  // takes the mutex again
                         received.emplace_back(type, name, colour, trackers);
                     });
    NodeDetails details;
    details.nodeType = 0;
    details.nodeName = "pixel.bücher.de";
    details.nodeColor = glm::vec4(0.5f, 0.25f, 1.0f, 0.3f);
    details.trackers = {{"b.example", 7}, {"a.example", 1}};
    {
        Watchdog watchdog("a nodeDetailsRequested handler");
        item.withGraph([&](HLXTrackersGraphView& graph) { graph.delegate->onNodeDetails(graph, details); });
    }
    ASSERT_EQ(received.size(), 1u);
    const auto& [type, name, colour, trackers] = received[0];
    EXPECT_EQ(type, 0);
    EXPECT_EQ(name, QString::fromUtf8("pixel.bücher.de"));
    EXPECT_EQ(colour, QColor(127, 63, 255, 255));
    ASSERT_EQ(trackers.size(), 2);
    EXPECT_EQ(trackers[0].toMap(), (QVariantMap{{"name", "b.example"}, {"count", 7}}));
    EXPECT_EQ(trackers[1].toMap(), (QVariantMap{{"name", "a.example"}, {"count", 1}}));
    EXPECT_EQ(trackers[0].toMap()["count"].userType(), QMetaType::Int);
}

// What the graph reports on another thread (the render thread's frames) reaches the item's
// thread queued, after the mutex is released there.
TEST(TrackersViewInterface, SignalsRaisedOnAnotherThreadArriveOnTheItemsThread) {
    setUpProgramOnce();
    HLXTrackersView item;
    std::vector<std::pair<QString, std::thread::id>> clicks;
    QObject::connect(&item, &HLXTrackersView::nodeClicked, [&](int type, const QString& name) {
        EXPECT_EQ(type, 1);
        item.selectNodeWithName(name, type);  // takes the mutex again
        clicks.emplace_back(name, std::this_thread::get_id());
    });
    std::thread other([&] {
        item.withGraph([](HLXTrackersGraphView& g) { g.delegate->onNodeClicked(g, 1, "from.example"); });
    });
    other.join();
    EXPECT_TRUE(clicks.empty());  // queued, not sent on the other thread
    Watchdog watchdog("a nodeClicked handler");
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return !clicks.empty(); }));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].first, "from.example");
    EXPECT_EQ(clicks[0].second, std::this_thread::get_id());
}

TEST(TrackersViewInterface, SlotsDoWhatThePageExpects) {
    setUpProgramOnce();
    jvguitest::EngineLogCapture log;
    HLXTrackersView item;
    auto sitesAndTrackers = [&] {
        std::pair<size_t, size_t> n;
        item.withGraph([&](HLXTrackersGraphView& g) { n = {g.sites.size(), g.trackers.size()}; });
        return n;
    };

    // An empty tracker site is refused; an empty unsafe site is passed on.
    ASSERT_TRUE(QMetaObject::invokeMethod(&item, "addTracker", Q_ARG(QString, ""), Q_ARG(QString, "t.example"),
                                          Q_ARG(uint, 3), Q_ARG(uint, 0), Q_ARG(bool, false)));
    EXPECT_TRUE(log.has("2 HLXTrackersView: empty domain")) << log.all();
    EXPECT_EQ(sitesAndTrackers(), std::make_pair(size_t{0}, size_t{0}));
    ASSERT_TRUE(QMetaObject::invokeMethod(&item, "addUnsafeSite", Q_ARG(QString, ""), Q_ARG(uint, 2)));
    item.withGraph([](HLXTrackersGraphView& g) { EXPECT_EQ(g.unsafeSites.size(), 1u); });

    // The short overloads count incrementally.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(QMetaObject::invokeMethod(&item, "addTracker", Q_ARG(QString, "site.example"),
                                              Q_ARG(QString, "t.example"), Q_ARG(uint, 3), Q_ARG(uint, 1)));
    item.withGraph([](HLXTrackersGraphView& g) {
        ASSERT_EQ(g.trackers.count("t.example"), 1u);
        EXPECT_EQ(g.trackers.at("t.example")->count, 8u);
    });
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(QMetaObject::invokeMethod(&item, "addTracker", Q_ARG(QString, "site.example"),
                                              Q_ARG(QString, "t.example"), Q_ARG(uint, 5), Q_ARG(uint, 0),
                                              Q_ARG(bool, false)));
    // Not incremental: the blocks are replaced, the cookies (0 here) kept.
    item.withGraph([](HLXTrackersGraphView& g) { EXPECT_EQ(g.trackers.at("t.example")->count, 7u); });

    // A camera move ends the opening state and answers the clamped target; 0 ms jumps there.
    item.withGraph([](HLXTrackersGraphView& g) { g.setState(1); });
    QVector3D target;
    ASSERT_TRUE(QMetaObject::invokeMethod(&item, "translateCamera", Q_RETURN_ARG(QVector3D, target), Q_ARG(float, 0),
                                          Q_ARG(float, 0), Q_ARG(float, 1000), Q_ARG(long, 0)));
    EXPECT_EQ(target, QVector3D(0, 0, 500));
    EXPECT_EQ(item.cameraTranslation(), QVector3D(0, 0, 500));
    item.withGraph([](HLXTrackersGraphView& g) { EXPECT_EQ(g.priv->state, 0); });

    // Margins: four properties over one record.
    ASSERT_TRUE(item.setProperty("leftCenteringMargin", 200.5));
    ASSERT_TRUE(item.setProperty("bottomCenteringMargin", 12.0));
    EXPECT_EQ(item.property("leftCenteringMargin").toDouble(), 200.5);
    EXPECT_EQ(item.property("topCenteringMargin").toDouble(), 0.0);
    item.withGraph([](HLXTrackersGraphView& g) {
        float m[4];
        g.centeringMargins(m[0], m[1], m[2], m[3]);
        EXPECT_EQ(std::vector<float>(m, m + 4), (std::vector<float>{200.5f, 0, 0, 12}));
    });

    // Selection-info visibility goes to the graph.
    item.setSelectionInfoVisibility(true, 0);
    EXPECT_TRUE(item.isSelectionInfoVisible());

    // Mobile: no blur and half-size layers; the blur passes stay until the graph is reset.
    ASSERT_TRUE(QMetaObject::invokeMethod(&item, "setMode", Q_ARG(HLXTrackersView::GraphBehaviorMode, HLXTrackersView::Mobile)));
    item.withGraph([](HLXTrackersGraphView& g) {
        EXPECT_EQ(g.config.mode, 1);
        EXPECT_FALSE(g.config.blurEnabled);
        EXPECT_EQ(g.config.layerScale, 0.5f);
        EXPECT_EQ(g.m_baseLayer->passes().size(), 2u);
    });
    item.resetGraph();
    item.withGraph([](HLXTrackersGraphView& g) {
        EXPECT_EQ(g.m_baseLayer->passes().size(), 0u);
        EXPECT_EQ(g.config.layerScale, 0.5f);
    });
}

TEST(TrackersViewInterface, ResetGivesANewGraphWithOnlyTheSiteImageTable) {
    setUpProgramOnce();
    HLXTrackersView item;
    const std::map<std::string, std::string> initial = item.siteImageMap();
    ASSERT_EQ(initial.size(), 52u);
    EXPECT_EQ(initial.at("pinterest"), "images/sites/site_pintrest.svg");
    EXPECT_EQ(initial.at("live"), "images/sites/site_windows_live.svg");
    EXPECT_EQ(initial.at("amazon"), "images/sites/site_amazon.svg");
    EXPECT_EQ(initial.at("tesco"), "images/sites/site_tesco.svg");
    // The registrable-domain rows: the key is what a host of that site gives as its domain.
    const std::map<std::string, std::string> domainRows = {
        {"www.bild.de", "bild"}, {"www.chip.de", "chip"}, {"www.focus.de", "focus"},
        {"www.immobilienscout24.de", "immoscout"}, {"www.spiegel.de", "spiegel"}, {"www.t-online.de", "t-online"},
        {"web.de", "webde"}, {"www.lefigaro.fr", "figaro"}, {"www.lequipe.fr", "lequipe"},
        {"www.lemonde.fr", "monde"}, {"www.orange.fr", "orange"}};
    for (const auto& [host, stem] : domainRows) {
        std::string domain;
        splitRegistrableDomain(JV3DUtils::splitString(host, "."), domain);
        ASSERT_EQ(initial.count(domain), 1u) << host;
        EXPECT_EQ(initial.at(domain), "images/sites/site_" + stem + ".svg");
    }

    item.setIconizedSiteNames({{"Example.COM", "file:///tmp/example.svg"}});
    item.addTracker("shop.example.com", "t.example", 1, 0);
    EXPECT_EQ(item.siteImageMap().at("example.com"), "file:///tmp/example.svg");
    HLXTrackersGraphView* before = nullptr;
    item.withGraph([&](HLXTrackersGraphView& g) { before = &g; });
    item.resetGraph();
    const auto after = item.siteImageMap();
    EXPECT_EQ(after, initial);
    item.withGraph([&](HLXTrackersGraphView& g) {
        EXPECT_NE(&g, before);
        EXPECT_TRUE(g.sites.empty());
        EXPECT_TRUE(g.trackers.empty());
        EXPECT_EQ(g.delegate, static_cast<HLXTrackersGraphViewDelegate*>(&item));
    });
    EXPECT_EQ(item.getTrackingStatistics(0)["totalTrackers"].toLongLong(), 0);
}

TEST(TrackersViewInterface, TrackingDataAnswersItsCounts) {
    setUpProgramOnce();
    HLXTrackersView item;
    const QString document = R"({"referers":["a.example"],"trackingBlocks":{"t.example":{"0":[3,100]}},"next":7})";
    struct Case {
        QString text;
        unsigned added, updated;
    };
    for (const Case& c : {Case{document, 1, 0}, Case{document, 0, 1}, Case{"not json", 0, 0}}) {
        const QVariantMap answer = item.addTrackingData(c.text);
        EXPECT_EQ(answer["entriesAdded"].toUInt(), c.added) << c.text.toStdString();
        EXPECT_EQ(answer["entriesUpdated"].toUInt(), c.updated) << c.text.toStdString();
        EXPECT_EQ(answer["totalChanges"].toUInt(), c.added + c.updated) << c.text.toStdString();
        EXPECT_EQ(answer["totalChanges"].userType(), QMetaType::UInt);
        EXPECT_EQ(answer["timeOfLatestEvent"].userType(), QMetaType::LongLong);
    }
    // The graph applies the queued changes at its next frame.
    item.withGraph([](HLXTrackersGraphView& g) {
        EXPECT_TRUE(g.trackers.empty());
        g.applyPendingUpdates();
    });
    const QVariantMap statistics = item.getTrackingStatistics(0);
    EXPECT_EQ(statistics["totalTrackers"].toLongLong(), 1);
    EXPECT_EQ(statistics["next"].toLongLong(), 7);
}

// ---------------------------------------------------------------------------------------
// The item in a window.

// Counts the timer events an object receives (the item's frame-timer ticks).
struct TickCounter : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) ++ticks;
        return false;
    }
    int ticks = 0;
};

class TrackersScene : public ::testing::Test {
protected:
    void SetUp() override {
        setUpProgramOnce();
        view_ = jvguitest::loadQuickScene(JV_SOURCE_DIR "/ostragui/tests/trackers/trackers_scene.qml", QSize(400, 300));
        ASSERT_NE(view_, nullptr);
        trackers_ = view_->rootObject()->findChild<HLXTrackersView*>("trackers");
        ASSERT_NE(trackers_, nullptr);
        trackers_->paintProbe = [this](bool locked) {
            if (locked && raiseGlError_.exchange(false)) QOpenGLContext::currentContext()->functions()->glEnable(0xFFFF);
            std::lock_guard<std::mutex> lock(paintMutex_);
            ++(locked ? paintsLocked_ : paintsStarted_);
            paintThread_ = std::this_thread::get_id();
            paintCv_.notify_all();
        };
        view_->show();
        ASSERT_TRUE(jvguitest::processEventsUntil([this] { return frames() >= 1; }));
        // The scaled run must really draw at two device pixels per item pixel.
        const char* scale = std::getenv("QT_SCALE_FACTOR");
        ASSERT_EQ(ratio(), scale ? std::atof(scale) : 1.0);
    }

    void TearDown() override {
        view_.reset();
        jvguitest::flushEvents();
    }

    uint32_t frames() {
        uint32_t n = 0;
        trackers_->withGraph([&](HLXTrackersGraphView& g) { n = g.renderer->frameCounter; });
        return n;
    }

    // Moves the clock on and waits for a paint that read the new time.
    void advance(int64_t ms) {
        uint32_t before = 0;
        trackers_->withGraph([&](HLXTrackersGraphView& g) {
            fakeMs += ms;
            before = g.renderer->frameCounter;
        });
        ASSERT_TRUE(jvguitest::processEventsUntil([&] { return frames() > before; }));
    }

    // Past the appear animations and the layout's fade: the graph stands still.
    void settle() {
        for (int i = 0; i < 24; ++i) advance(500);
    }

    static QVariant readLog(const char* path) {
        QFile file(QString::fromUtf8(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).toVariant();
    }

    QVariant populate(const char* path) { return populate(readLog(path)); }

    QVariant populate(const QVariant& log) {
        QVariant answer;
        EXPECT_TRUE(QMetaObject::invokeMethod(view_->rootObject(), "populate", Q_RETURN_ARG(QVariant, answer),
                                              Q_ARG(QVariant, log)));
        return answer;
    }

    qreal ratio() const { return view_->screen()->devicePixelRatio(); }

    // Paints begun so far (the render thread's count).
    int paints() {
        std::lock_guard<std::mutex> lock(paintMutex_);
        return paintsStarted_;
    }

    // Where a graph point shows in the item's framebuffer (device pixels, top row first).
    QPoint itemPixel(HLXTrackersGraphView& g, const glm::vec3& world) {
        JV3DCamera& camera = g.renderer->camera();
        camera.updateView();
        const glm::vec3 p = camera.projectToScreen(world);
        return QPoint(static_cast<int>(p.x), static_cast<int>(static_cast<float>(camera.viewportSize().y) - p.y));
    }
    // The same point in the window's device pixels: the item sits at (20, 10) in the page.
    QPoint windowPixel(HLXTrackersGraphView& g, const glm::vec3& world) {
        return itemPixel(g, world) + QPoint(static_cast<int>(20 * ratio()), static_cast<int>(10 * ratio()));
    }

    std::unique_ptr<QQuickView> view_;
    HLXTrackersView* trackers_ = nullptr;
    std::atomic<bool> raiseGlError_{false};  // the next paint finds GL_INVALID_ENUM pending
    std::mutex paintMutex_;
    std::condition_variable paintCv_;
    int paintsStarted_ = 0;
    int paintsLocked_ = 0;
    std::thread::id paintThread_;
};

TEST_F(TrackersScene, PageWalkOfASampleLogAnswersAsPython) {
    const jvtest::CommandResult peer = jvtest::runCommand(
        std::string("python3 '" JV_SOURCE_DIR "/ostragui/tests/trackers/view_peer.py' '") + kSample + "'");
    ASSERT_EQ(peer.exitCode, 0);
    const nlohmann::json expected = nlohmann::json::parse(peer.output);
    const nlohmann::json answer = toJson(populate(kSample));
    EXPECT_EQ(answer["stats5"], expected["stats5"]);
    EXPECT_EQ(answer["stats0"], expected["stats0"]);
    EXPECT_EQ(answer["statsNegative"], expected["stats0"]);
    nlohmann::json first = expected["stats5"];
    first["topTrackers"] = nlohmann::json::array({first["topTrackers"][0]});
    first["topTrackingSites"] = nlohmann::json::array({first["topTrackingSites"][0]});
    EXPECT_EQ(answer["stats1"], first);
    EXPECT_EQ(answer["share"], expected["share"]);
    // The sample has more of both than the page's lists hold.
    EXPECT_EQ(answer["stats5"]["topTrackers"].size(), 5u);
    EXPECT_GT(answer["stats0"]["totalTrackers"].get<int>(), 5);
}

// The framebuffer holds device pixels and is shown at the item's size and place: a node's
// colour shows where the camera projects it, for sites in their palette colours and unsafe
// sites in red.
TEST_F(TrackersScene, NodesShowTheirColoursWhereTheCameraProjectsThem) {
    populate(kSample);
    settle();
    EXPECT_EQ(trackers_->contentsSize(), QSize(static_cast<int>(380 * ratio()), static_cast<int>(290 * ratio())));
    struct Probe {
        std::string name;
        QPoint centre;
        int radius;
        QColor colour;
        bool unsafe;
    };
    std::vector<Probe> probes;
    trackers_->withGraph([&](HLXTrackersGraphView& g) {
        auto add = [&](const std::shared_ptr<HLXGraphEntry>& entry, bool unsafe) {
            const glm::mat4 local = entry->entity->transform.localMatrix();
            const glm::vec3 centre(local[3]);
            const float radius = glm::length(glm::vec3(local[0])) * 0.5f;
            const QPoint c = windowPixel(g, centre);
            const QPoint edge = windowPixel(g, centre + glm::vec3(radius, 0, 0));
            const glm::vec4 colour = entry->entity->backgroundColor();
            probes.push_back({entry->name, c, std::max(2, edge.x() - c.x()), QColor::fromRgbF(colour.r, colour.g, colour.b),
                              unsafe});
        };
        for (const auto& [name, entry] : g.unsafeSites) add(entry, true);
        for (const auto& [name, entry] : g.sites) add(entry, false);
    });
    ASSERT_EQ(probes.size(), 10u);
    const QImage image = view_->grabWindow().convertToFormat(QImage::Format_RGBA8888);
    jvguitest::keepScreenshot(image, QStringLiteral("trackers-sample-dpr%1").arg(ratio()));
    ASSERT_EQ(image.size(), QSize(static_cast<int>(400 * ratio()), static_cast<int>(300 * ratio())));
    // The node's shape is a full mask: beside its white label, its disc (an unsafe site's block)
    // shows its colour in full: some pixel is k x colour, k >= 0.9, within 12 per channel. A
    // shape sampled from the wrong texture shows a darker multiple or a piece of a label.
    auto tintOf = [](const QColor& seen, const QColor& colour, double& k) {
        const double c[3] = {double(colour.red()), double(colour.green()), double(colour.blue())};
        const double p[3] = {double(seen.red()), double(seen.green()), double(seen.blue())};
        k = (p[0] * c[0] + p[1] * c[1] + p[2] * c[2]) / (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        double worst = 0;
        for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(p[i] - k * c[i]));
        return worst;
    };
    // The layout steps once per painted frame, so where it settles differs from run to run:
    // only a node drawn whole inside the item, its centre outside every other node's disc, must show
    // its colour (one at the item's edge or under a neighbour may show little or none of it).
    const QRect item(QPoint(static_cast<int>(20 * ratio()), static_cast<int>(10 * ratio())),
                     QSize(static_cast<int>(380 * ratio()), static_cast<int>(290 * ratio())));
    auto clear = [&](const Probe& probe) {
        const QRect disc(probe.centre - QPoint(probe.radius, probe.radius), QSize(2 * probe.radius + 1, 2 * probe.radius + 1));
        if (!item.contains(disc)) return false;
        for (const Probe& other : probes) {
            if (&other == &probe) continue;
            const QPoint d = other.centre - probe.centre;
            const int reach = std::max(other.radius, probe.radius);
            if (d.x() * d.x() + d.y() * d.y() < reach * reach) return false;
        }
        return true;
    };
    int clearCount = 0;
    for (const Probe& probe : probes) {
        if (!clear(probe)) continue;
        ++clearCount;
        double best = 256;
        for (int dy = -probe.radius; dy <= probe.radius; ++dy)
            for (int dx = -probe.radius; dx <= probe.radius; ++dx) {
                if (dx * dx + dy * dy > probe.radius * probe.radius) continue;
                const QColor seen = jvguitest::probe(image, probe.centre.x() + dx, probe.centre.y() + dy);
                double k = 0;
                if (!seen.isValid()) continue;
                const double off = tintOf(seen, probe.colour, k);
                if (k >= 0.9) best = std::min(best, off);
            }
        EXPECT_LE(best, 12.0) << probe.name << " wants " << probe.colour.name().toStdString() << " near ("
                              << probe.centre.x() << ", " << probe.centre.y() << ") r " << probe.radius;
    }
    EXPECT_GE(clearCount, 1);
    for (const Probe& probe : probes)
        if (probe.unsafe) EXPECT_TRUE(jvguitest::near(probe.colour, QColor(0xFB, 0x36, 0x36), 1)) << probe.name;
}

// A paint on the render thread waits for the view mutex: a thread holding it sees a started
// paint go no further and the frame counter stand still however long it works; the paint
// then draws what it left.
TEST_F(TrackersScene, PaintRunsOffTheGuiThreadUnderTheViewMutex) {
    const uint32_t start = frames();
    std::atomic<bool> done{false};
    uint32_t atEntry = 0, atExit = 0;
    std::thread holder([&] {
        trackers_->withGraph([&](HLXTrackersGraphView& g) {
            // No paint can pass the mutex now: wait until one has started and waits for it.
            std::unique_lock<std::mutex> lock(paintMutex_);
            const int locked = paintsLocked_;
            paintCv_.wait(lock, [&] { return paintsStarted_ > locked; });
            EXPECT_EQ(paintsLocked_, locked);
            lock.unlock();
            atEntry = g.renderer->frameCounter;
            for (int i = 0; i < 200; ++i)
                g.addTracker("handover.example", "t" + std::to_string(i) + ".example", 1, 0, true);
            atExit = g.renderer->frameCounter;
            std::lock_guard<std::mutex> check(paintMutex_);
            EXPECT_EQ(paintsLocked_, paintsStarted_ - 1);
        });
        done = true;
    });
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return done.load(); }));
    holder.join();
    {
        std::lock_guard<std::mutex> lock(paintMutex_);
        EXPECT_NE(paintThread_, std::this_thread::get_id());
    }
    EXPECT_GE(atEntry, start);
    EXPECT_EQ(atExit, atEntry);
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return frames() > atExit; }));
    trackers_->withGraph([](HLXTrackersGraphView& g) { EXPECT_EQ(g.trackers.size(), 200u); });
}

// The frame timer keeps ticking while the item is hidden, and the ticks draw nothing then;
// shown again, frames resume. A GL error left pending before a paint is logged, and the frame
// is still drawn.
TEST_F(TrackersScene, HiddenItemDropsTicksAndPendingGlErrorsAreLogged) {
    TickCounter counter;
    trackers_->installEventFilter(&counter);
    trackers_->setVisible(false);
    jvguitest::flushEvents();
    const uint32_t hidden = frames();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return counter.ticks >= 10; }));
    EXPECT_EQ(frames(), hidden);

    jvguitest::EngineLogCapture log;
    raiseGlError_ = true;
    trackers_->setVisible(true);
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return frames() > hidden + 1; }));
    EXPECT_TRUE(log.has("3 HLXTrackersView: glError:0x500")) << log.all();
    trackers_->removeEventFilter(&counter);
}

// A still graph asks for no frame: the timer ticks on, nothing is painted. A change brings the
// frames back, and a selected node (its marker pulses) keeps them coming once all else rests.
TEST_F(TrackersScene, StillGraphAsksForNoFrameUntilSomethingMoves) {
    TickCounter counter;
    trackers_->addTracker("still.example", "t.example", 3, 0, false);
    settle();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return !trackers_->frameWanted(); }));
    const int still = paints();
    trackers_->installEventFilter(&counter);
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return counter.ticks >= 10; }));
    EXPECT_EQ(paints(), still);
    EXPECT_FALSE(trackers_->frameWanted());

    trackers_->addTracker("still.example", "u.example", 1, 0, false);
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return paints() > still; }));

    trackers_->selectNodeWithName("still.example", 1);
    settle();
    const int selected = paints();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return paints() >= selected + 3; }));
    EXPECT_TRUE(trackers_->frameWanted());
    trackers_->removeEventFilter(&counter);
}

// The page walks the whole log again at every refresh and reads its statistics back. A walk
// that changes nothing leaves a settled graph still: once its frame and a counter's pop are
// over, no frame however many ticks pass (the clock stands, so a layout the walk woke would
// draw at every tick). The same walk with one count changed wakes the layout: frames go on.
TEST_F(TrackersScene, ARefreshWithTheSameLogLeavesASettledGraphStill) {
    TickCounter counter;
    const QVariant log = readLog(kSample);
    populate(log);
    settle();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return !trackers_->frameWanted(); }));
    trackers_->installEventFilter(&counter);
    auto paintsOverTicks = [&](int ticks) {
        const int before = paints();
        const int from = counter.ticks;
        EXPECT_TRUE(jvguitest::processEventsUntil([&] { return counter.ticks >= from + ticks; }));
        return paints() - before;
    };

    populate(log);
    // A counter's pop (200 ms, from the frame after the walk) is over; a layout the walk woke
    // runs for seconds.
    advance(0);
    advance(300);
    EXPECT_TRUE(jvguitest::processEventsUntil([&] { return !trackers_->frameWanted(); }));
    EXPECT_EQ(0, paintsOverTicks(20));

    QVariantMap changed = log.toMap();
    QVariantMap blocks = changed["trackingBlocks"].toMap();
    QVariantMap tracker = blocks["metrics.io"].toMap();
    tracker["5"] = QVariantList{11, 1700000600};
    blocks["metrics.io"] = tracker;
    changed["trackingBlocks"] = blocks;
    populate(QVariant(changed));
    advance(0);
    advance(300);
    const int moving = paints();
    EXPECT_TRUE(jvguitest::processEventsUntil([&] { return paints() >= moving + 5; }));
    EXPECT_TRUE(trackers_->frameWanted());
    trackers_->removeEventFilter(&counter);
}

// A tap recognised at a frame reports the click from the render thread; the page's handler
// selects the node again through the item, which must not deadlock.
TEST_F(TrackersScene, ClickHandlerCallingBackIntoTheItemReturns) {
    trackers_->addTracker("click.example", "t.example", 4, 0, false);
    settle();
    QPoint at;
    trackers_->withGraph([&](HLXTrackersGraphView& g) {
        const glm::vec3 centre(g.sites.at("click.example")->entity->transform.localMatrix()[3]);
        at = itemPixel(g, centre);
    });
    const qreal r = ratio();
    Watchdog watchdog("the click handler");
    trackers_->injectManipulationEvent(static_cast<int>(at.x() / r), static_cast<int>(at.y() / r), HLXTrackersView::Down);
    trackers_->injectManipulationEvent(static_cast<int>(at.x() / r), static_cast<int>(at.y() / r), HLXTrackersView::Up);
    trackers_->withGraph([&](HLXTrackersGraphView& g) {
        // Inputs arrive in device pixels.
        EXPECT_NEAR(g.pressX, static_cast<float>(static_cast<int>(at.x() / r) * r), 0.01f);
    });
    advance(300);
    QObject* page = view_->rootObject();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return page->property("selections").toInt() == 1; }));
    EXPECT_EQ(page->property("clicks").toInt(), 1);
    EXPECT_EQ(page->property("clickedName").toString(), "click.example");
    EXPECT_EQ(page->property("clickedType").toInt(), 1);
    trackers_->withGraph([](HLXTrackersGraphView& g) {
        ASSERT_TRUE(g.priv->selectedEntity);
        EXPECT_EQ(g.priv->selectedEntity->name(), "click.example");
    });
}

// Run under apitrace by the test below: the scene, then JV_TEST_RESETS resets, each with a
// frame drawn by the new graph; the window closes after.
TEST_F(TrackersScene, DISABLED_ResetsForTrace) {
    const int resets = std::atoi(std::getenv("JV_TEST_RESETS"));
    trackers_->addTracker("first.example", "t.example", 4, 0, false);
    advance(20);
    for (int i = 0; i < resets; ++i) {
        trackers_->resetGraph();
        trackers_->addTracker("site" + QString::number(i) + ".example", "t.example", 4, 0, false);
        advance(20);
    }
    // Old graphs go with a render job; one more frame has passed it.
    advance(20);
}

// GL objects still alive at the end of a traced run (textures, framebuffers, renderbuffers).
std::map<std::string, size_t> liveGlObjects(int resets) {
    const std::string trace = plat::statePath("resets-" + std::to_string(resets) + ".trace");
    // Leaks are not what this run measures (the display's libraries keep a few at exit).
    const std::string command =
        jvtest::childTestCommand("TrackersScene.DISABLED_ResetsForTrace",
                                 "ASAN_OPTIONS=detect_leaks=0 JV_TEST_RESETS=" + std::to_string(resets) +
                                     " QSG_RENDER_LOOP=threaded apitrace trace -o '" + trace + "'") +
        " > /dev/null 2>&1";
    EXPECT_EQ(jvtest::runCommand(command).exitCode, 0) << command;
    const auto dump = jvtest::runCommand("apitrace dump --call-nos=no '" + trace + "'");
    std::map<std::string, std::set<std::string>> live;
    const std::regex call(R"(^gl(Gen|Delete)(Textures|Framebuffers|Renderbuffers)\(n = \d+, \w+ = (?:&(\d+)|\{([0-9, ]*)\}))");
    std::istringstream lines(dump.output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, call)) continue;
        std::vector<std::string> ids;
        if (m[3].matched) {
            ids.push_back(m[3]);
        } else {
            std::istringstream list(m[4].str());
            for (std::string id; std::getline(list, id, ',');) ids.push_back(std::to_string(std::stoul(id)));
        }
        for (const std::string& id : ids) {
            if (m[1] == "Gen")
                live[m[2]].insert(id);
            else
                live[m[2]].erase(id);
        }
    }
    std::map<std::string, size_t> counts;
    for (const char* kind : {"Textures", "Framebuffers", "Renderbuffers"}) counts[kind] = live[kind].size();
    return counts;
}

// Each reset leaves the old graph's textures and framebuffers deleted in their context.
TEST(TrackersViewTrace, ResetsDeleteTheOldGraphsGlObjects) {
    const auto once = liveGlObjects(0);
    const auto twenty = liveGlObjects(20);
    EXPECT_GT(once.at("Textures"), 0u);
    // Each graph has about ten textures and four framebuffers; whether Qt's own target of the
    // item is still alive at exit varies by one.
    for (const auto& [kind, count] : once) EXPECT_LE(twenty.at(kind), count + 1) << kind;
}

}  // namespace
