// The request builders: what each stores in the envelope, and the refusal of texts that are
// not UTF-8.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/messages/HLXIpcMessageBase.h"
#include "jvvpnsdk/messages/HLXIpcRequestBuilders.h"
#include "jvvpnsdk/tests/JsonOracle.h"
#include "jvvpnsdk/tests/MessageTestSupport.h"

namespace {

using JVVpnSDK::JVVpnIpcData;
using Builder = std::function<bool(JVVpnIpcData&)>;

using jvtest::payloadText;

// Calls request builders on an envelope and compares the stored payload with an exact JSON text,
// then covers the user-id provider and the refusal of invalid UTF-8. A table row pairs the factory
// that makes the envelope with the builder call and the text it must leave; one loop runs the
// rows, and a single pythonCanonical call then checks the collected texts. The user-id provider
// and the log callback are process-wide state, so whatever a test installs there must be removed
// before the next test runs.
struct BuilderRow {
    const char* name;
    // Gives a raw pointer that the caller must own; the test loop puts it in a unique_ptr at once.
    JVVpnIpcData* (*create)();  // as the SDK operation creates it
    // The arguments sit inside the lambda, so builders with different parameters share one
    // signature. True means the payload was stored.
    Builder build;
    // Compared byte for byte, so key order and spacing count as much as the values.
    std::string text;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<BuilderRow>& builderTable() {
    // Keys are in byte order at both levels, which decides where sentFromUserId falls: after
    // "connect" but before "set_vpn_protocol", because "sen" sorts before "set". Empty arguments
    // are not treated alike: an empty site stays as "site_id":"", while an empty language, URL or
    // certificate drops its key, as the "init without language" row shows. The user ids are empty
    // because no provider is installed.
    static const std::vector<BuilderRow> table = {
        {"connect", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetVpnEnabledRequest(d, true, "fi-hel"); },
         R"({"connect":{"site_id":"fi-hel"},"sentFromUserId":""})"},
        {"init", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildInitRequest(d, "Velmora/1.0", "de", "https://b.test", "PEM"); },
         R"({"init":{"appUserAgent":"Velmora/1.0","backendCaPemFromClient":"PEM","backendUrlFromClient":"https://b.test","currentLanguage":"de","userId":""},"sentFromUserId":""})"},
        {"ready for event", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildReadyForEventRequest(d, "backend_message"); },
         R"({"client_ready_for_event":"backend_message","sentFromUserId":""})"},
        {"tracking protection", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildUpdateTrackingProtectionRequest(d, true); },
         R"({"sentFromUserId":"","update_tracking_protection":{"tracking":true}})"},
        {"browsing protection", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildUpdateBrowsingProtectionRequest(d, true); },
         R"({"sentFromUserId":"","update_browsing_protection":{"browsing":true}})"},
        {"periodic status", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildGetStatusRequest(d, true); },
         R"({"get_status":{"is_foreground":true,"is_periodic":true},"sentFromUserId":""})"},
        {"status with id", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildGetStatusRequestWithId(d, "9b2e"); },
         R"({"get_status":{"is_foreground":false,"is_periodic":false,"request_id":"9b2e"},"sentFromUserId":""})"},
        {"foreground", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildBringOtherGuiInstanceToForegroundRequest(d); },
         R"({"foreground":{"userId":""},"sentFromUserId":""})"},
        {"current site", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetCurrentSiteRequest(d, "se-got"); },
         R"({"sentFromUserId":"","set_current_site":{"site_id":"se-got"}})"},
        {"automatic site", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetAutomaticSiteSelectionRequest(d, false); },
         R"({"sentFromUserId":"","set_automatic_site_selection":{"is_automatic":false}})"},
        {"protocol", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetVpnProtocolRequest(d, 3); },
         R"({"sentFromUserId":"","set_vpn_protocol":{"current_vpn_protocol":3}})"},
        {"killswitch", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetKillswitchRequest(d, true); },
         R"({"killswitch":{"enabled":true},"sentFromUserId":""})"},
        {"trusted network", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetTrustedNetworkRequest(d, "n1a1", false); },
         R"({"sentFromUserId":"","set_trusted_network":{"trusted":false,"unique_id":"n1a1"}})"},
        {"networks", JVVpnIpcData::createUiRequestRequiringResponse,
         [](JVVpnIpcData& d) { return buildGetNetworksRequest(d); },
         R"({"get_networks":{},"sentFromUserId":""})"},
        {"tracking https mode", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildTrackingHttpsModeRequest(d, 2); },
         R"({"sentFromUserId":"","update_https_protection_mode":{"https_mode":2,"update_browsing":false,"update_tracking":true}})"},
        {"browsing https mode", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildBrowsingHttpsModeRequest(d, 1); },
         R"({"sentFromUserId":"","update_https_protection_mode":{"https_mode":1,"update_browsing":true,"update_tracking":false}})"},
        {"acknowledge", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildAcknowledgeBackendMessageRequest(d, "motd-3", false); },
         R"({"ack_backend_message":{"is_system_notifcation_shown":false,"motd_id":"motd-3"},"sentFromUserId":""})"},
        {"language", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetLanguageRequest(d, "pt-BR"); },
         R"({"change_current_language":{"language":"pt-BR"},"sentFromUserId":""})"},
        {"site flag", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildGetSiteFlagRequest(d, "jp", "/tmp/jp.png", false); },
         R"({"get_site_flag":{"flag_file_path":"/tmp/jp.png","flag_id":"jp","force_download":false},"sentFromUserId":""})"},
        {"bypass apps", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetVpnBypassAppsRequest(d, {"t1_/usr/bin/ärr", "t2_a"}); },
         R"({"sentFromUserId":"","set_bypass_apps":{"bypass_apps":["t1_/usr/bin/ärr","t2_a"]}})"},
        {"server configuration", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetServerConfigurationRequest(d, "https://c.test", ""); },
         R"({"sentFromUserId":"","set_config":{"backendUrlFromClient":"https://c.test"}})"},
        {"lowered protection", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetLoweredProtectionRequest(d, true); },
         R"({"sentFromUserId":"","set_lowered_protection":{"enabled":true}})"},
        {"connect at startup", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetConnectAtStartupRequest(d, true); },
         R"({"sentFromUserId":"","set_connect_at_startup":{"enabled":true}})"},
        // Particular cases.
        {"disconnect ignores the site", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetVpnEnabledRequest(d, false, "s1"); },
         R"({"disconnect":{},"sentFromUserId":""})"},
        {"connect automatic", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetVpnEnabledRequest(d, true, ""); },
         R"({"connect":{"site_id":""},"sentFromUserId":""})"},
        {"init without language", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildInitRequest(d, "ua", "", "", ""); },
         R"({"init":{"appUserAgent":"ua","userId":""},"sentFromUserId":""})"},
        {"forced status", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildGetStatusRequestWithId(d, ""); },
         R"({"get_status":{"is_foreground":false,"is_periodic":false},"sentFromUserId":""})"},
        {"no bypass apps", JVVpnIpcData::createUiRequest,
         [](JVVpnIpcData& d) { return buildSetVpnBypassAppsRequest(d, {}); },
         R"({"sentFromUserId":"","set_bypass_apps":{"bypass_apps":[]}})"},
    };
    return table;
}

TEST(MsgBuilder, EveryBuilderFillsTheEnvelope) {
    std::vector<std::string> texts;
    for (const BuilderRow& row : builderTable()) {
        std::unique_ptr<JVVpnIpcData> data(row.create());
        // Read before the build, so that a builder changing the kind shows up in the comparison
        // after it.
        const int kind = data->getMessageType();
        // A refused build ends the test here, since the row would have no payload worth comparing.
        ASSERT_TRUE(row.build(*data)) << row.name;
        EXPECT_EQ(payloadText(*data), row.text) << row.name;
        // The builder leaves the kind the caller chose.
        EXPECT_EQ(data->getMessageType(), kind) << row.name;
        // The kind comes from the factory: createUiRequestRequiringResponse gives 4 and
        // createUiRequest gives 1. Only the "networks" row uses the former, so a new row that
        // expects a response must be added to this condition.
        EXPECT_EQ(kind, std::string(row.name) == "networks" ? 4 : 1) << row.name;
        // Collected so that the Python check after the loop needs one call for the whole table.
        texts.push_back(payloadText(*data));
    }
    // A second opinion on the expected texts: a row whose keys were out of order could match a
    // builder with the same mistake, but not Python's rendering.
    const auto canonical = jvtest::pythonCanonical(texts);
    // Must hold before the loop below indexes both vectors with the same i.
    ASSERT_EQ(canonical.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(canonical[i], texts[i]);
}

// One provider value has to reach two places: the userId inside "foreground" and the
// sentFromUserId beside it.
TEST(MsgBuilder, ForegroundCarriesTheProvidersId) {
    // The provider belongs to the class, not to a message, so it affects every envelope built
    // until it is replaced.
    HLXIpcMessageBase::setUserIdProvider([] { return std::string("c0ffee00-0000-4000-8000-000000000001"); });
    JVVpnIpcData data;
    ASSERT_TRUE(buildBringOtherGuiInstanceToForegroundRequest(data));
    // The payload is already stored as text, so clearing the provider does not change what is
    // compared next. Left in place, it would fill the sentFromUserId that the table test expects
    // to be empty.
    HLXIpcMessageBase::setUserIdProvider({});
    EXPECT_EQ(payloadText(data),
              R"({"foreground":{"userId":"c0ffee00-0000-4000-8000-000000000001"},"sentFromUserId":"c0ffee00-0000-4000-8000-000000000001"})");
}

// Collects emitted log lines for the duration of a test.
class LogCapture {
public:
    // The callback keeps a pointer to this object, so the capture must stay at its address for as
    // long as it is installed.
    LogCapture() {
        jv::logging::setLogCallback([this](JV::LogLevel level, const std::string& message) {
            // Level and message become one string, so a level 2 line starts with "2 ".
            lines.push_back(std::to_string(static_cast<int>(level)) + " " + message);
        });
    }
    // Restores the console writer, not whatever was installed before, so captures are used one
    // after another and not nested. The body runs before lines is destroyed, so the callback is
    // gone before its target is.
    ~LogCapture() { jv::logging::setLogCallback(jv::logging::writeToConsole); }
    std::vector<std::string> lines;
};

// A builder given bad text must return false without throwing, keep the old payload and log one
// line that starts with its own name.
TEST(MsgBuilder, InvalidUtf8IsRefusedWithALogLine) {
    // The literal is split because "a" is a hex digit: written in one piece, the escape would read
    // on into "app". The bytes FF and FE cannot occur in UTF-8.
    const std::string bad = "t1_/home/u/\xFF\xFE" "app";
    const struct {
        // The builder's name as it must appear at the start of the log line.
        const char* tag;
        // These lambdas capture bad by reference, so they must not outlive this test. In the
        // bypass row only the second entry is bad, which shows that one bad entry refuses the
        // whole list.
        Builder build;
    } cases[] = {
        {"buildSetVpnBypassAppsRequest",
         [&](JVVpnIpcData& d) { return buildSetVpnBypassAppsRequest(d, {"t1_ok", bad}); }},
        {"buildSetVpnEnabledRequest",
         [&](JVVpnIpcData& d) { return buildSetVpnEnabledRequest(d, true, bad); }},
        {"buildSetCurrentSiteRequest", [&](JVVpnIpcData& d) { return buildSetCurrentSiteRequest(d, bad); }},
        {"buildGetSiteFlagRequest",
         [&](JVVpnIpcData& d) { return buildGetSiteFlagRequest(d, "fi", bad, true); }},
        {"buildInitRequest", [&](JVVpnIpcData& d) { return buildInitRequest(d, "ua", bad, "", ""); }},
        {"buildSetTrustedNetworkRequest",
         [&](JVVpnIpcData& d) { return buildSetTrustedNetworkRequest(d, bad, true); }},
        {"buildAcknowledgeBackendMessageRequest",
         [&](JVVpnIpcData& d) { return buildAcknowledgeBackendMessageRequest(d, bad, true); }},
        {"buildSetServerConfigurationRequest",
         [&](JVVpnIpcData& d) { return buildSetServerConfigurationRequest(d, "u", bad); }},
        {"buildSetLanguageRequest", [&](JVVpnIpcData& d) { return buildSetLanguageRequest(d, bad); }},
        {"buildReadyForEventRequest", [&](JVVpnIpcData& d) { return buildReadyForEventRequest(d, bad); }},
        {"buildGetStatusRequestWithId", [&](JVVpnIpcData& d) { return buildGetStatusRequestWithId(d, bad); }},
    };
    for (const auto& c : cases) {
        // A new capture for each case makes the count of one line below apply to that case alone.
        LogCapture log;
        JVVpnIpcData data;
        // Gives the envelope a payload to lose, so a builder that cleared or partly wrote it
        // before failing would be noticed.
        const std::string previous = R"({"previous":true})";
        data.setData(reinterpret_cast<const unsigned char*>(previous.data()),
                     static_cast<unsigned int>(previous.size()));
        // Starts as true so that a call which throws before assigning also fails the EXPECT_FALSE
        // below.
        bool result = true;
        EXPECT_NO_THROW(result = c.build(data)) << c.tag;
        EXPECT_FALSE(result) << c.tag;
        EXPECT_EQ(payloadText(data), previous) << c.tag;
        // Stops the test when nothing was logged, because the next checks read lines[0].
        ASSERT_EQ(log.lines.size(), 1u) << c.tag;
        // rfind with position 0 can match only at the start, so this is a prefix test. For the
        // language row the line must begin "2 buildSetLanguageRequest: cannot serialize request,
        // err:".
        EXPECT_EQ(log.lines[0].rfind(std::string("2 ") + c.tag + ": cannot serialize request, err:", 0), 0u)
            << log.lines[0];
        // The text after the prefix is checked only for the mention of UTF-8, so the rest of its
        // wording may change.
        EXPECT_NE(log.lines[0].find("UTF-8"), std::string::npos) << log.lines[0];
    }

    // A provider that yields invalid UTF-8 fails every builder the same way.
    LogCapture log;
    // C3 opens a two-byte sequence, and the second byte is absent.
    HLXIpcMessageBase::setUserIdProvider([] { return std::string("\xC3"); });
    JVVpnIpcData data;
    EXPECT_FALSE(buildBringOtherGuiInstanceToForegroundRequest(data));
    // This builder takes only a bool, so the bad text can come from nowhere but the provider's id.
    EXPECT_FALSE(buildSetKillswitchRequest(data, true));
    HLXIpcMessageBase::setUserIdProvider({});
    // The envelope started without a payload, and two refused builds must leave it so; payloadText
    // shows that state as "<null>".
    EXPECT_EQ(payloadText(data), "<null>");
    // One line for each of the two refused builds.
    EXPECT_EQ(log.lines.size(), 2u);
}

}  // namespace
