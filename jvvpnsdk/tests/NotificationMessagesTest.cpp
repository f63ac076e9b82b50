// The notifications: exact texts, omission rules, the round trip through the factory, and
// the service-side reset and set operations.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jvvpnsdk/messages/HLXIpcMessageFactory.h"
#include "jvvpnsdk/tests/JsonOracle.h"
#include "jvvpnsdk/tests/MessageTestSupport.h"
#include "jvvpnsdk/tests/NotificationFields.h"

namespace {

using jvtest::makeMessage;
using jvtest::notificationText;

// Sets the ten members that appear in the site list text. The others keep their defaults in both
// the sent and the parsed site, so comparing whole structs still works.
HLXSiteConfigPriv reducedSite(const std::string& id, double latitude, double longitude) {
    HLXSiteConfigPriv site;
    site.id = id;
    site.group = "eu";
    // "se-got" gives "se". An id shorter than two characters is used whole, as substr stops at the
    // end of the text.
    site.flagId = id.substr(0, 2);
    site.revId = "r1";
    site.displayNameShort = "Göteborg";
    site.displayNameLong = "Göteborg, Sverige";
    site.displayNameLine1 = "Sverige";
    site.displayNameLine2 = "";
    site.latitude = latitude;
    site.longitude = longitude;
    return site;
}

// The adapter id stays empty, so the identity text equals `id`. For a round trip the type must be
// 0 or 1, as 2 would come back as 1.
std::shared_ptr<HLXNetworkInfoHelper::NetInfo> network(const std::string& id, int type) {
    auto n = std::make_shared<HLXNetworkInfoHelper::NetInfo>();
    n->setNetworkId(id);
    n->setDisplayName("Café");
    n->setInterfaceType(type);
    n->setTrusted(true);
    return n;
}

// A row holds a maker and not a finished message, because the table is copied from an initializer
// list and a unique_ptr cannot be copied. Each call of `make` yields a fresh message.
struct GoldenNotification {
    const char* name;
    jvtest::MessageMaker make;
    std::string text;
};

const std::vector<GoldenNotification>& goldenNotifications() {
    // Built once, on the first call, and then shared by reference. The expected texts list the
    // members by name and not in the order they are assigned, so "selected_site" stands before
    // "state".
    static const std::vector<GoldenNotification> table = {
        {"traffic 1024", makeMessage<HLXIpcMessageTrafficUpdate>([](auto& m) { m.bytes = 1024; }),
         R"({"traffic_update":{"bytes":1024}})"},
        {"traffic beyond 32 bits",
         makeMessage<HLXIpcMessageTrafficUpdate>([](auto& m) { m.bytes = 1099511627781LL; }),
         R"({"traffic_update":{"bytes":1099511627781}})"},
        {"statistics", makeMessage<HLXIpcMessageStatisticsUpdate>([](auto& m) {
             // 3000000000 is above 2147483647, the largest signed 32-bit value, so a narrower
             // counter would show up here.
             m.harmfulSites = 3000000000LL;
             m.trackingAttempts = 7;
         }),
         R"({"statistics_update":{"harmful_sites":3000000000,"tracking_attempts":7}})"},
        {"status without site", makeMessage<HLXIpcMessageVpnStatusChanged>([](auto& m) { m.state = 4005; }),
         R"({"vpn_status_changed":{"state":4005}})"},
        {"status with site", makeMessage<HLXIpcMessageVpnStatusChanged>([](auto& m) {
             m.state = 4003;
             // The site id is wrapped in an object of its own. With an empty id, as in the row
             // before, "selected_site" is left out entirely.
             m.selectedSiteId = "fi-hel";
         }),
         R"({"vpn_status_changed":{"selected_site":{"id":"fi-hel"},"state":4003}})"},
        {"error without site list", makeMessage<HLXIpcMessageErrorInfo>([](auto& m) { m.error = 125; }),
         R"({"error":{"error":125}})"},
        {"error 108 with site list", makeMessage<HLXIpcMessageErrorInfo>([](auto& m) {
             m.error = 108;
             // When the value is left unset, as in the row before, the member is missing from the
             // text. Yes and no are written as true and false.
             m.hasSiteList = kSiteListYes;
         }),
         R"({"error":{"error":108,"has_site_list":true}})"},
        {"error 108 without site list", makeMessage<HLXIpcMessageErrorInfo>([](auto& m) {
             m.error = 108;
             m.hasSiteList = kSiteListNo;
         }),
         R"({"error":{"error":108,"has_site_list":false}})"},
        {"backend text empty", makeMessage<HLXIpcMessageBackendErrorWithText>([](auto&) {}),
         R"({"backend_error_with_text":{"message":"","motd_id":"","reason":"","title":"","url":"","url_text":""}})"},
        {"backend text", makeMessage<HLXIpcMessageBackendErrorWithText>([](auto& m) {
             // The messageId member is called "motd_id" in the text.
             m.messageId = "motd-1";
             m.reason = "upgrade-required";
             m.title = "Päivitys";
             // This is a real line break, which the text must carry as a backslash and an n.
             m.message = "Asenna uusi versio.\n";
             m.url = "https://example.test/u?a=1&b=2";
             m.urlText = "Lataa";
         }),
         R"({"backend_error_with_text":{"message":"Asenna uusi versio.\n","motd_id":"motd-1","reason":"upgrade-required","title":"Päivitys","url":"https://example.test/u?a=1&b=2","url_text":"Lataa"}})"},
        {"site list minimal", makeMessage<HLXIpcMessageSiteListChange>([](auto&) {}),
         R"({"site_list":{"groups":[],"is_automatic":false,"sites":[]}})"},
        {"site list full", makeMessage<HLXIpcMessageSiteListChange>([](auto& m) {
             // Status, has_site_list, current_site and suggested_site are missing from the minimal
             // row above and appear once they are set. Groups, sites and is_automatic are written
             // in both.
             m.status = "updated";
             m.hasSiteList = kSiteListYes;
             m.setSites({reducedSite("se-got", 57.7, 11.97)});
             m.setGroups({{"eu", "Europe"}});
             m.currentSite = "se-got";
             m.suggestedSite = "fi-hel";
             m.isAutomatic = true;
         }),
         R"({"site_list":{"current_site":"se-got","groups":[{"display-name":"Europe","group":"eu"}],"has_site_list":true,"is_automatic":true,)"
         R"("sites":[{"display-name-line1":"Sverige","display-name-line2":"","display-name-long":"Göteborg, Sverige","display-name-short":"Göteborg","flag-id":"se","group":"eu","id":"se-got","latitude":57.7,"longitude":11.97,"rev-id":"r1"}],)"
         R"("status":"updated","suggested_site":"fi-hel"}})"},
        {"network list empty", makeMessage<HLXIpcMessageNetworkInfoList>([](auto&) {}),
         R"({"networkinfo_list":{"networkinfolist":[]}})"},
        {"network list", makeMessage<HLXIpcMessageNetworkInfoList>([](auto& m) { m.setList({network("n1a1", 0)}); }),
         R"({"networkinfo_list":{"networkinfolist":[{"displayname":"Café","extrainfo":"","id":"n1a1","is_connected":false,"is_trusted":true,"is_wifi":true}]}})"},
        {"request refused", makeMessage<HLXIpcServerRequestCompletionInfo>([](auto& m) {
             // The http code is not set here, and its 0 is still written. The reader refuses a
             // completion without that member.
             m.error = 122;
             m.requestId = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
         }),
         R"({"server_request_completed":{"error":122,"http_code":0,"request_id":"6f9619ff-8b86-d011-b42d-00c04fc964ff"}})"},
        {"flag failed", makeMessage<HLXIpcMessageSiteFlagUpdated>([](auto&) {}),
         R"({"site_flag_updated":{"flag_file_path":"","flag_id":"","retry_scheduled":false,"succeeded":false}})"},
        {"flag failed keeps bytes to itself", makeMessage<HLXIpcMessageSiteFlagUpdated>([](auto& m) {
             // The bytes are set but `succeeded` stays false, so the text has no "flag_data" at
             // all.
             m.flagData = {1, 2, 3};
             m.retryScheduled = true;
         }),
         R"({"site_flag_updated":{"flag_file_path":"","flag_id":"","retry_scheduled":true,"succeeded":false}})"},
        {"flag downloaded", makeMessage<HLXIpcMessageSiteFlagUpdated>([](auto& m) {
             m.succeeded = true;
             m.flagId = "fi";
             m.flagFilePath = "/home/u/.cache/flags/fi.png";
             // Each byte becomes one number in an array. 0 and 255 are the ends of the range, and
             // the 0 must not cut the data short.
             m.flagData = {137, 80, 78, 71, 0, 255};
         }),
         R"({"site_flag_updated":{"flag_data":[137,80,78,71,0,255],"flag_file_path":"/home/u/.cache/flags/fi.png","flag_id":"fi","retry_scheduled":false,"succeeded":true}})"},
        {"flag downloaded, empty image", makeMessage<HLXIpcMessageSiteFlagUpdated>([](auto& m) { m.succeeded = true; }),
         R"({"site_flag_updated":{"flag_data":[],"flag_file_path":"","flag_id":"","retry_scheduled":false,"succeeded":true}})"},
        {"telemetry", makeMessage<HLXIpcMessageTelemetryEvent>([](auto& m) {
             m.eventId = "vpn_toggled_by_sdk_event";
             // The event data is JSON itself but travels as a plain text, so its quotes are
             // escaped and it is not nested as an object.
             m.eventData = R"({"enabled":true})";
             m.errorCategory = 3;
         }),
         R"({"telemetry_event":{"error_category":3,"error_data":"","event_data":"{\"enabled\":true}","event_id":"vpn_toggled_by_sdk_event"}})"},
        {"protocol status", makeMessage<HLXIpcMessageProtocolStatus>([](auto& m) {
             m.protocol = 4;
             m.requiresUserInteractionToSaveConfig = true;
         }),
         R"({"protocol_status":{"mProtocol":4,"mRequiresUserInteractionToSaveConfig":true}})"},
        {"protocol saving result", makeMessage<HLXIpcMessageProtocolConfigurationSavingResult>([](auto& m) {
             m.result = 1;
             m.protocolId = 3;
         }),
         R"({"protocol_configuration_saving_result":{"protocol_id":3,"result":1}})"},
    };
    return table;
}

// Checks each row twice: against the fixed text, and then against a canonical form of the same
// rendering, which must be identical.
TEST(MsgNotification, GoldenTexts) {
    std::vector<std::string> rendered;
    for (const GoldenNotification& row : goldenNotifications()) {
        auto message = row.make();
        rendered.push_back(notificationText(*message));
        EXPECT_EQ(rendered.back(), row.text) << row.name;
        // A notification is no request.
        unsigned int size = 9;
        EXPECT_EQ(message->getRequestData(size), nullptr);
        // The size started at 9, so a 0 here shows that getRequestData() sets it even when it
        // returns null.
        EXPECT_EQ(size, 0u);
        // "sentFromUserId" belongs to requests and must not slip into a notification.
        EXPECT_EQ(rendered.back().find("sentFromUserId"), std::string::npos);
    }
    // The renderings are converted in one call after the loop, and the results are matched to them
    // by index.
    const auto canonical = jvtest::pythonCanonical(rendered);
    // A missing result would make the loop below read past the end, so the test stops here on a
    // different count.
    ASSERT_EQ(canonical.size(), rendered.size());
    for (size_t i = 0; i < rendered.size(); ++i) {
        EXPECT_EQ(canonical[i], rendered[i]) << goldenNotifications()[i].name;
    }
}

// The factory tests expect the same numbers, both in the outcome table and in kTypesInOrder, so a
// changed number has to be changed there too.
TEST(MsgNotification, TypeNumbers) {
    EXPECT_EQ(HLXIpcMessageTrafficUpdate().messageType(), 11);
    EXPECT_EQ(HLXIpcMessageCurrentServiceStatus().messageType(), 12);
    EXPECT_EQ(HLXIpcMessageStatisticsUpdate().messageType(), 13);
    EXPECT_EQ(HLXIpcMessageVpnStatusChanged().messageType(), 14);
    EXPECT_EQ(HLXIpcMessageErrorInfo().messageType(), 16);
    EXPECT_EQ(HLXIpcMessageBackendErrorWithText().messageType(), 19);
    EXPECT_EQ(HLXIpcMessageSiteListChange().messageType(), 20);
    EXPECT_EQ(HLXIpcMessageNetworkInfoList().messageType(), 29);
    EXPECT_EQ(HLXIpcServerRequestCompletionInfo().messageType(), 31);
    EXPECT_EQ(HLXIpcMessageSiteFlagUpdated().messageType(), 35);
    EXPECT_EQ(HLXIpcMessageProtocolStatus().messageType(), 37);
    EXPECT_EQ(HLXIpcMessageTelemetryEvent().messageType(), 39);
    EXPECT_EQ(HLXIpcMessageProtocolConfigurationSavingResult().messageType(), 41);
}

// Render, parse with the factory, compare every field.
template <typename T>
void expectRoundTrip(T& sent, const char* name) {
    // T needs a fields() overload. A failing ASSERT leaves only this helper, so the calling test
    // goes on with its next message.
    const std::string text = notificationText(sent);
    const auto parsed =
        createIpcMessageFromJson(std::vector<unsigned char>(text.begin(), text.end()));
    ASSERT_NE(parsed, nullptr) << name;
    EXPECT_EQ(parsed->messageType(), sent.messageType()) << name;
    // The type number alone does not prove the class. The cast gives null if the factory built
    // something else under the same number.
    const T* received = dynamic_cast<const T*>(parsed.get());
    ASSERT_NE(received, nullptr) << name;
    EXPECT_TRUE(jvtest::fields(*received) == jvtest::fields(sent)) << name << ": " << text;
}

TEST(MsgNotification, EveryClassComesBackThroughTheFactory) {
    HLXIpcMessageTrafficUpdate traffic;
    // This is 2^53 + 1, which a double cannot hold: it would turn into 9007199254740992. The value
    // must therefore stay an integer all the way.
    traffic.bytes = 9007199254740993LL;
    expectRoundTrip(traffic, "traffic");

    HLXIpcMessageCurrentServiceStatus status;
    status.trackingProtectionEnabled = true;
    status.browsingProtectionHttpsMode = 2;
    status.bytesTransferred = 5000000000LL;
    status.harmfulSites = 11;
    // This is 2^32, which would become 0 if cut to 32 bits.
    status.trackingAttempts = 4294967296LL;
    status.state = 4005;
    status.selectedSiteId = "東京";
    status.currentVpnProtocol = 4;
    // Deliberately unsorted: the comparison goes by position, so the reader has to keep the order.
    status.supportedVpnProtocols = {1, 4, 3};
    status.killswitchEnabled = true;
    status.bypassSupported = true;
    status.bypassApps = {"t1_/opt/app/bin/app", "t2_org.example.Store"};
    status.connectAtStartupEnabled = true;
    status.rebootRequired = true;
    expectRoundTrip(status, "status");

    HLXIpcMessageStatisticsUpdate statistics;
    // A negative count must come back as it is, neither clamped nor refused.
    statistics.harmfulSites = -1;
    statistics.trackingAttempts = 2147483648LL;
    expectRoundTrip(statistics, "statistics");

    // The empty id is left out of the text and must be read back as empty; the other one travels
    // inside its own object.
    for (const std::string site : {"", "se-got"}) {
        HLXIpcMessageVpnStatusChanged changed;
        changed.state = 4001;
        changed.selectedSiteId = site;
        expectRoundTrip(changed, "vpn status");
    }

    // Unset is the case to watch: nothing is written for it, and the reader must not turn that
    // into a no.
    for (const int known : {kSiteListUnset, kSiteListNo, kSiteListYes}) {
        HLXIpcMessageErrorInfo error;
        error.error = 108;
        error.hasSiteList = known;
        expectRoundTrip(error, "error");
    }

    HLXIpcMessageBackendErrorWithText backend;
    backend.messageId = "m";
    backend.reason = "arbitrary-error";
    backend.title = "Virhe \"x\"";
    // Carriage return, line feed, tab and the control character 1 may appear in JSON text only as
    // escapes, so this covers both escaping and unescaping.
    backend.message = "Rivi 1\r\nRivi 2\t\x01";
    backend.url = "u";
    backend.urlText = "t";
    expectRoundTrip(backend, "backend text");

    for (const int known : {kSiteListUnset, kSiteListNo, kSiteListYes}) {
        HLXIpcMessageSiteListChange list;
        list.status = "updated";
        list.hasSiteList = known;
        // The coordinates are compared exactly after the trip through text, including a negative
        // one, and the two sites must keep their order.
        list.setSites({reducedSite("se-got", 57.7, 11.97), reducedSite("jp-tyo", -0.5, 139.69)});
        list.setGroups({{"eu", "Europe"}, {"as", "Aasia"}});
        list.currentSite = "jp-tyo";
        list.suggestedSite = "se-got";
        list.isAutomatic = true;
        expectRoundTrip(list, "site list");
    }

    HLXIpcServerRequestCompletionInfo completion;
    completion.error = 110;
    completion.httpCode = 503;
    completion.requestId = "r";
    expectRoundTrip(completion, "completion");

    HLXIpcMessageSiteFlagUpdated flag;
    flag.succeeded = true;
    flag.flagId = "se";
    // The backslashes need escaping in JSON, while the Å has to pass as UTF-8.
    flag.flagFilePath = "C:\\Users\\Åsa\\flags\\se.png";
    // Covers each byte value once. The counter is an int because a std::uint8_t never reaches 256
    // and the loop would not end.
    for (int b = 0; b < 256; ++b) flag.flagData.push_back(static_cast<std::uint8_t>(b));
    expectRoundTrip(flag, "flag");
    flag.succeeded = false;
    // A failed flag is written without its bytes. Left in place, the 256 bytes would be in the
    // sent message but not in the parsed one, and the comparison would fail.
    flag.flagData.clear();
    flag.retryScheduled = true;
    expectRoundTrip(flag, "flag failed");

    HLXIpcMessageTelemetryEvent telemetry;
    telemetry.eventId = "e";
    telemetry.eventData = "{}";
    telemetry.errorData = "timeout";
    telemetry.errorCategory = 6;
    expectRoundTrip(telemetry, "telemetry");

    HLXIpcMessageProtocolStatus protocol;
    protocol.protocol = 3;
    protocol.requiresUserInteractionToSaveConfig = true;
    expectRoundTrip(protocol, "protocol status");

    HLXIpcMessageProtocolConfigurationSavingResult saving;
    saving.result = -1;
    saving.protocolId = 4;
    expectRoundTrip(saving, "saving result");

    // The network list compares entry by entry; the undetermined type comes back as wired.
    HLXIpcMessageNetworkInfoList networks;
    // The network list has no fields() overload, so the steps of expectRoundTrip are written out
    // here and sameNetworks() does the comparing. Types 0 and 1 are used because both survive the
    // trip.
    networks.setList({network("a", 0), network("b", 1)});
    const std::string text = notificationText(networks);
    const auto parsed = createIpcMessageFromJson(std::vector<unsigned char>(text.begin(), text.end()));
    ASSERT_NE(parsed, nullptr);
    // Guards the unchecked cast in the next statement.
    ASSERT_EQ(parsed->messageType(), 29);
    EXPECT_TRUE(jvtest::sameNetworks(
        static_cast<const HLXIpcMessageNetworkInfoList&>(*parsed).networks, networks.networks));
}

// Most cases compare the rendered text of a reset message with that of a new one, so they cover
// what the text shows.
TEST(MsgNotification, ResetGivesTheFreshValues) {
    HLXIpcMessageVpnStatusChanged changed;
    changed.state = 4005;
    changed.selectedSiteId = "fi-hel";
    changed.reset();
    // Here the reset sets the state to 0 but keeps the selected site, so the result is compared
    // with a fixed text and not with a new message.
    EXPECT_EQ(notificationText(changed), R"({"vpn_status_changed":{"selected_site":{"id":"fi-hel"},"state":0}})");

    HLXIpcMessageErrorInfo error;
    error.error = 108;
    error.hasSiteList = kSiteListYes;
    error.reset();
    HLXIpcMessageErrorInfo freshError;
    EXPECT_EQ(notificationText(error), notificationText(freshError));

    HLXIpcServerRequestCompletionInfo completion;
    completion.error = 1;
    completion.httpCode = 500;
    completion.requestId = "r";
    completion.reset();
    HLXIpcServerRequestCompletionInfo freshCompletion;
    EXPECT_EQ(notificationText(completion), notificationText(freshCompletion));

    HLXIpcMessageSiteListChange list;
    list.hasSiteList = kSiteListNo;
    list.isAutomatic = true;
    list.reset();
    HLXIpcMessageSiteListChange freshList;
    EXPECT_EQ(notificationText(list), notificationText(freshList));

    // A reset right after construction changes nothing.
    HLXIpcMessageCurrentServiceStatus status;
    // Taken before the reset from the same object, so equal texts show that reset() agrees with
    // the initial values.
    const std::string fresh = notificationText(status);
    status.reset();
    EXPECT_EQ(notificationText(status), fresh);
}

TEST(MsgNotification, SetOperationsReplaceTheLists) {
    HLXIpcMessageSiteListChange list;
    list.setSites({reducedSite("a", 1, 1), reducedSite("b", 2, 2)});
    // The second call drops "a" and "b" and does not add to them, so one site is left.
    list.setSites({reducedSite("c", 3, 3)});
    list.setGroups({{"g1", "G1"}, {"g2", "G2"}});
    // An empty list is a valid argument and removes both groups.
    list.setGroups({});
    // The size is asserted first because the next line reads element 0.
    ASSERT_EQ(list.sites.size(), 1u);
    EXPECT_EQ(list.sites[0].id, "c");
    EXPECT_TRUE(list.groups.empty());

    HLXIpcMessageNetworkInfoList networks;
    networks.setList({network("a", 0), network("b", 1)});
    networks.setList({network("c", 1)});
    ASSERT_EQ(networks.networks.size(), 1u);
    // Clearing empties the list but not the message: the text still carries the member with an
    // empty array.
    networks.clearList();
    EXPECT_EQ(notificationText(networks), R"({"networkinfo_list":{"networkinfolist":[]}})");
}

}  // namespace
