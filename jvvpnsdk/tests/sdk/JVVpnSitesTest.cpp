// Sites, site groups, flags and the bypass list against the fake service: "site_list" and the
// statuses pushed from its thread, the requests checked with jq, flag files compared with cmp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/sdk/JVVpnImpl.h"
#include "jvvpnsdk/sdk/JVVpnValueFactory.h"
#include "jvvpnsdk/tests/sdk/SdkCallbackRecorder.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "platform/StateRoot.h"

using namespace JVVpnSDK;

namespace {

// A "site_list" notification: sites as "id:rev:long name", groups as "id:name".
std::string siteList(const std::vector<std::string>& sites, const std::string& current,
                     const std::string& suggested = "fi1", bool hasSiteList = true) {
    // Just the sites, the current and suggested ids and has_site_list vary; is_automatic stays
    // false and the one group stays eu/Europe. Arguments are pasted in unescaped, so a quote or
    // backslash in one would break the JSON.
    std::string text = R"({"site_list":{"has_site_list":)" + std::string(hasSiteList ? "true" : "false") +
                       R"(,"is_automatic":false,"current_site":")" + current + R"(","suggested_site":")" + suggested +
                       R"(","groups":[{"group":"eu","display-name":"Europe"}],"sites":[)";
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const std::string& s = sites[i];
        // "fi1:1:Finland" gives a = 3 and b = 5, hence id "fi1", revision "1" and name "Finland";
        // further colons stay in the name. An entry needs two colons: with fewer, b is npos, b + 1
        // wraps to 0 and the long name becomes the whole entry.
        const std::size_t a = s.find(':');
        const std::size_t b = s.find(':', a + 1);
        // The flag id is derived from the site id, so "fi1" gets "f-fi1".
        text += std::string(i ? "," : "") + R"({"id":")" + s.substr(0, a) + R"(","rev-id":")" + s.substr(a + 1, b - a - 1) +
                R"(","display-name-long":")" + s.substr(b + 1) + R"(","flag-id":"f-)" + s.substr(0, a) + R"("})";
    }
    return text + "]}}";
}

// bypassApps goes in as raw JSON, so callers pass a whole array such as ["t1_/usr/bin/curl"],
// while site is put between quotes here. The other members are constant, so a callback fired by a
// second status can come only from bypass support, the apps or the site.
std::string status(bool bypassSupported, const std::string& bypassApps, const std::string& site = "") {
    return R"({"current_service_status":{"automatic_site_selection_enabled":false,"browsing_protection_enabled":false,)"
           R"("browsing_protection_https_mode":0,"bypass_apps":)" + bypassApps + R"(,"bypass_supported":)" +
           (bypassSupported ? "true" : "false") +
           R"(,"bytes_transferred":0,"connect_at_startup_enabled":false,"current_vpn_protocol":0,)"
           R"("killswitch_enabled":false,"lowered_protection_enabled":false,)"
           R"("protection_statistics":{"harmful_sites":0,"tracking_attempts":0},"reboot_required":false,)"
           R"("selected_site":{"id":")" + site + R"("},"state":4004,"supported_vpn_protocols":[],)"
           R"("tracking_protection_enabled":false,"tracking_protection_https_mode":0}})";
}

// Runs each test against its own fake service but on the process-wide JVVpn and JVVpnImpl
// singletons. That is why TearDown has to undo everything SetUp did: state left in a singleton
// would reach the next test.
class SitesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application path and the listening service come first because initialize needs them
        // in place, and the callbacks are registered before it so that nothing reported during
        // start-up is missed.
        ASSERT_TRUE(sdktest::setAppPath("/opt/velmora"));
        ASSERT_TRUE(service.start(script()));
        JVVpn::instance().registerStatusCallback(recorder);
        JVVpnImpl::instance().registerPrivateCallbacks(&recorder);
        ASSERT_TRUE(JVVpn::instance().initialize("App/1.0", nullptr, nullptr, nullptr));
    }
    void TearDown() override {
        // The recorder is a member of this fixture and dies with it, so the singletons must drop
        // their references to it first. uninitialize alone keeps the site lists, as
        // SiteListAndCurrentSiteChangeDetection shows, so resetForTesting has to follow for the
        // next test to begin without any.
        JVVpn::instance().unregisterStatusCallback(recorder);
        JVVpnImpl::instance().unregisterPrivateCallbacks(&recorder);
        JVVpn::instance().uninitialize();
        JVVpnImpl::instance().resetForTesting();
        service.stop();
    }
    // SetUp asks for the script before it starts the service, so a derived fixture changes the
    // service's answers just by overriding this. The empty object scripts no special answer.
    virtual std::string script() { return "{}"; }
    // Pushes the texts, then a marker, and returns what the callbacks saw up to the marker.
    std::vector<std::string> pushAndCollect(const std::vector<std::string>& texts) {
        // Taken before the first push: the events arrive from another thread, and the recorder
        // keeps the events of earlier calls too, so a later count could already include some of
        // the new ones.
        const std::size_t before = recorder.events().size();
        for (const std::string& text : texts) service.push(2, text);
        // The marker is pushed behind the texts, so once it shows up their callbacks have been
        // recorded. That lets a test assert that a text fired nothing without sleeping. The
        // running number keeps an earlier call's marker from ending this one.
        service.push(3, "end" + std::to_string(++markers));
        std::vector<std::string> seen;
        // Reads one event at a time from the first new position. With 2 events recorded before,
        // and a text that fires "siteconfig" and "site fi1", n = 3 and 4 are collected and n = 5
        // is the marker, which is left out of the result.
        for (std::size_t n = before + 1;; ++n) {
            const std::vector<std::string> all = recorder.waitFor(n);
            if (all.size() < n) break;  // the bound of a failed test
            if (all[n - 1] == "private 3 end" + std::to_string(markers)) break;
            seen.push_back(all[n - 1]);
        }
        return seen;
    }
    // The same notification straight into the dispatch, on the test thread.
    bool dispatch(const std::string& text) {
        // The envelope stays owned here and is freed after the handler returns. Because the call
        // is synchronous, its callbacks are in the recorder on return and no marker is needed, and
        // a process limit set around the call covers the work it does.
        std::unique_ptr<JVVpnIpcData> envelope(JVVpnIpcData::createPublicUiResponse());
        envelope->setData(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        return JVVpnImpl::instance().handleSdkCallback(envelope.get());
    }
    // Declared before the service, so it is destroyed after it: members go in reverse order.
    sdktest::CallbackRecorder recorder;
    sdktest::FakeService service;
    int markers = 0;
};

// Calls the comparison functions directly, so no service or fixture is involved. Each unequal row
// departs from the base in one respect, so the row's name in a failure points at the rule that
// changed.
TEST(SiteEquality, ByPositionOnIdRevisionAndTheFirstLongName) {
    // Turns rows of {id, revision, long name} into site records. An optional fourth text fills
    // name, a field the comparison is expected to ignore.
    const auto sites = [](const std::vector<std::vector<std::string>>& rows) {
        HLXSiteConfigList list;
        for (const auto& row : rows) {
            HLXSiteConfigPriv site;
            site.id = row[0];
            site.revId = row[1];
            site.displayNameLong = row[2];
            site.name = row.size() > 3 ? row[3] : "";
            list.push_back(site);
        }
        return list;
    };
    const HLXSiteConfigList base = sites({{"fi1", "1", "Finland"}, {"se1", "1", "Sweden"}});
    struct Case {
        const char* what;
        HLXSiteConfigList other;
        bool equal;
    } cases[] = {
        {"same", sites({{"fi1", "1", "Finland"}, {"se1", "1", "Sweden"}}), true},
        {"second long name", sites({{"fi1", "1", "Finland"}, {"se1", "1", "Sverige"}}), true},
        {"other field", sites({{"fi1", "1", "Finland", "x"}, {"se1", "1", "Sweden"}}), true},
        {"first long name", sites({{"fi1", "1", "Suomi"}, {"se1", "1", "Sweden"}}), false},
        {"revision", sites({{"fi1", "1", "Finland"}, {"se1", "2", "Sweden"}}), false},
        {"order", sites({{"se1", "1", "Sweden"}, {"fi1", "1", "Finland"}}), false},
        {"count", sites({{"fi1", "1", "Finland"}}), false},
        {"case of id", sites({{"FI1", "1", "Finland"}, {"se1", "1", "Sweden"}}), false},
    };
    // Id and revision count at both positions, but the long name only at the first: "Sverige" for
    // "Sweden" in second place is still equal, while "Suomi" for "Finland" in first place is not.
    // A renamed later site is therefore noticed only if its revision changes as well.
    for (const Case& c : cases) EXPECT_EQ(c.equal, JVVpnImpl::sitesEqual(base, c.other)) << c.what;
    // Groups have no revision, so a new display name must itself count as a change. Order and
    // count matter as they do for sites.
    const HLXSiteGroupList groups = {{"eu", "Europe"}, {"as", "Asia"}};
    EXPECT_TRUE(JVVpnImpl::siteGroupsEqual(groups, {{"eu", "Europe"}, {"as", "Asia"}}));
    EXPECT_FALSE(JVVpnImpl::siteGroupsEqual(groups, {{"eu", "Europa"}, {"as", "Asia"}}));
    EXPECT_FALSE(JVVpnImpl::siteGroupsEqual(groups, {{"as", "Asia"}, {"eu", "Europe"}}));
    EXPECT_FALSE(JVVpnImpl::siteGroupsEqual(groups, {{"eu", "Europe"}}));
}

// Walks one SDK state through a sequence of notifications and compares the exact callbacks of
// each. The rows build on one another and cannot be reordered.
TEST_F(SitesTest, SiteListAndCurrentSiteChangeDetection) {
    JVVpn& vpn = JVVpn::instance();
    EXPECT_EQ(nullptr, vpn.getCurrentSite());
    EXPECT_EQ(nullptr, vpn.getDefaultSite());
    // With no list received yet the SDK hands out an empty list object, whereas the two
    // single-site getters above give null. Objects from these getters go back through the matching
    // JVVpn::free function, which is why the smart pointers carry one as deleter.
    std::unique_ptr<SiteList, void (*)(SiteList*)> empty(vpn.getAllSites(), JVVpn::freeSiteList);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, empty->numSites());
    // The events must match in order as well as in content; an empty vector asserts that the text
    // fires nothing at all.
    struct Step {
        std::string text;
        std::vector<std::string> events;
    } steps[] = {
        {siteList({"fi1:1:Finland", "se1:1:Sweden"}, "fi1"), {"siteconfig", "site fi1"}},
        // Only the second site's long name: not a change.
        {siteList({"fi1:1:Finland", "se1:1:Sverige"}, "fi1"), {}},
        {siteList({"fi1:1:Suomi", "se1:1:Sweden"}, "fi1"), {"siteconfig"}},
        // A current site missing from its own list is not adopted.
        {siteList({"fi1:1:Suomi", "se1:1:Sweden"}, "zz9"), {}},
        // Not a known list: ignored whole.
        {siteList({"de1:1:Germany"}, "de1", "de1", false), {}},
        {R"({"vpn_status_changed":{"selected_site":{"id":"se1"},"state":0}})", {"site se1"}},
        {R"({"vpn_status_changed":{"selected_site":{"id":"no1"},"state":0}})", {}},
        // The first status: the site (step 9) before the forced VPN state.
        {status(false, "[]", "fi1"), {"site fi1", "enabled 0", "status 1"}},
    };
    // The status change to se1 is what makes the last row's fi1 a change again, so "site fi1"
    // fires there a second time. Without that row, fi1 would already be current.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        EXPECT_EQ(step.events, pushAndCollect({step.text}));
    }
    // The two sites left are those with "Suomi": neither the list flagged as unknown, which held
    // de1 alone, nor the updates naming zz9 and no1 altered them.
    std::unique_ptr<SiteList, void (*)(SiteList*)> sites(vpn.getAllSites(), JVVpn::freeSiteList);
    ASSERT_EQ(2u, sites->numSites());
    EXPECT_STREQ("fi1", sites->getSiteAt(0)->getId());
    EXPECT_STREQ("Suomi", sites->getSiteAt(0)->getDisplayNameLong());
    EXPECT_STREQ("se1", sites->getSiteAt(1)->getId());
    std::unique_ptr<SiteGroupList, void (*)(SiteGroupList*)> groups(vpn.getSiteGroups(), JVVpn::freeSiteGroupList);
    ASSERT_EQ(1u, groups->numGroups());
    EXPECT_STREQ("Europe", groups->getGroupAt(0)->getDisplayName());
    // A single site is an object handed to the caller as well, to be returned through freeSite.
    Site* current = vpn.getCurrentSite();
    ASSERT_NE(nullptr, current);
    EXPECT_STREQ("fi1", current->getId());
    JVVpn::freeSite(current);
    // The ignored list suggested de1, so fi1 here also proves that its suggestion was dropped
    // along with its sites.
    Site* suggested = vpn.getDefaultSite();
    ASSERT_NE(nullptr, suggested);
    EXPECT_STREQ("fi1", suggested->getId());
    JVVpn::freeSite(suggested);
    // The lists survive a stop.
    vpn.uninitialize();
    // TearDown calls uninitialize again after this, so a second stop in a row has to remain
    // harmless.
    std::unique_ptr<SiteList, void (*)(SiteList*)> kept(vpn.getAllSites(), JVVpn::freeSiteList);
    EXPECT_EQ(2u, kept->numSites());
}

// Separates three things a maintainer could merge by mistake: an id refused locally, the site
// requested, and the site the service reports as current.
TEST_F(SitesTest, SetCurrentSiteRefusesUnknownIdsUnsentAndConnectNamesIt) {
    JVVpn& vpn = JVVpn::instance();
    EXPECT_FALSE(vpn.setCurrentSite(nullptr));
    EXPECT_FALSE(vpn.setCurrentSite("fi1"));  // no list yet
    pushAndCollect({siteList({"fi1:1:Finland", "se1:1:Sweden"}, "fi1")});
    EXPECT_FALSE(vpn.setCurrentSite("xx1"));
    // An empty body list proves that the three refusals above were decided inside the SDK and that
    // none of them reached the service.
    EXPECT_EQ("", service.bodiesOf("set_current_site"));
    EXPECT_TRUE(vpn.setCurrentSite("se1"));
    // The comparison covers every body of this kind sent so far, one per line, so a refused id
    // that had slipped out would show up as an extra line.
    EXPECT_EQ(R"({"set_current_site":{"site_id":"se1"}})"
              "\n",
              service.bodiesOf("set_current_site"));
    // The current site changes only when the service says so.
    Site* current = vpn.getCurrentSite();
    // fi1 is still current although se1 was accepted: the requested id is held apart from the
    // current one.
    EXPECT_STREQ("fi1", current->getId());
    JVVpn::freeSite(current);
    // Connecting uses the requested id, so the body names se1 while getCurrentSite still reports
    // fi1.
    EXPECT_TRUE(vpn.setVpnEnabled(true));
    EXPECT_EQ(R"({"connect":{"site_id":"se1"}})"
              "\n",
              service.bodiesOf("connect"));
}

// Same set-up as SitesTest, but the service answers "set_current_site" with rc 1, so a known site
// passes the SDK's own check and is refused only by the service.
class RefusingSitesTest : public SitesTest {
    std::string script() override { return R"({"answers":{"set_current_site":{"rc":1}}})"; }
};

TEST_F(RefusingSitesTest, ARefusedSiteIsStillTheOneConnectNames) {
    pushAndCollect({siteList({"fi1:1:Finland", "se1:1:Sweden"}, "fi1")});
    EXPECT_FALSE(JVVpn::instance().setCurrentSite("se1"));
    // The id is kept although the call returned false. A false result thus has two meanings: an
    // unknown id was never sent, while a refused one remains the requested site.
    EXPECT_EQ("se1", JVVpnImpl::instance().requestedSiteId());
}

// Bypass support and list from the statuses: what fires, what the GUI's copy holds.
TEST_F(SitesTest, BypassListFollowsTheStatus) {
    JVVpn& vpn = JVVpn::instance();
    // Before the first status, bypass support is not known and there is no list to hand out.
    EXPECT_EQ(nullptr, vpn.getVpnBypassApps());
    pushAndCollect({status(false, "[]")});  // the first status's own callbacks
    // "t1_" marks a path and "t2_" a container id; "bad" and "t3_x" fit neither and are dropped.
    // The next row sends the same list without those two and fires nothing, so it is the parsed
    // entries that are compared, not the text. Swapping the order does fire. A path sent twice is
    // held once in the GUI's copy.
    struct Step {
        bool supported;
        std::string apps;
        std::vector<std::string> events;
        std::vector<std::string> list;  // "p:<path>" or "c:<id>"
    } steps[] = {
        {true, "[]", {"bypass"}, {}},
        {true, R"(["t1_/usr/bin/curl","t2_org.example.App","bad","t3_x"])", {"bypass"},
         {"p:/usr/bin/curl", "c:org.example.App"}},
        {true, R"(["t1_/usr/bin/curl","t2_org.example.App"])", {}, {"p:/usr/bin/curl", "c:org.example.App"}},
        {true, R"(["t2_org.example.App","t1_/usr/bin/curl"])", {"bypass"}, {"c:org.example.App", "p:/usr/bin/curl"}},
        {true, R"(["t1_/usr/bin/curl","t1_/usr/bin/curl"])", {"bypass"}, {"p:/usr/bin/curl"}},
        {false, R"(["t1_/bin/ls"])", {}, {}},
        // Support back with the same list: the flag alone fires.
        {true, R"(["t1_/usr/bin/curl","t1_/usr/bin/curl"])", {"bypass"}, {"p:/usr/bin/curl"}},
    };
    // Losing support fires no callback and leaves the stored list alone: "/bin/ls" is not taken
    // over. When support returns with the earlier list, the change of the flag is enough to fire
    // "bypass".
    for (const Step& step : steps) {
        SCOPED_TRACE(step.apps);
        EXPECT_EQ(step.events, pushAndCollect({status(step.supported, step.apps)}));
        std::unique_ptr<VpnBypassAppsList, void (*)(VpnBypassAppsList*)> list(vpn.getVpnBypassApps(),
                                                                              JVVpn::freeVpnBypassAppsList);
        // Unsupported gives null rather than an empty list, so callers can tell "not available"
        // from "nothing chosen". The loop must move on here, since the checks below read the list.
        if (!step.supported) {
            EXPECT_EQ(nullptr, list);
            continue;
        }
        ASSERT_NE(nullptr, list);
        std::vector<std::string> held;
        for (std::uint32_t i = 0; i < list->numBypassApps(); ++i) {
            const VpnBypassAppInfo* app = list->getBypassAppAt(i);
            // Only one of the two texts is meaningful for an entry, and isContainerApp says which
            // getter to use. The prefix keeps a path and an id with equal text apart.
            held.push_back(app->isContainerApp() ? std::string("c:") + app->getAppId() : std::string("p:") + app->getAppPath());
        }
        EXPECT_EQ(step.list, held);
    }
    // The GUI's copy is its own: editing it leaves the core's list.
    std::unique_ptr<VpnBypassAppsList, void (*)(VpnBypassAppsList*)> copy(vpn.getVpnBypassApps(),
                                                                          JVVpn::freeVpnBypassAppsList);
    ASSERT_TRUE(copy->addVpnBypassAppWithPath("/bin/true"));
    std::unique_ptr<VpnBypassAppsList, void (*)(VpnBypassAppsList*)> again(vpn.getVpnBypassApps(),
                                                                           JVVpn::freeVpnBypassAppsList);
    // The last step left one entry, its path having been sent twice. If the copy shared storage
    // with the core, "/bin/true" would make this 2.
    EXPECT_EQ(1u, again->numBypassApps());
}

// Flags: the request, the pending paths and each kind of answer.
class FlagTest : public SitesTest {
protected:
    // Adds a flag folder and a small valid image to the running SDK of SitesTest. The image serves
    // both as an existing flag file and as the bytes the service delivers.
    void SetUp() override {
        SitesTest::SetUp();
        folder = plat::stateRoot() + "/flags";
        ASSERT_EQ(0, jvtest::runCommand("mkdir -p " + folder).exitCode);
        // A real PNG, made by Python's zlib.
        png = folder + "/source.png";
        // The helper c writes a chunk as length, type, data and a CRC over type and data. The
        // pixels form 16 rows of 16 RGB triples, each row led by a zero filter byte; x equals y,
        // so a row has one colour, for example (18, 14, 128) in row 2. The doubled backslashes
        // leave the escapes for Python to interpret.
        ASSERT_EQ(0, jvtest::runCommand("python3 -c " + sdktest::quoted(
                                            "import struct,zlib,sys\n"
                                            "def c(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
                                            "raw=b''.join(b'\\x00'+bytes([x*9%256,y*7%256,128]*16) for y in range(16) for x in [y])\n"
                                            "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',16,16,8,2,0,0,0))+c(b'IDAT',zlib.compress(raw))+c(b'IEND',b''))") +
                                            " > " + png)
                         .exitCode);
        std::ifstream in(png, std::ios::binary);
        pngBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The signature (8 bytes), IHDR (25) and IEND (12) make 45 bytes without any image data,
        // so a size above 50 shows that the file was really written. An empty one would make the
        // later cmp checks meaningless.
        ASSERT_GT(pngBytes.size(), 50u);
    }
    // "site_flag_updated" as the service writes it; the path in its "\" form.
    std::string flagUpdated(const std::string& id, const std::string& path, bool succeeded, bool retry,
                            const std::vector<unsigned char>& data) {
        std::string escapedPath;
        // Each slash becomes two backslashes in the text, which a JSON reader turns back into one:
        // "/a/b" is sent as \\a\\b and read as \a\b.
        for (const char c : path) escapedPath += c == '/' ? std::string("\\\\") : std::string(1, c);
        std::string text = R"({"site_flag_updated":{"flag_id":")" + id + R"(","flag_file_path":")" + escapedPath +
                           R"(","retry_scheduled":)" + (retry ? "true" : "false") + R"(,"succeeded":)" +
                           (succeeded ? "true" : "false");
        // The data member exists only in a successful answer. With no bytes it is still written,
        // as [], which is the case of success without data that the tests use.
        if (succeeded) {
            text += R"(,"flag_data":[)";
            for (std::size_t i = 0; i < data.size(); ++i) text += (i ? "," : "") + std::to_string(data[i]);
            text += "]";
        }
        return text + "}}";
    }
    std::string folder;
    std::string png;
    std::vector<unsigned char> pngBytes;
};

// The force flag depends on the file: the missing fi1.png is requested with true, the existing
// source.png with false.
TEST_F(FlagTest, RequestCarriesTheNormalisedPathAndTheForceFlag) {
    JVVpn& vpn = JVVpn::instance();
    EXPECT_FALSE(vpn.getSiteFlag(nullptr, "/x"));
    EXPECT_FALSE(vpn.getSiteFlag("f-fi1", nullptr));
    const std::string missing = folder + "/fi1.png";
    EXPECT_TRUE(vpn.getSiteFlag("f-fi1", missing.c_str()));
    EXPECT_TRUE(vpn.getSiteFlag("f-src", png.c_str()));
    // select(.) drops requests of other kinds, for which .get_site_flag is null, so the output
    // holds one line for each flag request, in sending order.
    const std::string requests = service.jq(".request.get_site_flag | select(.) | \"\\(.flag_id) \\(.flag_file_path) \\(.force_download)\"");
    // The SDK sends the path with backslashes, so the expected text is converted from the local
    // form in the same way.
    std::string backslashed = missing;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    std::string pngBackslashed = png;
    std::replace(pngBackslashed.begin(), pngBackslashed.end(), '/', '\\');
    EXPECT_EQ("f-fi1 " + backslashed + " true\nf-src " + pngBackslashed + " false\n", requests);
    // A refused send leaves nothing pending.
    service.stop();
    // The request is counted as pending only if it could be sent. The earlier f-fi1 was sent and
    // has had no answer, so its count of 1 survives the stop of the service.
    EXPECT_FALSE(vpn.getSiteFlag("f-se1", missing.c_str()));
    EXPECT_EQ(0u, JVVpnImpl::instance().pendingFlagRequestCount("f-se1"));
    EXPECT_EQ(1u, JVVpnImpl::instance().pendingFlagRequestCount("f-fi1"));
}

// Each final answer uses up one pending request of its flag id, and the notification carries the
// path of that request. The rows depend on the requests made here and on the file written by an
// earlier row.
TEST_F(FlagTest, AnswersWriteNotifyOrFail) {
    JVVpn& vpn = JVVpn::instance();
    const std::string target = folder + "/fi1.png";
    const std::string absent = folder + "/none.png";
    ASSERT_TRUE(vpn.getSiteFlag("f-fi1", target.c_str()));
    ASSERT_TRUE(vpn.getSiteFlag("f-fi1", target.c_str()));  // two pending for one path
    ASSERT_TRUE(vpn.getSiteFlag("f-no", absent.c_str()));
    ASSERT_TRUE(vpn.getSiteFlag("f-err", absent.c_str()));
    ASSERT_EQ(2u, JVVpnImpl::instance().pendingFlagRequestCount("f-fi1"));
    // A success without data is judged by the file: f-fi1 succeeds because the row before wrote
    // the target, f-no fails because nothing is there. The retry for f-err has to leave its
    // request pending, or the final failure further down would have nothing to match. f-unknown
    // was never requested, so its bytes are ignored.
    struct Step {
        std::string text;
        std::vector<std::string> events;
    } steps[] = {
        // A retry coming: nothing yet, still pending.
        {flagUpdated("f-err", absent, false, true, {}), {}},
        {flagUpdated("f-fi1", target, true, false, pngBytes), {"flag f-fi1 " + target}},
        // No data, the file is there now.
        {flagUpdated("f-fi1", target, true, false, {}), {"flag f-fi1 " + target}},
        // Both pending answered: a third answer matches nothing.
        {flagUpdated("f-fi1", target, true, false, {}), {}},
        {flagUpdated("f-no", absent, true, false, {}), {"flagfailed f-no " + absent}},
        {flagUpdated("f-err", absent, false, false, {}), {"flagfailed f-err " + absent}},
        {flagUpdated("f-unknown", target, true, false, pngBytes), {}},
    };
    for (const Step& step : steps) {
        // Cut to 120 characters because an answer with image data lists each byte as a number.
        SCOPED_TRACE(step.text.substr(0, 120));
        EXPECT_EQ(step.events, pushAndCollect({step.text}));
    }
    EXPECT_EQ(0, jvtest::runCommand("cmp " + png + " " + target).exitCode);
    EXPECT_EQ(0u, JVVpnImpl::instance().pendingFlagRequestCount("f-fi1"));
    EXPECT_EQ(0u, JVVpnImpl::instance().pendingFlagRequestCount("f-err"));
}

// The bytes go through a file beside the target: a write that fails keeps the old flag whole.
TEST_F(FlagTest, FailedWriteKeepsTheOldFlag) {
    const std::string target = folder + "/fi1.png";
    // An old flag must exist for the test to mean anything, and the request below is needed
    // because an answer without a pending request is ignored.
    ASSERT_EQ(0, jvtest::runCommand("cp " + png + " " + target).exitCode);
    ASSERT_TRUE(JVVpn::instance().getSiteFlag("f-fi1", target.c_str()));
    // A file-size limit below the new image: its write fails part way (as a full disk would).
    std::vector<unsigned char> big(pngBytes.size() * 64, 0x42);
    // The old limit is kept for restoring. Exceeding the limit raises SIGXFSZ, which ends the
    // process by default; once ignored, the write returns an error that the SDK can handle.
    struct rlimit old {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
    ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; with the hard limit untouched, the process may raise it
    // again afterwards.
    struct rlimit limited = old;
    limited.rlim_cur = pngBytes.size() * 8;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limited));
    const bool handled = dispatch(flagUpdated("f-fi1", target, true, false, big));
    // The limit holds for the whole process, so it is lifted before the checks, which may write
    // output of their own.
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &old));
    // The notification counts as handled even though the flag could not be stored; the failure is
    // reported through the callback.
    EXPECT_TRUE(handled);
    EXPECT_EQ((std::vector<std::string>{"flagfailed f-fi1 " + target}), recorder.events());
    EXPECT_EQ(0, jvtest::runCommand("cmp " + png + " " + target).exitCode);
    // grep returns non-zero when it selects no line, so this passes only if the folder holds
    // nothing but the two images, meaning the partly written file was removed.
    EXPECT_NE(0, jvtest::runCommand("ls " + folder + " | grep -v -x -e source.png -e fi1.png").exitCode);
}

}  // namespace

// The SDK's test client in a process of its own: it waits for the site list the service
// pushes after "init", chooses the site, then connects to it.
TEST(SdkProbe, ConnectToANamedSite) {
    ASSERT_TRUE(sdktest::setAppPath("/opt/velmora"));
    sdktest::FakeService service;
    // se1 is current in the pushed list, so choosing fi1 is a real change of site.
    const std::string list = siteList({"fi1:1:Finland", "se1:1:Sweden"}, "se1");
    // The list is itself JSON placed as a string inside the JSON script, hence the escaping. It is
    // pushed with kind 2, as pushAndCollect does for its texts.
    ASSERT_TRUE(service.start(R"({"answers":{"init":{"push":[[2,")" + sdktest::FakeService::escaped(list) + R"("]]}}})"));
    const jvtest::CommandResult run = jvtest::runCommand(std::string(JV_TEST_SDK_PROBE) + " connect --site fi1");
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ("site:true\nenabled:true\nresult:true\n", run.output);
    // Requests also carry sentFromUserId beside the body, which the filter removes. The order of
    // the two lines matters: the site has to be set before the connection is asked for.
    EXPECT_EQ("set_current_site fi1\nconnect fi1\n",
              service.jq(".request | to_entries[] | select(.key != \"sentFromUserId\") | "
                         "select(.key == \"set_current_site\" or .key == \"connect\") | \"\\(.key) \\(.value.site_id)\""));
    // No service: the switch goes on at once and back when the request fails.
    service.stop();
    const jvtest::CommandResult away = jvtest::runCommand(std::string(JV_TEST_SDK_PROBE) + " connect --site fi1");
    EXPECT_EQ("enabled:true\nenabled:false\nresult:false\n", away.output);
}
