// Site and group lists: the backend's full form, the GUI's reduced form and the required flag.
#include <gtest/gtest.h>

#include <string>

#include "jvvpnsdk/messages/HLXJsonException.h"
#include "jvvpnsdk/messages/HLXSiteConfig.h"
#include "jvvpnsdk/tests/JsonOracle.h"

namespace {

using nlohmann::json;

// A backend site list as the configuration carries it: junk elements between the sites.
const char* kBackendList = R"({
 "sites": [
  {"id": "fi-hel", "name": "Helsinki", "rev-id": "r17", "dns": "10.0.0.1", "continent": "EU",
   "country": "FI", "latitude": 60.17, "longitude": 24.94, "group": "eu", "flag-id": "fi",
   "display-name-short": "Helsinki", "display-name-long": "Helsinki – Suomi",
   "display-name-line1": "Suomi", "display-name-line2": "Helsinki",
   "vset": {"v2": [{"proto": "udp", "port": 1194, "fragment": 1300},
                   {"proto": "tcp", "port": 443}]},
   "ui-location": {"latitude": 60.2, "longitude": 24.9}, "unknown": [1, 2]},
  "junk",
  5,
  {"id": "jp-tyo", "name": "東京", "rev-id": "r3", "dns": "", "continent": "AS",
   "country": "JP", "latitude": 35.68, "longitude": 139.69, "group": "as",
   "display-name-short": "東京", "display-name-long": "Tokyo", "display-name-line1": "日本",
   "display-name-line2": ""},
  {"id": "us-nyc", "name": "New York", "rev-id": "r9", "dns": "10.0.0.9", "continent": "NA",
   "country": "US", "latitude": 40.71, "longitude": -74.0, "group": "na",
   "display-name-short": "NYC", "display-name-long": "New York", "display-name-line1": "USA",
   "display-name-line2": "New York",
   "vset": {"v2": [{"proto": "UDP", "port": 1194}, {"proto": "tcp", "port": 8443, "fragment": 9}]},
   "ui-location": {"latitude": 0, "longitude": -73.5}}
 ],
 "groups": [{"group": "eu", "display-name": "Europe"}, 7, {"group": "as", "display-name": "Asia 東"}]
})";

// What kBackendList must become when written for the GUI. The adjacent literals join into one
// string without spaces or line breaks. Name, dns, continent, country, vset and ui-location are
// gone, and the coordinates are the effective ones: 60.2 from the first site's ui-location, not
// its own 60.17. A flag-id missing from the input is written as "".
const char* kReducedText =
    R"({"groups":[{"display-name":"Europe","group":"eu"},{"display-name":"Asia 東","group":"as"}],)"
    R"("sites":[{"display-name-line1":"Suomi","display-name-line2":"Helsinki","display-name-long":"Helsinki – Suomi","display-name-short":"Helsinki","flag-id":"fi","group":"eu","id":"fi-hel","latitude":60.2,"longitude":24.9,"rev-id":"r17"},)"
    R"({"display-name-line1":"日本","display-name-line2":"","display-name-long":"Tokyo","display-name-short":"東京","flag-id":"","group":"as","id":"jp-tyo","latitude":35.68,"longitude":139.69,"rev-id":"r3"},)"
    R"({"display-name-line1":"USA","display-name-line2":"New York","display-name-long":"New York","display-name-short":"NYC","flag-id":"","group":"na","id":"us-nyc","latitude":40.71,"longitude":-73.5,"rev-id":"r9"}]})";

// A port or fragment that does not apply is 0, so a UDP entry for 1194 with fragment 1300 is
// compared as 1194, 0, 1300.
bool sameConnection(const HLXSiteConnection& c, int udp, int tcp, int fragment) {
    return c.udpPort == udp && c.tcpPort == tcp && c.fragment == fragment;
}

// Follows one list through the whole path: backend text to records, records to reduced text, and
// that text back to records.
TEST(MsgSiteList, BackendListToReducedFormAndBack) {
    const json backend = json::parse(kBackendList);
    // The flag is set, yet "junk" and 5 cause no error: elements that are not objects are passed
    // over, and only missing members of real sites count.
    const auto sites = getSitesFromJson(backend, true);
    const auto groups = getGroupsFromJson(backend, true);
    // Either list may be null when its array is absent, so this must hold before they are
    // dereferenced.
    ASSERT_TRUE(sites && groups);
    // Five array elements give three sites, and three group elements give two groups, in their
    // original order.
    ASSERT_EQ(sites->size(), 3u);
    ASSERT_EQ(groups->size(), 2u);

    const HLXSiteConfigPriv& hel = (*sites)[0];
    EXPECT_EQ(hel.name, "Helsinki");
    EXPECT_EQ(hel.dns, "10.0.0.1");
    EXPECT_EQ(hel.flagId, "fi");
    EXPECT_EQ(hel.displayNameLong, "Helsinki – Suomi");
    EXPECT_EQ(hel.latitude, 60.17);
    // The getter prefers the ui-location value, while the latitude field above keeps the site's
    // own 60.17.
    EXPECT_EQ(hel.getLatitude(), 60.2);
    EXPECT_EQ(hel.getLongitude(), 24.9);
    // The option appears for the two sites with v2 entries and is empty for jp-tyo, which has no
    // vset.
    EXPECT_EQ(hel.cipherFallbackOption, "data-ciphers-fallback AES-128-CBC");
    ASSERT_EQ(hel.connections.size(), 2u);
    EXPECT_TRUE(sameConnection(hel.connections[0], 1194, 0, 1300));
    EXPECT_TRUE(sameConnection(hel.connections[1], 0, 443, 0));

    const HLXSiteConfigPriv& tyo = (*sites)[1];
    // flag-id, vset and ui-location are absent from this site and reading still succeeds with the
    // flag set, so they are optional. Its empty dns also passes, because the member is present.
    EXPECT_EQ(tyo.flagId, "");
    EXPECT_EQ(tyo.cipherFallbackOption, "");
    EXPECT_TRUE(tyo.connections.empty());
    EXPECT_EQ(tyo.getLatitude(), 35.68);

    const HLXSiteConfigPriv& nyc = (*sites)[2];
    // The protocol comparison is case-sensitive; a TCP entry ignores "fragment".
    ASSERT_EQ(nyc.connections.size(), 2u);
    // "UDP" matches neither protocol, but the entry still takes its place in the list with zeros,
    // so the TCP entry stays at index 1.
    EXPECT_TRUE(sameConnection(nyc.connections[0], 0, 0, 0));
    EXPECT_TRUE(sameConnection(nyc.connections[1], 0, 8443, 0));
    EXPECT_EQ(nyc.cipherFallbackOption, "data-ciphers-fallback AES-128-CBC");
    // A ui-location latitude of 0 falls back to the site's own.
    EXPECT_EQ(nyc.getLatitude(), 40.71);
    // Latitude and longitude are decided separately: the zero latitude is replaced, while this
    // longitude is still used.
    EXPECT_EQ(nyc.getLongitude(), -73.5);

    json reduced;  // null becomes an object
    writeSiteListJson(reduced, *sites, *groups);
    // Indent -1 gives compact output, false keeps characters such as "東" as raw UTF-8, and strict
    // makes invalid UTF-8 throw instead of being replaced.
    const std::string text = reduced.dump(-1, ' ', false, json::error_handler_t::strict);
    EXPECT_EQ(text, kReducedText);
    EXPECT_EQ(jvtest::pythonCanonical({text}), std::vector<std::string>{text});

    // The GUI reads it back with the flag cleared.
    const json parsed = json::parse(text);
    // The flag has to be off: the reduced form has no name, so a strict read would stop with
    // "Missing value name:name".
    const auto back = getSitesFromJson(parsed, false);
    const auto backGroups = getGroupsFromJson(parsed, false);
    ASSERT_TRUE(back && backGroups);
    ASSERT_EQ(back->size(), sites->size());
    for (size_t i = 0; i < sites->size(); ++i) {
        const HLXSiteConfigPriv& in = (*sites)[i];
        const HLXSiteConfigPriv& out = (*back)[i];
        EXPECT_EQ(out.id, in.id);
        EXPECT_EQ(out.group, in.group);
        EXPECT_EQ(out.displayNameShort, in.displayNameShort);
        EXPECT_EQ(out.displayNameLong, in.displayNameLong);
        EXPECT_EQ(out.displayNameLine1, in.displayNameLine1);
        EXPECT_EQ(out.displayNameLine2, in.displayNameLine2);
        EXPECT_EQ(out.flagId, in.flagId);
        EXPECT_EQ(out.revId, in.revId);
        // The effective position is now the site's own. For fi-hel, 60.2 comes back in latitude,
        // and the original 60.17 is not recoverable.
        EXPECT_EQ(out.latitude, in.getLatitude());
        EXPECT_EQ(out.longitude, in.getLongitude());
        // Zero means no separate position, so the getters fall back to the fields checked above.
        EXPECT_EQ(out.uiLatitude, 0.0);
        EXPECT_EQ(out.uiLongitude, 0.0);
        // From here on the checks cover members that the reduced form does not carry; they keep
        // their empty defaults.
        EXPECT_EQ(out.name, "");
        EXPECT_EQ(out.dns, "");
        EXPECT_EQ(out.continent, "");
        EXPECT_EQ(out.country, "");
        EXPECT_EQ(out.cipherFallbackOption, "");
        EXPECT_TRUE(out.connections.empty());
    }
    ASSERT_EQ(backGroups->size(), 2u);
    EXPECT_EQ((*backGroups)[1].group, "as");
    EXPECT_EQ((*backGroups)[1].displayName, "Asia 東");
}

// What each input gives with the flag set and cleared: "ok", the HLXJsonException text, or
// "skipped" when the element gives no record.
struct RequiredCase {
    const char* name;
    const char* sites;  // a JSON array
    const char* withFlag;
    const char* withoutFlag;
};

// Has no surrounding braces so that site() can append members. It holds the members a strict read
// needs and none of the optional ones.
const char* kFullSite =
    R"("id":"a","name":"n","rev-id":"r","dns":"d","continent":"c","country":"k","latitude":1,)"
    R"("longitude":2,"group":"g","display-name-short":"s","display-name-long":"l",)"
    R"("display-name-line1":"1","display-name-line2":"2")";

// Wraps the members as a one-element array. With an empty extra no comma is added, since a
// trailing one would be invalid JSON.
std::string site(const std::string& extra) {
    return "[{" + std::string(kFullSite) + (extra.empty() ? "" : "," + extra) + "}]";
}

// Turns a read into one comparable string. Only HLXJsonException is caught, so the library's
// type_error texts in the table below must also arrive as that type; another exception would
// escape and fail the test.
std::string readOutcome(const std::string& sitesText, bool required) {
    try {
        const auto sites = parseSiteConfigList(json::parse(sitesText).get<json::array_t>(), required);
        return sites->empty() ? "skipped" : "ok";
    } catch (const HLXJsonException& e) {
        return e.what();
    }
}

// Sets each input against both values of the flag, showing which errors depend on it.
TEST(MsgSiteList, RequiredFlagTable) {
    const std::string missingProto = site(R"("vset":{"v2":[{"port":1}]})");
    const std::string tcpWithoutPort = site(R"("vset":{"v2":[{"proto":"tcp"}]})");
    const std::string uiWithoutLatitude = site(R"("ui-location":{"longitude":3})");
    const std::string uiAsText = site(R"("ui-location":"north")");
    const std::string entryNotObject = site(R"("vset":{"v2":[5]})");
    // Differs from the TCP input in protocol only, and passes with the flag set: the port is not
    // demanded for an unrecognised protocol.
    const std::string otherProtoWithoutPort = site(R"("vset":{"v2":[{"proto":"ikev2"}]})");
    const std::string vsetNotObject = site(R"("vset":[1])");
    // A wrong type is an error whatever the flag says, unlike a missing member.
    const std::string nameAsNumber = R"([{"id":"a","name":5}])";
    // Shows the reading order. With the flag set, the missing name stops the read before latitude
    // is reached; without it, the read goes on to the text "60" and fails on its type.
    const std::string latitudeAsText = R"([{"id":"a","latitude":"60"}])";
    const std::string full = site("");
    const std::string justAnId = R"(["text", 5, {"id":"a"}])";

    const struct {
        const char* name;
        // A reference, so the inputs above must live as long as the table. The "[]" row binds a
        // temporary, whose life the brace initialisation extends to match.
        const std::string& input;
        const char* withFlag;
        const char* withoutFlag;
    } cases[] = {
        {"complete site", full, "ok", "ok"},
        {"only an id, junk around", justAnId, "Missing value name:name", "ok"},
        {"entry without proto", missingProto, "Missing value name:proto", "ok"},
        {"tcp entry without port", tcpWithoutPort, "Missing value name:port", "ok"},
        {"other protocol needs no port", otherProtoWithoutPort, "ok", "ok"},
        {"ui-location without latitude", uiWithoutLatitude, "Missing value name:latitude", "ok"},
        {"ui-location as text", uiAsText, "Missing value name:latitude",
         "[json.exception.type_error.304] cannot use at() with string"},
        {"entry not an object", entryNotObject, "Missing value name:proto",
         "[json.exception.type_error.304] cannot use at() with number"},
        {"vset not an object", vsetNotObject, "ok", "ok"},
        {"name as number", nameAsNumber, "[json.exception.type_error.302] type must be string, but is number",
         "[json.exception.type_error.302] type must be string, but is number"},
        {"latitude as text", latitudeAsText, "Missing value name:name",
         "[json.exception.type_error.302] type must be number, but is string"},
        {"empty array", "[]", "skipped", "skipped"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readOutcome(c.input, true), c.withFlag) << c.name;
        EXPECT_EQ(readOutcome(c.input, false), c.withoutFlag) << c.name;
    }

    // Groups: a missing member is an error only with the flag.
    const json groups = json::parse(R"([{"group":"eu"}, "x"])");
    // The first group has no display-name, which is enough to refuse the list.
    EXPECT_THROW(parseSiteGroupList(groups.get<json::array_t>(), true), HLXJsonException);
    const auto lenient = parseSiteGroupList(groups.get<json::array_t>(), false);
    // Without the flag that group is kept with an empty name, and the text element "x" is passed
    // over.
    ASSERT_EQ(lenient->size(), 1u);
    EXPECT_EQ((*lenient)[0].displayName, "");
}

// Cases run with the flag set, so a vset without usable v2 entries is accepted as a site without
// connections, not reported as missing data.
TEST(MsgSiteList, ConnectionsNeedANonEmptyV2Array) {
    const struct {
        const char* vset;
        size_t connections;
        bool cipherOption;
    } cases[] = {
        {R"({"v2":[]})", 0, false},
        {R"({"v2":{}})", 0, false},
        {R"({})", 0, false},
        {R"("v2")", 0, false},
        {R"({"v2":[{"proto":"udp","port":1194.7}]})", 1, true},
    };
    // Each fragment is appended to a complete site, so vset is the only thing that varies.
    for (const auto& c : cases) {
        const auto sites = parseSiteConfigList(
            json::parse(site(std::string("\"vset\":") + c.vset)).get<json::array_t>(), true);
        ASSERT_EQ(sites->size(), 1u);
        EXPECT_EQ((*sites)[0].connections.size(), c.connections) << c.vset;
        // The option goes together with having connections: 0 entries leave it empty, 1 entry sets
        // it. The fractional port 1194.7 is accepted, and only the count is checked for it.
        EXPECT_EQ(!(*sites)[0].cipherFallbackOption.empty(), c.cipherOption) << c.vset;
    }
}

// Callers can tell two states apart: null when there is no array under the key, and an empty list
// when the array is there but has no elements.
TEST(MsgSiteList, ListLookup) {
    EXPECT_EQ(getSitesFromJson(json::parse(R"({"sites":{}})"), false), nullptr);
    // A root that is an array gives null even though an element inside it has "sites".
    EXPECT_EQ(getSitesFromJson(json::parse(R"([{"sites":[]}])"), false), nullptr);
    EXPECT_EQ(getSitesFromJson(json::parse(R"({"groups":[]})"), false), nullptr);
    const auto empty = getSitesFromJson(json::parse(R"({"sites":[]})"), true);
    // Asserted first because the next line dereferences the pointer.
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(getGroupsFromJson(json::parse(R"({"groups":"eu"})"), false), nullptr);
    const auto groups = getGroupsFromJson(json::parse(R"({"groups":[]})"), false);
    ASSERT_NE(groups, nullptr);
    EXPECT_TRUE(groups->empty());
}

// The writer adds to an object it is given, and refuses a target that is neither an object nor
// null.
TEST(MsgSiteList, WriterTargets) {
    json target = json::object();
    target["status"] = "updated";
    writeSiteListJson(target, {}, {});
    // The existing "status" member survives beside the two lists, which are written as [] even
    // when empty.
    EXPECT_EQ(target.dump(), R"({"groups":[],"sites":[],"status":"updated"})");

    json number = 5;
    EXPECT_THROW(writeSiteListJson(number, {}, {}), HLXJsonException);
    // The refused target must keep its old value, so the type is checked before anything is
    // written.
    EXPECT_EQ(number, json(5));
}

}  // namespace
