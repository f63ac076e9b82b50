// The controller's protection-log requests and expiry, its telemetry answers, the update
// state on the settings screen and its periodic reports, with the real SDK on its fake
// service, a QML window standing in for the program's and scripted outside services.
#include <QDateTime>
#include <QApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTranslator>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "common/settings/SettingsManager.h"
#include "ostragui/testsupport/RealService.h"
#include "ostragui/tests/controller/BoxAnswerer.h"
#include "ostragui/tests/controller/ControllerFixture.h"
#include "ostragui/tests/controller/QmlTestWindow.h"
#include "platform/StateRoot.h"
#include "platform/service/ServiceControl.h"
#include "platform/testsupport/RunCommand.h"

using namespace ctrltest;
using jvguitest::processEventsUntil;

namespace {

// The properties and functions of the window these operations use.
const char* const kReportsWindowBody = R"QML(
    property string pTrafficCount: ""
    property bool pUpdateAvailable: false
    property bool pUpdateCheckOngoing: false
    property string pUpdateCheckResultStr: ""
    property string pUpdateCheckedLastTimeStr: ""
    property bool pProtectionLogTutorialShown: false
    property bool pProtectionLogFirstUseTooltipCanBeShown: true
    property int pHarmfulSitesCount: 7
    property int pTrackingAttemptsCount: 12
    function vpnStatusChanged(status) {}
    function selectionChanged(page) {}
)QML";

// Whole seconds, with the milliseconds cut off, as the controller's clock gives them.
qint64 nowSecs() { return QDateTime::currentMSecsSinceEpoch() / 1000; }

// Runs `body` with the controller's clock held at the current second, so checks at a
// one-second boundary see the second they were set up for however long the body takes.
template <typename Body>
void atFixedSecond(Body body) {
    // The second is captured by value and also passed to `body`, so settings made from it and the
    // controller's own reading agree exactly. The clock is not put back afterwards: later calls in
    // the same test still see this second until another one is set.
    const qint64 now = nowSecs();
    controllerEnvironment().currentSecs = [now] { return now; };
    body(now);
}

struct UpdaterState {
    bool failed = false;
    bool available = false;
    bool installable = false;
    QString version;
};

class ScriptedUpdater final : public IAutoUpdater {
public:
    // Both arguments are kept as references, so a test can change the state after the controller
    // has made its updater and the next question gets the new answer.
    ScriptedUpdater(ServiceRecord& record, const UpdaterState& state) : record_(record), state_(state) {}
    void checkUpdatesFromUI() override { record_.add("checkUpdatesFromUI"); }
    void installLatestAvailableUpdate() override { record_.add("installLatestAvailableUpdate"); }
    void doUpdateCheck(bool) override {}
    void setUpgradeRequired() override {}
    // The answers are independent of one another, which lets a test combine states, such as failed
    // and available together, and see which one the controller puts first.
    bool hasUpdateHandlerFailed() const override { return state_.failed; }
    bool isUpdateAvailable() const override { return state_.available; }
    bool isUpdateInstallable() const override { return state_.installable; }
    bool isUpdateHandlerActive() const override { return false; }
    QString getLatestAvailableUpdateVersion() const override { return state_.version; }

private:
    ServiceRecord& record_;
    const UpdaterState& state_;
};

// Site icons by site URL, as the loaded site information would give them.
class ScriptedCustomization final : public ICustomizationManager {
public:
    ScriptedCustomization(ServiceRecord& record, const std::map<QString, QString>& icons)
        : record_(record), icons_(icons) {}
    void refreshDownloads() override {}
    QString getSupportUrl() const override { return QString(); }
    QString getLocalFilePathForUrl(const QString&) const override { return QString(); }
    // A site without an entry gives an empty string, the same answer as a site stored with an
    // empty icon.
    QString getProtectionLogSiteIcon(const QString& site) const override {
        const auto it = icons_.find(site);
        return it == icons_.end() ? QString() : it->second;
    }
    void setProtectionLogSitesInfo(const QString& f, const QString& url) override {
        record_.add("setProtectionLogSitesInfo|" + f.toStdString() + "|" + url.toStdString());
    }
    // Only recorded, nothing is fetched: tests check the file name and the full address the
    // controller asked for.
    void downloadFile(const QString& f, const QString& url) override {
        record_.add("downloadFile|" + f.toStdString() + "|" + url.toStdString());
    }

private:
    ServiceRecord& record_;
    const std::map<QString, QString>& icons_;
};

// Owns the record and the scripted answers, while the services it makes only refer to them. It
// must therefore live as long as those services, and one record collects the calls to all three.
class ScriptedFactory final : public ControllerServiceFactory {
public:
    std::unique_ptr<IAutoUpdater> createAutoUpdater(QObject*, SettingsManager&) override {
        return std::make_unique<ScriptedUpdater>(record, updater);
    }
    std::unique_ptr<ICustomizationManager> createCustomizationManager(SettingsManager&,
                                                                      std::shared_ptr<Corvalt::HLX::HttpSession>) override {
        return std::make_unique<ScriptedCustomization>(record, icons);
    }
    std::unique_ptr<IDataPipelineSender> createDataPipelineSender(IDataPipelineSenderDelegate*) override {
        return std::make_unique<RecordingSender>(record);
    }
    ServiceRecord record;
    UpdaterState updater;
    std::map<QString, QString> icons;
};

// The update texts as a string table would give them (the keys otherwise).
class UpdateTexts : public QTranslator {
public:
    // An empty result tells Qt that this translator has no such text, and the key itself is then
    // shown. The `%1` is filled by the controller, so version 2.0 reads "Version 2.0 is out".
    QString translate(const char*, const char* key, const char*, int) const override {
        if (QLatin1String(key) == QLatin1String("desktop_update_check_new_update_available")) return "Version %1 is out";
        return QString();
    }
};

class ProtectionLogAndReportsTest : public ControllerTest {
protected:
    // The factory is in place before a test makes its controller, which takes its services from
    // it.
    void SetUp() override {
        ControllerTest::SetUp();
        scripted = std::make_shared<ScriptedFactory>();
        setControllerServiceFactory(scripted);
    }
    // Tests that need the controller's started state use this; those that only ask it for values
    // make it without init. A failed assertion here leaves only this helper, not the test that
    // called it.
    void start() {
        startServiceAndSdk();
        makeController();
        ASSERT_TRUE(gui->init(false));
    }
    void bindWindow() {
        qml.bind(*gui, kReportsWindowBody);
        window = qml.window;
    }
    // The service has seen every request sent before this one.
    void syncWithService() {
        // Makes it possible to check that something was not sent: once the status request has been
        // counted, an unchanged count of another request means it never went out. The wait expects
        // exactly one more, so nothing else may ask for the status meanwhile.
        const std::size_t before = service.countOf("get_protection_log_status");
        gui->getProtectionLogStatus(true);
        ASSERT_TRUE(processEventsUntil([&] { return service.countOf("get_protection_log_status") == before + 1; }));
    }
    std::string applicationData() { return QString::fromStdWString(gui->getApplicationData()).toStdString(); }
    // With -e, jq ends with 0 only if its last result is neither false nor null, so the filter is
    // a condition. It stands in single quotes on the command line and must not contain one.
    bool jqAccepts(const std::string& json, const std::string& filter) {
        const std::string file = plat::statePath("appdata.json");
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before jq reads it.
        std::ofstream(file) << json;
        return jvtest::runCommand("jq -e '" + filter + "' '" + file + "' >/dev/null").exitCode == 0;
    }

    std::shared_ptr<ScriptedFactory> scripted;
    QmlTestWindow qml;
    // The same pointer as `qml.window`, null until bindWindow has run.
    QQuickWindow* window = nullptr;
};

}  // namespace

TEST_F(ProtectionLogAndReportsTest, AliveEventGoesWhenHalfADayHasPassedAndIsStoredByTheService) {
    start();
    struct Case {
        qint64 age;
        // The limit of half a day, 43200 s, is included: one second less sends nothing. The case
        // without an event must come first, because it expects the service's log to hold no such
        // request at all, and the log keeps what later cases send.
        std::size_t events;
    } cases[] = {{43199, 0}, {43200, 1}, {86400 * 30, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        std::size_t before = 0;
        qint64 stored = 0;
        atFixedSecond([&](qint64 now) {
            // The setting is a 32-bit integer, hence the cast.
            SettingsManager::instance().setIntValue("PulseEventSentTime", static_cast<int32_t>(now - c.age));
            before = scripted->record.count("sendAliveEvent");
            gui->onPeriodicCheckTimer();
            stored = now;
        });
        EXPECT_EQ(before + c.events, scripted->record.count("sendAliveEvent"));
        // The requests of this tick must have arrived before the service's log is read.
        syncWithService();
        // `objects` drops requests that are not JSON objects, on which `has` would fail. The
        // result is one time per line, for all cases so far.
        const std::string last = service.jq(".request | objects | select(has(\"pulse_sent_ts\")) | .pulse_sent_ts.ts");
        if (c.events == 0) {
            EXPECT_EQ("", last);
            continue;
        }
        // Takes the last line: the search starts before the final line break, so "10\n20\n" finds
        // the break at 2 and leaves "20\n". With a single line nothing is found, and adding 1 to
        // npos gives 0, the start.
        const qint64 ts = std::stoll(last.substr(last.rfind('\n', last.size() - 2) + 1));
        EXPECT_EQ(stored, ts);
        // The controller's clock is the system's: `date` agrees (the slack is the run's own time).
        EXPECT_LE(std::llabs(ts - std::stoll(jvtest::runCommand("date +%s").output)), 30);
        const std::string bodies = service.bodiesOf("pulse_sent_ts");
        const std::string lastBody = bodies.substr(bodies.rfind('\n', bodies.size() - 2) + 1);
        // The whole body is compared, so the request may carry nothing but the time.
        EXPECT_EQ(R"({"pulse_sent_ts":{"ts":)" + std::to_string(ts) + "}}\n", lastBody);
    }
}

TEST_F(ProtectionLogAndReportsTest, ApplicationDataDescribesTheStateOnlyWithConsent) {
    startServiceAndSdk();
    makeController();
    bindWindow();
    SettingsManager::instance().setBoolValue("ImproveServiceEnabled", false);
    // Traffic is set although consent is missing, so the empty object shows that data is withheld
    // and not merely absent.
    gui->updateTraffic(1999);
    EXPECT_EQ("{}", applicationData());
    // All three start as true, so a false afterwards must have been written by getConsent.
    bool improvement = true, offers = true, tips = true;
    gui->getConsent(improvement, offers, tips);
    EXPECT_FALSE(improvement);

    SettingsManager::instance().setBoolValue("ImproveServiceEnabled", true);
    gui->getConsent(improvement, offers, tips);
    EXPECT_TRUE(improvement);
    EXPECT_FALSE(offers);
    EXPECT_FALSE(tips);
    const std::string data = applicationData();
    // The JSON is compact, without spaces or line breaks.
    EXPECT_EQ(std::string::npos, data.find_first_of(" \n")) << data;
    // Kilobytes are rounded down: 1999 gives 1 here, and 999 gives 0 further below.
    EXPECT_TRUE(jqAccepts(data, R"(.feature.state.traffic_kb==1 and .feature.state.sitechoice=="automatic")")) << data;
    // The two counts are read from the window's properties, 7 and 12 in the QML above, and go out
    // as strings.
    EXPECT_TRUE(jqAccepts(data, R"(.feature.state.harmful=="7" and .feature.state.tracking=="12")")) << data;
    EXPECT_TRUE(jqAccepts(data, R"(.protection=="off" and .feature.launch_at_startup==true and .feature.killswitch==false)"))
        << data;
    // With no app bypassing the VPN the member is left out instead of being 0; one such app below
    // makes it 1.
    EXPECT_TRUE(jqAccepts(data, R"(.feature|has("excluded_apps")|not)")) << data;
    EXPECT_TRUE(jqAccepts(data, R"(.feature.browsingprotection=="off" and .feature.antitracking=="off")")) << data;

    gui->updateTraffic(999);
    HLXAppList::AppItem app(1, "tool", "", "/opt/tool/tool.exe", "", "");
    // Only the flag makes the app count as excluded, so it is set before the item is added.
    app.vpnBypassEnabled = true;
    gui->bypassApps().addOrUpdateApp(app);
    gui->setVpnState(4);
    const std::string later = applicationData();
    EXPECT_TRUE(jqAccepts(later, R"(.feature.state.traffic_kb==0 and .feature.excluded_apps==1 and .protection=="on")"))
        << later;

    // Protocol names by the SDK's value; unknown ones leave the member out.
    struct Case {
        int protocol;
        const char* name;
    } cases[] = {{1, "OpenVPN"}, {2, "IKEv1"}, {3, "IKEv2"}, {4, "OpenVPN_TCP"}, {0, ""}, {5, ""}};
    // Asks the static function directly; 0 and 5 lie just outside the known values and give an
    // empty name.
    for (const Case& c : cases) EXPECT_EQ(c.name, OstraGui::getProtocolName(c.protocol).toStdString()) << c.protocol;

    // Operator and endpoint from the settings.
    SettingsManager::instance().setStringValue("OperatorID", "");
    // An empty operator id is answered with the default 666, a stored one as it is.
    EXPECT_EQ(L"666", gui->getOperatorId());
    SettingsManager::instance().setStringValue("OperatorID", "op-1");
    EXPECT_EQ(L"op-1", gui->getOperatorId());
    SettingsManager::instance().setStringValue("DPUrl", "https://dp.example/ingest");
    EXPECT_EQ(L"https://dp.example/ingest", gui->getDataPipelineUrl());
    EXPECT_TRUE(gui->isDataPipelineAllowed());
    gui->DataPipelineSender_OnSentToServer();
    EXPECT_EQ(1u, logs.count("OstraGui::DataPipelineSender_OnSentToServer: Sent DP data", 4));
}

TEST_F(ProtectionLogAndReportsTest, ExpiredLogIsClearedAndTheEndIsToldOnce) {
    // The end of the log is told by a tray balloon, which cannot come up without a system tray.
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    start();
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkGreen);
    gui->setTrayIcons(QIcon(pixmap), QIcon(pixmap), {QIcon(pixmap), QIcon(pixmap), QIcon(pixmap), QIcon(pixmap)});
    // The icon must be visible before the checks begin, as the balloon belongs to it.
    ASSERT_TRUE(processEventsUntil([&] { return gui->systemTrayIcon()->isVisible(); }));
    SettingsManager::instance().setStringValue("ProtLogUserId", "S-1-5-21-1");
    SettingsManager::instance().setBoolValue("ProtLogEndedNotificationShown", false);

    // A null `enabled` leaves the member out: config(100, 50, nullptr) gives
    // `{"logExp":100,"logEnd":50}`.
    auto config = [](qint64 exp, qint64 end, const char* enabled) {
        return "{\"logExp\":" + std::to_string(exp) + ",\"logEnd\":" + std::to_string(end) +
               (enabled ? std::string(",\"enabled\":\"") + enabled + "\"" : std::string()) + "}";
    };
    // The two limits differ: a log expires only after its second has passed, while its end is told
    // in that very second. An expired log is cleared without a notice even though its end has
    // passed too. The notice also needs `enabled` to be exactly "on" and an end other than 0. The
    // case that gives the notice stands last, so the ones before it run with none shown.
    struct Case {
        const char* what;
        std::function<std::string(qint64)> text;
        std::size_t clears;
        std::size_t notices;
    } cases[] = {
        {"expired a second ago", [&](qint64 now) { return config(now - 1, now - 100, "on"); }, 1, 0},
        {"expires now", [&](qint64 now) { return config(now, now - 100, "off"); }, 0, 0},
        {"not JSON", [&](qint64) { return std::string("{logExp:1"); }, 0, 0},
        {"ends in a second", [&](qint64 now) { return config(now + 100, now + 1, "on"); }, 0, 0},
        {"On is not on", [&](qint64 now) { return config(now + 100, now, "On"); }, 0, 0},
        {"enabled missing", [&](qint64 now) { return config(now + 100, now, nullptr); }, 0, 0},
        {"no end", [&](qint64 now) { return config(now + 100, 0, "on"); }, 0, 0},
        {"ended now", [&](qint64 now) { return config(now + 100, now, "on"); }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t clears = 0;
        std::size_t notices = 0;
        atFixedSecond([&](qint64 now) {
            // Requests still on their way from the case before are counted first, so they cannot
            // be taken for this one's.
            syncWithService();
            clears = service.countOf("clear_expired_protection_log");
            notices = service.countOf("protectionLogNotificationShown");
            SettingsManager::instance().setStringValue("ProtLogConfig", c.text(now));
            gui->onPeriodicCheckTimer();
        });
        // Most cases expect no request, which can be told only after the service has caught up.
        syncWithService();
        EXPECT_EQ(clears + c.clears, service.countOf("clear_expired_protection_log"));
        EXPECT_EQ(notices + c.notices, service.countOf("protectionLogNotificationShown"));
    }
    // The notice: the service was told before the balloon of kind 7 came up.
    EXPECT_EQ(7, gui->lastTrayMessageKind());
    QWidget* balloon = nullptr;
    // The balloon is a private class of Qt, so it can be recognised only by its class name among
    // the top-level widgets.
    ASSERT_TRUE(processEventsUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && QByteArray(w->metaObject()->className()) == "QBalloonTip") balloon = w;
        return balloon != nullptr;
    }));
    jvguitest::keepScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "protection-log-finished");
    // Closed so that it does not stay on the screen for the steps that follow.
    balloon->close();

    // Once the service has stored the flag, nothing more.
    SettingsManager::instance().setBoolValue("ProtLogEndedNotificationShown", true);
    syncWithService();
    const std::size_t shown = service.countOf("protectionLogNotificationShown");
    atFixedSecond([&](qint64 now) {
        SettingsManager::instance().setStringValue("ProtLogConfig", config(now + 100, now, "on"));
        gui->onPeriodicCheckTimer();
    });
    syncWithService();
    EXPECT_EQ(shown, service.countOf("protectionLogNotificationShown"));
}

TEST_F(ProtectionLogAndReportsTest, AuthFailureIsReportedWithinFiveMinutesThenWithinTwoHours) {
    start();
    SettingsManager::instance().setStringValue("ClientAuthFailureData", "peer 4711 refused");
    // The order matters, because only the first check uses the narrow window of 300 s; the later
    // ones use 7200 s and would report an age of 400 s. An age of 7199 s is still in, 7201 s is
    // out, and a time 5 s in the future is not reported.
    struct Case {
        qint64 age;
        std::size_t reports;
    } cases[] = {{400, 0}, {200, 1}, {7199, 1}, {7201, 0}, {-5, 0}};
    // The first check uses the five-minute window: 400 s is too old for it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        // The count includes the stored text, which must be passed on unchanged.
        const std::size_t before = scripted->record.count("sendErrorMessage|peer 4711 refused");
        atFixedSecond([&](qint64 now) {
            SettingsManager::instance().setLongLongValue("ClientAuthFailureTime", now - c.age);
            gui->reportIpcAuthFailureIfNeeded();
        });
        EXPECT_EQ(before + c.reports, scripted->record.count("sendErrorMessage|peer 4711 refused"));
    }
    // Nothing recorded: nothing sent.
    SettingsManager::instance().setLongLongValue("ClientAuthFailureTime", 0);
    gui->reportIpcAuthFailureIfNeeded();
    // Counted without the text, so a report with other contents would show up too. The two are
    // those for 200 s and 7199 s.
    EXPECT_EQ(2u, scripted->record.count("sendErrorMessage"));
}

TEST_F(ProtectionLogAndReportsTest, UpdateStateFollowsTheFirstMatchingRow) {
    UpdateTexts texts;
    qApp->installTranslator(&texts);
    makeController();
    bindWindow();
    // The rows run from the strongest state to the weakest: a running check hides everything, a
    // failure hides an available update, and an update is offered only if it is both available and
    // installable. The first three rows have the same last two flags, so only the order of the
    // controller's checks can tell them apart.
    struct Case {
        bool ongoing;
        UpdaterState state;
        const char* text;
        bool available;
    } cases[] = {
        {true, {true, true, true, "2.0"}, "desktop_update_check_checking", false},
        {false, {true, true, true, "2.0"}, "error_server_config_download_failed", false},
        {false, {false, true, true, "2.0"}, "Version 2.0 is out", true},
        {false, {false, true, false, "2.0"}, "desktop_update_check_already_up_to_date", false},
        {false, {false, false, true, "2.0"}, "desktop_update_check_already_up_to_date", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The updater refers to this object, so the controller sees the new state without being
        // made again.
        scripted->updater = c.state;
        gui->refreshUpdateStateInfo(c.ongoing);
        EXPECT_EQ(c.text, window->property("pUpdateCheckResultStr").toString().toStdString());
        EXPECT_EQ(c.available, window->property("pUpdateAvailable").toBool());
        EXPECT_EQ(c.ongoing, window->property("pUpdateCheckOngoing").toBool());
    }
    // From here on the texts are the bare keys again, and the application keeps no pointer to a
    // translator local to this test.
    qApp->removeTranslator(&texts);

    // A check that starts leaves the last-check text alone; one that ends writes it.
    scripted->updater = UpdaterState();
    // The signal is sent by hand because the scripted updater never runs a check of its own.
    emit gui->updater()->updateCheckStateChanged(true);
    EXPECT_TRUE(window->property("pUpdateCheckOngoing").toBool());
    EXPECT_EQ("", window->property("pUpdateCheckedLastTimeStr").toString().toStdString());
    EXPECT_FALSE(gui->lastUpdateCheck().isValid());
    emit gui->updater()->updateCheckStateChanged(false);
    EXPECT_FALSE(window->property("pUpdateCheckOngoing").toBool());
    ASSERT_TRUE(gui->lastUpdateCheck().isValid());
    // The window gets the time as text in the short format of the system's locale, so the expected
    // text is built from the same stored time instead of a second reading of the clock.
    EXPECT_EQ(QLocale::system().toString(gui->lastUpdateCheck(), QLocale::ShortFormat).toStdString(),
              window->property("pUpdateCheckedLastTimeStr").toString().toStdString());
    EXPECT_LE(std::llabs(gui->lastUpdateCheck().secsTo(QDateTime::currentDateTime())), 5);

    // Both calls are only passed on to the updater, each of them once.
    gui->handleUpdateCheck();
    gui->installLatestAvailableUpdate();
    EXPECT_EQ(1u, scripted->record.count("checkUpdatesFromUI"));
    EXPECT_EQ(1u, scripted->record.count("installLatestAvailableUpdate"));
}

TEST_F(ProtectionLogAndReportsTest, ViewsAndRelaysReportOnlyWhatTheySaw) {
    start();
    bindWindow();
    // Opening the protection log has effects even when the view is not reported: the tutorial
    // counts as shown, the tooltip goes away and the service is told.
    gui->onViewActivated("protectionlog", false);
    EXPECT_TRUE(window->property("pProtectionLogTutorialShown").toBool());
    EXPECT_FALSE(window->property("pProtectionLogFirstUseTooltipCanBeShown").toBool());
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("ProtectionLogTutorialShown") == 1; }));
    // With false as the second argument no view event is sent, whichever view it is.
    gui->onViewActivated("statistics", false);
    gui->onViewActivated("settings", false);
    EXPECT_EQ(0u, scripted->record.count("sendViewOpened"));
    gui->onViewActivated("protectionlog", true);
    // Two calls give two events: repeated views are not merged.
    gui->onViewActivated("settings", true);
    gui->onViewActivated("settings", true);
    gui->onViewActivated("sitelist", true);
    EXPECT_EQ(1u, scripted->record.count("sendViewOpened|protectionlog"));
    EXPECT_EQ(2u, scripted->record.count("sendViewOpened|settings"));
    EXPECT_EQ(1u, scripted->record.count("sendViewOpened|sitelist"));

    // An event without a name and an error without a text are dropped. The totals below are
    // counted without arguments, so a dropped one that got through would be noticed.
    gui->handleSdkTelemetryEventReceived("", "dropped");
    gui->handleSdkTelemetryEventReceived("vpn_connect", R"({"ms":12})");
    gui->handleSdkTelemetryErrorReceived("");
    gui->handleSdkTelemetryErrorReceived("tunnel failed");
    EXPECT_EQ(1u, scripted->record.count("sendApplicationActionWithPlainData"));
    EXPECT_EQ(1u, scripted->record.count(R"(sendApplicationActionWithPlainData|vpn_connect|{"ms":12})"));
    EXPECT_EQ(1u, scripted->record.count("sendErrorMessage"));
    EXPECT_EQ(1u, scripted->record.count("sendErrorMessage|tunnel failed"));

    // The four calls differ in where the parameters end up: at the top level, under the action's
    // own name, under the given context, or nowhere, which leaves the data empty.
    gui->onApplicationActionInUIWithParams(QStringLiteral("mainswitch"), QVariant(QVariantMap{{"protection", "on"}}));
    gui->onApplicationActionInUIWithParamsForThisAction("share", QVariant(QVariantMap{{"to", "mail"}}));
    gui->onApplicationActionInUIWithParamsForGivenContext("click", "globe", QVariant(QVariantMap{{"x", 1}}));
    gui->onApplicationActionInUI("help");
    EXPECT_EQ(1u, scripted->record.count(R"(sendApplicationAction|mainswitch|{"protection":"on"})"));
    EXPECT_EQ(1u, scripted->record.count(R"(sendApplicationAction|share|{"share":{"to":"mail"}})"));
    EXPECT_EQ(1u, scripted->record.count(R"(sendApplicationAction|click|{"globe":{"x":1}})"));
    EXPECT_EQ(1u, scripted->record.count("sendApplicationAction|help|"));

    gui->oemWelcomeScreenClosed();
    EXPECT_EQ(1u, logs.count("OstraGui::oemWelcomeScreenClosed: Marking it", 4));
    // The service learns of it through a request of its own, which arrives later than the log
    // line.
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("oem_welcome_shown") == 1; }));
}

TEST_F(ProtectionLogAndReportsTest, LogRequestsAskOnlyForAVisibleWindowAndPlainIcons) {
    start();
    bindWindow();
    // Leaves the bound window as the only one that can be on the screen.
    for (QWindow* other : QGuiApplication::topLevelWindows())
        if (other != window) other->hide();
    gui->protectionLogRequested();  // hidden
    window->show();
    // The window must really be on the screen before it is minimized, or the second request would
    // only repeat the hidden case.
    ASSERT_TRUE(processEventsUntil([&] { return window->isExposed(); }));
    window->showMinimized();
    gui->protectionLogRequested();
    // Without this the zero below could mean that the request had not arrived yet.
    syncWithService();
    EXPECT_EQ(0u, service.countOf("request_protection_log"));
    // One line comes from the hidden window and one from the minimized one.
    EXPECT_GE(logs.count("OstraGui::protectionLogRequested: Window is not visible", 5), 2u);
    window->showNormal();
    gui->protectionLogRequested();
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("request_protection_log") == 1; }));

    // The expected addresses are built from the same setting the controller uses, so the test does
    // not depend on its value.
    const std::string base = SettingsManager::readOnlyInstance().getApiAddress();
    gui->initializeProtectionLogSitesInfo();
    EXPECT_EQ(1u, scripted->record.count("setProtectionLogSitesInfo|sites.json|" + base +
                                         "/hlx-data/0/protectionlog/sites/0/sites.json"));

    // The icon's name becomes part of an address and a file name, so only a plain one is taken: a
    // slash or a leading dot refuses it, and an empty name or an unknown site has nothing to
    // fetch.
    scripted->icons = {{"up.example", "../x"}, {"dot.example", ".x"}, {"slash.example", "a/b.svg"},
                       {"none.example", ""}, {"t.example", "t.svg"}};
    for (const char* site : {"up.example", "dot.example", "slash.example", "none.example", "unknown.example"})
        gui->protectionLogSiteImageRequested(site);
    EXPECT_EQ(0u, scripted->record.count("downloadFile"));
    gui->protectionLogSiteImageRequested("t.example");
    EXPECT_EQ(1u, scripted->record.count("downloadFile|t.svg|" + base + "/hlx-data/0/protectionlog/sites/0/svg/t.svg"));
}

TEST_F(ProtectionLogAndReportsTest, OemReminderComesAfterStartAndAgainWhileItHolds) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    // Only the reminder's delay is short. The other two are an hour, so they cannot fire during
    // the test and add messages or a second reminder. All three are set before start().
    controllerEnvironment().oemNotificationDelayMs = 10;
    controllerEnvironment().ipcAuthFailureReportDelayMs = 3600000;
    controllerEnvironment().dailyRepeatMs = 3600000;
    // The reminder needs both: a detected OEM installation and a welcome not yet shown.
    SettingsManager::instance().setBoolValue("OEMInstallationDetected", true);
    SettingsManager::instance().setBoolValue("OEMWelcomeShown", false);
    start();
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::gray);
    gui->setTrayIcons(QIcon(pixmap), QIcon(pixmap), {QIcon(pixmap), QIcon(pixmap), QIcon(pixmap), QIcon(pixmap)});
    // Nothing calls the reminder here, so kind 8 can only come from the delayed start.
    ASSERT_TRUE(processEventsUntil([&] { return gui->lastTrayMessageKind() == 8; }));
    // Once shown, the next round shows nothing.
    gui->showTrayMessage(1, "title", "other", QSystemTrayIcon::Information, 10000);
    SettingsManager::instance().setBoolValue("OEMWelcomeShown", true);
    gui->notifyAboutOEMInstallationIfNeeded();
    EXPECT_EQ(1, gui->lastTrayMessageKind());
    // With the flag taken back the reminder comes again: it depends on the stored setting, not on
    // having been shown once.
    SettingsManager::instance().setBoolValue("OEMWelcomeShown", false);
    gui->notifyAboutOEMInstallationIfNeeded();
    EXPECT_EQ(8, gui->lastTrayMessageKind());
}

// ---- the real service stores the alive event's time (a child run: it enters a network
// namespace of its own, where the service's control socket stays)

namespace {

class RealServiceChild : public ProtectionLogAndReportsTest {
protected:
    // The parent test has already set the path to the real service's folder, and the fixture must
    // not replace it. The constructor runs before SetUp, so the flag holds by then.
    RealServiceChild() { setsAppPath = false; }
};

}  // namespace

TEST_F(RealServiceChild, DISABLED_PulseStored) {
    // The service admits this program's folder; killed when the test ends, also after a failed
    // assertion.
    jvguitest::RealService service;
    ASSERT_TRUE(service.start(jvtest::programFolder()));

    // The real error handling's boxes would wait for ever: closed, checked at the end.
    BoxAnswerer answerer;
    // The SDK is started directly, because the usual helper would bring up the fake service.
    ASSERT_TRUE(JVVpnSDK::JVVpn::instance().initialize("ostragui-test", "en", nullptr, nullptr));
    makeController();
    ASSERT_TRUE(gui->init(false));
    const qint64 now = nowSecs();
    // Held for the rest of the test, so the stored time must match exactly however long the
    // service takes.
    controllerEnvironment().currentSecs = [now] { return now; };
    // Exactly half a day ago, the first age at which the event is due.
    SettingsManager::instance().setIntValue("PulseEventSentTime", static_cast<int32_t>(now - 43200));
    gui->onPeriodicCheckTimer();
    EXPECT_EQ(1u, scripted->record.count("sendAliveEvent"));
    qint64 stored = -1;
    ASSERT_TRUE(processEventsUntil([&] {
        // Read from the store itself and not from the controller's settings, so it shows that the
        // service wrote the value. The last reading is printed if the wait fails.
        stored = jvregNumber("PulseEventSentTime");
        return stored == now;
    })) << stored;
    // Stored: the next tick sends none.
    gui->onPeriodicCheckTimer();
    EXPECT_EQ(1u, scripted->record.count("sendAliveEvent"));
    // No backend is reachable from the namespace: the only box the service may cause is the
    // failed configuration download's.
    for (const std::string& text : answerer.texts)
        EXPECT_EQ("<b>error_dialog_generic_title</b>|error_server_config_download_failed", text);
    // The controller goes first, since it still uses the SDK, and the service is stopped only
    // after its client has gone.
    gui.reset();
    JVVpnSDK::JVVpn::instance().uninitialize();
    EXPECT_EQ(0, jvtest::runCommand(std::string(JV_TEST_SVCCTL) + " default stop >/dev/null").exitCode);
    // The service must also have ended with 0 after the stop request.
    EXPECT_EQ(0, service.finish());
}

TEST_F(ProtectionLogAndReportsTest, RealServiceStoresTheAliveEventTime) {
    // Set before the child starts, which relies on this path instead of setting one.
    ASSERT_TRUE(sdktest::setAppPath(folderOf(JV_TEST_SERVICE)));
    EXPECT_TRUE(childTestPasses("RealServiceChild.DISABLED_PulseStored"));
    // The value outlives the child, so the parent can read it from the store. The 60 s allow for
    // the child's own run time.
    EXPECT_LE(std::llabs(jvregNumber("PulseEventSentTime") - nowSecs()), 60);
}
