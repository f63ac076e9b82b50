// The trusted-network model filled through the SDK from the fake service's scripted
// "get_networks" replies (ids and names checked against jq's reading of the script), the
// extra-info filter, trusted toggles, and the protocol model, under QAbstractItemModelTester.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <fstream>
#include <memory>

#include "TrustedNetworkListModel.h"
#include "VpnProtocolsListModel.h"
#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/JVVpnSdkLists.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "platform/StateRoot.h"

namespace {

// Builds one network object for the scripted reply. The backslashes are kept literally by the raw
// strings, because the reply is itself a JSON string inside the script, so its inner quotes must
// arrive escaped. The arguments are pasted in unescaped, so an id or name holding a quote or
// backslash would break the script.
std::string network(const std::string& id, const std::string& name, const std::string& extra, bool wifi,
                    bool trusted) {
    return R"({\"id\":\")" + id + R"(\",\"displayname\":\")" + name + R"(\",\"extrainfo\":\")" + extra +
           R"(\",\"is_wifi\":)" + (wifi ? "true" : "false") + R"(,\"is_trusted\":)" + (trusted ? "true" : "false") +
           R"(,\"is_connected\":true})";
}

// Joins the objects with commas, none before the first, and wraps them as the reply text. An empty
// vector gives an empty array.
std::string script(const std::vector<std::string>& networks) {
    std::string list;
    for (const std::string& n : networks) list += (list.empty() ? "" : ",") + n;
    return R"({"answers":{"get_networks":{"reply":"{\"networkinfo_list\":{\"networkinfolist\":[)" + list + R"(]}}"}}})";
}

class TrustedNetworks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sdktest::setAppPath("/opt/velmora")); }
    void TearDown() override {
        // The SDK is shut down while the service child is still held, and the child is finished
        // afterwards. The pointer is null when a test ended before starting a service.
        JVVpnSDK::JVVpn::instance().uninitialize();
        if (service) service->finish();
    }
    // (Re)starts the fake service with the script; the SDK keeps running across restarts.
    void startService(const std::string& text) {
        // reset() below constructs the new child before it destroys the old one, so the old one
        // has to be finished here first.
        if (service) service->finish();
        scriptPath = plat::stateRoot() + "/script.json";
        // The temporary stream is closed at the end of this statement, so the whole script is on
        // disk before the child is given its path.
        std::ofstream(scriptPath) << text;
        service.reset(new sdktest::Child({JV_TEST_FAKE_SERVICE, "--log", plat::stateRoot() + "/requests.jsonl",
                                          "--script", scriptPath}));
        // Waits for the line that starts with "ready ". A failed assertion here leaves only this
        // helper; the test body carries on.
        ASSERT_EQ(0u, service->readLine().rfind("ready ", 0));
    }
    // The SDK's list is freed as soon as the model has taken it, so the rows the tests read later
    // must not point into it.
    void fill(TrustedNetworkListModel& model) {
        JVVpnSDK::NetworkInfoList* list = JVVpnSDK::JVVpn::instance().getNetworkInfoList();
        ASSERT_NE(list, nullptr);
        model.setNetworkList(list);
        JVVpnSDK::JVVpn::freeNetworkInfoList(list);
    }
    // "id|name" lines as jq reads them from the script.
    std::string scriptedIdsAndNames() {
        // fromjson decodes the reply string a second time, which gives an expectation that uses
        // neither the SDK nor the model. Each row ends in a newline, as in rowsOf, so the two
        // texts compare directly, order included.
        return jvtest::runCommand("jq -r '.answers.get_networks.reply | fromjson | .networkinfo_list.networkinfolist[] "
                                  "| .id + \"|\" + .displayname' " + scriptPath)
            .output;
    }
    static std::string rowsOf(const TrustedNetworkListModel& model) {
        std::string text;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QVariantMap map = model.get(row);
            text += map.value("uniqueId").toString().toStdString() + "|" + map.value("networkName").toString().toStdString() + "\n";
        }
        return text;
    }
    std::unique_ptr<sdktest::Child> service;
    std::string scriptPath;
};

TEST_F(TrustedNetworks, ScriptedRepliesReplaceAllRowsAsAReset) {
    startService(script({network("n1", "Home", "aa:bb", true, true), network("n2", "Office", "", false, false),
                         network("n3", "Cafe", "cc:dd", true, false)}));
    ASSERT_TRUE(JVVpnSDK::JVVpn::instance().initialize("Velmora/1.0", "en", nullptr, nullptr));
    TrustedNetworkListModel model;
    // Attached before the first fill so that the resets are checked too; in Fatal mode a broken
    // model contract aborts the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    fill(model);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(rowsOf(model), scriptedIdsAndNames());

    // The SDK is not initialized again here, so the next fill also shows that it gets its answer
    // from the restarted service.
    startService(script({network("w1", "Cafe", "ap-1", true, false), network("w2", "Cafe", "ap-2", true, true),
                         network("w3", "Lonely", "ap-3", true, false), network("e1", "Cable", "eth0", false, false),
                         network("e2", "Dock", "", false, true)}));
    fill(model);
    // Five rows rather than eight: the second list replaces the first three.
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(rowsOf(model), scriptedIdsAndNames());
    EXPECT_EQ(resets.count(), 2);
    // Extra information: kept by the two wireless networks named alike and by the wired one.
    const char* extras[] = {"ap-1", "ap-2", "", "eth0", ""};
    // "Lonely" is the one wireless network of its name, so its "ap-3" is dropped; "Dock" had no
    // extra information to begin with.
    for (int row = 0; row < 5; ++row) EXPECT_EQ(model.get(row).value("networkExtraInfo").toString(), extras[row]) << row;
    EXPECT_TRUE(model.get(1).value("isTrusted").toBool());
    EXPECT_TRUE(model.get(3).value("isWiredConnection").toBool());
    EXPECT_FALSE(model.get(0).value("isWiredConnection").toBool());
    // The script sends is_connected as true for each network, so false here shows that the value
    // is not carried over.
    EXPECT_FALSE(model.get(0).value("isConnected").toBool());  // never set by this model
    // A null list is ignored and leaves the rows as they were.
    model.setNetworkList(nullptr);
    EXPECT_EQ(model.rowCount(), 5);
    // A row out of range still yields the six keys, each with an invalid value.
    const QVariantMap outside = model.get(-1);
    EXPECT_EQ(outside.size(), 6);
    for (const QVariant& value : outside) EXPECT_FALSE(value.isValid());
}

TEST_F(TrustedNetworks, ToggledNetworksAreReportedAsTheSameSharedRows) {
    startService(script({network("n1", "Home", "", true, true), network("n2", "Office", "", false, false),
                         network("n3", "Cafe", "", true, false)}));
    ASSERT_TRUE(JVVpnSDK::JVVpn::instance().initialize("Velmora/1.0", "en", nullptr, nullptr));
    TrustedNetworkListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    fill(model);
    // Sets the baseline that getChangedNetworks compares with: n1 trusted, n2 and n3 not.
    model.saveTrustedStates();
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // Row 1 is n2, so n2 becomes trusted and n3 stays untouched by this call.
    EXPECT_TRUE(model.setIsTrusted(1, "n3", true));  // a valid index wins over the id
    EXPECT_TRUE(model.setIsTrusted(-1, "n3", true));  // by id; same value, still announced
    EXPECT_TRUE(model.setIsTrusted(-1, "n1", false));
    EXPECT_TRUE(model.setIsTrusted(-1, "n1", true));  // toggled twice: not a change
    // Neither the index nor the id matches, so the call returns false and adds no signal to the
    // four counted below.
    EXPECT_FALSE(model.setIsTrusted(7, "nx", true));
    ASSERT_EQ(changes.count(), 4);
    const int rows[] = {1, 2, 0, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(changes.at(i).at(0).toModelIndex().row(), rows[i]) << i;

    // n2 and n3 differ from the baseline, while n1 went to false and back to true and is left out.
    const auto changed = model.getChangedNetworks();
    ASSERT_EQ(changed.size(), 2u);
    // Compares pointers, not contents: the result shares the model's own row objects.
    EXPECT_EQ(changed[0], model.findNetworkByIndexOrId(1, ""));
    EXPECT_EQ(changed[1], model.findNetworkByIndexOrId(-1, "n3"));
    EXPECT_EQ(changed[0]->getId(), "n2");
    EXPECT_TRUE(changed[1]->isTrusted());
    EXPECT_EQ(model.findNetworkByIndexOrId(-1, "N3"), nullptr);  // exact ids
}

// Type 0 is wireless and 1 is wired; extra is the input and kept is what must remain after the
// filter. In the last case both rows have the id "a", so they count as one network and nothing
// needs telling apart.
TEST(TrustedNetworkFilter, ExtraInfoStaysOnlyWhereItTellsNetworksApart) {
    struct Net {
        const char* id;
        const char* name;
        int type;
        const char* extra;
        const char* kept;
    };
    const std::vector<std::vector<Net>> cases = {
        {{"a", "Cafe", 0, "ap-1", "ap-1"}, {"b", "Cafe", 0, "ap-2", "ap-2"}},  // two wireless alike
        {{"a", "Cafe", 0, "ap-1", ""}, {"b", "Cafe", 1, "eth", "eth"}},       // a wired twin does not count
        {{"a", "Lone", 0, "ap-1", ""}},                                        // a lone wireless
        {{"a", "Wire", 1, "eth0", "eth0"}},                                    // wired keeps
        {{"a", "Odd", 2, "x", "x"}},                                           // unknown type keeps
        {{"a", "Same", 0, "x", ""}, {"a", "Same", 0, "y", ""}},                // one identity twice
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        TrustedNetworkListModel::Rows rows;
        for (const Net& n : cases[i]) {
            auto info = std::make_shared<TrustedNetInfo>();
            info->setNetworkId(n.id);
            info->setDisplayName(n.name);
            info->setInterfaceType(n.type);
            info->setExtraInfo(n.extra);
            rows.push_back(info);
        }
        // The filter works on the rows in place and needs no model instance.
        TrustedNetworkListModel::filterExtraInfo(rows);
        for (std::size_t j = 0; j < rows.size(); ++j) EXPECT_EQ(rows[j]->getExtraInfo(), cases[i][j].kept) << j;
    }
}

TEST(VpnProtocolsModel, AReAddedProtocolMovesToTheEndAnnounced) {
    VpnProtocolsListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.addProtocol({1, "OpenVPN UDP", "fast", "", false, false});
    model.addProtocol({2, "OpenVPN TCP", "reliable", "", false, false});
    model.addProtocol({4, "IKEv2", "native", "", true, true});
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Protocol 1 sits at row 0. Removing it leaves 2 and 4, so the new entry goes in at row 2;
    // inserting before removing would have announced row 3.
    model.addProtocol({1, "OpenVPN UDP", "faster", "new", false, false});
    ASSERT_EQ(removed.count(), 1);
    // Argument 1 of both signals is the first affected row; argument 0 is the parent index.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
    EXPECT_EQ(model.getItemCount(), 3);
    EXPECT_EQ(model.getItemIndexByProtocolId(1), 2);
    EXPECT_EQ(model.getItemIndexByProtocolId(2), 0);
    EXPECT_EQ(model.getItemIndexByProtocolId(9), -1);
    const QVariantMap row = model.get(2);
    EXPECT_EQ(row.value("protocolDetails").toString(), "faster");
    // Checks the stored type itself, since toInt() would also accept a number held as text.
    EXPECT_EQ(row.value("protocolId").userType(), QMetaType::Int);
    EXPECT_EQ(row.value("protocolIsIpsec").userType(), QMetaType::Bool);
    EXPECT_EQ(model.get(1).value("protocolNeedsPermission").toBool(), true);
    // The index is valid, so the invalid value comes from the role, which the model does not
    // serve.
    EXPECT_FALSE(model.data(model.index(0), 263).isValid());
    model.clear();
    EXPECT_EQ(model.getItemCount(), 0);
}

}  // namespace
