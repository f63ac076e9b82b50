// The application's decisions (installation mode, usage-data consent, command line) and the
// actions the pages run: registry writes read back with jvreg, links through xdg-open to a
// recording browser, the shutdown through a recording $JV_SHUTDOWN.
#include "newInstaller/installerUI/app/InstallerActions.h"
#include "newInstaller/installerUI/app/InstallerMessageBox.h"
#include "newInstaller/installerUI/tests/app/InstallerWindowFixture.h"
#include "platform/Security.h"
#include "platform/Text.h"

namespace installeruitest {
namespace {

// Versions compare as numbers, part by part, and need exactly four parts; otherwise the mode is
// Install with an error line, while an empty installed version is Install without one. Parts are
// read leniently: "069" is 69, an empty part is 0 (so ".69.35.0" is older), and "36x" is 36, which
// is above 35 and makes a downgrade. "1.2.3.4." fails because its final dot adds a fifth, empty
// part.
TEST_F(InstallerTest, InstallationModeInstalledAgainstThisBuild) {
    const struct {
        const char16_t* installed;
        int mode;
        bool errorLine;
    } cases[] = {
        {u"", Install, false},          {u"2.69.35.0", Reinstall, false}, {u"2.68.99.9", Upgrade, false},
        {u"2.70.0.0", Downgrade, false}, {u"2.69.35", Install, true},     {u"2.069.35.0", Reinstall, false},
        {u"2.69.35.0.1", Install, true}, {u".69.35.0", Upgrade, false},    {u" +2.69.36x.0", Downgrade, false},
        {u"1.2.3.4.", Install, true},
    };
    // Changes with each new version of the build. The cases below pass their own number and do not
    // depend on it.
    EXPECT_EQ(ClientApp::getInstallingVersion(), u"2.69.35.0");
    for (const auto& c : cases) {
        // A capture for each case, so the count covers this call alone.
        LogCapture log;
        EXPECT_EQ(ClientApp::getInstallationMode(c.installed, u"2.69.35.0"), c.mode) << plat::toUtf8(c.installed);
        EXPECT_EQ(log.count("Installing (2.69.35.0) or installed (" + plat::toUtf8(c.installed) + ") version is wrong"),
                  c.errorLine ? 1 : 0);
    }
    // Empty parts are kept, which is what lets the cases above tell a leading or final dot from
    // none.
    EXPECT_EQ(splitVersion(u".a..b"), (std::vector<std::u16string>{u"", u"a", u"", u"b"}));
}

TEST_F(InstallerTest, InstallationModeReadFromTheMachinesVersionValue) {
    LogCapture log;
    EXPECT_EQ(ClientApp::instance().getInstalledVersion(), u"");
    // A missing value is logged but comes back as an empty string, which the mode decision treats
    // as a first installation.
    EXPECT_EQ(log.count("Version cannot be read from registry. Err=1"), 1);
    setProductValue(plat::HKEY_LOCAL_MACHINE, "Version", "2.68.0.0");
    EXPECT_EQ(ClientApp::instance().getInstalledVersion(), u"2.68.0.0");
}

// Consent needs "true" in upper or lower case, or "1"; other texts, such as "yes", and no value at
// all mean no. A user value that exists decides even when it is empty, so {"", "true"} stays off
// and the machine's yes is not asked for.
TEST_F(InstallerTest, UsageConsentOnlyAnExplicitYesOptsIn) {
    // HKCU first, HKLM when HKCU has none; null: the value is absent.
    const struct {
        const char* user;
        const char* machine;
        bool enabled;
    } cases[] = {
        {"true", nullptr, true},  {"TRUE", nullptr, true},   {"1", nullptr, true},     {"false", "true", false},
        {"", "true", false},      {"0", nullptr, false},     {"FALSE", nullptr, false}, {"yes", nullptr, false},
        {nullptr, "false", false}, {nullptr, "True", true},  {nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        // Both values are set anew in every case, with null for absent, because the cases share
        // one registry.
        setProductValue(plat::HKEY_CURRENT_USER, "ImproveServiceEnabled", c.user);
        setProductValue(plat::HKEY_LOCAL_MACHINE, "ImproveServiceEnabled", c.machine);
        EXPECT_EQ(ClientApp::instance().isImproveServiceEnabled(), c.enabled)
            << (c.user ? c.user : "-") << " " << (c.machine ? c.machine : "-");
    }
}

// The comparison is case-sensitive and wants the dash. A refused line must also leave no window
// behind, since main goes on to use the window only after Init succeeds.
TEST_F(InstallerTest, CommandLineOnlyTheExactSwitchStartsTheWindow) {
    for (const char16_t* line : {u"", u"-Installer", u"installer", u"/installer"}) {
        LogCapture log;
        EXPECT_FALSE(ClientApp::instance().Init(line)) << plat::toUtf8(line);
        EXPECT_EQ(log.count("Unknown command line mode!"), 1);
        EXPECT_EQ(ClientApp::instance().getWindow(), nullptr);
    }
}

TEST_F(InstallerTest, ActionsUnboundNumbersAndRebootWithAnotherNumberOnlyLog) {
    ClientApp::instance();
    // As root, where a shutdown would run: only the number decides.
    plat::testhooks::setElevated(true);
    LogCapture log;
    for (int number : {2, 9, -1}) ActionHandler::executeAction(number);
    EXPECT_EQ(log.count("Failed to find handler for action 2"), 1);
    EXPECT_EQ(log.count("Failed to find handler for action 9"), 1);
    // The reboot action checks the number it is given: with one that is not its own it writes a
    // line and runs nothing, even as root.
    ActionReboot().execute(4);
    // Three lines for the unbound numbers and one for the reboot, so nothing else was logged.
    EXPECT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(shutdown.runs(), "");
    plat::testhooks::setElevated(std::nullopt);
}

TEST_F(InstallerTest, ActionsUsageDataChoiceCreatesTheKeyAndStoresTheText) {
    ClientApp::instance();
    // Holds whether the value is missing or merely different, since only "true" would spoil the
    // next step.
    EXPECT_EQ(jvreg("get 'HKCU\\SOFTWARE\\Corvalt\\Velmora' ImproveServiceEnabled").find("true"), std::string::npos);
    // Action 7 stores yes and 8 stores no. The second 7 shows that an existing "false" is
    // overwritten.
    for (const auto& [number, stored] : {std::pair{7, "sz:\"true\"\n"}, {8, "sz:\"false\"\n"}, {7, "sz:\"true\"\n"}}) {
        ActionHandler::executeAction(number);
        // Compares the whole output, so the value's type (sz, a string) is fixed as well as its
        // text. The consent check reads this same value as text.
        EXPECT_EQ(jvreg("get 'HKCU\\SOFTWARE\\Corvalt\\Velmora' ImproveServiceEnabled"), stored) << number;
    }
}

TEST_F(InstallerTest, ActionsRebootRunsTheShutdownProgramOnceAndOnlyForRoot) {
    ClientApp::instance();
    LogCapture log;
    // Without root the action must stop at the error line and never reach the shutdown program.
    plat::testhooks::setElevated(false);
    ActionHandler::executeAction(Reboot);
    EXPECT_EQ(shutdown.runs(), "");
    EXPECT_EQ(log.count("Reboot failed: 1314"), 1);
    plat::testhooks::setElevated(true);
    ActionHandler::executeAction(Reboot);
    // Exactly one line means exactly one run, with "reboot" as its argument; the refused attempt
    // before it left no trace.
    EXPECT_EQ(shutdown.runs(), "reboot\n");
    expectedShutdowns = "reboot\n";
    plat::testhooks::setElevated(std::nullopt);
}

// The terms and privacy addresses end in the web form of the language (pt-BR), while the read-more
// address takes the country code (BRA), or "global" for cs. The home page has no language in it.
TEST_F(InstallerTest, ActionsLinksFollowTheLanguageAndAFailedOpenShowsTheAddress) {
    ClientApp::instance();
    VelmoraTranslator& translator = VelmoraTranslator::getInstance();
    const std::string redirect = "https://" JV_INSTALLER_REDIRECT_HOST;
    const struct {
        const char16_t* language;
        int number;
        std::string address;
    } cases[] = {
        {u"pt_BR", OpenTerms, redirect + "/loc/no-nav/velmoraterms/pt-BR"},
        {u"pt_BR", OpenReadMore, redirect + "/vlmrread/BRA"},
        {u"cs", OpenReadMore, redirect + "/vlmrread/global"},
        {u"de", OpenPrivacyPolicy, redirect + "/loc/no-nav/velmoraprivacy/de"},
        {u"en", OpenProductHomePage, "https://" JV_INSTALLER_WEB_HOST},
    };
    // As the desktop user (no launcher): xdg-open runs the browser and returns when it ends.
    plat::testhooks::setElevated(false);
    for (const auto& c : cases) {
        // A new recorder for every case, so its record holds just this one opening.
        BrowserRecorder browser;
        // Must come before the action, which builds the address from the language current at that
        // moment.
        translator.setCurrentLanguage(c.language);
        ActionHandler::executeAction(c.number);
        // The first line is the user the browser ran as, the second the address. The brackets show
        // that it arrived whole and as a single argument.
        EXPECT_EQ(browser.runs(), std::to_string(::getuid()) + "\n<" + c.address + ">\n");
    }
    EXPECT_TRUE(boxes.empty());
    // A browser that fails: the error line and the box with the whole address.
    {
        LogCapture log;
        // This browser records nothing useful but ends with code 3, which has to travel back
        // through xdg-open as a failure.
        BrowserRecorder browser("exit 3\n");
        translator.setCurrentLanguage(u"en");
        ActionHandler::executeAction(OpenTerms);
        // Asserted, because the next check reads the first box.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(plat::toUtf8(boxes[0]), "You can visit URL by typing it to your browser: " + redirect +
                                              "/loc/no-nav/velmoraterms/en");
        EXPECT_EQ(log.countContaining(": Failed to open default browser! err: "), 1);
    }
    plat::testhooks::setElevated(std::nullopt);
}

}  // namespace
}  // namespace installeruitest
