// Site and group lists from the text of a configuration reply's arrays: all or nothing, never
// throwing; jq counts the sites of the fixture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/http/tests/HttpTestSupport.h"
#include "ostraservice/backend/HLXSiteListHelper.h"

namespace {

// One array that covers the accepted and the tolerated shapes: "fi" has its own coordinates, a
// ui-location and two v2 endpoints, a bare string stands between the sites, and "se" has no
// ui-location and an object where v2 should be an array. The tests below edit copies by searching
// for "60.1" and for the ui-location's longitude, so those texts must stay findable.
const char* const kVsetSites = R"([
 {"id":"fi","name":"Helsinki","rev-id":"3","dns":"10.0.0.1","continent":"Europe","country":"Finland",
  "latitude":60.1,"longitude":24.9,"group":"eu","flag-id":"fi",
  "display-name-short":"FI","display-name-long":"Finland","display-name-line1":"Finland",
  "display-name-line2":"Helsinki","ui-location":{"latitude":61,"longitude":25},
  "vset":{"v2":[{"proto":"udp","port":1194,"fragment":1300},{"proto":"tcp","port":443}]}},
 "not a site",
 {"id":"se","name":"Stockholm","rev-id":"1","dns":"10.0.0.2","continent":"Europe","country":"Sweden",
  "latitude":59,"longitude":18,"group":"eu",
  "display-name-short":"SE","display-name-long":"Sweden","display-name-line1":"Sweden",
  "display-name-line2":"Stockholm","vset":{"v2":{"proto":"udp"}}}
])";

TEST(HLXSiteListHelperTest, TheFixtureGivesEveryObjectWithItsEndpoints) {
    const HLXSiteListHelper helper;
    const auto sites = helper.parseSites(kVsetSites);
    ASSERT_TRUE(sites);
    const std::string file = httptest::testDir("sites") + "/sites.json";
    httptest::writeText(file, std::string("{\"sites\":") + kVsetSites + "}");
    // jq counts the non-object element too; the helper skips it.
    EXPECT_EQ(jvtest::runCommand("jq '[.sites[] | objects] | length' '" + file + "'").output,
              std::to_string(sites->size()) + "\n");
    // Order follows the array, and the skipped string leaves no gap: "se" is the third element but
    // lands at index 1.
    const HLXSiteConfigPriv& fi = (*sites)[0];
    ASSERT_EQ(fi.connections.size(), 2u);
    // Each v2 entry becomes its own connection. The port of the protocol it doesn't name stays 0,
    // and so does a fragment it leaves out.
    EXPECT_EQ(std::vector<int>({fi.connections[0].udpPort, fi.connections[0].tcpPort, fi.connections[0].fragment}),
              std::vector<int>({1194, 0, 1300}));
    EXPECT_EQ(std::vector<int>({fi.connections[1].udpPort, fi.connections[1].tcpPort, fi.connections[1].fragment}),
              std::vector<int>({0, 443, 0}));
    // The fixture names no cipher, so this text comes from the helper; "se", which ends up without
    // connections, gets none.
    EXPECT_EQ(fi.cipherFallbackOption, "data-ciphers-fallback AES-128-CBC");
    // The ui-location's 61 wins over the site's own 60.1; "se" has no ui-location and falls back
    // to its 59.
    EXPECT_DOUBLE_EQ(fi.getLatitude(), 61.0);
    const HLXSiteConfigPriv& se = (*sites)[1];
    EXPECT_TRUE(se.connections.empty()) << "v2 as an object is ignored";
    EXPECT_TRUE(se.cipherFallbackOption.empty());
    EXPECT_DOUBLE_EQ(se.getLatitude(), 59.0);
}

TEST(HLXSiteListHelperTest, OneBadSiteOrABadTextGivesNoList) {
    const HLXSiteListHelper helper;
    std::string textLatitude = kVsetSites;
    textLatitude.replace(textLatitude.find("60.1"), 4, "\"60.1\"");
    // The search text starts with the comma, so removing its 15 characters leaves valid JSON and
    // the case tests the missing key, not broken syntax. The site's own longitude is 24.9 and
    // doesn't match.
    std::string noLongitude = kVsetSites;
    noLongitude.replace(noLongitude.find(",\"longitude\":25"), 15, "");
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"latitude as text", textLatitude}, {"ui-location without longitude", noLongitude},
        {"empty text", ""},                 {"object", "{}"},
        {"broken JSON", "[{"},              {"missing name", R"([{"id":"x"}])"},
    };
    for (const auto& c : cases) EXPECT_FALSE(helper.parseSites(c.second)) << c.first;
    // An empty array is a valid answer: a list with no sites, distinct from the missing list of
    // the cases above.
    const auto none = helper.parseSites("[]");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(HLXSiteListHelperTest, GroupsNeedBothKeys) {
    const HLXSiteListHelper helper;
    const auto groups = helper.parseSiteGroups(R"([{"group":"eu","display-name":"Europe"},7])");
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].group, "eu");
    EXPECT_EQ((*groups)[0].displayName, "Europe");
    // An element that isn't an object is skipped, as the 7 above, but an object lacking a key
    // costs the whole list.
    EXPECT_FALSE(helper.parseSiteGroups(R"([{"group":"eu"}])"));
    EXPECT_FALSE(helper.parseSiteGroups(R"({"group":"eu","display-name":"Europe"})"));
}

}  // namespace
