// The status snapshot: its text, the members that may be left out, and how it is read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jvvpnsdk/messages/HLXIpcMessageCurrentServiceStatus.h"
#include "jvvpnsdk/messages/HLXIpcMessageFactory.h"
#include "jvvpnsdk/messages/HLXJsonException.h"
#include "jvvpnsdk/tests/JsonOracle.h"
#include "jvvpnsdk/tests/MessageTestSupport.h"
#include "jvvpnsdk/tests/NotificationFields.h"

namespace {

using jvtest::notificationText;
using nlohmann::json;

// The two large counters exceed 32 bits: 8589934595 is 2^33 + 3 and 4294967297 is 2^32 + 1, so a
// narrowing anywhere on the way to the text would leave 3 and 1. The protocol list is deliberately
// unsorted to show that its order survives.
HLXIpcMessageCurrentServiceStatus connectedStatus() {
    HLXIpcMessageCurrentServiceStatus status;
    status.trackingProtectionEnabled = true;
    status.browsingProtectionEnabled = false;
    status.trackingProtectionHttpsMode = 1;
    status.browsingProtectionHttpsMode = 2;
    status.bytesTransferred = 8589934595LL;
    status.harmfulSites = 4294967297LL;
    status.trackingAttempts = 12;
    status.state = 4005;
    status.selectedSiteId = "fi-hel";
    status.currentVpnProtocol = 1;
    status.supportedVpnProtocols = {1, 4, 3};
    status.killswitchEnabled = true;
    status.bypassSupported = true;
    status.bypassApps = {"t1_/usr/bin/ssh", "t2_org.example.Mail"};
    status.loweredProtectionEnabled = false;
    status.automaticSiteSelectionEnabled = true;
    status.connectAtStartupEnabled = false;
    status.rebootRequired = true;
    return status;
}

// Members come out in alphabetical order, not in the order they were set. Two parts of the text
// are nested: harmfulSites and trackingAttempts go into "protection_statistics", and
// selectedSiteId becomes the "id" of "selected_site".
TEST(MsgStatus, FullText) {
    HLXIpcMessageCurrentServiceStatus status = connectedStatus();
    const std::string text = notificationText(status);
    EXPECT_EQ(text,
              R"({"current_service_status":{"automatic_site_selection_enabled":true,)"
              R"("browsing_protection_enabled":false,"browsing_protection_https_mode":2,)"
              R"("bypass_apps":["t1_/usr/bin/ssh","t2_org.example.Mail"],"bypass_supported":true,)"
              R"("bytes_transferred":8589934595,"connect_at_startup_enabled":false,"current_vpn_protocol":1,)"
              R"("killswitch_enabled":true,"lowered_protection_enabled":false,)"
              R"("protection_statistics":{"harmful_sites":4294967297,"tracking_attempts":12},)"
              R"("reboot_required":true,"selected_site":{"id":"fi-hel"},"state":4005,)"
              R"("supported_vpn_protocols":[1,4,3],"tracking_protection_enabled":true,)"
              R"("tracking_protection_https_mode":1}})");
    // Already covered by the full comparison, but a failure here points straight at the order of
    // the list.
    EXPECT_NE(text.find(R"("supported_vpn_protocols":[1,4,3])"), std::string::npos);
    // Python parses the text and writes it back sorted and compact. Getting the same bytes back
    // shows the text is valid JSON already in that form.
    EXPECT_EQ(jvtest::pythonCanonical({text}), std::vector<std::string>{text});
}

// Of the members in the full text, only "bypass_apps" and "selected_site" drop out when empty. An
// empty "supported_vpn_protocols" is still written as [].
TEST(MsgStatus, FreshSnapshotHasTheFifteenFixedMembers) {
    HLXIpcMessageCurrentServiceStatus status;
    const std::string text = notificationText(status);
    EXPECT_EQ(text,
              R"({"current_service_status":{"automatic_site_selection_enabled":false,)"
              R"("browsing_protection_enabled":false,"browsing_protection_https_mode":0,)"
              R"("bypass_supported":false,"bytes_transferred":0,"connect_at_startup_enabled":false,)"
              R"("current_vpn_protocol":0,"killswitch_enabled":false,"lowered_protection_enabled":false,)"
              R"("protection_statistics":{"harmful_sites":0,"tracking_attempts":0},"reboot_required":false,)"
              R"("state":0,"supported_vpn_protocols":[],"tracking_protection_enabled":false,)"
              R"("tracking_protection_https_mode":0}})");
    // "protection_statistics" counts as one member here, whatever it holds.
    EXPECT_EQ(json::parse(text).at("current_service_status").size(), 15u);
}

TEST(MsgStatus, ResetKeepsOnlyTheSiteId) {
    HLXIpcMessageCurrentServiceStatus status = connectedStatus();
    status.reset();
    // A fresh status plus the site id is the whole expectation, so a field that reset() forgot
    // shows up as a difference.
    HLXIpcMessageCurrentServiceStatus expected;
    expected.selectedSiteId = "fi-hel";
    EXPECT_TRUE(jvtest::fields(status) == jvtest::fields(expected));
}

// Wraps the body in the envelope and goes through the factory, so an exception raised while
// reading the body reaches the caller of this helper.
std::shared_ptr<HLXIpcMessageBase> parse(const std::string& body) {
    const std::string text = R"({"current_service_status":)" + body + "}";
    return createIpcMessageFromJson(std::vector<unsigned char>(text.begin(), text.end()));
}

// Appended to each body built by body(), so that a failure there comes from the member under test
// and not from one of these being absent.
const char* kAlways =
    R"("lowered_protection_enabled":false,"automatic_site_selection_enabled":true,)"
    R"("connect_at_startup_enabled":false,"reboot_required":false)";

// The comma is added only when there are members before it: body("") must give
// {"lowered_protection_enabled":...}, since a leading comma would not parse.
std::string body(const std::string& members) {
    return "{" + members + (members.empty() ? "" : ",") + kAlways + "}";
}

// Dereferences the pointer, so callers first check it with ASSERT_NE. The cast to a reference
// throws std::bad_cast if the factory made another message type.
const HLXIpcMessageCurrentServiceStatus& asStatus(const std::shared_ptr<HLXIpcMessageBase>& m) {
    return dynamic_cast<const HLXIpcMessageCurrentServiceStatus&>(*m);
}

TEST(MsgStatus, Reading) {
    // Only the four "always" members: everything else keeps its initial value.
    const auto minimal = parse(body(""));
    ASSERT_NE(minimal, nullptr);
    EXPECT_TRUE(asStatus(minimal).automaticSiteSelectionEnabled);
    EXPECT_TRUE(asStatus(minimal).supportedVpnProtocols.empty());
    EXPECT_EQ(asStatus(minimal).selectedSiteId, "");

    // Each member is present but unusual: fractions where integers are expected, a boolean as a
    // mode, a site without an id, and a counter above the signed 64-bit range.
    const auto read = parse(body(
        R"("supported_vpn_protocols":[1,4,3],"bypass_apps":["t1_a"],"state":4003.7,)"
        R"("tracking_protection_https_mode":true,"selected_site":{"name":"x"},)"
        R"("protection_statistics":{"harmful_sites":1.9,"tracking_attempts":18446744073709551615})"));
    ASSERT_NE(read, nullptr);
    const auto& status = asStatus(read);
    EXPECT_EQ(status.supportedVpnProtocols, (std::vector<int>{1, 4, 3}));
    EXPECT_EQ(status.bypassApps, std::vector<std::string>{"t1_a"});
    // Fractions are cut, not rounded: 4003.7 gives 4003, and 1.9 harmful sites below give 1.
    EXPECT_EQ(status.state, 4003);
    // The integer modes accept a boolean, true reading as 1, whereas "bytes_transferred" refuses
    // one in the malformed cases below.
    EXPECT_EQ(status.trackingProtectionHttpsMode, 1);
    // A "selected_site" without an "id" is accepted and leaves the id empty; an id of the wrong
    // type is an error.
    EXPECT_EQ(status.selectedSiteId, "");
    EXPECT_EQ(status.harmfulSites, 1);
    // 18446744073709551615 is 2^64 - 1, which becomes -1 in a signed 64-bit integer.
    EXPECT_EQ(status.trackingAttempts, -1);

    // Lists that are not arrays are ignored.
    const auto ignored = parse(body(R"("supported_vpn_protocols":"1,4","bypass_apps":{})"));
    ASSERT_NE(ignored, nullptr);
    EXPECT_TRUE(asStatus(ignored).supportedVpnProtocols.empty());
    EXPECT_TRUE(asStatus(ignored).bypassApps.empty());

    // Malformed bodies raise HLXJsonException only.
    const char* const malformed[] = {
        R"("supported_vpn_protocols":[1,"4",3])",
        R"("bypass_apps":["t1_a",2])",
        R"("killswitch_enabled":"yes")",
        R"("bytes_transferred":true)",
        R"("protection_statistics":{"harmful_sites":1})",
        R"("protection_statistics":[])",
        R"("selected_site":{"id":5})",
    };
    // The array elements show that one bad entry spoils the whole list, although a list of the
    // wrong type is ignored. "protection_statistics" is optional, but once present it must be an
    // object holding both counters.
    for (const char* members : malformed) {
        EXPECT_THROW(parse(body(members)), HLXJsonException) << members;
    }
    // These two bypass body(): the first object lacks the four "always" members, the second is not
    // an object at all.
    EXPECT_THROW(parse(R"({"state":4005})"), HLXJsonException);
    EXPECT_THROW(parse("7"), HLXJsonException);
}

}  // namespace
