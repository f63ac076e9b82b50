// The SDK's exported value classes, lists, interfaces and enumerations.
#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "jvvpnsdk/JVVpnSdkCallbacks.h"
#include "jvvpnsdk/JVVpnSdkLists.h"
#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "jvvpnsdk/sdk/JVVpnValueFactory.h"
#include "platform/testsupport/RunCommand.h"

using namespace JVVpnSDK;

namespace {

// ---- enumerations and interface shapes, checked at compile time
static_assert(sizeof(VpnProtocol) == 4 && OpenVpn == 1 && IkeV2 == 3 && OpenVpnTcp == 4, "protocols");
// Client code compiled against the headers has these numbers built in, so a renumbered or resized
// enumeration must stop the build here instead of changing the meaning of values at run time.
static_assert(sizeof(HttpsBlockingMode) == 4 && ServerDefault == 0 && Enabled == 1 && Disabled == 2, "https modes");
static_assert(sizeof(IVpnStatusCallback::VpnConnectionStatus) == 4 && IVpnStatusCallback::Unknown == 0 &&
                  IVpnStatusCallback::Disconnected == 1 && IVpnStatusCallback::NoNetwork == 2 &&
                  IVpnStatusCallback::Connecting == 3 && IVpnStatusCallback::Connected == 4,
              "connection states");
// Checks just the first value and the two highest listed here; an enumerator inserted between them
// would shift 8 and 9 and be caught.
static_assert(sizeof(IVpnErrorCallback::VpnError) == 4 && IVpnErrorCallback::NoError == 0 &&
                  IVpnErrorCallback::InitializationFailure == 8 && IVpnErrorCallback::HttpsSessionNotReady == 9,
              "error kinds");
static_assert(sizeof(TelemetryEventData::ErrorCategory) == 4 && TelemetryEventData::Category6 == 6, "categories");
static_assert(sizeof(JVVpnIpcData::MessageType) == 4, "transfer kinds");
// Objects of these types can be deleted through a pointer to the interface, which is undefined
// behaviour without a virtual destructor.
static_assert(std::has_virtual_destructor<IVpnStatusCallback>::value &&
                  std::has_virtual_destructor<IVpnErrorCallback>::value &&
                  std::has_virtual_destructor<IVpnBackendMessageCallback>::value &&
                  std::has_virtual_destructor<ICaptivePortalDetectionCallback>::value &&
                  std::has_virtual_destructor<IRetryProvider>::value &&
                  std::has_virtual_destructor<NetworkRequestCallback>::value,
              "virtual destructors");
// The absence is part of the interface as well: adding a virtual destructor would add entries to
// the virtual table and break clients already compiled against the old layout. Such callbacks must
// not be deleted through the interface pointer.
static_assert(!std::has_virtual_destructor<ITelemetryCallback>::value &&
                  !std::has_virtual_destructor<IJVVpnPrivateCallbacks>::value,
              "no virtual destructor");
// Each value object reaches its data through one private pointer, so a memberwise copy would leave
// two objects with the same data.
static_assert(!std::is_copy_constructible<Site>::value && !std::is_copy_assignable<SiteList>::value &&
                  !std::is_copy_constructible<VpnBypassAppsList>::value &&
                  !std::is_copy_constructible<ClientMessage>::value,
              "value objects are not copied");
// One pointer to the private part, nothing else.
static_assert(sizeof(Site) == sizeof(void*) && sizeof(SiteList) == sizeof(void*) &&
                  sizeof(TelemetryEventData) == sizeof(void*),
              "one private pointer");

// Each public header compiles alone, with only the public folder on the include path.
TEST(SdkPublicHeaders, EachCompilesAlone) {
    // Every header goes through the compiler by itself, so one that relies on an include made by
    // its neighbour fails here, before a client meets the problem.
    const std::string folder = std::string(JV_SDK_PUBLIC_INCLUDE) + "/jvvpnsdk";
    DIR* dir = ::opendir(folder.c_str());
    ASSERT_NE(nullptr, dir);
    std::vector<std::string> headers;
    while (dirent* entry = ::readdir(dir)) {
        // Copied at once, since the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        // For "JVVpn.h" the size is 7 and the comparison starts at 5. The size test comes first
        // because a name shorter than two characters would make the start position wrap round.
        if (name.size() > 2 && name.compare(name.size() - 2, 2, ".h") == 0) headers.push_back(name);
    }
    ::closedir(dir);
    // Without a lower bound, a wrong or empty folder would pass with nothing compiled.
    ASSERT_GE(headers.size(), 5u);
    for (const std::string& header : headers) {
        // The one-line source is piped in, so "-x c++" has to name the language that a file
        // extension would otherwise give. -fsyntax-only leaves no output file, -Werror turns a
        // warning into a failure, and 2>&1 brings the diagnostics into the output shown below. The
        // exit code is that of g++, the last command in the pipe.
        const jvtest::CommandResult result = jvtest::runCommand(
            "printf '#include \"jvvpnsdk/" + header + "\"\\n' | g++ -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I" +
            std::string(JV_SDK_PUBLIC_INCLUDE) + " -x c++ - 2>&1");
        EXPECT_EQ(0, result.exitCode) << header << "\n" << result.output;
    }
}

// Group and flag id are derived from the id, so "fi1" gets "g-fi1" and "flag-fi1" and a getter
// that returns the wrong field is noticed. The four display names differ from each other for the
// same reason.
HLXSiteConfigPriv siteRecord(const std::string& id, double lat, double lon, double uiLat, double uiLon) {
    HLXSiteConfigPriv record;
    record.id = id;
    record.group = "g-" + id;
    record.flagId = "flag-" + id;
    record.displayNameShort = "short";
    record.displayNameLong = "long";
    record.displayNameLine1 = "line1";
    record.displayNameLine2 = "line2";
    record.latitude = lat;
    record.longitude = lon;
    record.uiLatitude = uiLat;
    record.uiLongitude = uiLon;
    return record;
}

// Latitude and longitude are chosen separately: the display value wins unless it is exactly 0.0,
// which counts as not set. {60.1, 24.9, 61.0, 0.0} thus gives 61.0 from the display position and
// 24.9 from the geographic one.
TEST(SdkValues, SiteCopiesTheRecordAndPicksEachCoordinate) {
    struct Case {
        double lat, lon, uiLat, uiLon, wantLat, wantLon;
    } cases[] = {
        {60.1, 24.9, 0.0, 0.0, 60.1, 24.9},    // no display position
        {0.0, 0.0, 61.0, 25.0, 61.0, 25.0},    // geographic 0.0
        {60.1, 24.9, 61.0, 25.0, 61.0, 25.0},  // both set
        {60.1, 24.9, 61.0, 0.0, 61.0, 24.9},   // display latitude alone
        {60.1, 24.9, 0.0, 25.0, 60.1, 25.0},   // display longitude alone
        {60.1, 24.9, -0.0, -0.0, 60.1, 24.9},  // -0.0 is exactly 0.0
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Site> site = JVVpnValueFactory::site(siteRecord("fi1", c.lat, c.lon, c.uiLat, c.uiLon));
        // Exact comparison of doubles is right here because the values are copied, not calculated.
        EXPECT_EQ(c.wantLat, site->getLatitude());
        EXPECT_EQ(c.wantLon, site->getLongitude());
    }
    const std::unique_ptr<Site> site = JVVpnValueFactory::site(siteRecord("fi1", 1, 2, 3, 4));
    EXPECT_STREQ("fi1", site->getId());
    EXPECT_STREQ("g-fi1", site->getGroupId());
    EXPECT_STREQ("flag-fi1", site->getFlagId());
    EXPECT_STREQ("short", site->getDisplayNameShort());
    EXPECT_STREQ("long", site->getDisplayNameLong());
    EXPECT_STREQ("line1", site->getDisplayNameLine1());
    EXPECT_STREQ("line2", site->getDisplayNameLine2());
}

TEST(SdkValues, LookupsMatchLengthAndBytesAndTheFirstWins) {
    std::vector<HLXSiteConfigPriv> records = {siteRecord("fi1", 0, 0, 0, 0), siteRecord("se", 0, 0, 0, 0),
                                              siteRecord("fi1", 0, 0, 0, 0)};
    // The third record repeats the id of the first and differs only in this name, which is how the
    // lookup further down shows which of the two it found.
    records[2].displayNameShort = "second";
    const std::unique_ptr<SiteList> sites = JVVpnValueFactory::siteList(records);
    const std::unique_ptr<SiteGroupList> groups = JVVpnValueFactory::siteGroupList({{"eu", "Europe"}, {"EU", "caps"}});
    // "net1" is the beginning of "net12", so a lookup that compared only the shorter length would
    // mix them up.
    const std::unique_ptr<NetworkInfoList> networks =
        JVVpnValueFactory::networkInfoList({{"net1", "Home", "x", true, true, false}, {"net12", "Work", "", false, false, true}});
    ASSERT_EQ(3u, sites->numSites());
    // An index equal to the size is answered with null, so a caller may walk the list until null
    // appears.
    EXPECT_EQ(nullptr, sites->getSiteAt(3));
    EXPECT_STREQ("se", sites->getSiteAt(1)->getId());
    struct Case {
        const char* id;
        const Site* want;
    } cases[] = {{"fi1", sites->getSiteAt(0)}, {"FI1", nullptr}, {"fi", nullptr}, {"fi12", nullptr},
                 {"se", sites->getSiteAt(1)}, {"", nullptr},     {nullptr, nullptr}};
    // Pointers are compared, not texts: getSite returns the list's own element, the one getSiteAt
    // gives, so it lives only as long as the list. "fi" and "fi12" check the length, "FI1" the
    // case, and null finds nothing.
    for (const Case& c : cases) EXPECT_EQ(c.want, sites->getSite(c.id)) << (c.id ? c.id : "null");
    EXPECT_STREQ("short", sites->getSite("fi1")->getDisplayNameShort());

    EXPECT_EQ(2u, groups->numGroups());
    EXPECT_EQ(nullptr, groups->getGroupAt(2));
    // "eu" and "EU" are two different groups; ignoring case would return "Europe" here, as that
    // group comes first.
    EXPECT_STREQ("caps", groups->getSiteGroup("EU")->getDisplayName());
    EXPECT_STREQ("Europe", groups->getSiteGroup("eu")->getDisplayName());
    EXPECT_EQ(nullptr, groups->getSiteGroup(nullptr));

    EXPECT_EQ(2u, networks->numNetworks());
    EXPECT_EQ(nullptr, networks->getNetworkAt(2));
    const NetworkInfo* home = networks->getNetwork("net1");
    ASSERT_NE(nullptr, home);
    EXPECT_STREQ("Home", home->getDisplayName());
    EXPECT_STREQ("x", home->getExtraInfo());
    EXPECT_TRUE(home->isTrusted());
    EXPECT_TRUE(home->isWifiNetwork());
    EXPECT_FALSE(home->isConnected());
    EXPECT_TRUE(networks->getNetwork("net12")->isConnected());
    EXPECT_EQ(nullptr, networks->getNetwork("net"));
}

// Two lists from the same records hold elements of their own: freeing one leaves the other's
// readable (AddressSanitizer would report a shared element).
TEST(SdkValues, ListsShareNoElement) {
    const std::vector<HLXSiteConfigPriv> records = {siteRecord("fi1", 1, 2, 0, 0)};
    std::unique_ptr<SiteList> first = JVVpnValueFactory::siteList(records);
    const std::unique_ptr<SiteList> second = JVVpnValueFactory::siteList(records);
    // The pointer is borrowed from the second list, so it must outlive the reset of the first.
    const Site* kept = second->getSiteAt(0);
    EXPECT_NE(first->getSiteAt(0), kept);
    first.reset();
    EXPECT_STREQ("fi1", kept->getId());
    EXPECT_EQ(1.0, kept->getLatitude());
}

// Service values 0 to 6 map to the category of the same number; values outside that range, here 7,
// 9 and -1, become Category2. A new service value therefore never yields an undefined enumerator.
TEST(SdkValues, TelemetryEventTextsAndCategories) {
    struct Case {
        int service;
        TelemetryEventData::ErrorCategory want;
    } cases[] = {{0, TelemetryEventData::NoCategory}, {1, TelemetryEventData::Category1},
                 {2, TelemetryEventData::Category2},  {3, TelemetryEventData::Category3},
                 {4, TelemetryEventData::Category4},  {5, TelemetryEventData::Category5},
                 {6, TelemetryEventData::Category6},  {7, TelemetryEventData::Category2},
                 {9, TelemetryEventData::Category2},  {-1, TelemetryEventData::Category2}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.want, JVVpnValueFactory::telemetryCategory(c.service)) << c.service;
        EXPECT_EQ(c.want, JVVpnValueFactory::telemetryEvent("e", "", "failed", c.service)->errorCategory());
        // No error text: no category.
        EXPECT_EQ(TelemetryEventData::NoCategory, JVVpnValueFactory::telemetryEvent("e", "c", "", c.service)->errorCategory());
    }
    // Empty context and error texts are exposed as null, not as "", so a receiver must test the
    // pointer before reading. The category 4 passed here plays no part without an error text.
    const std::unique_ptr<TelemetryEventData> bare = JVVpnValueFactory::telemetryEvent("id1", "", "", 4);
    EXPECT_STREQ("id1", bare->eventId());
    EXPECT_EQ(nullptr, bare->contextData());
    EXPECT_EQ(nullptr, bare->errorText());
    const std::unique_ptr<TelemetryEventData> full = JVVpnValueFactory::telemetryEvent("id2", "{\"a\":1}", "boom", 5);
    EXPECT_STREQ("{\"a\":1}", full->contextData());
    EXPECT_STREQ("boom", full->errorText());
}

TEST(SdkValues, StatisticsAndBypassAppInfo) {
    const std::unique_ptr<ProtectionFeatureStatistics> statistics = JVVpnValueFactory::statistics();
    EXPECT_EQ(0, statistics->getTrackingProtectionBlockedCount());
    // The tracking count comes first, the browsing count second. 5000000000 does not fit 32 bits,
    // and -1 is passed through without being clamped.
    JVVpnValueFactory::setStatistics(*statistics, 5000000000LL, -1);
    EXPECT_EQ(5000000000LL, statistics->getTrackingProtectionBlockedCount());
    EXPECT_EQ(-1, statistics->getBrowsingProtectionBlockedCount());
    // The fields are {path, container id}, and a non-empty container id is what makes an entry a
    // container app.
    EXPECT_FALSE(JVVpnValueFactory::bypassApp({"/usr/bin/app", ""})->isContainerApp());
    EXPECT_TRUE(JVVpnValueFactory::bypassApp({"", "Store.App_1"})->isContainerApp());
}

// Captures the log lines of the list class. The log sink and the apply handler are set for the
// whole process, so TearDown has to remove both.
class BypassListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures this fixture and would point to a dead object if it outlived the test.
        // Filtering by tag keeps lines from other parts of the SDK out of the exact comparisons.
        JVVpnLog::setLogSink([this](int, const char* tag, const char* message) {
            if (std::string(tag) == "VpnBypassAppsList") lines.push_back(message);
        });
    }
    void TearDown() override {
        JVVpnLog::setLogSink(nullptr);
        // The apply test installs a handler that refers to its own local variables, which are gone
        // by now.
        JVVpnValueFactory::setBypassApplyHandler(nullptr);
    }
    std::vector<std::string> lines;
};

TEST_F(BypassListTest, EditsWithResultsAndLogLines) {
    // Starts with one entry of each kind. The second list has an equal path but an element of its
    // own, needed for the removal by pointer.
    std::unique_ptr<VpnBypassAppsList> list = JVVpnValueFactory::bypassAppsList({{"/opt/a", ""}, {"", "Store.X"}});
    const std::unique_ptr<VpnBypassAppsList> other = JVVpnValueFactory::bypassAppsList({{"/opt/a", ""}});
    // Edits run in order on the same list, and the count traces them: 2 at the start, then 3, 3,
    // 3, 3, 4, 4, 3, 3, 3, 2, 1. A refused duplicate still logs the attempt before the reason, a
    // null argument returns before logging anything, and removal by pointer compares the element's
    // identity, not its path.
    struct Step {
        std::function<bool()> edit;
        bool result;
        std::vector<std::string> log;
        std::uint32_t count;
    } steps[] = {
        {[&] { return list->addVpnBypassAppWithPath("/opt/b"); }, true, {"add vpn bypass app with path:/opt/b"}, 3},
        {[&] { return list->addVpnBypassAppWithPath("/opt/b"); },
         false,
         {"add vpn bypass app with path:/opt/b", "app already exists in the list"},
         3},
        {[&] { return list->addVpnBypassAppWithPath(nullptr); }, false, {}, 3},
        {[&] { return list->addVpnBypassAppWithContainerAppId("Store.X"); },
         false,
         {"add vpn bypass app with id:Store.X", "app already exists in the list"},
         3},
        {[&] { return list->addVpnBypassAppWithContainerAppId("Store.Y"); }, true, {"add vpn bypass app with id:Store.Y"}, 4},
        // An element of another list, even with the same path, is not removed.
        {[&] { return list->removeVpnBypassApp(other->getBypassAppAt(0)); },
         false,
         {"removing vpn bypass app with path:/opt/a"},
         4},
        {[&] { return list->removeVpnBypassApp(list->getBypassAppAt(0)); },
         true,
         {"removing vpn bypass app with path:/opt/a", "Found match, remove"},
         3},
        {[&] { return list->removeVpnBypassApp(nullptr); }, false, {}, 3},
        {[&] { return list->removeVpnBypassAppWithPath("/opt/zz"); }, false, {"remove vpn bypass app with path:/opt/zz"}, 3},
        {[&] { return list->removeVpnBypassAppWithContainerAppId("Store.X"); },
         true,
         {"remove vpn bypass app with id:Store.X"},
         2},
        {[&] { return list->removeVpnBypassAppWithPath("/opt/b"); }, true, {"remove vpn bypass app with path:/opt/b"}, 1},
    };
    int i = 0;
    for (Step& step : steps) {
        // Cleared each time so that the log of a step is compared alone.
        lines.clear();
        EXPECT_EQ(step.result, step.edit()) << i;
        EXPECT_EQ(step.log, lines) << i;
        EXPECT_EQ(step.count, list->numBypassApps()) << i;
        ++i;
    }
    // Of the five entries held at one time or another, only the last one added remains.
    EXPECT_STREQ("Store.Y", list->getBypassAppAt(0)->getAppId());
    EXPECT_EQ(1u, other->numBypassApps());
}

TEST_F(BypassListTest, ApplyForwardsTheWholeListToTheCore) {
    const std::unique_ptr<VpnBypassAppsList> list = JVVpnValueFactory::bypassAppsList({{"/opt/a", ""}});
    // Without a handler there is nobody to take the list, and apply reports that as false.
    EXPECT_FALSE(list->applyBypassAppChanges());  // no core
    list->addVpnBypassAppWithContainerAppId("Store.Y");
    std::vector<BypassAppFields> sent;
    // The handler receives the complete list, the entry from construction as well as the one added
    // since, not just the difference. Its return value becomes the result of
    // applyBypassAppChanges.
    JVVpnValueFactory::setBypassApplyHandler([&](const std::vector<BypassAppFields>& apps) {
        sent = apps;
        return true;
    });
    EXPECT_TRUE(list->applyBypassAppChanges());
    ASSERT_EQ(2u, sent.size());
    // The order of the list is kept, and the field that does not apply to an entry is sent as an
    // empty text.
    EXPECT_EQ("/opt/a", sent[0].path);
    EXPECT_EQ("Store.Y", sent[1].containerAppId);
    EXPECT_EQ("", sent[1].path);
}

// The core frees the message while acknowledging it; the message reads nothing of itself
// afterwards (AddressSanitizer would report it).
TEST(SdkValues, AcknowledgedMessageMayBeFreedByTheCore) {
    // Ownership is released from the smart pointer because the handler below deletes the message;
    // keeping it would free the object twice.
    ClientMessage* message = JVVpnValueFactory::clientMessage("motd-1", "T", "X", "LT", "https://u", true).release();
    EXPECT_STREQ("T", message->getTitle());
    EXPECT_STREQ("X", message->getText());
    EXPECT_STREQ("LT", message->getLinkText());
    EXPECT_STREQ("https://u", message->getLinkURL());
    EXPECT_TRUE(message->isUpgradeRequired());
    std::string acknowledged;
    JVVpnValueFactory::setAcknowledgeHandler([&](const ClientMessage* m) {
        // The id has to be copied out before the delete, since it is part of the message.
        acknowledged = JVVpnValueFactory::messageId(*m);
        delete m;
    });
    // After this call the pointer is dangling and must not be used again, not even to read the id.
    message->acknowledgeMessage();
    EXPECT_EQ("motd-1", acknowledged);
    // The handler refers to a local variable, and this test has no fixture to clean up, so it must
    // be removed before the function returns.
    JVVpnValueFactory::setAcknowledgeHandler(nullptr);
}

}  // namespace
