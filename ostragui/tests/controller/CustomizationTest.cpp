// Statistics, an operator's customization and the web links: the program's customization
// manager downloading from the python3 test backend, the controller's HTTPS session trusting
// its test CA, a QML window showing the logo, and the links in a child under another locale.
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <cstdio>

#include "common/tests/ProgramFolderTestSupport.h"
#include "ostragui/i18n/VelmoraTranslator.h"
#include "ostraservice/backend/tests/TestBackend.h"
#include "ostragui/tests/controller/SitesAndSettingsFixture.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

using namespace ctrltest;
using jvguitest::processEventsUntil;

namespace {

// The three values come back as the window's support page, operator name and menu colour once the
// file has been downloaded.
const char* const kAppearance =
    R"({"urls":{"support":"https://op1.example/support"},"strings":{"printed-name":"Operator One"},)"
    R"("colors":{"menu-background":"#123456"}})";

// The message is a number, a space and a JSON object: statistics(7, 101) gives `2
// {"statistics_update":{"harmful_sites":7,"tracking_attempts":101}}`.
std::string statistics(int harmful, int tracking) {
    return "2 {\"statistics_update\":{\"harmful_sites\":" + std::to_string(harmful) +
           ",\"tracking_attempts\":" + std::to_string(tracking) + "}}";
}

class CustomizationTest : public AreaTest {
protected:
    // Waiting for the tracking count is enough for both numbers, as they travel in one message. A
    // count equal to the one before ends the wait at once, without proof that the new message has
    // arrived.
    void pushStatistics(int harmful, int tracking) {
        service.control(statistics(harmful, tracking));
        ASSERT_TRUE(processEventsUntil([&] {
            return JVVpnSDK::JVVpn::instance().getProtectionFeatureStatistics().getTrackingProtectionBlockedCount() == tracking;
        }));
    }
    // Counts what reached the backend, while record() counts the controller's calls to the
    // manager. The two differ when the manager holds a download back.
    std::size_t backendRequests(const backendtest::TestBackend& backend, const std::string& path) const {
        return backend.requestsTo(path).size();
    }
};

}  // namespace

TEST_F(CustomizationTest, OperatorFilesComeFromTheBackendAndTheLogoIsShown) {
    const std::string dir = plat::stateRoot() + "/backend";
    plat::makeDirectories(dir + "/customization/op1/300x180");
    backendtest::TestBackend backend(dir);
    // The 60x36 picture has the same 5:3 shape as the 300x180 size in its path, and its plain
    // white makes it easy to find in the screenshot.
    ASSERT_EQ(0, jvtest::runCommand("convert -size 60x36 xc:white png:'" + dir + "/customization/op1/300x180/icon.png'").exitCode);
    httptest::writeText(dir + "/customization/op1/appearance.json", kAppearance);
    const std::string ca = httptest::readText(backend.pki("ca.pem"));
    // The lambdas hold copies of the strings, so they do not depend on this function's locals.
    // Both are set before the controller is made.
    controllerEnvironment().caCertificates = [ca] { return ca; };
    const std::string api = backend.apiUrl();
    controllerEnvironment().backendAddress = [api] { return api; };
    // Makes the factory build the program's own manager instead of the scripted one. It has to be
    // set before makeController; afterwards `real` gives access to that manager.
    areaFactory->realCustomization = true;
    SettingsManager::instance().setStringValue("CustomizationID", "op1");
    SettingsManager::instance().setStringValue("OperatorID", "777");
    startServiceAndSdk();
    makeController();
    bindWindow();
    ASSERT_NE(nullptr, areaFactory->real);

    // The first run can only ask for the files. The operator already counts as existing and its id
    // is published, but the logo stays the product's until the icon has arrived.
    gui->updateStatisticsAndCustomization();
    EXPECT_EQ("/images/logo.svg", property("pLogoPath"));
    EXPECT_FALSE(window->property("pOperatorLogoExists").toBool());
    EXPECT_TRUE(window->property("pOperatorCustomizationExists").toBool());
    EXPECT_EQ("777", property("pOperatorId"));
    // The local name puts the customization id before the file name, so op1 and op2 do not share a
    // file.
    EXPECT_EQ(1u, record().count("downloadFile|op1_icon.png|" + api + "/hlx-data/0/customization/0/op1/300x180/icon.png"));
    EXPECT_EQ(1u, record().count("downloadFile|op1_appearance.json|" + api + "/hlx-data/0/customization/0/op1/appearance.json"));

    // Each finished download runs the update again: the logo and the appearance follow.
    ASSERT_TRUE(processEventsUntil([&] {
        // The rfind at position 0 is a starts-with test. The two downloads may finish in either
        // order, so the wait asks for the effect of both.
        return property("pLogoPath").rfind("file:///", 0) == 0 && property("pOperatorName") == "Operator One";
    }));
    EXPECT_TRUE(window->property("pOperatorLogoExists").toBool());
    // The property holds a file URL, which must become a plain path before the file can be looked
    // up.
    EXPECT_TRUE(QFileInfo::exists(QUrl(window->property("pLogoPath").toString()).toLocalFile()));
    EXPECT_EQ(QColor("#123456"), window->property("pBackgroundMenuColor").value<QColor>());
    EXPECT_EQ("https://op1.example/support", property("pOperatorSupportPageURL"));

    window->show();
    // An unexposed window may have nothing drawn yet, so the grab waits for this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QImage shot;
    ASSERT_TRUE(processEventsUntil([&] {
        // The picture may appear some frames after the window, so the window is grabbed again
        // until the point inside the logo is white, give or take 8.
        shot = window->grabWindow();
        return jvguitest::near(jvguitest::probe(shot, 40, 28), Qt::white, 8);
    }));
    jvguitest::keepScreenshot(shot, "operator_logo");
    // A point away from the logo stays black, which shows that the white found above is the logo
    // and not the whole window.
    EXPECT_TRUE(jvguitest::near(jvguitest::probe(shot, 150, 150), Qt::black, 8));

    // An id that would leave the customization folder counts as none and requests nothing.
    const std::size_t requestsBefore = backend.requests().size();
    const std::size_t downloadsBefore = record().count("downloadFile|");
    SettingsManager::instance().setStringValue("CustomizationID", "../op1");
    gui->updateStatisticsAndCustomization();
    EXPECT_EQ(1u, logs.count("OstraGui::updateStatisticsAndCustomization: Customization id refused: ../op1", 3));
    EXPECT_FALSE(window->property("pOperatorCustomizationExists").toBool());
    EXPECT_EQ("/images/logo.svg", property("pLogoPath"));
    EXPECT_EQ("transparent", property("pBackgroundMenuColor"));
    // The OperatorID setting is still 777 here: the id is published only together with an accepted
    // customization id. The name and colour of op1 must not linger either.
    EXPECT_EQ("", property("pOperatorId"));
    EXPECT_EQ("", property("pOperatorName"));
    EXPECT_EQ(downloadsBefore, record().count("downloadFile|"));

    // A missing icon: fetched once, then the manager's back-off holds the next call.
    SettingsManager::instance().setStringValue("CustomizationID", "op2");
    gui->updateStatisticsAndCustomization();
    // A download has ended when its entry has no downloader left. Both must have failed exactly
    // once before the next call, or that call could meet a download still running.
    ASSERT_TRUE(processEventsUntil([&] {
        for (const char* name : {"op2_icon.png", "op2_appearance.json"}) {
            const auto failed = areaFactory->real->manager.downloadInfo(name);
            if (!failed || failed->downloader || failed->failureCount != 1) return false;
        }
        return true;
    }));
    gui->updateStatisticsAndCustomization();
    const auto info = areaFactory->real->manager.downloadInfo("op2_icon.png");
    ASSERT_TRUE(info);
    // The second run started nothing: no downloader, still one failure, and one request for the
    // icon at the backend.
    EXPECT_EQ(nullptr, info->downloader);
    EXPECT_EQ(1, info->failureCount);
    EXPECT_EQ(1u, backendRequests(backend, "/hlx-data/0/customization/0/op2/300x180/icon.png"));
    EXPECT_EQ("/images/logo.svg", property("pLogoPath"));
    // Two requests since before the refused id means that `../op1` sent none and that the second
    // op2 run added none.
    EXPECT_EQ(requestsBefore + 2, backend.requests().size());  // op2's icon and appearance
}

TEST_F(CustomizationTest, CountersTooltipAndFirstUseFlags) {
    startServiceAndSdk();
    makeController();
    bindWindow();
    struct Case {
        int tracking;
        bool tutorialShown;
        bool tooltip;
    };
    // The tooltip needs more than 100 tracking attempts and a tutorial not yet shown: 100 gives
    // false, 101 gives true, and 101 with the tutorial shown gives false again.
    for (const Case& c : {Case{100, false, false}, Case{101, false, true}, Case{101, true, false}, Case{5000, false, true}}) {
        SCOPED_TRACE(c.tracking);
        // Stored before the statistics go out, because their arrival can queue an update that
        // would read the old flag.
        SettingsManager::instance().setBoolValue("ProtectionLogTutorialShown", c.tutorialShown);
        pushStatistics(7, c.tracking);
        gui->updateStatisticsAndCustomization();
        EXPECT_EQ(std::to_string(c.tracking), property("pTrackingAttemptsCount"));
        EXPECT_EQ("7", property("pHarmfulSitesCount"));
        EXPECT_EQ(c.tooltip, window->property("pProtectionLogFirstUseTooltipCanBeShown").toBool());
    }
    // No operator: the product's look, and no download.
    EXPECT_EQ("transparent", property("pBackgroundMenuColor"));
    EXPECT_EQ("", property("pOperatorId"));
    EXPECT_EQ("", property("pOperatorName"));
    EXPECT_EQ("/images/logo.svg", property("pLogoPath"));
    EXPECT_EQ(0u, record().count("downloadFile|"));
    // Each run drops the appearance (the statistics callback queues runs of its own too).
    const std::vector<std::string> calls = record().calls();
    // This counts calls with an empty file name exactly, while record().count also takes in calls
    // that name a file. Equal numbers mean that no appearance file was set. Four is the least, one
    // for each case above; the queued runs may add more.
    const auto dropped = std::count(calls.begin(), calls.end(), std::string("setAppearanceFile|"));
    EXPECT_GE(dropped, 4);
    EXPECT_EQ(static_cast<std::size_t>(dropped), record().count("setAppearanceFile|"));
    // First-use flags: tutorials done unless stored otherwise, the OEM welcome while unseen.
    EXPECT_TRUE(window->property("pTutorialButtonONShown").toBool());
    EXPECT_TRUE(window->property("pTutorialLocationsShown").toBool());
    EXPECT_FALSE(window->property("pOEMModeWelcomeScreenVisible").toBool());
    // The welcome screen shows only while an OEM installation is detected and the welcome has not
    // been marked as shown, so the two flags are switched one after the other.
    SettingsManager::instance().setBoolValue("OEMInstallationDetected", true);
    SettingsManager::instance().setBoolValue("TutorialCompletedMainScreenLocations", false);
    gui->updateStatisticsAndCustomization();
    EXPECT_TRUE(window->property("pOEMModeWelcomeScreenVisible").toBool());
    EXPECT_FALSE(window->property("pTutorialLocationsShown").toBool());
    SettingsManager::instance().setBoolValue("OEMWelcomeShown", true);
    gui->updateStatisticsAndCustomization();
    EXPECT_FALSE(window->property("pOEMModeWelcomeScreenVisible").toBool());
    // The forced site list run went out each time; with the same rows it wrote nothing the
    // list would follow (the window's activations must not scroll it).
    EXPECT_GE(logs.countContaining("OstraGui::updateSiteList: Prefer recent:"), 2u);
    EXPECT_EQ(std::string::npos, property("history").find("-1;"));

    // Without a window only the debug line.
    gui->setWindowObject(nullptr);
    gui->updateStatisticsAndCustomization();
    EXPECT_EQ(1u, logs.count("OstraGui::updateStatisticsAndCustomization: Ignored as window is not set", 5));
}

TEST_F(CustomizationTest, ProtectionLogSitesGetTheirDownloadedIcons) {
    makeController();
    bindWindow();
    // Without realCustomization the factory gives the scripted manager, whose `localFiles` maps an
    // icon's name to a path and whose `sites` is the information to publish.
    ASSERT_NE(nullptr, areaFactory->fixed);
    const QString icon = QString::fromStdString(plat::stateRoot() + "/icon-a.svg");
    httptest::writeText(icon.toStdString(), "<svg/>");
    areaFactory->fixed->localFiles.insert("a.svg", icon);
    // This icon has a path but no file behind it, as when a download has not finished.
    areaFactory->fixed->localFiles.insert("b.svg", QString::fromStdString(plat::stateRoot() + "/missing.svg"));
    areaFactory->fixed->sites = QVariantMap{{"site-b", QVariantMap{{"icon", "b.svg"}, {"name", "B"}}},
                                            {"site-a", QVariantMap{{"icon", "a.svg"}}},
                                            {"site-c", QVariantMap{{"icon", ""}}},
                                            {"site-d", QVariantMap{{"name", "D"}}}};
    // Only site-a has an icon whose file exists, so only it gains `iconFullPath`. A missing file,
    // an empty icon and no icon at all leave the entry without it, and other members such as the
    // name pass through.
    gui->updateProtectionLogSitesInfo();
    const QVariantMap published = window->property("pProtectionLogSitesInfo").toMap();
    // A QVariantMap keeps its keys sorted, so the order of insertion above does not matter.
    EXPECT_EQ(QStringList({"site-a", "site-b", "site-c", "site-d"}), published.keys());
    EXPECT_EQ(icon, published.value("site-a").toMap().value("iconFullPath").toString());
    EXPECT_FALSE(published.value("site-b").toMap().contains("iconFullPath"));
    EXPECT_EQ("B", published.value("site-b").toMap().value("name").toString().toStdString());
    EXPECT_FALSE(published.value("site-c").toMap().contains("iconFullPath"));
    EXPECT_FALSE(published.value("site-d").toMap().contains("iconFullPath"));
}

// Run as a child with the locale the parent gives: prints the links.
TEST_F(CustomizationTest, DISABLED_WebLinksChild) {
    makeController();
    bindWindow();
    ASSERT_TRUE(VelmoraTranslator::setCurrentLanguage(qgetenv("JV_TEST_LANGUAGE")));
    gui->updateUrls();
    // The marker lets the parent pick these two lines out of the test framework's own output.
    std::printf("%sprivacy=%s\n%sterms=%s\n", programtest::kMarker, property("pPrivacyUrl").c_str(),
                programtest::kMarker, property("pTosUrl").c_str());
    // Output to a pipe is buffered, and the lines would be lost if the process ended abnormally
    // afterwards.
    std::fflush(stdout);
}

// The locale belongs to the whole process, so each case runs in a child started with its own
// environment.
TEST_F(CustomizationTest, WebLinksCarryTheWebLanguageCode) {
    struct Case {
        const char* language;
        const char* locale;
        const char* code;
    };
    // Brazilian Portuguese gives pt-BR even under a French locale. English follows the locale's
    // country when the locale is English too, as en-US or en-GB; under a French locale it falls
    // back to `global`.
    for (const Case& c : {Case{"pt_BR", "fr_FR.UTF-8", "pt-BR"}, Case{"en", "fr_FR.UTF-8", "global"},
                          Case{"en", "en_US.UTF-8", "en-US"}, Case{"en", "en_GB.UTF-8", "en-GB"}}) {
        SCOPED_TRACE(std::string(c.language) + " " + c.locale);
        // LC_ALL overrides LANG and the other locale variables, so the parent's settings cannot
        // leak in. Standard error is joined to the output so that a failing child's messages show
        // up in the assertions.
        const jvtest::CommandResult run = jvtest::runCommand(
            jvtest::childTestCommand("CustomizationTest.DISABLED_WebLinksChild",
                                     std::string("env LANG=") + c.locale + " LC_ALL=" + c.locale + " JV_TEST_LANGUAGE=" +
                                         c.language + " QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=detect_leaks=0") +
            " 2>&1");
        ASSERT_EQ(0, run.exitCode) << run.output;
        const auto links = programtest::markedValues(run.output);
        // A link the child did not print becomes an empty string instead of an exception from
        // `at`.
        const std::string privacy = links.count("privacy") ? links.at("privacy") : "";
        const std::string terms = links.count("terms") ? links.at("terms") : "";
        const std::string privacyEnd = std::string("/loc/no-nav/velmoraprivacy/") + c.code;
        const std::string termsEnd = std::string("/loc/no-nav/velmoraterms/") + c.code;
        // The sizes are checked first because the subtraction below would wrap around for a link
        // shorter than its expected end.
        ASSERT_GE(privacy.size(), privacyEnd.size()) << run.output;
        ASSERT_GE(terms.size(), termsEnd.size()) << run.output;
        EXPECT_EQ(privacyEnd, privacy.substr(privacy.size() - privacyEnd.size()));
        EXPECT_EQ(termsEnd, terms.substr(terms.size() - termsEnd.size()));
        EXPECT_EQ(0u, privacy.find("https://"));
    }
}
