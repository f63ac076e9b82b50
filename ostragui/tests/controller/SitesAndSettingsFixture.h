/*
 * Lets a test follow what the controller does on two sides: its service calls land in one
 * ServiceRecord, and its window writes and calls land in properties of a QML window. SetUp clears
 * stored settings and installs an AreaFactory, which later builds the services the controller asks
 * for. A test chooses the real or the fixed customization through the factory's flag before the
 * controller is created, and calls bindWindow only once the controller exists. The factory keeps
 * plain pointers to the customization objects it gave away, so a test can prepare or inspect them
 * while their owner lives.
 */
#pragma once
// The fixture of the site-list, settings and customization tests: the controller on the SDK
// and its fake service, a QML window that records what the controller writes and calls, and
// services that record the update switches and, on request, the real customization manager.
// Test (GUI) thread only.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>
#include <string>
#include <vector>

#include "common/settings/SettingsManager.h"
#include "platform/StateRoot.h"
#include "ostragui/services/CustomizationManager.h"
#include "ostragui/tests/controller/ControllerFixture.h"

namespace ctrltest {

// The update checker recording the backend's update switches.
class SwitchRecordingUpdater final : public IAutoUpdater {
public:
    // The record belongs to the factory and is held by reference, so it must outlive this updater.
    explicit SwitchRecordingUpdater(ServiceRecord& record) : record_(record) {}
    void checkUpdatesFromUI() override {}
    void installLatestAvailableUpdate() override {}
    void doUpdateCheck(bool) override {}
    void setUpgradeRequired() override {}
    bool hasUpdateHandlerFailed() const override { return false; }
    bool isUpdateAvailable() const override { return false; }
    bool isUpdateInstallable() const override { return false; }
    bool isUpdateHandlerActive() const override { return false; }
    QString getLatestAvailableUpdateVersion() const override { return QString(); }
    // The state is written as a decimal number, so a state of 2 is recorded as "updates|2".
    void setVorn2UpdatesEnabledState(int state) override { record_.add("updates|" + std::to_string(state)); }
    // The flag becomes 1 or 0, giving "httpsDisabled|1" when HTTPS is switched off.
    void setVorn2HttpsDisabledState(bool disabled) override {
        record_.add(std::string("httpsDisabled|") + (disabled ? "1" : "0"));
    }

private:
    ServiceRecord& record_;
};

// The program's customization manager behind the controller's interface, counting calls.
class RealCustomization final : public ICustomizationManager {
public:
    // The session's shared ownership moves on into the manager; this wrapper keeps no share of its
    // own.
    RealCustomization(SettingsManager* settings, std::shared_ptr<Corvalt::HLX::HttpSession> session,
                      ServiceRecord& record)
        : manager(settings, std::move(session)), record_(record) {
        // A signal connected to a signal: when the inner manager reports a finished download, the
        // wrapper emits the same report. Without this, anyone listening on the interface would
        // never hear of a real download, because the manager is a separate object.
        connect(&manager, &CustomizationManager::fileDownloaded, this, &ICustomizationManager::fileDownloaded);
    }
    void refreshDownloads() override { manager.refreshDownloads(); }
    QString getSupportUrl() const override { return manager.getSupportUrl(); }
    QString getLocalFilePathForUrl(const QString& name) const override { return manager.getLocalFilePathForUrl(name); }
    QString getProtectionLogSiteIcon(const QString& site) const override { return manager.getProtectionLogSiteIcon(site); }
    void setProtectionLogSitesInfo(const QString& f, const QString& url) override { manager.setProtectionLogSitesInfo(f, url); }
    // The entry is written before the call is passed on, so it precedes anything the real download
    // records. Its form is "downloadFile|name|url", the same as in FixedCustomization, so a test
    // can expect the same text with either one.
    void downloadFile(const QString& f, const QString& url) override {
        record_.add("downloadFile|" + f.toStdString() + "|" + url.toStdString());
        manager.downloadFile(f, url);
    }
    void setAppearanceFile(const QString& path) override { manager.setAppearanceFile(path); }
    QString getPrintedName() const override { return manager.getPrintedName(); }
    QColor getMenuBackgroundColor() const override { return manager.getMenuBackgroundColor(); }

    // Public so that tests can reach the real object past the interface. It is a member, so it
    // lives exactly as long as the wrapper.
    CustomizationManager manager;

private:
    ServiceRecord& record_;
};

// A customization stand-in with fixed local files and a fixed protection-log sites map.
class FixedCustomization final : public ICustomizationManager {
public:
    explicit FixedCustomization(ServiceRecord& record) : record_(record) {}
    void refreshDownloads() override {}
    QString getSupportUrl() const override { return QString(); }
    // A name that the test did not put into localFiles yields a null string, since QMap::value
    // returns a default value and adds nothing to the map.
    QString getLocalFilePathForUrl(const QString& name) const override { return localFiles.value(name); }
    QString getProtectionLogSiteIcon(const QString&) const override { return QString(); }
    // Ignored on purpose of the fixed map: what getProtectionLogSitesInfo returns changes only
    // when a test assigns `sites` directly.
    void setProtectionLogSitesInfo(const QString&, const QString&) override {}
    // Only records the request. No file appears and no fileDownloaded follows, so a test that
    // needs either must arrange it.
    void downloadFile(const QString& f, const QString& url) override {
        record_.add("downloadFile|" + f.toStdString() + "|" + url.toStdString());
    }
    void setAppearanceFile(const QString& path) override { record_.add("setAppearanceFile|" + path.toStdString()); }
    QVariantMap getProtectionLogSitesInfo() const override { return sites; }

    QMap<QString, QString> localFiles;
    QVariantMap sites;

private:
    ServiceRecord& record_;
};

// Builds the services for the controller and gives up ownership of them, while the record stays
// here. The fixture holds the factory by shared pointer, so entries can still be read after the
// services are gone.
class AreaFactory final : public ControllerServiceFactory {
public:
    std::unique_ptr<IAutoUpdater> createAutoUpdater(QObject*, SettingsManager&) override {
        return std::make_unique<SwitchRecordingUpdater>(record);
    }
    std::unique_ptr<ICustomizationManager> createCustomizationManager(
        SettingsManager& settings, std::shared_ptr<Corvalt::HLX::HttpSession> session) override {
        // Read at the moment of creation, so setting the flag later does not change a manager that
        // already exists.
        if (realCustomization) {
            auto made = std::make_unique<RealCustomization>(&settings, std::move(session), record);
            // The plain pointer is taken before ownership leaves with the return value. It dangles
            // once the receiver destroys the manager, so it must not be used after that.
            real = made.get();
            return made;
        }
        // The session and the settings are not used on this path, and `real` keeps the value it
        // had, which is null if no real manager was made.
        auto made = std::make_unique<FixedCustomization>(record);
        fixed = made.get();
        return made;
    }
    std::unique_ptr<IDataPipelineSender> createDataPipelineSender(IDataPipelineSenderDelegate*) override {
        return std::make_unique<RecordingSender>(record);
    }
    // Updater, customization and sender all write here, so the entries also show the order of
    // calls across the three services.
    ServiceRecord record;
    bool realCustomization = false;
    RealCustomization* real = nullptr;
    FixedCustomization* fixed = nullptr;
};

// The window's side of the contract these operations use. `history` records every
// pCurrentSiteIndex written; `calls` the window functions called.
inline const char* const kAreaWindowQml = R"QML(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    width: 320; height: 240
    color: "black"
    property var pSiteList
    property int pCurrentSiteIndex: -1
    property int pCurrentPage: 0
    property string pSelectedSiteId: ""
    property real pSelectedSiteLatitude: 0
    property real pSelectedSiteLongitude: 0
    property string pSelectedSiteFlagId: ""
    property string pSelectedSiteFlagImage: ""
    property int pProtectionLogMode: -1
    property var pProtectionLogDuration: -1
    property bool pBrowsingProtectionEnabled: false
    property bool pTrackingProtectionEnabled: false
    property bool pKillswitchEnabled: false
    property bool pConnectVelmoraWhenStartedEnabled: false
    property bool pLaunchVelmoraAtStartupEnabled: false
    property string pCurrentLanguage: ""
    property bool pNotificationsEnabled: false
    property bool pImproveServiceEnabled: true
    property bool pProtectionLogTutorialShown: true
    property bool pTutorialButtonONShown: false
    property bool pTutorialLocationsShown: false
    property bool pVpnBypassFeatureSupported: false
    property var pOnlyBypassAppsList
    property var pKnownAppsList
    property var pFileBrowserBypassAppsList
    property string pHarmfulSitesCount: ""
    property string pTrackingAttemptsCount: ""
    property bool pProtectionLogFirstUseTooltipCanBeShown: false
    property bool pOperatorCustomizationExists: false
    property bool pOperatorLogoExists: false
    property string pLogoPath: ""
    property string pOperatorSupportPageURL: ""
    property string pOperatorName: "unset"
    property var pBackgroundMenuColor: "unset"
    property string pOperatorId: "unset"
    property bool pOEMModeWelcomeScreenVisible: true
    property var pProtectionLogSitesInfo
    property string pPrivacyUrl: ""
    property string pTosUrl: ""
    property string history: ""
    property string calls: ""
    property string settingsOrder: ""
    property var recentModel
    property var protocolModel
    onPCurrentSiteIndexChanged: history += pCurrentSiteIndex + ";"
    onPBrowsingProtectionEnabledChanged: settingsOrder += "browsing;"
    onPTrackingProtectionEnabledChanged: settingsOrder += "tracking;"
    onPKillswitchEnabledChanged: settingsOrder += "killswitch;"
    onPConnectVelmoraWhenStartedEnabledChanged: settingsOrder += "connect;"
    onPLaunchVelmoraAtStartupEnabledChanged: settingsOrder += "launch;"
    onPCurrentLanguageChanged: settingsOrder += "language;"
    onPNotificationsEnabledChanged: settingsOrder += "notifications;"
    onPImproveServiceEnabledChanged: settingsOrder += "improve;"
    onPProtectionLogTutorialShownChanged: settingsOrder += "tutorial;"
    function setRecentSiteList(model) { recentModel = model; calls += "recent;" }
    function setSupportedVpnProtocolsList(model) { protocolModel = model; calls += "protocols;" }
    function showSurveyPopup() { calls += "survey;" }
    function refreshSideMenu() { calls += "menu;" }
    Rectangle {
        x: 10; y: 10; width: 60; height: 36
        color: "black"
        Image { anchors.fill: parent; source: pLogoPath.indexOf("file:") === 0 ? pLogoPath : "" }
    }
}
)QML";

class AreaTest : public ControllerTest {
protected:
    void SetUp() override {
        // The base set-up runs first; the environment, settings and factory below are then in
        // place before the test body makes a controller.
        ControllerTest::SetUp();
        // Downloaded customization files stay in this test's state root.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after suite and test, for example "AreaTest.Name", so files
        // downloaded by one test cannot be found by another.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(plat::stateRoot() + "/xdg-data/" + test->test_suite_name() +
                                                            "." + test->name()));
        // The settings store is the process's: what an earlier test stored goes first.
        for (const char* key : {"SiteList", "RecentlyUsedSites", "OverrideVorn2HttpsDisabled", "Language",
                                "LaunchVelmoraWhenSystemStarts", "NotificationsEnabled", "ImproveServiceEnabled",
                                "ProtectionLogTutorialShown", "SurveysEnabled", "Survey1ShownCounter",
                                "ProductStartedFirstTime", "CustomizationID", "OperatorID", "OEMInstallationDetected",
                                "OEMWelcomeShown", "TutorialCompletedMainScreenONButton",
                                "TutorialCompletedMainScreenLocations"})
            SettingsManager::instance().remove(key);
        // A new factory for each test means an empty record, the realCustomization flag at false
        // and both pointers null.
        areaFactory = std::make_shared<AreaFactory>();
        setControllerServiceFactory(areaFactory);
    }
    void TearDown() override {
        // The window goes before the base class tears down and before the engine, a member that
        // lives until the fixture itself is destroyed. Clearing the pointer keeps later code from
        // using a deleted window.
        delete window;
        window = nullptr;
        ControllerTest::TearDown();
    }
    // Needs a controller in `gui`. The assertion returns only from this helper, so after a failure
    // the test body carries on with a null window unless it checks for that.
    void bindWindow() {
        window = makeWindow(engine, kAreaWindowQml);
        ASSERT_NE(nullptr, window);
        gui->setWindowObject(window);
    }
    // Waits until the SDK lists that many sites.
    void waitForSites(std::uint32_t count) {
        // Polls while events are processed, because the list reaches the SDK asynchronously. As in
        // bindWindow, a time-out ends only this helper and not the calling test.
        ASSERT_TRUE(jvguitest::processEventsUntil([count] {
            JVVpnSDK::SiteList* sites = JVVpnSDK::JVVpn::instance().getAllSites();
            // A null list counts as zero sites, so waiting for 0 also succeeds when the SDK has no
            // list. The count is read before the list is freed, as it cannot be touched
            // afterwards.
            const bool listed = (sites ? sites->numSites() : 0) == count;
            JVVpnSDK::JVVpn::freeSiteList(sites);
            return listed;
        }));
    }
    // Values pass through QVariant's text form: a bool reads "true" or "false", a number its
    // decimal digits. A name the window lacks, or a value with no text form such as a list, reads
    // as an empty string.
    std::string property(const char* name) const { return window->property(name).toString().toStdString(); }
    ServiceRecord& record() { return areaFactory->record; }

    std::shared_ptr<AreaFactory> areaFactory;
    QQmlEngine engine;
    QQuickWindow* window = nullptr;
};

}  // namespace ctrltest
