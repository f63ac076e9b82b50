// The JSON form of every event kind, checked by python3's json: compact with raw UTF-8,
// keys in ascending byte order at every level, time texts and event ids in their patterns;
// and the rules for package names, error blocks, user data and application data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BRX_Datapipeline/EventBuilder.h"
#include "BRX_Datapipeline/tests/DpTestSupport.h"

using Datapipeline::DeviceInfo;
using Datapipeline::EventBuilder;
using Datapipeline::Json;

namespace {

// Reads one event per line; prints "<type> ok" per event or the first rule it breaks.
const char kChecker[] = R"PY(
import json, re, sys
TIME = re.compile(r'^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$')
UUID = re.compile(r'^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$')
TIME_KEYS = {'create_timestamp', 'send_timestamp', 'timestamp', 'period_start', 'period_end'}
def pairs(items):
    keys = [k.encode('utf-8') for k, _ in items]
    if keys != sorted(keys):
        raise ValueError('keys out of order: %r' % [k for k, _ in items])
    for k, v in items:
        if k in TIME_KEYS and isinstance(v, str) and not TIME.match(v):
            raise ValueError('bad time %s=%r' % (k, v))
    return dict(items)
for line in open(sys.argv[1], encoding='utf-8').read().split('\n'):
    if not line:
        continue
    try:
        event = json.loads(line, object_pairs_hook=pairs)
        again = json.dumps(json.loads(line), separators=(',', ':'), ensure_ascii=False, sort_keys=True)
        if again != line:
            raise ValueError('not compact sorted raw UTF-8: ' + again)
        if not UUID.match(event['event_id']):
            raise ValueError('bad event id ' + event['event_id'])
        print(event['type'], 'ok')
    except Exception as e:
        print('FAIL', e)
)PY";

// Returns the checker's output, one entry per event in the order given. The checker catches the
// error of an event and goes on, so a bad one shows as a FAIL line and the ones after it are still
// judged. Both files stay in the state root, where the first test uses them again. JV_STATE_ROOT
// must be set, as a string cannot be built from a null pointer.
std::vector<std::string> checkWithPython(const std::vector<Json>& events) {
    const std::string script = std::string(::getenv("JV_STATE_ROOT")) + "/check.py";
    const std::string data = std::string(::getenv("JV_STATE_ROOT")) + "/events.txt";
    dptest::writeFile(script, kChecker);
    std::string text;
    // The checker splits its input at newlines, so each event must take exactly one line.
    for (const Json& event : events) text += Datapipeline::compactJson(event) + "\n";
    dptest::writeFile(data, text);
    const auto result = jvtest::runCommand("python3 " + script + " " + data);
    std::vector<std::string> lines;
    std::string line;
    for (char c : result.output) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    // Text after the last newline would be dropped; the checker's print calls end every line with
    // one.
    return lines;
}

// The record stores pointers, not text. They point to literals, so returning it by value is fine,
// but a name passed in must live as long as the record is used.
BrxDpOpenContext context(const char16_t* name = u"Velmora VPN Client") {
    return BrxDpOpenContext{sizeof(BrxDpOpenContext), u"gui", u"tenant-\u00e9", name, u"1.2.3", u"de-DE"};
}

// A device and a builder with a context already set, ready to build events. The constructor uses
// EXPECT, since the ASSERT macros return from the function and cannot be used in a constructor.
struct Builder {
    Builder() : builder(device) {
        device.registry().setAccessFlags(plat::KEY_WOW64_64KEY);
        EXPECT_TRUE(device.Initialize());
        const BrxDpOpenContext ctx = context();
        EXPECT_TRUE(builder.context().SetContext(&ctx));
    }
    // Must stay declared before the builder: members are constructed in declaration order, and the
    // builder is given this device.
    DeviceInfo device;
    EventBuilder builder;
};

}  // namespace

// Builds one list with the different kinds of event, lets Python judge the form of each, and then
// looks at single members. The later checks use fixed positions in the list, so a new event
// belongs at its end, or the indexes have to move.
TEST(EventForm, EveryKindIsCompactSortedAndTimed) {
    Builder b;
    // The one false value is what the consent member shows as "offers" below.
    b.builder.consent() = {true, true, false, true};
    // Keys stand out of order on three levels, the deepest inside an array, and one value is not
    // ASCII. Sorting must reach all of them while the array keeps its own order, 3 before the
    // object.
    ASSERT_TRUE(b.builder.applicationData().SetData(u"7", u"{\"z\":1,\"a\":{\"y\":\"\u00fc\u6771\",\"b\":[3,{\"k\":1,\"c\":2}]}}"));
    const int32_t category = 4;
    const BrxDpErrorInfo error{sizeof(BrxDpErrorInfo), u"disk gone", &category, u"E42", u"no space \u2013 left"};

    std::vector<Json> events;
    events.push_back(b.builder.InstallEvent(1700000000).event);
    events.push_back(b.builder.PlainEvent("launch").event);
    events.push_back(b.builder.PlainEvent("uninstall").event);
    events.push_back(
        b.builder.UserInteractionEvent("view", u"home", nullptr, u"{\"zeta\":1,\"alpha\":{\"q\":0,\"b\":1}}", &error)
            .event);
    events.push_back(b.builder.UserInteractionEvent("click", u"home", u"connect", nullptr, nullptr).event);
    events.push_back(b.builder.ApplicationActionEvent(u"connect", u"{\"site\":\"Z\u00fcrich\",\"id\":3}", nullptr).event);
    const Json summaries = Json::array(
        {{{"name", "clicks"}, {"period_end", "2026-12-13T10:00:00Z"}, {"period_start", "2026-12-12T10:00:00Z"},
          {"value", {{"zz", 2}, {"aa", 1}}}}});
    const Json major = Json::array({{{"action_id", "a"}, {"context", {{"y", 1}, {"b", 2}}},
                                     {"timestamp", "2026-12-13T09:00:00Z"}}});
    // The pair of metrics calls differs in the major events alone. With an empty array the type is
    // "metric" and the application_action member is absent; with one major event the type becomes
    // "application_action" and the array is carried along.
    events.push_back(b.builder.MetricsEvent(summaries, Json::array()).event);
    events.push_back(b.builder.MetricsEvent(summaries, major).event);
    // This builder call returns the JSON itself, not a result with an event inside.
    events.push_back(b.builder.BuildTelemetryEvent("heartbeat", u"agent-1", u"{\"b\":1,\"a\":\"\u00e9\"}"));

    const std::vector<std::string> expected = {"install ok",  "launch ok",  "uninstall ok",
                                               "user_interaction ok", "user_interaction ok",
                                               "application_action ok", "metric ok", "application_action ok",
                                               "heartbeat ok"};
    EXPECT_EQ(checkWithPython(events), expected);

    // The checker itself refuses what breaks the rules.
    Json unsorted = events[1];
    // Written by hand with "type" ahead of "event_id", because an event passed through the
    // library's writer comes out sorted.
    const std::string broken = "{\"type\":\"x\",\"event_id\":\"" + unsorted["event_id"].get<std::string>() + "\"}";
    EXPECT_EQ(checkWithPython({Json::parse(broken)}), std::vector<std::string>{"x ok"});  // re-sorted by the writer
    // Replaces the data file directly and so goes round the writer. The script is the one left by
    // the call just above; this has to follow at least one checkWithPython call.
    dptest::writeFile(std::string(::getenv("JV_STATE_ROOT")) + "/events.txt", broken + "\n");
    EXPECT_NE(jvtest::runCommand("python3 " + std::string(::getenv("JV_STATE_ROOT")) + "/check.py " +
                                 std::string(::getenv("JV_STATE_ROOT")) + "/events.txt")
                  .output.find("FAIL keys out of order"),
              std::string::npos);

    // Install: the given time, app_data first and type last.
    EXPECT_EQ(events[0]["time"]["create_timestamp"], "2023-11-14T22:13:20Z");
    const std::string install = Datapipeline::compactJson(events[0]);
    // rfind with start position 0 can match at the very beginning alone, which makes it a test for
    // a prefix.
    EXPECT_EQ(install.rfind("{\"app_data\":{\"data\":{\"a\":", 0), 0u) << install;
    // The searched text is 17 characters long: 6 for the quoted key, 1 for the colon, 9 for the
    // quoted value and 1 for the brace. Found at size minus 17, it closes the event.
    EXPECT_EQ(install.find("\"type\":\"install\"}"), install.size() - 17);
    EXPECT_NE(install.find("\"y\":\"\xc3\xbc\xe6\x9d\xb1\""), std::string::npos);  // raw UTF-8
    // The package name is not given by the caller: it is derived from the application name.
    EXPECT_EQ(events[0]["application"],
              (Json{{"language", "de-DE"}, {"name", "Velmora VPN Client"},
                    {"package_name", "com.corvalt.Velmora_VPN_Client"}, {"version", "1.2.3"}}));
    EXPECT_EQ(events[0]["consent"], (Json{{"offers", false}, {"product_improvement", true}, {"tips", true}}));
    EXPECT_EQ(events[0]["format"], "base-v2-client");
    EXPECT_EQ(events[0]["tenant_id"], "tenant-\xc3\xa9");
    // The numeric category 4 comes out as its name, "disk".
    EXPECT_EQ(events[3]["error"], (Json{{"category", "disk"}, {"code", "E42"}, {"message", "no space \xe2\x80\x93 left"},
                                        {"reason", "disk gone"}}));
    EXPECT_EQ(events[3]["user_interaction"]["type"], "view");
    // A null element id leaves the member out instead of writing null or an empty text.
    EXPECT_FALSE(events[3]["user_interaction"].contains("element_id"));
    EXPECT_EQ(events[4]["user_interaction"], (Json{{"element_id", "connect"}, {"type", "click"}, {"view_id", "home"}}));
    EXPECT_EQ(events[7]["application_action"], major);
    EXPECT_EQ(events[7]["metric"]["counter"], summaries);
    EXPECT_FALSE(events[6].contains("application_action"));
    // The telemetry event: exactly its eight members.
    std::vector<std::string> keys;
    // Compares the complete key list, so a stray member fails the test just as a missing one does.
    for (auto it = events[8].begin(); it != events[8].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"agent_id", "component", "event_id", "payload", "source", "tenant_id",
                                              "timestamp", "type"}));
    EXPECT_EQ(events[8]["component"], "Velmora VPN Client");
}

// Replacement goes character by character, without trimming or merging: " a  b " has four spaces
// and gives four underscores, "_a__b_". Letters outside ASCII pass through as UTF-8.
TEST(EventForm, PackageNameReplacesEverySpace) {
    struct Case {
        const char16_t* name;
        const char* package;
    } cases[] = {{u"My App", "com.corvalt.My_App"}, {u"Velmora", "com.corvalt.Velmora"},
                 {u" a  b ", "com.corvalt._a__b_"}, {u"Caf\u00e9 X", "com.corvalt.Caf\xc3\xa9_X"}};
    for (const Case& c : cases) {
        Datapipeline::OpenContext open;
        const BrxDpOpenContext ctx = context(c.name);
        ASSERT_TRUE(open.SetContext(&ctx));
        EXPECT_EQ(open.baseObject()["application"]["package_name"], c.package);
    }
}

TEST(EventForm, OpenContextNeedsItsSizeAndFiveTexts) {
    dptest::LibraryLog log;
    BrxDpOpenContext good = context();
    Datapipeline::OpenContext open;
    // Seven copies of a valid record with one fault in each, so a refusal can have no other cause.
    // Null and empty texts are both represented.
    std::vector<BrxDpOpenContext> bad(7, good);
    bad[0].size = 20;
    bad[1].source = nullptr;
    bad[2].tenantId = u"";
    bad[3].applicationName = nullptr;
    bad[4].applicationVersion = u"";
    bad[5].applicationLanguage = nullptr;
    // A larger record is refused as well: the size has to match exactly, not merely be big enough.
    bad[6].size = sizeof(BrxDpOpenContext) + 8;
    for (const BrxDpOpenContext& c : bad) EXPECT_FALSE(open.SetContext(&c));
    EXPECT_FALSE(open.SetContext(nullptr));
    // After eight refusals nothing is stored, and the next line shows that the same object still
    // accepts a valid record.
    EXPECT_FALSE(open.isSet());
    EXPECT_TRUE(open.SetContext(&good));
    EXPECT_TRUE(log.contains("*E: Datapipeline::OpenContext::SetContext: Invalid context"));
}

// Null and empty mean different things for the optional parts. A null category, code or message
// leaves its member out, while an empty code is written as an empty text. A category that is given
// but unknown, such as 77, is written as "other".
TEST(EventForm, ErrorBlockAndItsValidity) {
    // The record takes the category by pointer, so the values need names and addresses that
    // outlive the table.
    const int32_t zero = 0, network = 2, big = 77;
    struct Case {
        const int32_t* category;
        const char16_t* code;
        const char16_t* message;
        Json block;
    } cases[] = {
        {&zero, nullptr, nullptr, {{"category", "other"}, {"reason", "r"}}},
        {nullptr, nullptr, nullptr, {{"reason", "r"}}},
        {&network, u"", u"m", {{"category", "network"}, {"code", ""}, {"message", "m"}, {"reason", "r"}}},
        {&big, u"c", nullptr, {{"category", "other"}, {"code", "c"}, {"reason", "r"}}},
    };
    for (const Case& c : cases) {
        const BrxDpErrorInfo error{sizeof(BrxDpErrorInfo), u"r", c.category, c.code, c.message};
        EXPECT_TRUE(EventBuilder::IsValidErrorInfo(&error));
        EXPECT_EQ(EventBuilder::ErrorToJson(&error), c.block);
    }
    const char* names[] = {"other", "crash", "network", "memory", "disk", "permission", "user", "other"};
    // Index 7 lies just past the last named category and shares the name of 0.
    for (int32_t i = 0; i < 8; ++i) EXPECT_STREQ(EventBuilder::ErrorCategoryName(i), names[i]);
    // A null record is valid because it says that there is no error. A record that is present
    // needs the exact size and a non-empty reason.
    EXPECT_TRUE(EventBuilder::IsValidErrorInfo(nullptr));
    const BrxDpErrorInfo noReason{sizeof(BrxDpErrorInfo), u"", nullptr, nullptr, nullptr};
    const BrxDpErrorInfo nullReason{sizeof(BrxDpErrorInfo), nullptr, nullptr, nullptr, nullptr};
    const BrxDpErrorInfo wrongSize{20, u"r", nullptr, nullptr, nullptr};
    EXPECT_FALSE(EventBuilder::IsValidErrorInfo(&noReason));
    EXPECT_FALSE(EventBuilder::IsValidErrorInfo(&nullReason));
    EXPECT_FALSE(EventBuilder::IsValidErrorInfo(&wrongSize));
}

// Null and empty texts count as "no data given": no value and no expected log line. Valid JSON of
// another type and broken JSON give no value either, but each has its own message, and text after
// a complete object counts as broken.
TEST(EventForm, UserDataRule) {
    dptest::LibraryLog log;
    struct Case {
        const char16_t* text;
        bool object;
        const char* line;  // expected log line, if any
    } cases[] = {
        {nullptr, false, nullptr},
        {u"", false, nullptr},
        {u"{\"a\":1}", true, nullptr},
        {u"[1,2]", false, "User data is not object as it should be"},
        {u"\"text\"", false, "User data is not object as it should be"},
        {u"{\"a\":", false, "Failed to parse user JSON data: "},
        {u"{\"a\":1} trailing", false, "Failed to parse user JSON data: "},
    };
    for (const Case& c : cases) {
        const auto value = EventBuilder::UserDataAsJson(c.text);
        EXPECT_EQ(value.has_value(), c.object);
        if (c.line) EXPECT_TRUE(log.contains(std::string("*E: Datapipeline::Handle::UserDataAsJson: ") + c.line));
    }
    // The log echoes the rejected input. Looking for the echo ties the message to the
    // trailing-text case, as the truncated object before it logs the same words.
    EXPECT_TRUE(log.contains("Failed to parse user JSON data: ") &&
                log.contains(" - '{\"a\":1} trailing'"));

    // A context that is no object: no event; a telemetry payload must be a non-empty object.
    Builder b;
    // The flag tells a refused context apart from an event built without one, which a null context
    // would give.
    EXPECT_TRUE(b.builder.UserInteractionEvent("view", u"v", nullptr, u"[1]", nullptr).badContext);
    EXPECT_TRUE(b.builder.ApplicationActionEvent(u"a", u"7", nullptr).badContext);
    EXPECT_TRUE(log.contains("*E: Datapipeline::Handle::TrackApplicationAction: Invalid action data: 7"));
    EXPECT_TRUE(b.builder.BuildTelemetryEvent("t", u"a", u"{}").is_null());
    EXPECT_TRUE(b.builder.BuildTelemetryEvent("t", u"a", u"[1]").is_null());
    // An empty agent id is accepted; the payload is what decides.
    EXPECT_FALSE(b.builder.BuildTelemetryEvent("t", u"", u"{\"x\":1}").is_null());
}

// Version and data are replaced together or not at all.
TEST(EventForm, ApplicationDataKeepsThePreviousValueOnBadInput) {
    dptest::LibraryLog log;
    Datapipeline::ApplicationData data;
    EXPECT_TRUE(data.value().is_null());
    EXPECT_TRUE(data.SetData(u"1", u"[1,\"x\"]"));  // any JSON type
    EXPECT_EQ(data.value(), (Json{{"data", {1, "x"}}, {"version", "1"}}));
    EXPECT_FALSE(data.SetData(u"2", u"{oops"));
    // The data text "1" is valid JSON, so the refusal comes from the empty version. The calls
    // around it fail for broken JSON and for null data.
    EXPECT_FALSE(data.SetData(u"", u"1"));
    EXPECT_FALSE(data.SetData(u"2", nullptr));
    // The same comparison as before the three refusals: neither the version nor the data has
    // moved.
    EXPECT_EQ(data.value(), (Json{{"data", {1, "x"}}, {"version", "1"}}));
    EXPECT_TRUE(log.contains("*E: Datapipeline::ApplicationData::SetData: Failed to parse data: ") &&
                log.contains(" - '{oops'"));
}

TEST(EventForm, TextsThatDoNotConvertBecomeEmpty) {
    // Built from code units because a string literal cannot name a lone surrogate. One bad unit
    // empties the whole text; the valid "a" and "b" around it are not kept.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    // A proper pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes in UTF-8.
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(Datapipeline::toUtf8(lone), "");
    EXPECT_EQ(Datapipeline::toUtf8(pair), "\xf0\x9f\x98\x80");
    EXPECT_EQ(Datapipeline::toUtf8(nullptr), "");
    EXPECT_EQ(Datapipeline::timeText(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(Datapipeline::timeText(253402300799), "9999-12-31T23:59:59Z");
    // One second past the end of the year 9999, where the year would need a fifth digit and break
    // the fixed pattern. The result is empty rather than a longer text.
    EXPECT_EQ(Datapipeline::timeText(253402300800), "");
}
