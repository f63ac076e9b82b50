// The GUI in the end-to-end run: the real controller, SDK and QML window in this process,
// against the running jvvpnservice, its test backend and the Debian openvpn servers that
// testfixtures/e2e/run_e2e.sh (JV_E2E_PHASE=gui) started. The run passes by environment:
//   JV_E2E_JVREG           the registry tool
//   JV_E2E_PRODUCT_KEY     the service's product key (32-bit view)
//   JV_E2E_SITE_CONFIG     the backend's site configuration (a/config's answer)
//   JV_E2E_BACKEND_LOG     the backend's request log (one JSON object a line)
//   JV_E2E_PROTECTION_LOG  the protection-log reply the backend is scripted with
//   JV_E2E_SITE            the site to connect to
//   JV_E2E_SVCCTL          the service control tool (the service runs in the default namespace)
//   JV_E2E_TELEMETRY_LOG   the telemetry endpoint's request log (the customization's DPUrl)
//   JV_E2E_UPDATES         the update server's folder (the customization's Vorn2UpdateDownloadUrl)
//   JV_E2E_UPDATE_CHANNEL  the customization's update channel
//   JV_E2E_PKI             the run's PKI: the update packages' signer, the maker's code signing
//   JV_E2E_UPDATE_INSTALLER the update package's installer: records how it was started
//                          (JV_STUB_RECORD), then updates the installation in
//                          JV_UPDATE_PRODUCT_FOLDER to 2.69.36.0 (testfixtures/update/)
// The cases share one window and one controller, but each sets up what it needs itself (the
// service running, on or off, the Trace Atlas window with a log): any one of them runs alone
// (--gtest_filter) and in any order (--gtest_shuffle). Screenshots of each screen are kept.
// GUI thread only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QPointer>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTest>
#include <QVector3D>
#include <QWheelEvent>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QmlTypes.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/core/DrawingHelper.h"
#include "ostragui/core/ServiceStateController.h"
#include "ostragui/engine/host/JV3DHostCallbacks.h"
#include "ostragui/i18n/VelmoraTranslator.h"
#include "ostragui/models/HLXAppIconProvider.h"
#include "ostragui/models/SiteInfo.h"
#include "ostragui/services/AutoUpdater.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "ostragui/testsupport/QuickScene.h"
#include "ostragui/trackers/HLXTrackersGraphView.h"
#include "ostragui/trackers/HLXTrackersView.h"
#include "ostragui/tests/controller/BoxAnswerer.h"
#include "common/settings/SettingsManager.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/ThreadState.h"

using jvguitest::processEventsUntil;

namespace {

constexpr int kConnectLimitMs = 120000;
constexpr int kBackendLimitMs = 60000;
const std::string kNoLocationBox = "<b>No location</b>|";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// jq's answer on a file, trimmed; "" when jq fails.
std::string jq(const std::string& filter, const std::string& file) {
    const jvtest::CommandResult result = jvtest::runCommand("jq -r " + quoted(filter) + " " + quoted(file));
    return result.exitCode == 0 ? trimmed(result.output) : std::string();
}

// The balloons shown from the moment it is made: each one's label texts joined by "|". Qt's
// tray balloon is a top-level widget of its own class.
class BalloonRecorder : public QObject {
public:
    BalloonRecorder() { qApp->installEventFilter(this); }
    ~BalloonRecorder() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Show || !object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        if (!widget->isWindow() || QByteArray(widget->metaObject()->className()) != "QBalloonTip") return false;
        QString text;
        for (QLabel* label : widget->findChildren<QLabel*>()) text += label->text() + "|";
        texts << text;
        return false;
    }
    QStringList texts;
};

// The share of the item's pixels in a window grab within `tolerance` of `colour`.
double shareOf(const QImage& image, const QQuickItem* item, const QColor& colour, int tolerance) {
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const qreal ratio = image.devicePixelRatio();
    const QRect area = QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect() & image.rect();
    if (area.isEmpty()) return 0;
    int matching = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (jvguitest::near(image.pixelColor(x, y), colour, tolerance)) ++matching;
    return double(matching) / (area.width() * area.height());
}

using jvguitest::findUnder;

void clickItem(QQuickWindow* window, QQuickItem* item) {
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// A QML window made from the program's main.qml by an engine of its own.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine) {
    engine.addImageProvider(QStringLiteral("appicons"), new HLXAppIconProvider);
    engine.load(QUrl(QStringLiteral("qrc:///main.qml")));
    return engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
}

// The wheel turned by `degrees8` eighths of a degree over the item's middle.
void turnWheel(QQuickWindow* window, QQuickItem* item, int degrees8) {
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QWheelEvent wheel(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, degrees8), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &wheel);
}

// An SVG of the sources as Qt's SVG image plug-in renders it at `size`.
QImage renderedSvg(const QString& path, const QSize& size) {
    QImageReader reader(path);
    reader.setScaledSize(size);
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

// Whether two images of one size differ by at most `tolerance` in every channel of every pixel.
bool sameImage(const QImage& a, const QImage& b, int tolerance) {
    if (a.size() != b.size() || a.isNull()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!jvguitest::near(a.pixelColor(x, y), b.pixelColor(x, y), tolerance) ||
                std::abs(a.pixelColor(x, y).alpha() - b.pixelColor(x, y).alpha()) > tolerance)
                return false;
    return true;
}

// "hh:mm:ss" in a text as seconds; -1 without one.
int clockSeconds(const QString& text) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+):(\\d\\d):(\\d\\d)")).match(text);
    if (!m.hasMatch()) return -1;
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
}

class GuiEndToEnd : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        for (const char* name : {"JV_E2E_JVREG", "JV_E2E_PRODUCT_KEY", "JV_E2E_SITE_CONFIG", "JV_E2E_BACKEND_LOG",
                                 "JV_E2E_PROTECTION_LOG", "JV_E2E_SITE", "JV_E2E_SVCCTL"}) {
            if (env(name).empty()) {
                setUpError = std::string(name) + " is not set: run through run_e2e.sh (JV_E2E_PHASE=gui)";
                return;
            }
        }
        // A box would wait for ever: each is closed, and the case that saw it fails.
        boxes = new ctrltest::BoxAnswerer();
        translator = new VelmoraTranslator();
        VelmoraTranslator::setCurrentLanguage("en");
        QCoreApplication::installTranslator(translator);
        if (!JVVpnSDK::JVVpn::instance().initialize("e2e-gui/1.0", "en", nullptr, nullptr)) {
            setUpError = "the SDK did not initialise against the running service";
            return;
        }
        gui = new OstraGui();
        // As the program: the graph and the globe read their pictures through the host.
        setupJV3DHostCallbacks(false);
        registerOstraQmlTypes();
        // As the program: closing the Trace Atlas window (or any) quits nothing.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        engine = new QQmlApplicationEngine();
        engine->addImageProvider(QStringLiteral("appicons"), new HLXAppIconProvider);
        engine->load(QUrl(QStringLiteral("qrc:///main.qml")));
        window = engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        if (!window) {
            setUpError = "qrc:///main.qml made no window";
            return;
        }
        if (!gui->init(false)) {
            setUpError = "the controller did not initialise";
            return;
        }
        drawing = new DrawingHelper();
        gui->setWindow(nullptr, window, false, drawing);
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) setUpError = "the window was not exposed";
    }
    static void TearDownTestSuite() {
        // The second GUI leaves the service as it found it: the first one's connection stays.
        if (gui && env("JV_E2E_SECOND_GUI").empty()) gui->stopVpn();
        if (atlas) atlas->close();
        jvguitest::flushEvents();
        delete gui;  // before its window
        gui = nullptr;
        jvguitest::flushEvents();
        delete engine;  // the window and what its scripts made
        engine = nullptr;
        window = nullptr;
        atlas = nullptr;
        jvguitest::flushEvents();
        delete drawing;
        drawing = nullptr;
        JVVpnSDK::JVVpn::instance().uninitialize();
        jvguitest::flushEvents();
        if (translator) QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
        delete boxes;
        boxes = nullptr;
    }

protected:
    void SetUp() override {
        ASSERT_EQ("", setUpError);
        ASSERT_NE(nullptr, boxes);
        boxesBefore = boxes->texts.size();
    }
    void TearDown() override {
        if (!boxes) return;
        for (std::size_t i = boxesBefore; i < boxes->texts.size(); ++i) {
            // The service refuses a client-status request within its resend window of its own
            // start-up one and reports the refusal as error 122, which the window's first
            // activation can meet: that box alone is let pass.
            if (boxes->texts[i].rfind(kNoLocationBox, 0) == 0) continue;
            ADD_FAILURE() << "a box opened: " << boxes->texts[i];
        }
    }

    static QQuickItem* item(const QString& name) { return findUnder(window->contentItem(), name); }
    static QObject* page() {
        QQuickItem* loader = item(QStringLiteral("pageLoader"));
        return loader ? loader->property("item").value<QObject*>() : nullptr;
    }
    static bool showPage(int pageId, const QString& objectName) {
        QMetaObject::invokeMethod(window, "selectionChanged", Q_ARG(QVariant, QVariant(pageId)));
        QQuickItem* loader = item(QStringLiteral("pageLoader"));
        return loader && processEventsUntil([&] {
                   QObject* shown = page();
                   return shown && shown->objectName() == objectName && loader->opacity() == 1.0;
               });
    }
    static int regularRows() {
        int rows = 0;
        SiteListModel& sites = gui->sites();
        for (int row = 0; row < sites.getItemCount(); ++row) {
            const std::unique_ptr<SiteInfo> site(sites.getItem(row));  // a copy, the caller's
            if (site && !site->automatic() && !site->recent()) ++rows;
        }
        return rows;
    }
    // The backend's logged requests for that path (its query cut), as JSON objects.
    static std::vector<QJsonObject> backendRequests(const QString& path) {
        std::vector<QJsonObject> found;
        QFile log(QString::fromStdString(env("JV_E2E_BACKEND_LOG")));
        if (!log.open(QIODevice::ReadOnly)) return found;
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            if (request.value("path").toString().section('?', 0, 0) == path) found.push_back(request);
        }
        return found;
    }
    // How many clients the service has taken in ("OstraAgent::uiInit"), over its logs.
    static int serviceClientInits() {
        int inits = 0;
        QDirIterator logs(QString::fromStdString(plat::stateRoot()), {QStringLiteral("ostraservice*.log")}, QDir::Files,
                          QDirIterator::Subdirectories);
        while (logs.hasNext()) {
            QFile log(logs.next());
            if (log.open(QIODevice::ReadOnly)) inits += log.readAll().count("OstraAgent::uiInit:");
        }
        return inits;
    }
    // The JSON lines of a log file, each an object.
    static std::vector<QJsonObject> jsonLines(const std::string& file) {
        std::vector<QJsonObject> found;
        QFile log(QString::fromStdString(file));
        if (!log.open(QIODevice::ReadOnly)) return found;
        for (const QByteArray& line : log.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) found.push_back(QJsonDocument::fromJson(line).object());
        return found;
    }
    // Every event the telemetry endpoint was sent (each upload's body is an array of them).
    static std::vector<QJsonObject> telemetryEvents() {
        std::vector<QJsonObject> events;
        for (const QJsonObject& request : jsonLines(env("JV_E2E_TELEMETRY_LOG"))) {
            if (request.value("path").toString() != QLatin1String("/upstream/v2")) continue;
            for (const QJsonValue& event : QJsonDocument::fromJson(request.value("body").toString().toUtf8()).array())
                events.push_back(event.toObject());
        }
        return events;
    }
    // The application's state an event carries (the controller's application data).
    static QJsonObject appState(const QJsonObject& event) {
        return event.value("app_data").toObject().value("data").toObject();
    }
    // The view or action an event names.
    static QString eventName(const QJsonObject& event) {
        if (event.contains("user_interaction")) return event.value("user_interaction").toObject().value("view_id").toString();
        return event.value("application_action").toObject().value("action_id").toString();
    }
    static std::string registryValue(const char* name) {
        return trimmed(jvtest::runCommand(quoted(env("JV_E2E_JVREG")) + " --view 32 get " +
                                          quoted(env("JV_E2E_PRODUCT_KEY")) + " " + name + " 2>&1")
                           .output);
    }

    static std::string svcctl() {
        // svcctl finds the service's start command under the run's state root.
        return "JV_STATE_ROOT=" + quoted(plat::stateRoot()) + " " + quoted(env("JV_E2E_SVCCTL"));
    }
    // The service running and this GUI its client: started again (and waited for until the SDK
    // has sent it "init") when an earlier case left it stopped or killed.
    static void needService() {
        quint64 processId = 0;
        if (ServiceStateController::isServiceRunning(processId)) return;
        const int initsBefore = serviceClientInits();
        const jvtest::CommandResult started = jvtest::runCommand(svcctl() + " sc start 'Velmora Service' 2>&1");
        ASSERT_EQ(0, started.exitCode) << started.output;
        // The service reports running before its UI channel listens; the SDK notices the
        // channel's return on its own and sends its init again.
        ASSERT_TRUE(processEventsUntil([&] { return serviceClientInits() > initsBefore; }, kBackendLimitMs))
            << "the GUI's SDK did not become the restarted service's client";
    }
    static void needState(int state) {
        ASSERT_NO_FATAL_FAILURE(needService());
        // The state the service reported last first: a case may begin while it still moves.
        processEventsUntil([&] { return gui->currentVpnState() == 1 || gui->currentVpnState() == 4; }, kConnectLimitMs);
        if (gui->currentVpnState() == state) return;
        if (state == 4) {
            const QString site = QString::fromStdString(env("JV_E2E_SITE"));
            gui->siteChanged(site, false, false);
            gui->startVpn(site);
        } else {
            gui->stopVpn();
        }
        ASSERT_TRUE(processEventsUntil([&] { return gui->currentVpnState() == state; }, kConnectLimitMs))
            << "state " << gui->currentVpnState() << ", wanted " << state;
    }
    static void needOn() { ASSERT_NO_FATAL_FAILURE(needState(4)); }
    static void needOff() { ASSERT_NO_FATAL_FAILURE(needState(1)); }
    // The settings layer stores a switch as the text "true" or "false".
    static constexpr const char* kStoredTrue = "sz:\"true\"";
    // Off, the settings page shown: the kill switch's row and its box.
    static void openSettingsWithTheKillSwitchOff(QQuickItem*& row, QQuickItem*& box) {
        ASSERT_NO_FATAL_FAILURE(needOff());
        ASSERT_NE(kStoredTrue, registryValue("KillSwitchEnabled"));
        ASSERT_FALSE(JVVpnSDK::JVVpn::instance().isKillswitchEnabled());
        ASSERT_TRUE(showPage(6, QStringLiteral("SettingsWindow")));
        row = item(QStringLiteral("settingsKillSwitch"));
        box = item(QStringLiteral("settingsKillSwitchBox"));
        ASSERT_NE(nullptr, row);
        ASSERT_NE(nullptr, box);
    }
    // The box turns the switch's green; the screenshot kept under the name.
    static void expectKillSwitchBoxGreen(QQuickItem* box, const char* screenshot) {
        const QColor green("#00A538");
        QImage grab;
        EXPECT_TRUE(processEventsUntil([&] {
            grab = window->grabWindow();
            return shareOf(grab, box, green, 8) > 0.5;
        })) << shareOf(grab, box, green, 8);
        jvguitest::keepScreenshot(grab, screenshot);
    }
    // The Trace Atlas window open (the side menu's button).
    static void needAtlas() {
        if (atlas && atlas->isVisible()) return;
        ASSERT_TRUE(QMetaObject::invokeMethod(window, "buttonClicked", Q_ARG(QVariant, QVariant("showProtectionLogWindow"))));
        atlas = qobject_cast<QQuickWindow*>(window->property("protectionLogWindow").value<QObject*>());
        ASSERT_NE(nullptr, atlas.data());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(atlas));
    }
    // The Trace Atlas window open and no log running.
    static void needNoLog() {
        ASSERT_NO_FATAL_FAILURE(needAtlas());
        if (!atlas->property("recording").toBool()) return;
        QMetaObject::invokeMethod(atlas, "startOrStop");
        ASSERT_TRUE(processEventsUntil([&] { return !atlas->property("recording").toBool(); }, kBackendLimitMs));
    }
    // On, the Trace Atlas window open and a log running with the backend's records in it.
    static void needLogWithRecords() {
        ASSERT_NO_FATAL_FAILURE(needOn());
        ASSERT_NO_FATAL_FAILURE(needAtlas());
        if (atlas->property("hasNodes").toBool()) return;
        // A log that runs with an empty graph (another case emptied it) is ended first: a new
        // one, as the panel's button starts it, brings the backend's records again.
        ASSERT_NO_FATAL_FAILURE(needNoLog());
        QMetaObject::invokeMethod(atlas, "startOrStop");
        ASSERT_TRUE(processEventsUntil([&] { return atlas->property("hasNodes").toBool(); }, kBackendLimitMs))
            << "no records reached the graph";
    }

    std::size_t boxesBefore = 0;
    static inline std::string setUpError;
    static inline ctrltest::BoxAnswerer* boxes = nullptr;
    static inline VelmoraTranslator* translator = nullptr;
    static inline OstraGui* gui = nullptr;
    static inline QQmlApplicationEngine* engine = nullptr;
    static inline QQuickWindow* window = nullptr;
    static inline DrawingHelper* drawing = nullptr;
    // Closing the Trace Atlas window destroys it: the pointer must not outlive it.
    static inline QPointer<QQuickWindow> atlas;
};

TEST_F(GuiEndToEnd, TheSiteListHasTheBackendsSitesAsRegularRows) {
    ASSERT_NO_FATAL_FAILURE(needService());
    const std::string expected = jq(".sites|length", env("JV_E2E_SITE_CONFIG"));
    ASSERT_FALSE(expected.empty());
    ASSERT_GT(std::stoi(expected), 1) << "the run's configuration names more than one site";
    EXPECT_TRUE(processEventsUntil([&] { return regularRows() == std::stoi(expected); }, kBackendLimitMs))
        << regularRows() << " regular rows, the backend has " << expected;
    EXPECT_EQ(&gui->sites(), window->property("pSiteList").value<QObject*>());
    jvguitest::keepScreenshot(window->grabWindow(), "home");
}

// Each side-menu row as a user clicks it: the page the row names opens and only its own row is
// highlighted. Rows the run's settings hide are skipped; the five fixed ones never are.
TEST_F(GuiEndToEnd, EverySideMenuRowOpensItsOwnPage) {
    ASSERT_NO_FATAL_FAILURE(needService());
    // The backend's configuration (it switches the protection log on) shows the Trace Atlas
    // row once it has come, without a restart.
    const std::string sites = jq(".sites|length", env("JV_E2E_SITE_CONFIG"));
    ASSERT_TRUE(processEventsUntil([&] { return regularRows() == std::stoi(sites); }, kBackendLimitMs));
    ASSERT_EQ("true", jq(".config.\"prot-log\"", env("JV_E2E_SITE_CONFIG")));
    EXPECT_TRUE(processEventsUntil([&] {
        QQuickItem* traceAtlas = item(QStringLiteral("sideMenuRow_4"));
        return traceAtlas && traceAtlas->isVisible() && traceAtlas->height() > 0;
    }, kBackendLimitMs)) << "no Trace Atlas row";
    struct Row {
        int index;
        const char* page;
        bool fixed;
    };
    const Row rows[] = {{0, "HomeWindow", true},          {1, "BrowsingProtectionWindow", true},
                        {2, "TrackingProtectionWindow", true}, {3, "PrivateSearchWindow", false},
                        {4, "ProtectionLog", false},      {5, "SettingsWindow", true},
                        {6, "HelpWindow", true}};
    int opened = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        QQuickItem* entry = item(QStringLiteral("sideMenuRow_%1").arg(row.index));
        if (!entry || !entry->isVisible() || entry->height() <= 0) {
            EXPECT_FALSE(row.fixed) << "the row is not shown";
            continue;
        }
        clickItem(window, entry);
        QQuickItem* loader = item(QStringLiteral("pageLoader"));
        ASSERT_NE(nullptr, loader);
        EXPECT_TRUE(processEventsUntil([&] {
            QObject* shown = page();
            return shown && shown->objectName() == QLatin1String(row.page) && loader->opacity() == 1.0;
        })) << (page() ? page()->objectName().toStdString() : std::string("no page"));
        // The side menu is drawn anew for the page: this row alone is highlighted.
        EXPECT_TRUE(processEventsUntil([&] {
            for (const Row& other : rows) {
                QQuickItem* mark = item(QStringLiteral("sideMenuRowHighlight_%1").arg(other.index));
                if ((mark && mark->isVisible()) != (other.index == row.index)) return false;
            }
            return true;
        }));
        jvguitest::keepScreenshot(window->grabWindow(), QStringLiteral("page-") + row.page);
        ++opened;
    }
    EXPECT_GE(opened, 5);
    // Settings shows every section the service's answers call for.
    ASSERT_TRUE(showPage(6, QStringLiteral("SettingsWindow")));
    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    QQuickItem* protocols = item(QStringLiteral("settingsProtocolSection"));
    QQuickItem* bypass = item(QStringLiteral("settingsBypassSection"));
    ASSERT_NE(nullptr, protocols);
    ASSERT_NE(nullptr, bypass);
    EXPECT_GT(sdk.getNumberOfSupportedVpnProtocols(), 1) << "the run's service offers OpenVPN over UDP and TCP";
    EXPECT_TRUE(protocols->isVisible());
    std::unique_ptr<JVVpnSDK::VpnBypassAppsList, void (*)(JVVpnSDK::VpnBypassAppsList*)> apps(
        sdk.getVpnBypassApps(), &JVVpnSDK::JVVpn::freeVpnBypassAppsList);
    EXPECT_EQ(apps != nullptr, bypass->isVisible());
    ASSERT_TRUE(showPage(0, QStringLiteral("HomeWindow")));
}

// Telemetry goes to the customization's host (DPUrl) over TLS, its certificate pinned. Without
// consent only what is sent regardless leaves (the launch, opt-in and opt-out, the alive event,
// error reports; no application state), although every page was opened; with consent the next page's view follows at once
// with the application's state, and the endpoint accepts it.
TEST_F(GuiEndToEnd, TelemetryLeavesWithConsentOnly) {
    ASSERT_NE("", env("JV_E2E_TELEMETRY_LOG"));
    const std::string on = "sz:\"true\"";
    ASSERT_NE(on, registryValue("ImproveServiceEnabled"));
    const QSet<QString> regardless = {"event:alive", "optin", "optout", "ErrorLogged"};
    // Another page first, while no view may leave: the settings view below is then a change of
    // page whichever page an earlier case left shown.
    ASSERT_TRUE(showPage(0, QStringLiteral("HomeWindow")));
    gui->improveServiceEnabledClicked(false);  // "optout", sent at once
    ASSERT_TRUE(processEventsUntil([&] {
        for (const QJsonObject& event : telemetryEvents())
            if (eventName(event) == QLatin1String("optout")) return true;
        return false;
    }, kBackendLimitMs)) << "no optout reached the endpoint";
    const std::size_t before = telemetryEvents().size();
    for (const QJsonObject& event : telemetryEvents()) {
        const std::string text = QJsonDocument(event).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_FALSE(event.value("consent").toObject().value("product_improvement").toBool()) << text;
        EXPECT_TRUE(event.value("type").toString() == QLatin1String("launch") || regardless.contains(eventName(event)))
            << text;
        EXPECT_FALSE(appState(event).contains("feature")) << text;
    }

    gui->improveServiceEnabledClicked(true);
    ASSERT_TRUE(processEventsUntil([&] { return registryValue("ImproveServiceEnabled") == on; }, kBackendLimitMs))
        << registryValue("ImproveServiceEnabled");
    ASSERT_TRUE(showPage(6, QStringLiteral("SettingsWindow")));
    QJsonObject view;
    ASSERT_TRUE(processEventsUntil([&] {
        const std::vector<QJsonObject> events = telemetryEvents();
        for (std::size_t i = before; i < events.size(); ++i)
            if (events[i].contains("user_interaction") && !regardless.contains(eventName(events[i]))) view = events[i];
        return !view.isEmpty();
    }, kBackendLimitMs)) << "no page view reached the endpoint with consent";
    const std::string text = QJsonDocument(view).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_TRUE(view.value("consent").toObject().value("product_improvement").toBool()) << text;
    EXPECT_TRUE(appState(view).contains("feature")) << text;
    // Every upload arrived over TLS and was accepted.
    for (const QJsonObject& request : jsonLines(env("JV_E2E_TELEMETRY_LOG")))
        EXPECT_EQ(200, request.value("status").toInt()) << QJsonDocument(request).toJson().toStdString();

    gui->improveServiceEnabledClicked(false);
    EXPECT_TRUE(processEventsUntil([&] { return registryValue("ImproveServiceEnabled") != on; }, kBackendLimitMs));
    ASSERT_TRUE(showPage(0, QStringLiteral("HomeWindow")));
}

TEST_F(GuiEndToEnd, OnReachesConnectedWithTwoBalloonsAndTheOnIcon) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    QSystemTrayIcon* tray = gui->systemTrayIcon();
    ASSERT_NE(nullptr, tray);
    ASSERT_TRUE(processEventsUntil([&] { return tray->isVisible() && !tray->geometry().isEmpty(); }));
    ASSERT_NO_FATAL_FAILURE(needOff());
    const QImage onSvg = renderedSvg(QStringLiteral(JV_SOURCE_DIR "/ostragui/qml/images/systray/on_32.svg"), QSize(32, 32));
    ASSERT_FALSE(onSvg.isNull());
    EXPECT_FALSE(sameImage(tray->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32), onSvg, 8));

    BalloonRecorder balloons;
    // As a click on the site's row, then on the switch: the chosen site, then on.
    const QString site = QString::fromStdString(env("JV_E2E_SITE"));
    gui->siteChanged(site, false, false);
    gui->startVpn(site);
    ASSERT_TRUE(processEventsUntil([&] { return gui->currentVpnState() == 4; }, kConnectLimitMs))
        << "state " << gui->currentVpnState();
    EXPECT_EQ(JVVpnSDK::IVpnStatusCallback::Connected, JVVpnSDK::JVVpn::instance().getVpnConnectionStatus());
    EXPECT_TRUE(window->property("pVpnConnected").toBool());
    EXPECT_EQ(env("JV_E2E_SITE"), gui->currentSite().toStdString());

    // The connection-state balloons: connecting, then connected.
    ASSERT_TRUE(processEventsUntil([&] { return balloons.texts.size() >= 2; }));
    jvguitest::flushEvents();
    ASSERT_EQ(2, balloons.texts.size()) << balloons.texts.join("\n").toStdString();
    // Each balloon's title, then its text.
    EXPECT_TRUE(balloons.texts[0].startsWith("|" + translator->translate(nullptr, "connecting") + "|"))
        << balloons.texts[0].toStdString();
    // The connecting text names the site by its long name, placeholder filled.
    const std::string siteName =
        jq(".sites[] | select(.id == \"" + env("JV_E2E_SITE") + "\") | .\"display-name-long\"", env("JV_E2E_SITE_CONFIG"));
    ASSERT_FALSE(siteName.empty());
    EXPECT_TRUE(balloons.texts[0].contains(QString::fromStdString(siteName))) << balloons.texts[0].toStdString();
    EXPECT_FALSE(balloons.texts[0].contains("%1")) << balloons.texts[0].toStdString();
    EXPECT_TRUE(balloons.texts[1].startsWith("|" + translator->translate(nullptr, "desktop_connection_status_connected") + "|"))
        << balloons.texts[1].toStdString();
    EXPECT_EQ(3, gui->lastTrayMessageKind());
    jvguitest::keepScreenshot(jvguitest::grabScreen(), "connected-balloon");

    // The tray shows the on icon: the controller's icon is the rendered SVG, and so is the
    // docked icon's middle on the screen.
    EXPECT_FALSE(gui->trayAnimationRunning());
    EXPECT_TRUE(sameImage(tray->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32), onSvg, 8));
    const QRect dock = tray->geometry();
    QImage docked;
    ASSERT_TRUE(processEventsUntil([&] {
        docked = jvguitest::grabScreen();
        return jvguitest::near(jvguitest::probe(docked, dock.center().x(), dock.center().y()), QColor("#20c020"), 24);
    })) << jvguitest::probe(docked, dock.center().x(), dock.center().y()).name().toStdString();
    jvguitest::keepScreenshot(docked.copy(dock.adjusted(-40, -8, 40, 8)), "tray-on");
}

// A window the controller is given when it already knows the state (a start while connected,
// the service's answers in before the window exists) shows that state at once: ON, the tray's
// on icon, the settings' protocol section with the current protocol marked. Then the
// program's window is bound again.
TEST_F(GuiEndToEnd, AWindowBoundWhileConnectedShowsOnAndEverySetting) {
    ASSERT_NO_FATAL_FAILURE(needOn());
    // The settings page shown once (a user's first visit prepares its lists), as another case
    // may have done: the controller then knows whether the service keeps apps outside.
    ASSERT_TRUE(showPage(6, QStringLiteral("SettingsWindow")));
    ASSERT_TRUE(processEventsUntil([&] {
        std::unique_ptr<JVVpnSDK::VpnBypassAppsList, void (*)(JVVpnSDK::VpnBypassAppsList*)> known(
            JVVpnSDK::JVVpn::instance().getVpnBypassApps(), &JVVpnSDK::JVVpn::freeVpnBypassAppsList);
        return window->property("pVpnBypassFeatureSupported").toBool() == (known != nullptr);
    }, kBackendLimitMs));
    ASSERT_TRUE(showPage(0, QStringLiteral("HomeWindow")));
    QQmlApplicationEngine lateEngine;
    QQuickWindow* late = loadMainWindow(lateEngine);
    ASSERT_NE(nullptr, late);
    ASSERT_FALSE(late->property("pVpnConnected").toBool());
    gui->setWindow(nullptr, late, false, drawing);
    EXPECT_TRUE(late->property("pVpnConnected").toBool());
    EXPECT_EQ(&gui->sideMenu(), late->property("pMenuList").value<QObject*>());
    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    EXPECT_EQ(sdk.getNumberOfSupportedVpnProtocols(), late->property("pSupportedProtocolsAmount").toInt());
    EXPECT_GE(late->property("pCurrentProtocolIndex").toInt(), 0);
    std::unique_ptr<JVVpnSDK::VpnBypassAppsList, void (*)(JVVpnSDK::VpnBypassAppsList*)> apps(
        sdk.getVpnBypassApps(), &JVVpnSDK::JVVpn::freeVpnBypassAppsList);
    EXPECT_EQ(apps != nullptr, late->property("pVpnBypassFeatureSupported").toBool());
    const QImage onSvg = renderedSvg(QStringLiteral(JV_SOURCE_DIR "/ostragui/qml/images/systray/on_32.svg"), QSize(32, 32));
    EXPECT_TRUE(sameImage(gui->systemTrayIcon()->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
                          onSvg, 8));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(late));
    QMetaObject::invokeMethod(late, "selectionChanged", Q_ARG(QVariant, QVariant(6)));
    QQuickItem* protocols = nullptr;
    QQuickItem* lateLoader = findUnder(late->contentItem(), QStringLiteral("pageLoader"));
    ASSERT_NE(nullptr, lateLoader);
    EXPECT_TRUE(processEventsUntil([&] {
        protocols = findUnder(late->contentItem(), QStringLiteral("settingsProtocolSection"));
        return protocols && protocols->isVisible() && lateLoader->opacity() == 1.0;
    }));
    jvguitest::keepScreenshot(late->grabWindow(), "late-window-settings");
    gui->setWindow(nullptr, window, false, drawing);
    late->close();
    EXPECT_TRUE(window->property("pVpnConnected").toBool());
}

TEST_F(GuiEndToEnd, StartingANewLogAsksTheBackendAndCountsDownFromItsAnswer) {
    ASSERT_NO_FATAL_FAILURE(needOn());
    ASSERT_NO_FATAL_FAILURE(needAtlas());
    // A log another case started is stopped and its graph emptied first, as the panel's button
    // does: the window then offers a new one. The service's answer to a stop clears the end
    // time, so the end time that follows is the new log's.
    if (window->property("pProtectionLogEnabled").toBool()) QMetaObject::invokeMethod(atlas, "startOrStop");
    ASSERT_TRUE(processEventsUntil([&] {
        return !window->property("pProtectionLogEnabled").toBool() &&
               window->property("pProtectionLogEndTime").toLongLong() == 0;
    }, kBackendLimitMs)) << "the service did not answer the stop";
    QMetaObject::invokeMethod(atlas, "resetGraph");
    QQuickItem* start = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        start = findUnder(atlas->contentItem(), QStringLiteral("graphStartButton"));
        return start && start->isVisible();
    }));
    EXPECT_EQ("Start a new log", start->property("text").toString().toStdString());
    const QString configPath = QStringLiteral("/hlx-prov/0/a/protection-log-config");
    const std::size_t before = backendRequests(configPath).size();
    clickItem(atlas, start);

    // The start is the first request since then that asks for "on".
    const auto enabledOf = [](const QJsonObject& r) {
        return QJsonDocument::fromJson(r.value("body").toString().toUtf8()).object().value("enabled").toString();
    };
    QJsonObject request;
    ASSERT_TRUE(processEventsUntil([&] {
        const auto requests = backendRequests(configPath);
        for (std::size_t i = before; i < requests.size(); ++i)
            if (enabledOf(requests[i]) == QStringLiteral("on")) {
                request = requests[i];
                return true;
            }
        return false;
    }, kBackendLimitMs)) << "no request for a new log reached the backend";
    EXPECT_EQ("POST", request.value("method").toString().toStdString());
    EXPECT_FALSE(request.value("client_cn").toString().isEmpty());

    // The answer starts the countdown: the backend's end time on its own clock.
    ASSERT_TRUE(processEventsUntil([&] { return window->property("pProtectionLogEndTime").toLongLong() > 0; },
                                   kBackendLimitMs))
        << "the new log's answer did not reach the window";
    const qint64 span = window->property("pProtectionLogEndTime").toLongLong() -
                        window->property("pProtectionLogBackendNow").toLongLong();
    EXPECT_NEAR(86400, span, 5) << "the run's backend logs for one day";
    EXPECT_TRUE(window->property("pProtectionLogEnabled").toBool());
    EXPECT_FALSE(window->property("pProtectionLogFinished").toBool());
    QQuickItem* status = findUnder(atlas->contentItem(), QStringLiteral("traceAtlasStatus"));
    ASSERT_NE(nullptr, status);
    int first = -1;
    ASSERT_TRUE(processEventsUntil([&] {
        first = clockSeconds(status->property("text").toString());
        return first > 0;
    })) << status->property("text").toString().toStdString();
    EXPECT_TRUE(status->property("text").toString().startsWith("Logging: ")) << status->property("text").toString().toStdString();
    EXPECT_LE(first, span);
    EXPECT_GT(first, span - 60);
    // It runs: the next tick shows less.
    EXPECT_TRUE(processEventsUntil([&] { return clockSeconds(status->property("text").toString()) < first; }))
        << status->property("text").toString().toStdString();
    jvguitest::keepScreenshot(atlas->grabWindow(), "trace-atlas-recording");
}

TEST_F(GuiEndToEnd, TheScriptedTopTrackerHeadsTheTraceAtlasList) {
    ASSERT_NO_FATAL_FAILURE(needLogWithRecords());
    // The tracker with the most events in the scripted reply, blocks and cookies together.
    const std::string top = jq(
        "[(.trackingBlocks, .trackingCookies) | to_entries[] | {k: .key, n: ([.value[][0]] | add)}]"
        " | group_by(.k) | map({k: .[0].k, n: (map(.n) | add)}) | max_by(.n) | .k",
        env("JV_E2E_PROTECTION_LOG"));
    ASSERT_FALSE(top.empty());
    const QString dataPath = QStringLiteral("/hlx-prov/0/a/protection-log");
    EXPECT_TRUE(processEventsUntil([&] { return !backendRequests(dataPath).empty(); }, kBackendLimitMs));
    atlas->setProperty("sidePanelVisible", true);
    QQuickItem* panel = findUnder(atlas->contentItem(), QStringLiteral("traceAtlasPanel"));
    ASSERT_NE(nullptr, panel);
    ASSERT_TRUE(processEventsUntil([&] { return panel->width() == 280.0; }));
    // The list by trackers (it opens by sites).
    QQuickItem* byTrackers = findUnder(atlas->contentItem(), QStringLiteral("traceAtlasByTrackers"));
    ASSERT_NE(nullptr, byTrackers);
    clickItem(atlas, byTrackers);
    ASSERT_TRUE(processEventsUntil([&] { return !atlas->property("topTrackersListShowsSites").toBool(); }));
    QQuickItem* firstRow = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        firstRow = findUnder(atlas->contentItem(), QStringLiteral("traceAtlasTopRowName_0"));
        return firstRow && firstRow->property("text").toString() != QStringLiteral("1  -");
    }, kBackendLimitMs));
    EXPECT_EQ("1  " + top, firstRow->property("text").toString().toStdString());
    jvguitest::keepScreenshot(atlas->grabWindow(), "trace-atlas-top-tracker");
}

// The graph of the scripted log: the counts of its trackers are their own (the sample gives
// them different ones), and the wheel zooms along the camera's axis, back to the same place.
// Each node as the real window draws it: a site's disc in its own colour, a tracker's in the
// trackers' grey, an unsafe site's block in red. Only nodes drawn whole inside the graph,
// clear of their neighbours and large enough that their label leaves most of the disc to its
// colour are probed (the layout settles differently from run to run, and the opening view
// frames all of it: a spread layout draws its nodes small); at least one node must be, and one
// of each kind drawn that large.
void expectNodesDrawnByKind(QQuickWindow* window, HLXTrackersView* graph) {
    ASSERT_NE(nullptr, graph);
    struct Probe {
        std::string name;
        int kind;
        QPoint centre;
        int radius;
        QColor colour;
    };
    const qreal dpr = window->effectiveDevicePixelRatio();
    const QPointF origin = graph->mapToScene(QPointF(0, 0)) * dpr;
    const QRect item(origin.toPoint(), (QSizeF(graph->width(), graph->height()) * dpr).toSize());
    // What the window draws over the graph: the control panel and the graph's buttons. A node
    // under them is drawn, but not in its own colour.
    std::vector<QRect> overlays;
    for (const char* name : {"traceAtlasPanel", "graphButtons"}) {
        if (QQuickItem* over = findUnder(window->contentItem(), QString::fromLatin1(name)); over && over->isVisible())
            overlays.emplace_back((over->mapToScene(QPointF(0, 0)) * dpr).toPoint(),
                                  (QSizeF(over->width(), over->height()) * dpr).toSize());
    }
    const auto collect = [&] {
        std::vector<Probe> probes;
        graph->withGraph([&](HLXTrackersGraphView& g) {
            JV3DCamera& camera = g.renderer->camera();
            camera.updateView();
            auto pixel = [&](const glm::vec3& world) {
                const glm::vec3 p = camera.projectToScreen(world);
                return QPoint(int(p.x), int(float(camera.viewportSize().y) - p.y)) + origin.toPoint();
            };
            auto add = [&](const auto& entries) {
                for (const auto& [name, entry] : entries) {
                    const glm::mat4 local = entry->entity->transform.localMatrix();
                    const glm::vec3 centre(local[3]);
                    const QPoint c = pixel(centre);
                    const QPoint edge = pixel(centre + glm::vec3(glm::length(glm::vec3(local[0])) * 0.5f, 0, 0));
                    const glm::vec4 colour = entry->entity->backgroundColor();
                    probes.push_back({name, entry->entity->kind, c, std::max(2, edge.x() - c.x()),
                                      QColor::fromRgbF(colour.r, colour.g, colour.b)});
                }
            };
            add(g.sites);
            add(g.trackers);
            add(g.unsafeSites);
        });
        return probes;
    };
    // The layout settles for a while after the camera stops: the nodes are probed once the
    // view has stopped moving them (no damping left, no camera glide, no timed animation),
    // else the grab draws them a few pixels from where they were projected.
    auto resting = [&] {
        bool still = false;
        graph->withGraph([&](HLXTrackersGraphView& g) {
            still = g.layout->damping <= FLT_EPSILON && glm::length(g.cameraVelocity) <= FLT_EPSILON &&
                    !g.renderer->hasTimedAnimations();
        });
        return still;
    };
    // Below this radius the label and the disc's smoothed rim cover most of its pixels.
    constexpr int kSampledRadius = 9;
    std::vector<Probe> probes;
    auto clear = [&](const Probe& probe) {
        const QRect box(probe.centre - QPoint(probe.radius, probe.radius),
                        QSize(2 * probe.radius + 1, 2 * probe.radius + 1));
        if (!item.contains(box)) return false;
        for (const QRect& over : overlays)
            if (over.intersects(box)) return false;
        for (const Probe& other : probes) {
            if (&other == &probe) continue;
            const QPoint d = other.centre - probe.centre;
            const int reach = other.radius + probe.radius;
            if (d.x() * d.x() + d.y() * d.y() < reach * reach) return false;
        }
        return true;
    };
    auto sampled = [&](const Probe& p) { return p.radius >= kSampledRadius && clear(p); };
    // The node's size on the screen is the camera's (the opening view frames the whole layout),
    // which the layout's reruns below leave alone: a kind drawn too small everywhere stays so.
    auto drawnLarge = [&](int kind) {
        return std::any_of(probes.begin(), probes.end(),
                           [&](const Probe& p) { return p.kind == kind && p.radius >= kSampledRadius; });
    };
    auto settledFor = [&](int kind) {
        return !drawnLarge(kind) ||
               std::any_of(probes.begin(), probes.end(), [&](const Probe& p) { return p.kind == kind && sampled(p); });
    };
    // How far the layout got before its damping ran out depends on how many frames a loaded
    // machine drew: until a site and a tracker stand clear, the layout runs on from where it
    // stopped (the nodes' kinds and colours are what is checked, not the layout's pace).
    for (int round = 0; round < 30; ++round) {
        ASSERT_TRUE(processEventsUntil(resting)) << "the graph's nodes never came to rest";
        probes = collect();
        if (round == 0) {
            // The opening view: every node whole inside the graph, none under the panel or the
            // buttons.
            for (const Probe& probe : probes) {
                const QRect box(probe.centre - QPoint(probe.radius, probe.radius),
                                QSize(2 * probe.radius + 1, 2 * probe.radius + 1));
                EXPECT_TRUE(item.contains(box)) << probe.name << " at (" << probe.centre.x() << ", " << probe.centre.y()
                                                << ") r " << probe.radius << " is cut by the view's edge";
                for (const QRect& over : overlays)
                    EXPECT_FALSE(over.intersects(box)) << probe.name << " at (" << probe.centre.x() << ", "
                                                       << probe.centre.y() << ") lies under the panel or the buttons";
            }
            jvguitest::keepScreenshot(window->grabWindow(), "trace-atlas-opening");
        }
        if (settledFor(1) && settledFor(0)) break;
        graph->withGraph([](HLXTrackersGraphView& g) { g.markGraphChanged(); });
        ASSERT_TRUE(processEventsUntil([&] { return !resting(); })) << "the layout did not run again";
    }
    const QImage image = window->grabWindow().convertToFormat(QImage::Format_RGBA8888);
    jvguitest::keepScreenshot(image, "trace-atlas-nodes");
    std::map<int, int> probed;
    for (const Probe& probe : probes) {
        if (probe.kind == 0) EXPECT_TRUE(jvguitest::near(probe.colour, QColor(0x99, 0x99, 0x99), 1)) << probe.name;
        if (probe.kind == 2) EXPECT_TRUE(jvguitest::near(probe.colour, QColor(0xFB, 0x36, 0x36), 1)) << probe.name;
        if (!sampled(probe)) continue;
        ++probed[probe.kind];
        // Most of the disc (beside its label or glyph) is the node's colour.
        int inColour = 0, inDisc = 0;
        const int r = probe.radius * 7 / 10;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                if (dx * dx + dy * dy > r * r) continue;
                ++inDisc;
                inColour += jvguitest::near(jvguitest::probe(image, probe.centre.x() + dx, probe.centre.y() + dy),
                                            probe.colour, 24);
            }
        EXPECT_GT(inColour, inDisc / 3) << probe.name << " kind " << probe.kind << " wants "
                                        << probe.colour.name().toStdString() << " at (" << probe.centre.x() << ", "
                                        << probe.centre.y() << ") r " << probe.radius;
    }
    std::string radii;
    for (const Probe& probe : probes) radii += " " + probe.name + " r " + std::to_string(probe.radius);
    EXPECT_GE(probed[1] + probed[0] + probed[2], 1) << "no node drawn large enough to sample:" << radii;
    // A kind drawn large enough must have one node probed.
    if (drawnLarge(1)) EXPECT_GE(probed[1], 1) << "no site drawn clear of the others:" << radii;
    if (drawnLarge(0)) EXPECT_GE(probed[0], 1) << "no tracker drawn clear of the others:" << radii;
    std::cout << "probed " << probed[1] << " sites, " << probed[0] << " trackers, " << probed[2]
              << " unsafe sites;" << radii << std::endl;
}

TEST_F(GuiEndToEnd, TheGraphCountsEachTrackerAndZoomsAboutItsCentre) {
    // The window opened anew, as a user opens it, on a new log: its graph starts with the
    // opening view of the backend's records alone (each refresh of a running log adds them
    // again, and the layout spreads with the counts).
    ASSERT_NO_FATAL_FAILURE(needOn());
    ASSERT_NO_FATAL_FAILURE(needNoLog());
    atlas->close();
    ASSERT_TRUE(processEventsUntil([&] { return atlas.isNull(); }));
    ASSERT_NO_FATAL_FAILURE(needLogWithRecords());
    QQuickItem* graph = findUnder(atlas->contentItem(), QStringLiteral("trackersView"));
    ASSERT_NE(nullptr, graph);
    QVariantMap statistics;
    ASSERT_TRUE(QMetaObject::invokeMethod(graph, "getTrackingStatistics", Q_RETURN_ARG(QVariantMap, statistics),
                                          Q_ARG(int, 10)));
    QSet<int> counts;
    for (const QVariant& each : statistics.value(QStringLiteral("topTrackers")).toList())
        counts.insert(each.toMap().value(QStringLiteral("counter")).toInt());
    EXPECT_GE(counts.size(), 2) << "every tracker shows one count";

    auto camera = [&] {
        QVector3D position;
        QMetaObject::invokeMethod(graph, "cameraTranslation", Q_RETURN_ARG(QVector3D, position));
        return position;
    };
    auto* view = qobject_cast<HLXTrackersView*>(graph);
    ASSERT_NE(nullptr, view);
    // Whether the camera's last move (the opening fly-in, a wheel turn, a button) has ended.
    auto cameraResting = [&] {
        bool resting = false;
        view->withGraph([&](HLXTrackersGraphView& g) {
            resting = (!g.cameraAnimation || g.cameraAnimation->state() == JV3DAnimation::Finished) &&
                      glm::length(g.cameraVelocity) <= FLT_EPSILON;
        });
        return resting;
    };
    // The opening's fly-in and its second aim once the layout has come to rest.
    ASSERT_TRUE(processEventsUntil([&] {
        bool settled = false;
        view->withGraph([&](HLXTrackersGraphView& g) {
            settled = !g.openingReframePending && !g.renderer->hasTimedAnimations();
        });
        return settled && cameraResting();
    }));
    const QVector3D before = camera();
    expectNodesDrawnByKind(atlas, view);
    ASSERT_TRUE(processEventsUntil(cameraResting));
    ASSERT_EQ(before, camera()) << "probing the nodes moved the camera";
    turnWheel(atlas, graph, 120);  // away from the user: closer
    ASSERT_TRUE(processEventsUntil([&] { return camera().z() < before.z() - 1 && cameraResting(); })) << camera().z();
    const QVector3D in = camera();
    EXPECT_FLOAT_EQ(before.x(), in.x());
    EXPECT_FLOAT_EQ(before.y(), in.y());
    jvguitest::keepScreenshot(atlas->grabWindow(), "trace-atlas-zoomed-in");
    turnWheel(atlas, graph, -120);
    ASSERT_TRUE(processEventsUntil([&] { return std::abs(camera().z() - before.z()) < 0.01f && cameraResting(); }))
        << camera().z();
    EXPECT_FLOAT_EQ(before.x(), camera().x());
    EXPECT_FLOAT_EQ(before.y(), camera().y());

    // The buttons as a user clicks them: "+" brings the camera closer about the view's centre,
    // "-" takes it back as far.
    QQuickItem* zoomIn = findUnder(atlas->contentItem(), QStringLiteral("graphZoomIn"));
    QQuickItem* zoomOut = findUnder(atlas->contentItem(), QStringLiteral("graphZoomOut"));
    ASSERT_NE(nullptr, zoomIn);
    ASSERT_NE(nullptr, zoomOut);
    const QVector3D start = camera();
    clickItem(atlas, zoomIn);
    ASSERT_TRUE(processEventsUntil([&] { return camera().z() < start.z() - 1 && cameraResting(); }))
        << "+ left the camera at " << camera().z() << " from " << start.z();
    EXPECT_FLOAT_EQ(start.x(), camera().x());
    EXPECT_FLOAT_EQ(start.y(), camera().y());
    const float closer = start.z() - camera().z();
    clickItem(atlas, zoomOut);
    EXPECT_TRUE(processEventsUntil([&] { return std::abs(camera().z() - start.z()) < 0.01f && cameraResting(); }))
        << "- left the camera at " << camera().z() << ", " << closer << " closer than at " << start.z();
    atlas->close();
}

TEST_F(GuiEndToEnd, OffReachesDisconnectedAndTheTrayTurnsOff) {
    ASSERT_NO_FATAL_FAILURE(needOn());
    gui->stopVpn();
    ASSERT_TRUE(processEventsUntil([&] { return gui->currentVpnState() == 1; }, kConnectLimitMs))
        << "state " << gui->currentVpnState();
    EXPECT_EQ(JVVpnSDK::IVpnStatusCallback::Disconnected, JVVpnSDK::JVVpn::instance().getVpnConnectionStatus());
    const QImage offSvg =
        renderedSvg(QStringLiteral(JV_SOURCE_DIR "/ostragui/qml/images/systray/off_32.svg"), QSize(32, 32));
    EXPECT_TRUE(sameImage(gui->systemTrayIcon()->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
                          offSvg, 8));
}

TEST_F(GuiEndToEnd, TheKillSwitchBoxStoresTheSettingAndTurnsGreenFromThePushedStatus) {
    // Off: a kill switch turned on and off while connected has the service reconnect, which
    // the next case would meet.
    const std::string on = kStoredTrue;
    QQuickItem* row = nullptr;
    QQuickItem* box = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSettingsWithTheKillSwitchOff(row, box));
    EXPECT_GT(shareOf(window->grabWindow(), box, Qt::white, 8), 0.5);

    clickItem(window, row);
    ASSERT_TRUE(processEventsUntil([&] { return registryValue("KillSwitchEnabled") == on; }, kBackendLimitMs))
        << registryValue("KillSwitchEnabled");
    // The service's pushed status reaches the SDK ...
    ASSERT_TRUE(processEventsUntil([&] { return JVVpnSDK::JVVpn::instance().isKillswitchEnabled(); }, kBackendLimitMs));
    // ... and the box shows it, also where the window's own toggle is undone first: the
    // refresh the SDK's callback asks for turns it green again.
    window->setProperty("pKillswitchEnabled", false);
    EXPECT_TRUE(processEventsUntil([&] { return shareOf(window->grabWindow(), box, Qt::white, 8) > 0.5; }));
    ASSERT_TRUE(QMetaObject::invokeMethod(gui, "updateKillswitchState"));
    EXPECT_TRUE(window->property("pKillswitchEnabled").toBool());
    expectKillSwitchBoxGreen(box, "settings-kill-switch-on");
    // Off again, as the other cases expect the machine.
    clickItem(window, row);
    EXPECT_TRUE(processEventsUntil([&] { return !JVVpnSDK::JVVpn::instance().isKillswitchEnabled(); }, kBackendLimitMs));
    EXPECT_NE(on, registryValue("KillSwitchEnabled"));
}

// The service stopped and started again as an administrator would, while the GUI runs: ON
// while it is away gives the restart-service error (never silence); once it is back the GUI
// is its client again by itself and follows it to Connected and back.
TEST_F(GuiEndToEnd, TheGuiFollowsTheServiceThroughARestart) {
    ASSERT_NO_FATAL_FAILURE(needOff());
    const jvtest::CommandResult stopped = jvtest::runCommand(svcctl() + " default stop 2>&1");
    ASSERT_EQ(0, stopped.exitCode) << stopped.output;
    // The control is delivered at once; the service's process ends after its stop.
    quint64 processId = 0;
    ASSERT_TRUE(processEventsUntil([&] { return !ServiceStateController::isServiceRunning(processId) && processId == 0; },
                                   kBackendLimitMs));
    const QString site = QString::fromStdString(env("JV_E2E_SITE"));
    const std::size_t shown = boxes->texts.size();
    gui->startVpn(site);  // the box runs its own loop: the answerer closes it
    ASSERT_EQ(shown + 1, boxes->texts.size());
    const std::string header = translator->translate(nullptr, "desktop_error_title_admin_permissions_needed").toStdString();
    EXPECT_NE(std::string::npos, boxes->texts.back().find(header)) << boxes->texts.back();
    boxesBefore = boxes->texts.size();  // the box this case asked for
    EXPECT_EQ(1, gui->currentVpnState());
    jvguitest::keepScreenshot(window->grabWindow(), "service-stopped");

    const int initsBefore = serviceClientInits();
    const jvtest::CommandResult started = jvtest::runCommand(svcctl() + " sc start 'Velmora Service' 2>&1");
    ASSERT_EQ(0, started.exitCode) << started.output;
    ASSERT_TRUE(ServiceStateController::isServiceRunning(processId));
    // The service reports running before its UI channel listens; the SDK notices the channel's
    // return on its own and sends its init again. A click before that meets no channel.
    ASSERT_TRUE(processEventsUntil([&] { return serviceClientInits() > initsBefore; }, kBackendLimitMs))
        << "the GUI's SDK did not become the restarted service's client";
    gui->startVpn(site);
    EXPECT_TRUE(processEventsUntil([&] { return gui->currentVpnState() == 4; }, kConnectLimitMs))
        << "state " << gui->currentVpnState();
    EXPECT_TRUE(window->property("pVpnConnected").toBool());
    jvguitest::keepScreenshot(window->grabWindow(), "service-restarted-connected");
    gui->stopVpn();
    EXPECT_TRUE(processEventsUntil([&] { return gui->currentVpnState() == 1; }, kConnectLimitMs))
        << "state " << gui->currentVpnState();
}

// The update road of the installed program: a check (the About page's button) asks the
// customization's update server on its channel with the product's user agent, the newer
// package is downloaded and verified against the kyt_x1.crt beside the program, the question
// names its version, and "Install" starts the installer, which carries the maker's signature
// inside, from its checked private copy with the installer's switches. The installer updates
// the installation: the service comes back at the new version, this GUI's SDK becomes its
// client again, and the result waits under the installation's id for the GUI's next start.
TEST_F(GuiEndToEnd, ACheckFindsVerifiesAndStartsTheSignedUpdate) {
    for (const char* name : {"JV_E2E_UPDATES", "JV_E2E_UPDATE_CHANNEL", "JV_E2E_PKI", "JV_E2E_UPDATE_INSTALLER"})
        ASSERT_NE("", env(name)) << name;
    ASSERT_NO_FATAL_FAILURE(needState(1));
    quint64 servicePid = 0;
    ASSERT_TRUE(ServiceStateController::isServiceRunning(servicePid));
    const std::string pki = env("JV_E2E_PKI");
    // The server's list as it was, put back however the case ends: a package left on offer
    // has a later check ask during another case whether to install it.
    struct ListBack {
        QString path;
        QByteArray text;
        ~ListBack() {
            QFile list(path);
            if (list.open(QIODevice::WriteOnly | QIODevice::Truncate)) list.write(text);
        }
    } listBack{QString::fromStdString(env("JV_E2E_UPDATES") + "/list.json"), {}};
    {
        QFile list(listBack.path);
        ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << listBack.path.toStdString();
        listBack.text = list.readAll();
    }
    // The GUI's first automatic check comes two to three minutes after its start, which a fast
    // run meets within this case: counted as made, it cannot find the package on offer and ask
    // a second time.
    AutoUpdater::markAutomaticCheckDoneForTests();
    const std::string package = plat::stateRoot() + "/update-package";
    const std::string tools = JV_SOURCE_DIR "/testfixtures/update/";
    const jvtest::CommandResult published = jvtest::runCommand(
        "mkdir -p " + quoted(package + "/data") + " && cp " + quoted(env("JV_E2E_UPDATE_INSTALLER")) + " " +
        quoted(package + "/data/VelmoraUpdate.exe") + " && python3 " + quoted(tools + "sign_program.py") + " " +
        quoted(package + "/data/VelmoraUpdate.exe") + " " + quoted(pki + "/maker.pem") + " " + quoted(pki + "/maker.key") +
        " && printf '{\"version\":\"2.69.36.0\"}' > " + quoted(package + "/data/VelmoraUpdate.json") + " && python3 " +
        quoted(tools + "publish_package.py") + " " + quoted(env("JV_E2E_UPDATES")) + " " +
        quoted(env("JV_E2E_UPDATE_CHANNEL")) + " 2 " + quoted(package) + " --signer " + quoted(pki + "/kyt-signer.pem") +
        " " + quoted(pki + "/kyt-signer.key") + " 2>&1");
    ASSERT_EQ(0, published.exitCode) << published.output;
    const std::string record = plat::stateRoot() + "/installer-record";
    ASSERT_EQ(0, jvtest::runCommand("mkdir -p " + quoted(record)).exitCode);
    ::setenv("JV_STUB_RECORD", record.c_str(), 1);
    const std::string folder = env("JV_E2E_SVCCTL").substr(0, env("JV_E2E_SVCCTL").rfind('/'));
    ::setenv("JV_UPDATE_PRODUCT_FOLDER", folder.c_str(), 1);
    ASSERT_NE("sz:\"2.69.36.0\"", registryValue("Version"));
    const int initsBefore = serviceClientInits();

    // The question is answered "Install".
    const QString install = translator->translate(nullptr, "desktop_message_new_update_available_download");
    delete boxes;
    boxes = new ctrltest::BoxAnswerer({[install](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == install) return button->click();
        box->reject();
    }});
    boxesBefore = 0;
    QMetaObject::invokeMethod(window, "checkUpdatesFromUI");
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(QString::fromStdString(record + "/args")); }, kBackendLimitMs))
        << "the installer never ran; boxes: " << boxes->texts.size();
    ASSERT_EQ(1u, boxes->texts.size());
    EXPECT_NE(std::string::npos, boxes->texts[0].find("(2.69.36.0)")) << boxes->texts[0];
    boxesBefore = boxes->texts.size();
    QFile args(QString::fromStdString(record + "/args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch started =
        QRegularExpression(QStringLiteral("^--elevated --silent --install-id (\\{[0-9a-f-]{36}\\})\n$"))
            .match(QString::fromUtf8(args.readAll()));
    ASSERT_TRUE(started.hasMatch());
    const std::string installId = started.captured(1).toStdString();
    // What ran is the signed program, byte for byte.
    EXPECT_EQ(trimmed(jvtest::runCommand("cmp " + quoted(record + "/bytes") + " " +
                                         quoted(package + "/data/VelmoraUpdate.exe") + " && echo same").output),
              "same");
    // The server was asked on the customization's channel with the product's user agent.
    bool onChannel = false;
    for (const QJsonObject& request : jsonLines(env("JV_E2E_UPDATES") + "/requests.log")) {
        if (!request.value("path").toString().contains(QString::fromStdString("t=" + env("JV_E2E_UPDATE_CHANNEL") + ";")))
            continue;
        onChannel = true;
        EXPECT_TRUE(request.value("user_agent").toString().contains("2.69.35.0"))
            << QJsonDocument(request).toJson().toStdString();
    }
    EXPECT_TRUE(onChannel);

    // The installer's result under the installation's id, read as the GUI's next start reads
    // it: success, stored just now. It is stored after the service was started again.
    int32_t code = -1, storedAt = 0;
    ASSERT_TRUE(processEventsUntil([&] {
        return SettingsManager::readOnlyInstance().getInstallationResult(installId, code, storedAt);
    }, kBackendLimitMs)) << "no installation result for " << installId;
    EXPECT_EQ(0, code);
    EXPECT_LE(std::llabs(static_cast<long long>(std::time(nullptr)) - storedAt), 120) << storedAt;
    // The product is at the new version: the version the framework keeps, and the restarted
    // service, a new process, which names it in its backend requests.
    EXPECT_EQ("sz:\"2.69.36.0\"", registryValue("Version"));
    quint64 updatedPid = 0;
    ASSERT_TRUE(ServiceStateController::isServiceRunning(updatedPid));
    EXPECT_NE(servicePid, updatedPid);
    auto sentWithNewVersion = [] {
        for (const QJsonObject& request : jsonLines(env("JV_E2E_BACKEND_LOG"))) {
            const QJsonObject headers = request.value("headers").toObject();
            for (auto header = headers.begin(); header != headers.end(); ++header)
                if (header.key().compare(QLatin1String("user-agent"), Qt::CaseInsensitive) == 0 &&
                    header.value().toString().contains(QLatin1String("Velmora/2.69.36.0")))
                    return true;
        }
        return false;
    };
    EXPECT_TRUE(processEventsUntil(sentWithNewVersion, kBackendLimitMs)) << "no backend request named 2.69.36.0";
    // The GUI follows the updated service: its SDK sent it "init" by itself, and the window
    // has its state and site list.
    ASSERT_TRUE(processEventsUntil([&] { return serviceClientInits() > initsBefore; }, kBackendLimitMs))
        << "the GUI's SDK did not become the updated service's client";
    EXPECT_TRUE(processEventsUntil([&] {
        return JVVpnSDK::JVVpn::instance().getVpnConnectionStatus() == JVVpnSDK::IVpnStatusCallback::Disconnected;
    }, kBackendLimitMs));
    EXPECT_EQ(1, gui->currentVpnState());
    const std::string expected = jq(".sites|length", env("JV_E2E_SITE_CONFIG"));
    EXPECT_TRUE(processEventsUntil([&] { return regularRows() == std::stoi(expected); }, kBackendLimitMs));
    jvguitest::keepScreenshot(window->grabWindow(), "updated-service-followed");
}

// The service killed while connected: nothing protects any more, and within seconds the
// window and the tray say so (OFF, the off icon), noticed on the channel itself; a switch
// tried then gives the error that the service is not there. Started again, it is followed:
// the window shows what the restarted service reports, and its site list.
TEST_F(GuiEndToEnd, AKilledServiceTurnsTheWindowOffAndItsReturnIsFollowed) {
    ASSERT_NO_FATAL_FAILURE(needOn());
    ASSERT_TRUE(showPage(0, QStringLiteral("HomeWindow")));
    ASSERT_TRUE(window->property("pVpnConnected").toBool());
    quint64 processId = 0;
    ASSERT_TRUE(ServiceStateController::isServiceRunning(processId));
    ASSERT_NE(0u, processId);
    const QImage offSvg =
        renderedSvg(QStringLiteral(JV_SOURCE_DIR "/ostragui/qml/images/systray/off_32.svg"), QSize(32, 32));
    auto trayOff = [&] {
        return sameImage(gui->systemTrayIcon()->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
                         offSvg, 8);
    };
    ASSERT_FALSE(trayOff());
    ASSERT_EQ(0, ::kill(static_cast<pid_t>(processId), SIGKILL));
    // Nothing is asked of the service meanwhile and the GUI's own periodic check is minutes
    // away: only the SDK's watch on the channel can tell the window within the limit.
    ASSERT_TRUE(processEventsUntil([&] { return gui->currentVpnState() == 1 && trayOff(); }, kBackendLimitMs))
        << "state " << gui->currentVpnState();
    EXPECT_FALSE(window->property("pVpnConnected").toBool());
    jvguitest::keepScreenshot(window->grabWindow(), "service-killed");

    // On while it is gone: the service's absence is told, never silence.
    const std::size_t shown = boxes->texts.size();
    gui->startVpn(QString::fromStdString(env("JV_E2E_SITE")));  // the box runs its own loop: the answerer closes it
    ASSERT_EQ(shown + 1, boxes->texts.size());
    const std::string header = translator->translate(nullptr, "desktop_error_title_admin_permissions_needed").toStdString();
    EXPECT_NE(std::string::npos, boxes->texts.back().find(header)) << boxes->texts.back();
    boxesBefore = boxes->texts.size();  // the box this case asked for
    EXPECT_EQ(1, gui->currentVpnState());

    // Back: what the restarted service reports (off: nothing connects by itself here), and the
    // site list the new service sends its returning client.
    ASSERT_NO_FATAL_FAILURE(needService());
    ASSERT_TRUE(processEventsUntil([&] {
        return JVVpnSDK::JVVpn::instance().getVpnConnectionStatus() == JVVpnSDK::IVpnStatusCallback::Disconnected;
    }, kBackendLimitMs));
    EXPECT_EQ(1, gui->currentVpnState());
    EXPECT_TRUE(trayOff());
    const std::string expected = jq(".sites|length", env("JV_E2E_SITE_CONFIG"));
    EXPECT_TRUE(processEventsUntil([&] { return regularRows() == std::stoi(expected); }, kBackendLimitMs));
    jvguitest::keepScreenshot(window->grabWindow(), "service-back-after-kill");
}

// The backend's configuration as its control sets it: "body" is a/config's whole answer.
bool setBackendConfig(const std::string& body) {
    // The control's port is in ports.json, beside the backend's request log.
    const std::string ports = QFileInfo(QString::fromStdString(env("JV_E2E_BACKEND_LOG"))).absolutePath().toStdString() +
                              "/ports.json";
    const std::string control = jq(".control", ports);
    if (control.empty()) return false;
    const jvtest::CommandResult posted =
        jvtest::runCommand("curl -sf -X POST http://127.0.0.1:" + control + "/state -d " +
                           quoted("{\"config\":" + body + "}") + " >/dev/null");
    return posted.exitCode == 0;
}

// The backend drops every site: the window empties its list and says no location is in use,
// hides the Trace Atlas row the configuration gated, and shows no download failure, as nothing
// failed (the SDK never starts again either). The list's return fills the rows and brings the
// row back, without a restart. The backend refetches on a language change, as a user's choice
// of language makes it.
TEST_F(GuiEndToEnd, ABackendWithNoSitesEmptiesTheListWithoutAnErrorAndItsReturnFillsIt) {
    ASSERT_NO_FATAL_FAILURE(needOff());
    const std::string siteConfig = jq(".", env("JV_E2E_SITE_CONFIG"));
    const int expected = std::stoi(jq(".sites|length", env("JV_E2E_SITE_CONFIG")));
    ASSERT_GT(expected, 0);
    ASSERT_EQ("true", jq(".config.\"prot-log\"", env("JV_E2E_SITE_CONFIG")));
    auto traceAtlasRowShown = [] {
        QQuickItem* row = item(QStringLiteral("sideMenuRow_4"));
        return row && row->isVisible() && row->height() > 0;
    };
    auto locationText = [] {
        QQuickItem* button = item(QStringLiteral("locationButton"));
        return button ? button->property("text").toString() : QString();
    };
    const QString noLocation = translator->translate(nullptr, "location_not_set");
    ASSERT_FALSE(noLocation.isEmpty());
    ASSERT_TRUE(showPage(0, QStringLiteral("HomeWindow")));
    auto homeShownWhole = [] {
        QQuickItem* loader = item(QStringLiteral("pageLoader"));
        return processEventsUntil([&] {
            return loader && page() && page()->objectName() == QLatin1String("HomeWindow") && loader->opacity() == 1.0;
        });
    };
    // The positive control of what the empty list takes away.
    ASSERT_TRUE(processEventsUntil([&] { return regularRows() == expected && traceAtlasRowShown(); }, kBackendLimitMs));
    ASSERT_TRUE(processEventsUntil([&] { return !locationText().isEmpty() && locationText() != noLocation; }))
        << locationText().toStdString();

    // Whatever happens below, the backend's list and the service's language come back.
    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    struct Restore {
        std::string config;
        ~Restore() {
            EXPECT_TRUE(setBackendConfig(config));
            JVVpnSDK::JVVpn::instance().setCurrentLanguage("en");
        }
    } restore{siteConfig};
    const int initsBefore = serviceClientInits();
    const std::size_t configsBefore = backendRequests(QStringLiteral("/hlx-prov/0/a/config")).size();
    ASSERT_TRUE(setBackendConfig(R"({"result":"ok","config":{},"sites":[],"groups":[],"default":{}})"));
    ASSERT_TRUE(sdk.setCurrentLanguage("fi"));
    ASSERT_TRUE(processEventsUntil([&] {
        return gui->sites().getItemCount() == 0 && !traceAtlasRowShown() && locationText() == noLocation;
    }, kBackendLimitMs)) << gui->sites().getItemCount() << " rows, \"" << locationText().toStdString() << "\"";
    EXPECT_EQ(-1, window->property("pCurrentSiteIndex").toInt());
    // The side menu changed under the home page: the picture once the page shows whole again.
    EXPECT_TRUE(homeShownWhole());
    jvguitest::keepScreenshot(window->grabWindow(), "no-sites");

    ASSERT_TRUE(setBackendConfig(siteConfig));
    ASSERT_TRUE(sdk.setCurrentLanguage("en"));
    ASSERT_TRUE(processEventsUntil([&] { return regularRows() == expected && traceAtlasRowShown(); }, kBackendLimitMs))
        << regularRows() << " regular rows, the backend has " << expected;
    EXPECT_TRUE(processEventsUntil([&] { return locationText() != noLocation; })) << locationText().toStdString();
    // Everything the empty answer brought came before the list that followed it: no box (the
    // tear-down fails on any), no second start of the SDK, one download per change.
    EXPECT_EQ(boxesBefore, boxes->texts.size()) << boxes->texts.back();
    EXPECT_EQ(initsBefore, serviceClientInits());
    EXPECT_EQ(configsBefore + 2, backendRequests(QStringLiteral("/hlx-prov/0/a/config")).size());
    EXPECT_TRUE(homeShownWhole());
    jvguitest::keepScreenshot(window->grabWindow(), "sites-back");
}

// A second GUI, started while this one is the service's client and the site list has long
// come: this test program again, as its own process with its own controller, SDK and window,
// runs the site-list case and finds the backend's sites there.
TEST_F(GuiEndToEnd, AGuiStartedWhileTheServiceRunsHasTheSiteList) {
    if (!env("JV_E2E_SECOND_GUI").empty()) GTEST_SKIP() << "the second GUI itself";
    ASSERT_NO_FATAL_FAILURE(needService());
    const std::string expected = jq(".sites|length", env("JV_E2E_SITE_CONFIG"));
    ASSERT_TRUE(processEventsUntil([&] { return regularRows() == std::stoi(expected); }, kBackendLimitMs));
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    const jvtest::CommandResult second = jvtest::runCommand(
        "JV_E2E_SECOND_GUI=1 JV_GUI_ARTIFACTS=" + quoted(env("JV_GUI_ARTIFACTS") + "/second-gui") + " " + quoted(program) +
        " --gtest_filter=GuiEndToEnd.TheSiteListHasTheBackendsSitesAsRegularRows 2>&1");
    EXPECT_EQ(0, second.exitCode) << second.output;
    EXPECT_NE(std::string::npos, second.output.find("[  PASSED  ] 1 test")) << second.output;
}

// The service frozen (SIGSTOP) while connected: OFF pressed then reaches no one, and the
// window, which shows OFF at the press, shows again the connection the service still holds
// (so does the tray). Resumed (SIGCONT), the service takes the off it was sent and the window
// and the tray follow it.
TEST_F(GuiEndToEnd, AnOffAFrozenServiceDidNotTakeLeavesTheWindowOnUntilItDoes) {
    ASSERT_NO_FATAL_FAILURE(needOn());
    ASSERT_TRUE(showPage(0, QStringLiteral("HomeWindow")));
    quint64 processId = 0;
    ASSERT_TRUE(ServiceStateController::isServiceRunning(processId));
    ASSERT_NE(0u, processId);
    const QImage onSvg = renderedSvg(QStringLiteral(JV_SOURCE_DIR "/ostragui/qml/images/systray/on_32.svg"), QSize(32, 32));
    const QImage offSvg =
        renderedSvg(QStringLiteral(JV_SOURCE_DIR "/ostragui/qml/images/systray/off_32.svg"), QSize(32, 32));
    auto trayShows = [&](const QImage& icon) {
        return sameImage(gui->systemTrayIcon()->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
                         icon, 8);
    };
    // Resumed however the case ends: a stopped service would hold up every later case.
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{static_cast<pid_t>(processId)};
    ASSERT_TRUE(jvtest::stopWholeProcess(resume.pid));
    // Returns once the SDK's request has timed out.
    QMetaObject::invokeMethod(window, "buttonClicked", Q_ARG(QVariant, QVariant(QStringLiteral("mainSwitch"))));
    jvguitest::flushEvents();
    EXPECT_EQ(4, gui->currentVpnState());
    EXPECT_TRUE(window->property("pVpnConnected").toBool());
    EXPECT_TRUE(trayShows(onSvg));
    jvguitest::keepScreenshot(window->grabWindow(), "frozen-service-off-pressed");

    ASSERT_EQ(0, ::kill(resume.pid, SIGCONT));
    ASSERT_TRUE(processEventsUntil([&] { return gui->currentVpnState() == 1; }, kConnectLimitMs))
        << "state " << gui->currentVpnState();
    jvguitest::flushEvents();
    EXPECT_FALSE(window->property("pVpnOn").toBool());
    EXPECT_TRUE(trayShows(offSvg));
    jvguitest::keepScreenshot(window->grabWindow(), "frozen-service-resumed");
}


// The kill switch clicked while the service is frozen (SIGSTOP): the click's request goes
// unanswered and the box stays as the service last told. Resumed, the service takes the
// queued request without announcing it; the box must follow what is now in force, not keep
// showing the opposite.
TEST_F(GuiEndToEnd, AKillSwitchAFrozenServiceTookLaterTurnsTheBoxOnOnceItAnswers) {
    const std::string on = kStoredTrue;
    QQuickItem* row = nullptr;
    QQuickItem* box = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSettingsWithTheKillSwitchOff(row, box));
    quint64 processId = 0;
    ASSERT_TRUE(ServiceStateController::isServiceRunning(processId));
    ASSERT_NE(0u, processId);
    // Off again however the case ends, as the other cases expect the machine; resumed first.
    struct Off {
        ~Off() {
            JVVpnSDK::JVVpn::instance().setKillswitchEnabled(false);
            jvguitest::flushEvents();
        }
    } off;
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{static_cast<pid_t>(processId)};
    ASSERT_TRUE(jvtest::stopWholeProcess(resume.pid));
    clickItem(window, row);  // returns once the SDK's request has timed out
    jvguitest::flushEvents();
    EXPECT_FALSE(JVVpnSDK::JVVpn::instance().isKillswitchEnabled());
    EXPECT_FALSE(window->property("pKillswitchEnabled").toBool());
    jvguitest::keepScreenshot(window->grabWindow(), "frozen-service-kill-switch-clicked");

    ASSERT_EQ(0, ::kill(resume.pid, SIGCONT));
    ASSERT_TRUE(processEventsUntil([&] { return registryValue("KillSwitchEnabled") == on; }, kBackendLimitMs))
        << registryValue("KillSwitchEnabled");
    EXPECT_TRUE(processEventsUntil([&] { return window->property("pKillswitchEnabled").toBool(); }, kBackendLimitMs))
        << "the service holds the kill switch on, the window shows it off";
    EXPECT_TRUE(JVVpnSDK::JVVpn::instance().isKillswitchEnabled());
    // What the switch enables follows it (the button fades in).
    QQuickItem* trusted = item(QStringLiteral("settingsTrustedNetworksButton"));
    ASSERT_NE(nullptr, trusted);
    EXPECT_TRUE(processEventsUntil([&] { return trusted->isEnabled() && trusted->opacity() == 1.0; }));
    expectKillSwitchBoxGreen(box, "frozen-service-kill-switch-resumed");
    EXPECT_EQ(on, registryValue("KillSwitchEnabled"));
}

}  // namespace
