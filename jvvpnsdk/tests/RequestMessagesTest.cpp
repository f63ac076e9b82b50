// The request messages: every request's exact text, checked against Python's json module.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jvvpnsdk/messages/HLXIpcRequestMessages.h"
#include "jvvpnsdk/tests/JsonOracle.h"
#include "jvvpnsdk/tests/MessageTestSupport.h"

namespace {

using jvtest::makeMessage;
using jvtest::requestText;

// Creates request messages of each listed class, sets their fields and compares type number and
// rendered JSON with fixed values. The tables hold factories instead of messages, so each use
// starts from a fresh object with default fields. checkTable renders a table row by row, then
// passes all the texts to Python in one call as an independent check of key order, spacing and
// escaping. The golden table has one row per type number, which the count and the distinctness
// test rely on; the edge table may repeat types.
struct GoldenRequest {
    // Makes a new message on each call and applies the row's lambda to it, so fields the lambda
    // leaves alone show their defaults in the text.
    jvtest::MessageMaker make;
    // The number messageType() must return. It does not appear in the JSON text, so it needs its
    // own check.
    int type;
    std::string text;
};

// One row per request class, no user-id provider installed.
const std::vector<GoldenRequest>& goldenRequests() {
    // Rows are in ascending type order, but the numbers have gaps (6 is followed by 8, and 9 by
    // 23), so a row's index says nothing about its type. Values are chosen to differ from the
    // defaults where that shows a field is really written, such as protocol 4 or isPeriodic true.
    static const std::vector<GoldenRequest> table = {
        {makeMessage<HLXIpcSetVpnOn>([](auto& m) { m.siteId = "fi-hel"; }), 1,
         R"({"connect":{"site_id":"fi-hel"},"sentFromUserId":""})"},
        {makeMessage<HLXIpcSetVpnOff>([](auto&) {}), 2, R"({"disconnect":{},"sentFromUserId":""})"},
        {makeMessage<HLXIpcMessageInit>([](auto& m) {
             // The order of assignment does not matter: the text lists appUserAgent first and
             // currentLanguage after the backend keys because keys are sorted.
             m.currentLanguage = "fi";
             m.appUserAgent = "Velmora/1.0";
             m.backendUrl = "https://api.example.test";
             // These are real line feeds. The expected raw string holds a backslash and an "n" in
             // their place, which is the JSON escape.
             m.backendCaPem = "-----BEGIN CERTIFICATE-----\nMII\n-----END CERTIFICATE-----\n";
         }),
         3,
         R"({"init":{"appUserAgent":"Velmora/1.0","backendCaPemFromClient":"-----BEGIN CERTIFICATE-----\nMII\n-----END CERTIFICATE-----\n","backendUrlFromClient":"https://api.example.test","currentLanguage":"fi","userId":""},"sentFromUserId":""})"},
        {makeMessage<HLXIpcMessageReadyForEvent>([](auto& m) { m.eventName = "telemetry_event"; }), 4,
         R"({"client_ready_for_event":"telemetry_event","sentFromUserId":""})"},
        {makeMessage<HLXIpcMessageUpdateTrackingProtection>([](auto& m) { m.enabled = true; }), 5,
         R"({"sentFromUserId":"","update_tracking_protection":{"tracking":true}})"},
        {makeMessage<HLXIpcMessageUpdateBrowsingProtection>([](auto& m) { m.enabled = false; }), 6,
         R"({"sentFromUserId":"","update_browsing_protection":{"browsing":false}})"},
        {makeMessage<HLXIpcMessageGetStatus>([](auto& m) { m.isPeriodic = true; }), 8,
         R"({"get_status":{"is_foreground":false,"is_periodic":true},"sentFromUserId":""})"},
        {makeMessage<HLXIpcMessageBringOtherGuiInstanceToForeground>([](auto&) {}), 9,
         R"({"foreground":{"userId":""},"sentFromUserId":""})"},
        {makeMessage<HLXIpcSetCurrentSite>([](auto& m) { m.siteId = "de-fra"; }), 23,
         R"({"sentFromUserId":"","set_current_site":{"site_id":"de-fra"}})"},
        {makeMessage<HLXIpcSetAutomaticSiteSelection>([](auto& m) { m.isAutomatic = true; }), 24,
         R"({"sentFromUserId":"","set_automatic_site_selection":{"is_automatic":true}})"},
        {makeMessage<HLXIpcSetVpnProtocol>([](auto& m) { m.protocol = 4; }), 25,
         R"({"sentFromUserId":"","set_vpn_protocol":{"current_vpn_protocol":4}})"},
        {makeMessage<HLXIpcSetKillswitch>([](auto& m) { m.enabled = true; }), 26,
         R"({"killswitch":{"enabled":true},"sentFromUserId":""})"},
        {makeMessage<HLXIpcSetTrustedNetwork>([](auto& m) {
             m.uniqueId = "net1adp1";
             m.trusted = true;
         }),
         27, R"({"sentFromUserId":"","set_trusted_network":{"trusted":true,"unique_id":"net1adp1"}})"},
        {makeMessage<HLXIpcGetNetworks>([](auto&) {}), 28, R"({"get_networks":{},"sentFromUserId":""})"},
        {makeMessage<HLXIpcMessageUpdateHttpsBlockingMode>([](auto& m) {
             // updateBrowsing is left unset and still appears as false, so both switches are part
             // of the text even when only one is wanted.
             m.updateTracking = true;
             m.mode = 2;
         }),
         30,
         R"({"sentFromUserId":"","update_https_protection_mode":{"https_mode":2,"update_browsing":false,"update_tracking":true}})"},
        {makeMessage<HLXIpcMessageAcknowledgeBackendMessage>([](auto& m) {
             m.messageId = "motd-7";
             m.shownAsSystemNotification = true;
         }),
         32,
         R"({"ack_backend_message":{"is_system_notifcation_shown":true,"motd_id":"motd-7"},"sentFromUserId":""})"},
        {makeMessage<HLXIpcMessageSetLanguage>([](auto& m) { m.language = "sv"; }), 33,
         R"({"change_current_language":{"language":"sv"},"sentFromUserId":""})"},
        {makeMessage<HLXIpcGetSiteFlag>([](auto& m) {
             m.flagId = "fi";
             m.flagFilePath = "/tmp/flags/fi.png";
             m.forceDownload = true;
         }),
         34,
         R"({"get_site_flag":{"flag_file_path":"/tmp/flags/fi.png","flag_id":"fi","force_download":true},"sentFromUserId":""})"},
        {makeMessage<HLXIpcSetVpnBypassApps>([](auto& m) {
             // The array keeps the order given here; sorting applies to object keys only.
             m.bypassApps = {"t1_/usr/bin/firefox", "t2_org.example.App"};
         }),
         38,
         R"({"sentFromUserId":"","set_bypass_apps":{"bypass_apps":["t1_/usr/bin/firefox","t2_org.example.App"]}})"},
        {makeMessage<HLXIpcMessageSetServerConfiguration>([](auto& m) {
             // With both values set, both keys appear. The edge table covers the same class with
             // one value and with none.
             m.backendUrl = "https://x.test";
             m.backendCaPem = "pem";
         }),
         42,
         R"({"sentFromUserId":"","set_config":{"backendCaPemFromClient":"pem","backendUrlFromClient":"https://x.test"}})"},
        {makeMessage<HLXIpcSetLoweredProtection>([](auto& m) { m.enabled = true; }), 43,
         R"({"sentFromUserId":"","set_lowered_protection":{"enabled":true}})"},
        {makeMessage<HLXIpcSetConnectAtStartup>([](auto& m) { m.enabled = false; }), 44,
         R"({"sentFromUserId":"","set_connect_at_startup":{"enabled":false}})"},
    };
    return table;
}

// Omission rules, empty values and texts that need care.
const std::vector<GoldenRequest>& edgeTable() {
    static const std::vector<GoldenRequest> table = {
        {makeMessage<HLXIpcSetVpnOn>([](auto&) {}), 1, R"({"connect":{"site_id":""},"sentFromUserId":""})"},
        {makeMessage<HLXIpcMessageInit>([](auto& m) { m.appUserAgent = "ua"; }), 3,
         R"({"init":{"appUserAgent":"ua","userId":""},"sentFromUserId":""})"},
        {makeMessage<HLXIpcMessageGetStatus>([](auto& m) { m.requestId = "5b1f0c9e"; }), 8,
         R"({"get_status":{"is_foreground":false,"is_periodic":false,"request_id":"5b1f0c9e"},"sentFromUserId":""})"},
        {makeMessage<HLXIpcMessageGetStatus>([](auto&) {}), 8,
         R"({"get_status":{"is_foreground":false,"is_periodic":false},"sentFromUserId":""})"},
        {makeMessage<HLXIpcMessageSetServerConfiguration>([](auto&) {}), 42,
         R"({"sentFromUserId":"","set_config":{}})"},
        {makeMessage<HLXIpcMessageSetServerConfiguration>([](auto& m) { m.backendUrl = "u"; }), 42,
         R"({"sentFromUserId":"","set_config":{"backendUrlFromClient":"u"}})"},
        {makeMessage<HLXIpcSetVpnBypassApps>([](auto&) {}), 38,
         R"({"sentFromUserId":"","set_bypass_apps":{"bypass_apps":[]}})"},
        {makeMessage<HLXIpcMessageReadyForEvent>([](auto& m) { m.eventName = "backend_message"; }), 4,
         R"({"client_ready_for_event":"backend_message","sentFromUserId":""})"},
        {makeMessage<HLXIpcSetVpnProtocol>([](auto& m) { m.protocol = -2147483647 - 1; }), 25,
         R"({"sentFromUserId":"","set_vpn_protocol":{"current_vpn_protocol":-2147483648}})"},
        // Non-ASCII site ids stay raw UTF-8.
        {makeMessage<HLXIpcSetVpnOn>([](auto& m) { m.siteId = "z\xC3\xBCrich-\xE6\x9D\xB1\xE4\xBA\xAC-\xF0\x9F\x98\x80"; }), 1,
         "{\"connect\":{\"site_id\":\"z\xC3\xBCrich-\xE6\x9D\xB1\xE4\xBA\xAC-\xF0\x9F\x98\x80\"},\"sentFromUserId\":\"\"}"},
        {makeMessage<HLXIpcSetCurrentSite>([](auto& m) { m.siteId = "\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82"; }), 23,
         "{\"sentFromUserId\":\"\",\"set_current_site\":{\"site_id\":\"\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82\"}}"},
        // Quotes, backslashes and control characters are escaped as JSON requires.
        {makeMessage<HLXIpcSetTrustedNetwork>([](auto& m) { m.uniqueId = std::string("a\"b\\c\td\x01\x7f/", 10); }), 27,
         "{\"sentFromUserId\":\"\",\"set_trusted_network\":{\"trusted\":false,\"unique_id\":\"a\\\"b\\\\c\\td\\u0001\x7f/\"}}"},
        {makeMessage<HLXIpcSetVpnBypassApps>([](auto& m) {
             // Each doubled backslash in this literal is one character, and JSON doubles it again,
             // hence four in the expected text. "t2_b" stands before "t2_a" to show that the list
             // is not sorted.
             m.bypassApps = {"t1_C:\\Program Files\\\xC3\x85pp\\app.exe", "t2_b", "t2_a"};
         }),
         38,
         "{\"sentFromUserId\":\"\",\"set_bypass_apps\":{\"bypass_apps\":[\"t1_C:\\\\Program Files\\\\\xC3\x85pp\\\\app.exe\",\"t2_b\",\"t2_a\"]}}"},
    };
    return table;
}

// Mismatches in type or text use EXPECT, so one bad row does not hide the others.
void checkTable(const std::vector<GoldenRequest>& table) {
    std::vector<std::string> rendered;
    for (const GoldenRequest& row : table) {
        // One object serves both the type check and the rendering, so the two are known to belong
        // together.
        auto message = row.make();
        EXPECT_EQ(message->messageType(), row.type);
        // The rendered text is stored, not the expected one, so Python judges what the message
        // really produced.
        rendered.push_back(requestText(*message));
        EXPECT_EQ(rendered.back(), row.text);
    }
    // Python's own compact, key-sorted, unescaped rendering is the same text.
    const std::vector<std::string> canonical = jvtest::pythonCanonical(rendered);
    // A short answer from Python would make the loop below read past the end.
    ASSERT_EQ(canonical.size(), rendered.size());
    // Rows have no name, so the index is what identifies a failing one.
    for (size_t i = 0; i < rendered.size(); ++i) EXPECT_EQ(canonical[i], rendered[i]) << i;
}

TEST(MsgRequest, GoldenTextOfEveryRequest) {
    // Guards against a row being dropped unnoticed. Adding a request class means adding a row and
    // raising this number.
    ASSERT_EQ(goldenRequests().size(), 22u);
    checkTable(goldenRequests());
}

// No count is checked here, and types repeat: 8 and 42 each have two rows, for example.
TEST(MsgRequest, EdgeTexts) { checkTable(edgeTable()); }

// Two classes sharing a number would each pass their own row in the golden test, so the numbers
// are compared with one another here.
TEST(MsgRequest, EveryRequestTypeNumberIsDistinct) {
    std::vector<int> types;
    for (const GoldenRequest& row : goldenRequests()) types.push_back(row.make()->messageType());
    std::sort(types.begin(), types.end());
    // Sorting puts equal numbers side by side, and adjacent_find returns the end only when no
    // neighbours match. For 1, 2, 2 it would stop at the first 2 and fail.
    EXPECT_EQ(std::adjacent_find(types.begin(), types.end()), types.end());
}

}  // namespace
