// The protection log's record: clearing, the state questions and the merge of backend replies,
// including the replies a careless or hostile backend could send.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/logging/HLXLogLine.h"
#include "ostraservice/backend/ProtectionLog.h"

namespace {

using json = nlohmann::json;
// The log gets its time from a function, so a fixed value lets the expiry cases sit exactly on the
// boundary.
constexpr int64_t kNow = 1700000000;

// Collects log lines for as long as it lives. The callback holds this object's address, so the
// destructor has to take it out again before the text goes away.
struct LogCapture {
    LogCapture() {
        jv::logging::setLogLevel(6);
        jv::logging::setLogCallback([this](JV::LogLevel, const std::string& line) { text += line + "\n"; });
    }
    ~LogCapture() { jv::logging::setLogCallback({}); }
    std::string text;
};

TEST(ProtectionLogTest, ClearLeavesExactlyTheEmptyRecord) {
    ProtectionLog log([] { return kNow; });
    log.restorePending = true;
    log.backendEnabled = true;
    log.clientInfo = {"ipc", "user"};
    (*log.config)["enabled"] = "on";
    // The record must hold something first, or the checks after clear() would pass on a new log as
    // well.
    ASSERT_TRUE(log.updateData(json::parse(R"({"next":7,"referers":["P"],"unsafeBlocks":{"u":{"0":[1,2,3]}}})")));
    ASSERT_TRUE(log.hasData());
    log.clear();
    EXPECT_EQ(*log.data, json::parse(
        R"({"trackingBlocks":{},"trackingCookies":{},"unsafeBlocks":{},"referers":[],"next":0})"));
    EXPECT_EQ(*log.config, json::object());
    EXPECT_TRUE(log.clientInfo.ipcUserId.empty());
    EXPECT_TRUE(log.clientInfo.logUserId.empty());
    // These two flags are not part of the logged record, so clear() leaves them as they were set.
    EXPECT_TRUE(log.restorePending);
    EXPECT_TRUE(log.backendEnabled);
    EXPECT_FALSE(log.hasData());
    EXPECT_EQ(log.next(), 0);
    EXPECT_FALSE(log.isEnabled());
}

// A log can be queried while it is enabled, or once no expiry lies in the future. Switched off
// with an hour left it can't be, while an expiry equal to the current second already counts as
// past.
TEST(ProtectionLogTest, EnabledAndQueryable) {
    struct Case {
        const char* config;
        int64_t logExp;  // 0: none
        bool enabled;
        bool queryable;
    };
    const std::vector<Case> cases = {
        {R"({"enabled":"on"})", kNow + 3600, true, true},
        {R"({"enabled":"off"})", kNow + 3600, false, false},  // expires in an hour
        {R"({"enabled":"off"})", kNow - 1, false, true},      // expired a second ago
        {R"({"enabled":"off"})", kNow, false, true},          // expires right now
        {R"({})", 0, false, true},                            // no expiry at all
        {R"({"enabled":true})", kNow + 10, false, false},     // not the text "on"
    };
    for (const Case& c : cases) {
        ProtectionLog log([] { return kNow; });
        *log.config = json::parse(c.config);
        // A zero leaves the key out altogether, which is how the case without an expiry is made.
        if (c.logExp != 0) (*log.data)["logExp"] = c.logExp;
        EXPECT_EQ(log.isEnabled(), c.enabled) << c.config << " " << c.logExp;
        EXPECT_EQ(log.canBeQueried(), c.queryable) << c.config << " " << c.logExp;
    }
}

// Block keys are positions in the referer list of the same reply, so they mean nothing in another
// reply. The merge has to go through the referer's text to find the position in the held list.
TEST(ProtectionLogTest, TwoIncrementsMergeByRefererText) {
    ProtectionLog log([] { return kNow; });
    ASSERT_TRUE(log.updateData(
        json::parse(R"({"next":5,"now":100,"referers":["P"],"trackingBlocks":{"T":{"0":[2,100,200]}}})")));
    EXPECT_EQ((*log.data)["referers"], json::parse(R"(["P"])"));
    EXPECT_EQ((*log.data)["trackingBlocks"]["T"], json::parse(R"({"0":[2,100,200]})"));
    EXPECT_EQ(log.next(), 5);
    EXPECT_EQ((*log.data)["now"], 100);

    // Here "1" means P, which the log already holds at 0, and "0" means Q, which is new.
    ASSERT_TRUE(log.updateData(json::parse(
        R"({"next":9,"referers":["Q","P"],"trackingBlocks":{"T":{"1":[3,50,300]},"U":{"0":[1,7,8]}},
            "trackingCookies":{"C":{"5":[4,1,2]}}})")));
    // New referers go to the end. Inserting them elsewhere would shift positions that stored block
    // keys already point to.
    EXPECT_EQ((*log.data)["referers"], json::parse(R"(["P","Q"])"));
    // Counts add up, the first time takes the smaller value and the last time the larger: 2+3=5,
    // min(100,50)=50, max(200,300)=300.
    EXPECT_EQ((*log.data)["trackingBlocks"]["T"], json::parse(R"({"0":[5,50,300]})"));
    EXPECT_EQ((*log.data)["trackingBlocks"]["U"], json::parse(R"({"1":[1,7,8]})"));
    EXPECT_EQ((*log.data)["trackingCookies"]["C"], json::parse(R"({"-1":[4,1,2]})"));  // index out of range
    EXPECT_EQ(log.next(), 9);
    EXPECT_EQ((*log.data)["now"], 100);  // a reply without "now" keeps the last one
    EXPECT_TRUE(log.hasData());
}

// An entry is count, first time, last time, and either side may be cut short. Missing parts are
// filled in before merging: [2,100] is read as [2,100,100], so adding [1,150] gives [3,100,150].
TEST(ProtectionLogTest, EntryMerges) {
    struct Case {
        const char* held;
        const char* incoming;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"[2,100,200]", "[3,50,300]", "[5,50,300]"},
        {"[2,100,200]", "[3,150,180]", "[5,100,200]"},
        {"[2,100]", "[1,150]", "[3,100,150]"},  // a missing last time is the first one
        {"[2]", "[1,150]", "[3,0,150]"},         // a missing first time counts as 0
        {"[2]", "[]", "[2,0,0]"},
        {"[2147483000,1,2]", "[2147483000,1,2]", "[2147483647,1,2]"},  // counts saturate
        {"[]", "[4,5,6]", "[4,5,6]"},  // an empty held entry is replaced
        {"[2,100,200]", "[1,100e200,5]", "[3,100,200]"},  // a time far out of range is clamped
    };
    for (const Case& c : cases) {
        // The held entry is written straight into the data, past updateData, so that short and
        // empty entries can be tried as stored ones too.
        ProtectionLog log([] { return kNow; });
        (*log.data)["referers"] = json::array({"P"});
        (*log.data)["unsafeBlocks"]["d"]["0"] = json::parse(c.held);
        // In nlohmann's initializer lists {"P"} becomes a one-element array, while the nested key
        // and value pairs become objects.
        const json reply = {{"next", 1}, {"referers", {"P"}}, {"unsafeBlocks", {{"d", {{"0", json::parse(c.incoming)}}}}}};
        ASSERT_TRUE(log.updateData(reply)) << c.held << " + " << c.incoming;
        // In the saturating case the sum would be 4294966000, above the 32-bit signed maximum of
        // 2147483647, where the count stops.
        EXPECT_EQ((*log.data)["unsafeBlocks"]["d"]["0"], json::parse(c.expected)) << c.held << " + " << c.incoming;
    }
}

TEST(ProtectionLogTest, IndexKeysThatResolveNowhereGoUnderMinusOne) {
    ProtectionLog log([] { return kNow; });
    ASSERT_TRUE(log.updateData(json::parse(
        R"({"next":3,"referers":["P",7,"R"],"trackingBlocks":{"T":{"x":[1,1,1],"-1":[1,2,2],"1":[1,3,3],"2":[1,4,4],"99999999999999999999":[1,5,5]}}})")));
    // Reply positions count the skipped number too, so "2" still means R although R is stored at
    // 1. The four unresolved entries add up to a count of 4, with 1 as the earliest time and 5 as
    // the latest.
    EXPECT_EQ((*log.data)["referers"], json::parse(R"(["P","R"])"));  // the number is skipped
    // "2" is R, now at position 1; "x", "-1", the huge key and the number referer collect under "-1".
    EXPECT_EQ((*log.data)["trackingBlocks"]["T"], json::parse(R"({"-1":[4,1,5],"1":[1,4,4]})"));
}

// A reply is taken whole or not at all. The case with good trackingBlocks and bad unsafeBlocks
// matters most: applying sections as they are read would leave the first one merged when the
// second fails.
TEST(ProtectionLogTest, UnusableRepliesChangeNothing) {
    const std::vector<const char*> replies = {
        R"({"next":0,"referers":["P"]})",
        R"({"referers":["P"]})",
        R"({"next":"5"})",
        R"({"next":5,"now":"x"})",
        R"({"next":5,"referers":{"a":"P"}})",
        R"({"next":5,"trackingBlocks":[]})",
        R"({"next":5,"trackingBlocks":{"T":[1,2,3]}})",
        R"({"next":5,"referers":["P"],"trackingBlocks":{"T":{"0":"many"}}})",
        R"({"next":5,"referers":["P"],"trackingBlocks":{"T":{"0":[1,2,3]}},"unsafeBlocks":{"U":{"0":["a"]}}})",
        R"([1,2])",
        R"("text")",
    };
    for (const char* text : replies) {
        ProtectionLog log([] { return kNow; });
        // Starting from a filled record makes a wipe visible as well as a partial merge.
        ASSERT_TRUE(log.updateData(json::parse(R"({"next":2,"referers":["O"],"trackingBlocks":{"T":{"0":[1,1,1]}}})")));
        // Assigning the json value makes a deep copy, so later changes to the log can't reach this
        // snapshot.
        const json before = *log.data;
        EXPECT_FALSE(log.updateData(json::parse(text))) << text;
        EXPECT_EQ(*log.data, before) << text;
    }
}

TEST(ProtectionLogTest, RefererTextsNeverReachTheLog) {
    LogCapture capture;
    ProtectionLog log([] { return kNow; });
    ASSERT_TRUE(log.updateData(json::parse(
        R"({"next":5,"referers":["https://private.example/secret-page",3],"trackingBlocks":{"T":{"zz":[1,1,1]}}})")));
    // The first reply is accepted with a bad referer and a bad key, this one is refused; both
    // paths must keep the addresses out of their messages.
    EXPECT_FALSE(log.updateData(json::parse(R"({"next":6,"referers":["https://other.example/x"],"unsafeBlocks":5})")));
    // Proves that the capture received lines at all; without it the absence check below could pass
    // on an empty text.
    EXPECT_NE(capture.text.find("referer not string"), std::string::npos);
    EXPECT_EQ(capture.text.find("example"), std::string::npos) << capture.text;
}

}  // namespace
