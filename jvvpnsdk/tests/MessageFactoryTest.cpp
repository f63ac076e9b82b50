// The notification factory: its outcome table, the key order and the "has_site_list"
// tri-state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jvvpnsdk/messages/HLXIpcMessageFactory.h"
#include "jvvpnsdk/messages/HLXJsonException.h"
#include "jvvpnsdk/tests/NotificationFields.h"

namespace {

// Copies every character, including a NUL in the middle, and adds no terminator. An empty text
// gives an empty vector, which is the "empty input" row below.
std::vector<unsigned char> bytes(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Both markers lie outside the message types used here, which start at 11, so a single int column
// can state all three kinds of outcome.
constexpr int kNull = 0;
constexpr int kThrows = -1;

// kNull, kThrows or the message type; any exception other than HLXJsonException fails.
int outcome(const std::string& text) {
    // A returned null pointer and a thrown HLXJsonException are different results and must stay
    // apart: null means there is nothing for this factory to make, the exception means the text or
    // a known body could not be read.
    try {
        const auto message = createIpcMessageFromJson(bytes(text));
        return message ? message->messageType() : kNull;
    } catch (const HLXJsonException&) {
        return kThrows;
    } catch (...) {
        ADD_FAILURE() << "foreign exception for " << text;
        // ADD_FAILURE records the failure but lets the function run on, so a value is still
        // needed. -2 equals no expected value, so the calling comparison fails as well and prints
        // its own label.
        return -2;
    }
}

// The brackets are balanced, so the text is valid JSON at any depth: deeplyNested("error", 2)
// gives {"error":[[]]}. The table uses a depth of 100000, where code that recurses once per level
// could exhaust the stack.
std::string deeplyNested(const std::string& key, int depth) {
    return R"({")" + key + R"(":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// Null is expected for empty input and for valid JSON without a notification key, which is matched
// by exact case. Broken JSON and unreadable bodies of a known key must throw. How strict a body is
// depends on its key: "error" and "networkinfo_list" accept even the number 5, while
// "traffic_update" refuses it.
TEST(MsgFactory, OutcomeTable) {
    const struct {
        const char* name;
        // This is a std::string because the raw NUL row needs one: built from a plain literal, the
        // text would end at the NUL. That row passes its length, 21, by hand, so a change to its
        // literal must change the number too.
        std::string input;
        int expected;
    } cases[] = {
        // Nothing to parse or nothing known.
        {"empty input", "", kNull},
        {"array", "[1,2]", kNull},
        {"string", R"("traffic_update")", kNull},
        {"number", "5", kNull},
        {"true", "true", kNull},
        {"null", "null", kNull},
        {"empty object", "{}", kNull},
        {"unknown key", R"({"other":{"bytes":1}})", kNull},
        {"request key", R"({"connect":{"site_id":"a"},"sentFromUserId":""})", kNull},
        {"key in wrong case", R"({"Error":{"error":1}})", kNull},
        // Not JSON: the parser's error as HLXJsonException.
        {"broken", "{,}", kThrows},
        {"trailing comma", R"({"error":{"error":1},})", kThrows},
        {"trailing garbage", R"({"error":{"error":1}} x)", kThrows},
        {"two documents", R"({"error":{}}{"error":{}})", kThrows},
        {"comment", R"(/* c */{"error":{}})", kThrows},
        {"invalid UTF-8", "{\"error\":{\"x\":\"\xFF\"}}", kThrows},
        {"lone surrogate escape", R"({"error":"\ud800"})", kThrows},
        {"number overflow", R"({"traffic_update":{"bytes":1e400}})", kThrows},
        {"raw NUL in a text", std::string("{\"error\":{\"x\":\"a\0b\"}}", 21), kThrows},
        {"raw line break in a text", "{\"error\":{\"x\":\"a\nb\"}}", kThrows},
        // Malformed bodies.
        {"traffic not an object", R"({"traffic_update":5})", kThrows},
        {"traffic bytes as text", R"({"traffic_update":{"bytes":"1"}})", kThrows},
        {"traffic bytes as boolean", R"({"traffic_update":{"bytes":true}})", kThrows},
        {"traffic bytes beyond int64", R"({"traffic_update":{"bytes":1e19}})", kThrows},
        {"statistics missing a member", R"({"statistics_update":{"harmful_sites":1}})", kThrows},
        {"statistics not an object", R"({"statistics_update":[]})", kThrows},
        {"error code as text", R"({"error":{"error":"108"}})", kThrows},
        {"has_site_list as number", R"({"error":{"error":108,"has_site_list":1}})", kThrows},
        {"site list without is_automatic", R"({"site_list":{}})", kThrows},
        {"site list with a bad site", R"({"site_list":{"sites":[{"id":5}],"is_automatic":true}})", kThrows},
        {"site list with a bad group", R"({"site_list":{"groups":[{"group":[]}],"is_automatic":true}})", kThrows},
        {"site list status as number", R"({"site_list":{"status":1,"is_automatic":true}})", kThrows},
        {"completion missing http_code", R"({"server_request_completed":{"request_id":"r","error":0}})", kThrows},
        {"flag data not an array",
         R"({"site_flag_updated":{"succeeded":true,"flag_id":"","flag_file_path":"","retry_scheduled":false,"flag_data":"iVBO"}})",
         kThrows},
        {"flag data missing on success",
         R"({"site_flag_updated":{"succeeded":true,"flag_id":"","flag_file_path":"","retry_scheduled":false}})",
         kThrows},
        {"flag byte as text",
         R"({"site_flag_updated":{"succeeded":true,"flag_id":"","flag_file_path":"","retry_scheduled":false,"flag_data":[1,"2"]}})",
         kThrows},
        {"telemetry empty", R"({"telemetry_event":{}})", kThrows},
        {"protocol number as boolean",
         R"({"protocol_status":{"mProtocol":true,"mRequiresUserInteractionToSaveConfig":false}})", kThrows},
        {"deeply nested status body", deeplyNested("current_service_status", 100000), kThrows},
        // Accepted bodies.
        {"traffic empty", R"({"traffic_update":{}})", 11},
        {"error not an object", R"({"error":5})", 16},
        {"error empty", R"({"error":{}})", 16},
        {"deeply nested error body", deeplyNested("error", 100000), 16},
        {"backend text of other kinds", R"({"backend_error_with_text":{"title":7,"url":null}})", 19},
        {"backend text as array", R"({"backend_error_with_text":[]})", 19},
        {"site list minimal", R"({"site_list":{"is_automatic":false}})", 20},
        {"site list sites not an array", R"({"site_list":{"sites":{},"is_automatic":true}})", 20},
        {"network list without list", R"({"networkinfo_list":{}})", 29},
        {"network list not an object", R"({"networkinfo_list":5})", 29},
        {"network list with a bad entry", R"({"networkinfo_list":{"networkinfolist":[{"id":1}]}})", 29},
        {"flag failed ignores data",
         R"({"site_flag_updated":{"succeeded":false,"flag_id":"","flag_file_path":"","retry_scheduled":true,"flag_data":"x"}})",
         35},
        {"saving result with boolean result",
         R"({"protocol_configuration_saving_result":{"result":true,"protocol_id":4}})", 41},
        {"whitespace around", " \n{\"error\":{\"error\":1}}\t", 16},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch. The label is the short name, as two
    // of the inputs hold 200,000 brackets.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.expected) << c.name;
}

// This is the order in which the factory has to look for keys. It is neither alphabetical nor by
// type number, and each index must match the same index in kTypesInOrder.
const char* const kKeysInOrder[] = {
    "traffic_update", "current_service_status", "statistics_update", "vpn_status_changed",
    "error", "backend_error_with_text", "site_list", "networkinfo_list",
    "server_request_completed", "site_flag_updated", "protocol_status",
    "protocol_configuration_saving_result", "telemetry_event"};
// The last two are 41 and then 39, because "protocol_configuration_saving_result" is looked up
// before "telemetry_event".
const int kTypesInOrder[] = {11, 12, 13, 14, 16, 19, 20, 29, 31, 35, 37, 41, 39};

// A valid body for each key.
const char* validBody(const std::string& key) {
    // The four flags given here are enough; the other members of the status may be left out.
    if (key == "current_service_status") {
        return R"({"lowered_protection_enabled":false,"automatic_site_selection_enabled":false,"connect_at_startup_enabled":false,"reboot_required":false})";
    }
    if (key == "statistics_update") return R"({"harmful_sites":1,"tracking_attempts":2})";
    if (key == "site_list") return R"({"is_automatic":true})";
    if (key == "server_request_completed") return R"({"request_id":"r","error":0,"http_code":200})";
    // With "succeeded" false no "flag_data" is needed. With true, the body would be refused
    // without it, as the outcome table shows.
    if (key == "site_flag_updated") {
        return R"({"succeeded":false,"flag_id":"f","flag_file_path":"p","retry_scheduled":false})";
    }
    if (key == "protocol_status") {
        return R"({"mProtocol":1,"mRequiresUserInteractionToSaveConfig":false})";
    }
    if (key == "protocol_configuration_saving_result") return R"({"result":0,"protocol_id":1})";
    if (key == "telemetry_event") {
        return R"({"event_id":"e","event_data":"","error_data":"","error_category":2})";
    }
    // Five keys end up here: "traffic_update", "vpn_status_changed", "error",
    // "backend_error_with_text" and "networkinfo_list". They have no required member, so an empty
    // object is a valid body.
    return "{}";
}

// Each pass drops one more key from the front, so the key at `first` is the earliest one left and
// must decide the type. With first = 11 the object holds "protocol_configuration_saving_result"
// and "telemetry_event", and 41 is expected.
TEST(MsgFactory, FirstKnownKeyInTheFixedOrderWins) {
    // The count comes from the key array but also bounds the index into kTypesInOrder, so both
    // arrays must have the same length.
    const size_t count = sizeof kKeysInOrder / sizeof kKeysInOrder[0];
    for (size_t first = 0; first < count; ++first) {
        // The object holds this key and every later one; members sort differently.
        std::string text = "{";
        for (size_t k = first; k < count; ++k) {
            // The conversion to std::string is needed: the conditional yields a plain character
            // pointer, and two of those cannot be joined with +. The first member gets no comma in
            // front.
            text += std::string(k == first ? "" : ",") + "\"" + kKeysInOrder[k] + "\":" +
                    validBody(kKeysInOrder[k]);
        }
        // An unknown member must not disturb the choice. Its leading comma is valid because at
        // least one known key precedes it in each pass.
        text += R"(,"zzz":1})";
        // In pass 0 all thirteen keys are present and 11 is expected, although
        // "backend_error_with_text" sorts before "traffic_update". Walking the object in name
        // order would therefore give the wrong answer.
        EXPECT_EQ(outcome(text), kTypesInOrder[first]) << text;
    }
    // An earlier key's malformed body is not excused by a later valid one.
    EXPECT_EQ(outcome(R"({"error":{"error":"x"},"site_list":{"is_automatic":true}})"), kThrows);
}

// 0 stands for a member that was not given, 1 for false and 2 for true, so a missing
// "has_site_list" is never taken for a stated false.
TEST(MsgFactory, SiteListTriState) {
    const struct {
        std::string text;
        int expected;
    } cases[] = {
        {R"({"error":{"error":125}})", 0},
        {R"({"error":{"error":108,"has_site_list":false}})", 1},
        {R"({"error":{"error":108,"has_site_list":true}})", 2},
        {R"({"error":{"has_site_list":true}})", 0},  // read only together with "error"
        {R"({"site_list":{"is_automatic":false}})", 0},
        {R"({"site_list":{"has_site_list":false,"is_automatic":false}})", 1},
        {R"({"site_list":{"has_site_list":true,"is_automatic":false}})", 2},
    };
    for (const auto& c : cases) {
        const auto message = createIpcMessageFromJson(bytes(c.text));
        // ASSERT ends the test here, because the next statements dereference the pointer.
        ASSERT_NE(message, nullptr) << c.text;
        // The rows hold "error" and "site_list" bodies only, so a type other than 16 is taken as a
        // site list. The casts are unchecked; a row with another key would need a branch of its
        // own.
        const int known = message->messageType() == 16
                              ? static_cast<HLXIpcMessageErrorInfo&>(*message).hasSiteList
                              : static_cast<HLXIpcMessageSiteListChange&>(*message).hasSiteList;
        EXPECT_EQ(known, c.expected) << c.text;
    }
}

// The pointers are dereferenced and cast without a check, so each input must be one for which the
// factory returns exactly the named class.
TEST(MsgFactory, FieldsAsRead) {
    const auto traffic = createIpcMessageFromJson(bytes(R"({"traffic_update":{"bytes":12.9}})"));
    // A fraction is cut off, not rounded: 12.9 becomes 12.
    EXPECT_EQ(static_cast<HLXIpcMessageTrafficUpdate&>(*traffic).bytes, 12);

    const auto flag = createIpcMessageFromJson(bytes(
        R"({"site_flag_updated":{"succeeded":true,"flag_id":"fi","flag_file_path":"/f","retry_scheduled":false,"flag_data":[0,255,256,-1,7.9]}})"));
    // Numbers outside a byte wrap instead of being refused: 256 becomes 0 and -1 becomes 255. The
    // 7.9 loses its fraction.
    EXPECT_EQ(static_cast<HLXIpcMessageSiteFlagUpdated&>(*flag).flagData,
              (std::vector<std::uint8_t>{0, 255, 0, 255, 7}));

    const auto backend = createIpcMessageFromJson(
        bytes(R"({"backend_error_with_text":{"title":7,"reason":"upgrade-required"}})"));
    // A title of the wrong kind is read as empty, and the members beside it are still taken.
    EXPECT_EQ(static_cast<HLXIpcMessageBackendErrorWithText&>(*backend).title, "");
    EXPECT_EQ(static_cast<HLXIpcMessageBackendErrorWithText&>(*backend).reason, "upgrade-required");

    const auto list = createIpcMessageFromJson(bytes(R"({"site_list":{"is_automatic":false}})"));
    const auto& siteList = static_cast<HLXIpcMessageSiteListChange&>(*list);
    // Only "is_automatic" was given; absent lists and texts come out empty rather than as an
    // error.
    EXPECT_TRUE(siteList.sites.empty());
    EXPECT_TRUE(siteList.groups.empty());
    EXPECT_EQ(siteList.currentSite, "");
    EXPECT_EQ(siteList.suggestedSite, "");

    // A bad network entry keeps the ones read before it.
    const auto networks = createIpcMessageFromJson(bytes(
        R"({"networkinfo_list":{"networkinfolist":[{"id":"a","displayname":"","extrainfo":"","is_wifi":true,"is_trusted":false,"is_connected":true},{"id":"b"}]}})"));
    // The second entry has an id and nothing else, which stops the reading. The message is still
    // delivered with entry "a".
    ASSERT_EQ(static_cast<HLXIpcMessageNetworkInfoList&>(*networks).networks.size(), 1u);

    const auto status = createIpcMessageFromJson(
        bytes(R"({"vpn_status_changed":{"state":4002,"selected_site":"fi-hel"}})"));
    EXPECT_EQ(static_cast<HLXIpcMessageVpnStatusChanged&>(*status).state, 4002);
    // The site is expected as an object with an "id", the form in which it is written. A bare text
    // is passed over, while the state beside it is kept.
    EXPECT_EQ(static_cast<HLXIpcMessageVpnStatusChanged&>(*status).selectedSiteId, "");
}

TEST(MsgFactory, ParseErrorKeepsTheParserText) {
    try {
        // The comma after the empty object makes the parser expect another member name, so this is
        // a syntax error and not a malformed body.
        createIpcMessageFromJson(bytes(R"({"error":{},})"));
        // Reached only when nothing was thrown. An exception of another type leaves the test body,
        // and GoogleTest reports that as a failure.
        FAIL();
    } catch (const HLXJsonException& e) {
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // text begins with this prefix. What follows the prefix is left open.
        EXPECT_EQ(std::string(e.what()).rfind("[json.exception.parse_error.101]", 0), 0u) << e.what();
    }
}

}  // namespace
