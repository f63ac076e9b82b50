// The SDK's fast status reader against the general notification reader: on every text the
// fast one accepts, both give the same record; the texts it leaves alone still reach the
// general reader, which reads them or refuses them as before.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "jvvpnsdk/messages/HLXIpcMessageFactory.h"
#include "jvvpnsdk/messages/HLXJsonException.h"
#include "jvvpnsdk/sdk/JVVpnStatusReader.h"
#include "jvvpnsdk/tests/NotificationFields.h"

namespace {

using JVVpnSDK::readPlainServiceStatus;

// The four members the general reader insists on: a status without them is refused, as the "a
// required flag missing" case shows, while the others may be absent.
const std::string kFlags =
    R"("automatic_site_selection_enabled":true,"connect_at_startup_enabled":false,)"
    R"("lowered_protection_enabled":true,"reboot_required":false)";

// Puts the given members in front of the required flags and adds the separating comma only if
// there are some, so status("") is the smallest valid status. The members must not end in a comma
// of their own.
std::string status(const std::string& members) {
    return R"({"current_service_status":{)" + members + (members.empty() ? "" : ",") + kFlags + "}}";
}

// What the general reader makes of a text.
enum class General { Status, Other, Null, Refused };

// One text with the expected verdict of both readers. A text the fast reader takes must always be
// paired with General::Status; the fast reader may decline a text that the general one reads, but
// not the reverse.
struct Case {
    const char* name;
    std::string text;
    bool fast;        // the fast reader takes it
    General general;  // what the general reader gives
};

// Maps the three ways the general reader can answer: an exception is Refused, a null pointer is a
// text that parses but holds no message (such as {} or [1]), and the cast separates a status from
// other messages. After Refused, message is left as the caller passed it.
General readGeneral(const std::string& text, std::shared_ptr<HLXIpcMessageBase>& message) {
    try {
        message = createIpcMessageFromJson(std::vector<unsigned char>(text.begin(), text.end()));
    } catch (const HLXJsonException&) {
        return General::Refused;
    }
    if (!message) return General::Null;
    return dynamic_cast<HLXIpcMessageCurrentServiceStatus*>(message.get()) ? General::Status : General::Other;
}

// Passes pointer and length, so the reader has to stop at the size and cannot count on a
// terminating zero.
bool readFast(const std::string& text, HLXIpcMessageCurrentServiceStatus& out) {
    return readPlainServiceStatus(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
}

// deep(3) is [[[]]], a well-formed value whose nesting is exactly the given number of levels.
std::string deep(int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
}

// The two large counts exceed 32 bits: 8589934595 is 2^33 + 3 and 4294967297 is 2^32 + 1, so a
// narrowing read would give 3 and 1. The protocols are out of numeric order, so sorting them would
// be noticed too.
const std::string kServiceText =
    R"({"current_service_status":{"automatic_site_selection_enabled":false,"browsing_protection_enabled":true,)"
    R"("browsing_protection_https_mode":2,"bypass_apps":["t1_/usr/bin/curl","t2_org.example.App"],)"
    R"("bypass_supported":true,"bytes_transferred":8589934595,"connect_at_startup_enabled":true,)"
    R"("current_vpn_protocol":4,"killswitch_enabled":true,"lowered_protection_enabled":false,)"
    R"("protection_statistics":{"harmful_sites":4294967297,"tracking_attempts":12},"reboot_required":true,)"
    R"("selected_site":{"id":"fi-hel"},"state":4005,"supported_vpn_protocols":[1,4,3],)"
    R"("tracking_protection_enabled":true,"tracking_protection_https_mode":1}})";

// The principle behind the table is that declining costs only time, since the general reader then
// decides, while accepting must give the same record. Doubtful input therefore belongs among the
// declined cases, and a case may be moved to the fast group only if both records stay equal.
std::vector<Case> cases() {
    // Some limits are tighter than the types. Numbers of 18 digits are taken and 19 are left,
    // although 1000000000000000000 still fits 64 bits. For state, 2147483647 would fit and
    // 2147483648 is one too many. A repeated unknown key is harmless because its value is skipped,
    // but a repeated known one is left to the general reader. Unknown values nested 31 deep are
    // taken, 33 deep are not.
    return {
        // Taken by the fast reader.
        {"the service's own text", kServiceText, true, General::Status},
        {"only the four flags", status(""), true, General::Status},
        {"blanks everywhere", " \r\n{ \"current_service_status\" :\t{ \"state\" : 4003 , " + kFlags + " } }\n ", true,
         General::Status},
        {"unknown members of every kind",
         status(R"("future":{"a":[1,-2,true,null,"x",{"b":{}}],"c":[]},"other":null,"n":-0)"), true, General::Status},
        {"unknown members inside the nested objects",
         status(R"("protection_statistics":{"x":[1],"harmful_sites":-5,"tracking_attempts":0},)"
                R"("selected_site":{"name":"x","id":"se-sto","flag":3})"),
         true, General::Status},
        {"selected site without id", status(R"("selected_site":{"name":"x"})"), true, General::Status},
        {"int limits", status(R"("state":-2147483648,"current_vpn_protocol":2147483647,"bytes_transferred":-999999999999999999)"),
         true, General::Status},
        {"empty lists", status(R"("supported_vpn_protocols":[],"bypass_apps":[])"), true, General::Status},
        {"an unknown key repeated", status(R"("x":1,"x":2)"), true, General::Status},
        {"unknown value 31 deep", status(R"("x":)" + deep(31)), true, General::Status},

        // Left to the general reader, which still reads them.
        {"an escape in a text", status(R"("bypass_apps":["t1_\/usr\/bin\/curl"])"), false, General::Status},
        {"non-ASCII text", status("\"selected_site\":{\"id\":\"fi-h\xc3\xa4me\"}"), false, General::Status},
        {"a fraction", status(R"("state":4003.7)"), false, General::Status},
        {"an exponent", status(R"("bytes_transferred":1e3)"), false, General::Status},
        {"a boolean for a number", status(R"("tracking_protection_https_mode":true)"), false, General::Status},
        {"19 digits", status(R"("bytes_transferred":1000000000000000000)"), false, General::Status},
        {"beyond int", status(R"("state":2147483648)"), false, General::Status},
        {"a repeated known member", status(R"("state":4001,"state":4005)"), false, General::Status},
        {"lists that are not arrays", status(R"("supported_vpn_protocols":"1,4","bypass_apps":{})"), false,
         General::Status},
        {"a selected site that is not an object", status(R"("selected_site":"fi")"), false, General::Status},
        {"unknown value 33 deep", status(R"("x":)" + deep(33)), false, General::Status},
        {"a byte-order mark", "\xef\xbb\xbf" + status(""), false, General::Status},
        {"another key beside it", R"({"traffic_update":{"bytes":5},"current_service_status":{}})", false,
         General::Other},

        // Malformed or not a status: the general reader's answer stands.
        {"a required flag missing", R"({"current_service_status":{"state":4005}})", false, General::Refused},
        {"a text for a flag", status(R"("killswitch_enabled":"yes")"), false, General::Refused},
        {"statistics half given", status(R"("protection_statistics":{"harmful_sites":1})"), false, General::Refused},
        {"a number for the site id", status(R"("selected_site":{"id":5})"), false, General::Refused},
        {"a text among the protocols", status(R"("supported_vpn_protocols":[1,"4"])"), false, General::Refused},
        {"a body that is not an object", R"({"current_service_status":[]})", false, General::Refused},
        {"trailing data", status("") + "x", false, General::Refused},
        {"two documents", status("") + status(""), false, General::Refused},
        {"cut short", status("").substr(0, 60), false, General::Refused},
        {"a leading zero", status(R"("state":04005)"), false, General::Refused},
        {"a trailing comma", R"({"current_service_status":{)" + kFlags + ",}}", false, General::Refused},
        {"a misspelt literal", status(R"("killswitch_enabled":truex)"), false, General::Refused},
        {"a bare minus", status(R"("state":-)"), false, General::Refused},
        {"a raw control character", status("\"selected_site\":{\"id\":\"a\tb\"}"), false, General::Refused},
        {"invalid UTF-8", status("\"selected_site\":{\"id\":\"\xff\"}"), false, General::Refused},
        {"a comment", R"({"current_service_status":/*x*/{)" + kFlags + "}}", false, General::Refused},
        {"an empty object", "{}", false, General::Null},
        {"an array", "[1]", false, General::Null},
        {"another message", R"({"traffic_update":{"bytes":5}})", false, General::Other},
    };
}

TEST(StatusReader, AgreesWithTheGeneralReader) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so that a member missing from this text cannot keep a
        // value read from an earlier one.
        HLXIpcMessageCurrentServiceStatus fast;
        const bool taken = readFast(c.text, fast);
        std::shared_ptr<HLXIpcMessageBase> message;
        // The general reader runs for declined texts too, which pins down what the caller gets
        // once the fast path has given up.
        const General general = readGeneral(c.text, message);
        EXPECT_EQ(taken, c.fast);
        EXPECT_EQ(general, c.general);
        // The records are compared only when both readers produced a status; otherwise message may
        // be null or of another class and the cast below would be invalid. A wrong verdict has
        // already been reported by the two checks above.
        if (taken && general == General::Status) {
            EXPECT_TRUE(jvtest::fields(fast) == jvtest::fields(static_cast<HLXIpcMessageCurrentServiceStatus&>(*message)));
        }
    }
}

// Agreement between the readers would not reveal a member that both dropped or swapped, so here
// the values are checked against the text itself.
TEST(StatusReader, ReadsEveryMember) {
    HLXIpcMessageCurrentServiceStatus read;
    ASSERT_TRUE(readFast(kServiceText, read));
    EXPECT_TRUE(read.trackingProtectionEnabled);
    EXPECT_TRUE(read.browsingProtectionEnabled);
    EXPECT_EQ(read.trackingProtectionHttpsMode, 1);
    EXPECT_EQ(read.browsingProtectionHttpsMode, 2);
    // This and the next count need 64-bit members; the comparison fails if either is cut to 32
    // bits on the way.
    EXPECT_EQ(read.bytesTransferred, 8589934595);
    EXPECT_EQ(read.harmfulSites, 4294967297);
    EXPECT_EQ(read.trackingAttempts, 12);
    EXPECT_EQ(read.state, 4005);
    EXPECT_EQ(read.selectedSiteId, "fi-hel");
    EXPECT_EQ(read.currentVpnProtocol, 4);
    // Lists keep the order of the text, without sorting.
    EXPECT_EQ(read.supportedVpnProtocols, (std::vector<int>{1, 4, 3}));
    EXPECT_TRUE(read.killswitchEnabled);
    EXPECT_TRUE(read.bypassSupported);
    EXPECT_EQ(read.bypassApps, (std::vector<std::string>{"t1_/usr/bin/curl", "t2_org.example.App"}));
    EXPECT_FALSE(read.loweredProtectionEnabled);
    EXPECT_FALSE(read.automaticSiteSelectionEnabled);
    EXPECT_TRUE(read.connectAtStartupEnabled);
    EXPECT_TRUE(read.rebootRequired);
}

// The service renders its status with the message class: that text takes the fast path.
TEST(StatusReader, TakesWhatTheMessageClassRenders) {
    // Members not set here are rendered with their defaults and take part in the comparison as
    // well.
    HLXIpcMessageCurrentServiceStatus sent;
    sent.state = 4003;
    sent.selectedSiteId = "us-nyc";
    sent.supportedVpnProtocols = {3, 1};
    sent.bypassSupported = true;
    // The space in the path is plain text to the reader. If the renderer began to escape
    // characters such as the slash, the fast reader would decline the text and the assertion below
    // would fail.
    sent.bypassApps = {"t1_/opt/app one/bin"};
    sent.harmfulSites = 7;
    sent.bytesTransferred = 123456789012;
    unsigned int size = 0;
    // size is filled in by the call. The text is not freed here, and sent stays alive until the
    // last use of it.
    const unsigned char* text = sent.getNotificationData(size);
    ASSERT_NE(text, nullptr);
    HLXIpcMessageCurrentServiceStatus read;
    ASSERT_TRUE(readPlainServiceStatus(text, size, read));
    EXPECT_TRUE(jvtest::fields(read) == jvtest::fields(sent));
}

// None of these may be read as a status: no buffer at all, a buffer of length 0, and a single zero
// byte, which is neither a blank nor the start of an object.
TEST(StatusReader, NothingToRead) {
    HLXIpcMessageCurrentServiceStatus read;
    EXPECT_FALSE(readPlainServiceStatus(nullptr, 0, read));
    const unsigned char empty[] = {0};
    EXPECT_FALSE(readPlainServiceStatus(empty, 0, read));
    EXPECT_FALSE(readPlainServiceStatus(empty, 1, read));
}

}  // namespace
