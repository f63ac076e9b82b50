// The tracking data's merge: the cases as one table, the listener's view of an update, and a
// python3 replay of generated documents compared under jq.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostragui/testsupport/EngineLogCapture.h"
#include "ostragui/trackers/HLXTrackingData.h"
#include "platform/testsupport/RunCommand.h"

using nlohmann::json;

namespace {

// Records what the data looked like when each listener call came.
class RecordingListener : public HLXTrackingDataListener {
public:
    void onTrackingDataUpdateStarted(HLXTrackingData& data) override {
        ++started;
        wasEmpty = data.isEmpty();
        nextAtStart = data.next();
        mutexHeldInStarted = !data.mutex().try_lock();
        // A successful probe has itself taken the mutex, so it is released at once; otherwise the
        // listener would return to the update with the mutex locked.
        if (!mutexHeldInStarted) data.mutex().unlock();
    }
    void onTrackingDataUpdated(HLXTrackingData& data, const json& changes,
                               const HLXTrackingUpdateCounts& counts) override {
        ++updated;
        lastChanges = changes;
        lastAdded = counts.entriesAdded;
        mutexHeldInUpdated = !data.mutex().try_lock();
        if (!mutexHeldInUpdated) data.mutex().unlock();
    }
    int started = 0;
    int updated = 0;
    bool wasEmpty = false;
    // Starts at -1 because an empty store's next is 0, so a call that never came cannot pass for
    // one that saw an empty store.
    int64_t nextAtStart = -1;
    bool mutexHeldInStarted = false;
    bool mutexHeldInUpdated = false;
    json lastChanges;
    uint32_t lastAdded = 0;
};

class TrackingData : public ::testing::Test {
protected:
    // The rows expect lines of levels 2, 3 and 5, so the threshold is opened to verbose before
    // each test.
    void SetUp() override { jv3d::maxLogLevel = JV3DLogLevelVerbose; }
    // As a fixture member it is made anew for each test and puts the earlier callback back when
    // that test's fixture is destroyed.
    jvguitest::EngineLogCapture log;
};

// The text nlohmann::json gives when a null is read as a number. The row without "next" expects it
// behind the tracking data's own "JSON error: " prefix.
const char* const kTypeError302 = "[json.exception.type_error.302] type must be number, but is null";

}  // namespace

// Each row builds its own store, applies the setup documents, then measures one update from five
// sides: accumulated store, counts, returned changes, log and listener calls. A stored entry is a
// count followed by one or two times. Merging adds the counts and keeps the smallest and largest
// time, so [1,5] with [1,4] gives [2,4,5], and [2,10] with itself gives [4,10,10].
TEST_F(TrackingData, MergeTable) {
    struct Case {
        const char* name;
        std::vector<std::string> before;  // applied first
        std::string document;             // the update under test
        // A category is null while no update has got to it and {} once one went through it and
        // found nothing. The row with the oversized index shows both a filled category and
        // untouched ones, because cookies are merged before tracking blocks and unsafe blocks.
        std::string expectedStore;        // the accumulated document after it
        // These count inner entries, not hosts: the first row has two under t.com and one each
        // under c.com and u.com, which makes 4. Two keys of one document that fall on the same
        // stored entry count as one added and one updated, as with unsafe "0" and "5".
        uint32_t added, updated;
        // Covers the entries this update accepted, not the whole store: the entry under index 7 is
        // skipped, so its time 9 is ignored and 8 is expected. The last row holds a stored time of
        // 1 and still expects 0.
        int64_t latest;
        // Changes keep the document's own host spelling and referer indexes, while the store uses
        // its own. In the B,A row the changes have b.com's entry under "0" and the store has it
        // under "1". An update that stops midway returns just the categories it finished.
        std::string expectedChanges;  // "null" when nothing was accepted
        // Compared as a whole line, level digit included. An empty string means the log is not
        // checked, not that it must be silent.
        std::string logLine;          // one line that must have been logged, or none
        // 1 for an update that ran through, 0 for one refused or stopped midway, even where the
        // stopped one has already changed the store.
        int updatedCalls;             // listener calls for the update under test
    };
    // What snapshot() gives for a store that has accepted nothing; the refused documents must
    // leave exactly this behind.
    const std::string emptyStore =
        R"({"next":0,"referers":null,"trackingBlocks":null,"trackingCookies":null,"unsafeBlocks":null})";
    // Rows run from plain merges through renumbered referers and host spellings to bad input. Bad
    // input has three reaches: a skipped entry (index 7 of two referers), an abandoned category
    // ("abc" in cookies, where c.net is lost but blocks still merge), and a stopped update (an
    // index past 64 bits). In the saturation row 4294967290 + 10 would be 4294967300, above the
    // 32-bit maximum, so 4294967295 is stored. Times there still merge, to 1 and 2.
    const Case cases[] = {
        {"first update adds every entry", {},
         R"({"next":3,"now":9,"referers":["a.com","b.com"],"trackingBlocks":{"t.com":{"0":[2,10],"1":[1,20]}},
             "trackingCookies":{"c.com":{"1":[4,5]}},"unsafeBlocks":{"u.com":{"-1":[1,30]}}})",
         R"({"next":3,"referers":["a.com","b.com"],"trackingBlocks":{"t.com":{"0":[2,10],"1":[1,20]}},
             "trackingCookies":{"c.com":{"1":[4,5]}},"unsafeBlocks":{"u.com":{"-1":[1,30]}}})",
         4, 0, 30,
         R"({"referers":["a.com","b.com"],"trackingBlocks":{"t.com":{"0":[2,10],"1":[1,20]}},
             "trackingCookies":{"c.com":{"1":[4,5]}},"unsafeBlocks":{"u.com":{"-1":[1,30]}}})",
         "5 HLXTrackingData: Added: 4, updated: 0, total: 4, latest event time:30", 1},
        {"the same document twice doubles every count",
         {R"({"next":1,"referers":["a.com"],"trackingBlocks":{"t.com":{"0":[2,10]}},"unsafeBlocks":{"u.com":{"-1":[3,7,9]}}})"},
         R"({"next":1,"referers":["a.com"],"trackingBlocks":{"t.com":{"0":[2,10]}},"unsafeBlocks":{"u.com":{"-1":[3,7,9]}}})",
         R"({"next":1,"referers":["a.com"],"trackingBlocks":{"t.com":{"0":[4,10,10]}},"trackingCookies":{},
             "unsafeBlocks":{"u.com":{"-1":[6,7,9]}}})",
         0, 2, 10,
         R"({"referers":["a.com"],"trackingBlocks":{"t.com":{"0":[2,10]}},"trackingCookies":{},
             "unsafeBlocks":{"u.com":{"-1":[3,7,9]}}})",
         "", 1},
        {"referers B,A against A: index 0 is stored under 1",
         {R"({"next":1,"referers":["a.com"]})"},
         R"({"next":2,"referers":["b.com","a.com"],"trackingBlocks":{"t.com":{"0":[1,10],"1":[1,11]}}})",
         R"({"next":2,"referers":["a.com","b.com"],"trackingBlocks":{"t.com":{"1":[1,10],"0":[1,11]}},
             "trackingCookies":{},"unsafeBlocks":{}})",
         2, 0, 11, R"({"referers":["b.com","a.com"],"trackingBlocks":{"t.com":{"0":[1,10],"1":[1,11]}},
             "trackingCookies":{},"unsafeBlocks":{}})",
         "", 1},
        {"an xn-- referer already known in display form is not appended",
         {R"({"next":1,"referers":["abc中.com"],"trackingBlocks":{"t.com":{"0":[1,5]}}})"},
         R"({"next":2,"referers":["xn--abc-x68d.com"],"trackingBlocks":{"xn--abc-x68d.org":{"0":[2,6]},"t.com":{"0":[1,4]}}})",
         R"({"next":2,"referers":["abc中.com"],"trackingBlocks":{"t.com":{"0":[2,4,5]},"abc中.org":{"0":[2,6]}},
             "trackingCookies":{},"unsafeBlocks":{}})",
         1, 1, 6,
         R"({"referers":["xn--abc-x68d.com"],"trackingBlocks":{"xn--abc-x68d.org":{"0":[2,6]},"t.com":{"0":[1,4]}},
             "trackingCookies":{},"unsafeBlocks":{}})",
         "", 1},
        {"abc in cookies ends cookies only", {},
         R"({"next":4,"referers":["a.com"],"trackingCookies":{"a.net":{"0":[1,1]},"b.net":{"abc":[1,2],"0":[1,3]},"c.net":{"0":[1,4]}},
             "trackingBlocks":{"t.com":{"0":[1,5]}},"unsafeBlocks":{"u.com":{"-1":[1,6]}}})",
         R"({"next":4,"referers":["a.com"],"trackingCookies":{"a.net":{"0":[1,1]},"b.net":null},
             "trackingBlocks":{"t.com":{"0":[1,5]}},"unsafeBlocks":{"u.com":{"-1":[1,6]}}})",
         4, 0, 6,  // b.net's "0" was counted before "abc" dropped its working copy
         R"({"referers":["a.com"],"trackingCookies":{"a.net":{"0":[1,1]},"b.net":{"abc":[1,2],"0":[1,3]},"c.net":{"0":[1,4]}},
             "trackingBlocks":{"t.com":{"0":[1,5]}},"unsafeBlocks":{"u.com":{"-1":[1,6]}}})",
         "2 HLXTrackingData: referer not valid integer: stoll", 1},
        {"index -3 is stored under -1, 7 of two is skipped", {},
         R"({"next":5,"referers":["a.com","b.com"],"trackingBlocks":{"t.com":{"-3":[1,8],"7":[1,9],"1":[2,3]}}})",
         R"({"next":5,"referers":["a.com","b.com"],"trackingBlocks":{"t.com":{"-1":[1,8],"1":[2,3]}},
             "trackingCookies":{},"unsafeBlocks":{}})",
         2, 0, 8,
         R"({"referers":["a.com","b.com"],"trackingBlocks":{"t.com":{"-3":[1,8],"7":[1,9],"1":[2,3]}},
             "trackingCookies":{},"unsafeBlocks":{}})",
         "3 HLXTrackingData: invalid data, no referer found for index 7", 1},
        {"unsafe inner keys all count under -1", {},
         R"({"next":6,"unsafeBlocks":{"u.com":{"0":[2,100],"5":[1,300]}}})",
         R"({"next":6,"referers":[],"trackingBlocks":{},"trackingCookies":{},"unsafeBlocks":{"u.com":{"-1":[3,100,300]}}})",
         1, 1, 300,
         R"({"referers":[],"trackingBlocks":{},"trackingCookies":{},"unsafeBlocks":{"u.com":{"0":[2,100],"5":[1,300]}}})",
         "", 1},
        {"xn-- and Unicode forms of one host are one member", {},
         R"({"next":7,"unsafeBlocks":{"xn--abc-x68d.com":{"-1":[2,100]},"abc中.com":{"-1":[1,50]}}})",
         R"({"next":7,"referers":[],"trackingBlocks":{},"trackingCookies":{},"unsafeBlocks":{"abc中.com":{"-1":[3,50,100]}}})",
         1, 1, 100,
         R"({"referers":[],"trackingBlocks":{},"trackingCookies":{},
             "unsafeBlocks":{"xn--abc-x68d.com":{"-1":[2,100]},"abc中.com":{"-1":[1,50]}}})",
         "", 1},
        {"merged counts saturate instead of wrapping",
         {R"({"next":1,"unsafeBlocks":{"u.com":{"-1":[4294967290,1]}}})"},
         R"({"next":2,"unsafeBlocks":{"u.com":{"-1":[10,2]}}})",
         R"({"next":2,"referers":[],"trackingBlocks":{},"trackingCookies":{},"unsafeBlocks":{"u.com":{"-1":[4294967295,1,2]}}})",
         0, 1, 2, R"({"referers":[],"trackingBlocks":{},"trackingCookies":{},"unsafeBlocks":{"u.com":{"-1":[10,2]}}})",
         "", 1},
        {"non-array members are skipped with their lines", {},
         R"({"next":8,"referers":"x","trackingBlocks":{"t.com":{"0":5},"n.com":7},"trackingCookies":[1]})",
         R"({"next":8,"referers":[],"trackingBlocks":{"t.com":null},"trackingCookies":{},"unsafeBlocks":{}})",
         0, 0, 0, R"({"referers":[],"trackingBlocks":{"t.com":{"0":5},"n.com":7},"trackingCookies":{},"unsafeBlocks":{}})",
         "2 HLXTrackingData: Expecting array", 1},
        {"next 0 is refused", {}, R"({"next":0,"referers":["a.com"]})", emptyStore, 0, 0, 0, "null",
         "3 HLXTrackingData: invalid data", 0},
        {"no next is a type error", {}, R"({"referers":["a.com"]})", emptyStore, 0, 0, 0, "null",
         std::string("3 HLXTrackingData: JSON error: ") + kTypeError302, 0},
        {"text that is no JSON", {}, R"({"next":1,)", emptyStore, 0, 0, 0, "null", "", 0},
        {"an index past 64 bits stops the update, earlier categories kept", {},
         R"({"next":9,"referers":["a.com"],"trackingCookies":{"c.com":{"0":[1,5]}},
             "trackingBlocks":{"t.com":{"99999999999999999999":[1,6]}},"unsafeBlocks":{"u.com":{"-1":[1,7]}}})",
         R"({"next":9,"referers":["a.com"],"trackingBlocks":null,"trackingCookies":{"c.com":{"0":[1,5]}},"unsafeBlocks":null})",
         1, 0, 5, R"({"trackingCookies":{"c.com":{"0":[1,5]}}})", "3 HLXTrackingData: Undefined error: stoll", 0},
        {"a count that is no number stops the update", {R"({"next":1,"unsafeBlocks":{"u.com":{"-1":["x",1]}}})"},
         R"({"next":2,"unsafeBlocks":{"u.com":{"-1":[1,2]}}})",
         R"({"next":2,"referers":[],"trackingBlocks":{},"trackingCookies":{},"unsafeBlocks":{"u.com":{"-1":["x",1]}}})",
         0, 0, 0, R"({"trackingBlocks":{},"trackingCookies":{}})",
         "3 HLXTrackingData: JSON error: [json.exception.type_error.302] type must be number, but is string", 0},
    };
    for (const Case& c : cases) {
        // Puts the row's name into each failure message below, since the failing line is the same
        // for all rows.
        SCOPED_TRACE(c.name);
        auto data = std::make_shared<HLXTrackingData>();
        auto listener = std::make_shared<RecordingListener>();
        data->setListener(listener);
        for (const std::string& text : c.before) {
            HLXTrackingUpdateCounts counts;
            // A setup document that is refused would make the row's later comparisons meaningless,
            // so the test ends here instead of going on.
            ASSERT_FALSE(data->update(text, counts).is_null());
        }
        // Setup documents reach the listener too, so the calls are counted from this point.
        const int updatedBefore = listener->updated;
        // Drops the setup's lines, so that the expected line can only come from the update under
        // test.
        log.lines.clear();
        // Seeded with 99 to prove that update() overwrites all three counts, also when it refuses
        // the document: the "next" 0 row expects zeros.
        HLXTrackingUpdateCounts counts{99, 99, 99};
        const json changes = data->update(c.document, counts);
        // Compared as parsed JSON, so member order and white space in the table do not matter, but
        // the order inside arrays such as referers does.
        EXPECT_EQ(data->snapshot(), json::parse(c.expectedStore)) << data->snapshot().dump();
        EXPECT_EQ(counts.entriesAdded, c.added);
        EXPECT_EQ(counts.entriesUpdated, c.updated);
        EXPECT_EQ(counts.timeOfLatestEvent, c.latest);
        EXPECT_EQ(changes, json::parse(c.expectedChanges)) << changes.dump();
        if (!c.logLine.empty()) EXPECT_TRUE(log.has(c.logLine)) << log.all();
        EXPECT_EQ(listener->updated - updatedBefore, c.updatedCalls);
    }
}

// One store takes four texts in turn: a refused one, a first accepted one, one without entries and
// one that is no JSON. The counters are never reset, so each expectation includes the calls before
// it.
TEST_F(TrackingData, ListenerHearsBeforeAnythingChangesAndUnderTheMutex) {
    auto data = std::make_shared<HLXTrackingData>();
    auto listener = std::make_shared<RecordingListener>();
    data->setListener(listener);
    HLXTrackingUpdateCounts counts;
    data->update(R"({"next":0})", counts);
    EXPECT_EQ(listener->started, 1);  // "next" 0 still starts
    EXPECT_EQ(listener->updated, 0);
    EXPECT_TRUE(listener->wasEmpty);

    data->update(R"({"next":5,"referers":["a.com"],"trackingBlocks":{"t.com":{"0":[1,2]}}})", counts);
    EXPECT_EQ(listener->started, 2);
    // Still empty at the second start: the refused update stored nothing, and the new document's
    // entries are not in yet.
    EXPECT_TRUE(listener->wasEmpty);
    // 0 and not 5 shows that the start call comes before the document's "next" is stored.
    EXPECT_EQ(listener->nextAtStart, 0);
    EXPECT_TRUE(listener->mutexHeldInStarted);
    EXPECT_TRUE(listener->mutexHeldInUpdated);
    EXPECT_EQ(listener->updated, 1);
    EXPECT_EQ(listener->lastAdded, 1u);
    EXPECT_EQ(listener->lastChanges.at("trackingBlocks"), json::parse(R"({"t.com":{"0":[1,2]}})"));

    data->update(R"({"next":6,"referers":["a.com"]})", counts);
    EXPECT_FALSE(listener->wasEmpty);
    // The start call of the third update sees the second one's 5; the 6 is there only afterwards.
    EXPECT_EQ(listener->nextAtStart, 5);
    EXPECT_EQ(data->next(), 6);
    // The third document has no entries, so the latest time stays at the 2 from t.com.
    EXPECT_EQ(data->latestEventTime(), 2);

    // Unparsable text never reaches the listener.
    data->update("not json", counts);
    EXPECT_EQ(listener->started, 3);
    // The parser takes the "n" as the start of null and fails on the "o", hence column 2 and last
    // read 'no'.
    EXPECT_TRUE(log.has("3 HLXTrackingData: JSON error: [json.exception.parse_error.101] parse error at line 1, "
                        "column 2: syntax error while parsing value - invalid literal; last read: 'no'"))
        << log.all();
}

TEST_F(TrackingData, PythonReplayOfFiftyDocumentsEqualsUnderJq) {
    const std::string folder = ::testing::TempDir() + "/replay";
    // Empties the folder first, so documents or an expected.json left by an earlier run cannot be
    // read by mistake.
    ASSERT_EQ(jvtest::runCommand("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").exitCode, 0);
    const std::string script = std::string(JV_SOURCE_DIR) + "/ostragui/tests/trackers/tracking_replay.py";
    ASSERT_EQ(jvtest::runCommand("python3 " + script + " '" + folder + "' 50 141").exitCode, 0);

    // No listener is set here, so the replay also runs update() without one.
    HLXTrackingData data;
    uint32_t added = 0, updated = 0;
    for (int i = 0; i < 50; ++i) {
        char name[32];
        // Two digits with a leading zero, so the names run from doc-00.json to doc-49.json.
        std::snprintf(name, sizeof name, "/doc-%02d.json", i);
        std::ifstream in(folder + name);
        ASSERT_TRUE(in) << name;
        std::stringstream text;
        text << in.rdbuf();
        HLXTrackingUpdateCounts counts;
        ASSERT_FALSE(data.update(text.str(), counts).is_null()) << name;
        added += counts.entriesAdded;
        updated += counts.entriesUpdated;
    }
    // Guards against a replay that proves little: the documents must have both added new entries
    // and, more often, merged into existing ones.
    EXPECT_GT(added, 10u);
    EXPECT_GT(updated, 50u);
    {
        // The inner block closes the stream, which writes out its buffer before jq opens the file.
        std::ofstream out(folder + "/actual.json");
        out << data.snapshot().dump();
    }
    // The -S option sorts object keys, so two equal documents print as the same text whatever
    // order their writers used.
    const auto expected = jvtest::runCommand("jq -S . '" + folder + "/expected.json'");
    const auto actual = jvtest::runCommand("jq -S . '" + folder + "/actual.json'");
    // Checked before the outputs, because two failed commands could both print nothing and compare
    // as equal.
    ASSERT_EQ(expected.exitCode, 0);
    ASSERT_EQ(actual.exitCode, 0);
    EXPECT_EQ(actual.output, expected.output);
}
