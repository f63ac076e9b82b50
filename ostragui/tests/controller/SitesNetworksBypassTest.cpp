// Sites, flags, protocols, the trusted-networks dialog and the bypass dialog's completion:
// the real controller and SDK on the fake service, the requests read back with jq.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUrl>

#include <fstream>
#include <sstream>

#include "common/customization/HLXCustomizationConfig.h"
#include "ostragui/models/SiteInfo.h"
#include "ostragui/tests/controller/BoxAnswerer.h"
#include "ostragui/tests/controller/ControllerWindow.h"
#include "platform/StateRoot.h"
#include "platform/service/ServiceControl.h"
#include "platform/testsupport/RunCommand.h"

using namespace ctrltest;
using jvguitest::processEventsUntil;

namespace {

// Customization files live in one folder of the state root.
class FolderCustomization final : public ICustomizationManager {
public:
    explicit FolderCustomization(QString folder) : folder_(std::move(folder)) {}
    void refreshDownloads() override {}
    QString getSupportUrl() const override { return QString(); }
    // Returns a path for every name without looking whether the file is there, so a caller has to
    // check for itself. "flag_qq.png" gives the folder, a slash and that name.
    QString getLocalFilePathForUrl(const QString& name) const override { return folder_ + "/" + name; }
    QString getProtectionLogSiteIcon(const QString&) const override { return QString(); }
    void setProtectionLogSitesInfo(const QString&, const QString&) override {}
    void downloadFile(const QString&, const QString&) override {}

private:
    QString folder_;
};

// Gives the controller a customization manager tied to one folder chosen by the test. The updater
// and sender write to the record; the customization manager records nothing.
class FolderFactory final : public ControllerServiceFactory {
public:
    explicit FolderFactory(QString folder) : folder_(std::move(folder)) {}
    std::unique_ptr<IAutoUpdater> createAutoUpdater(QObject*, SettingsManager&) override {
        return std::make_unique<RecordingUpdater>(record);
    }
    std::unique_ptr<ICustomizationManager> createCustomizationManager(
        SettingsManager&, std::shared_ptr<Corvalt::HLX::HttpSession>) override {
        // The folder is copied, so several managers can be created from the same factory.
        return std::make_unique<FolderCustomization>(folder_);
    }
    std::unique_ptr<IDataPipelineSender> createDataPipelineSender(IDataPipelineSenderDelegate*) override {
        return std::make_unique<RecordingSender>(record);
    }
    ServiceRecord record;

private:
    QString folder_;
};

// Builds one network entry with its quotes already escaped, because the entry ends up inside a
// JSON string. The id and name are inserted as they are, so they must not contain quotes or
// backslashes.
std::string network(const std::string& id, const std::string& name, bool trusted) {
    return R"({\"id\":\")" + id + R"(\",\"displayname\":\")" + name + R"(\",\"extrainfo\":\"\",\"is_wifi\":false,)" +
           R"(\"is_trusted\":)" + (trusted ? "true" : "false") + R"(,\"is_connected\":true})";
}

// The fake service's reply is a string that itself holds JSON, hence the two levels of quoting:
// plain quotes for the script, escaped ones for the reply within it. Only the first network, Home,
// starts as trusted.
const std::string kNetworksScript = R"({"answers":{"get_networks":{"reply":"{\"networkinfo_list\":{\"networkinfolist\":[)" +
                                    network("n1", "Home", true) + "," + network("n2", "Office", false) + "," +
                                    network("n3", "Cafe", false) + R"(]}}"}}})";

// Builds a full status message in which only the bypass fields vary. `bypassApps` is inserted as
// raw JSON, so it must be a complete array such as "[]". The protocol is fixed at 3, which
// ProtocolReachesQmlOnlyOnAChange relies on.
std::string bypassStatus(const std::string& bypassApps, bool bypassSupported = true) {
    return R"({"current_service_status":{"automatic_site_selection_enabled":false,"browsing_protection_enabled":false,)"
           R"("browsing_protection_https_mode":0,"bypass_apps":)" + bypassApps +
           R"(,"bypass_supported":)" + (bypassSupported ? "true" : "false") + R"(,"bytes_transferred":0,)"
           R"("connect_at_startup_enabled":false,"current_vpn_protocol":3,"killswitch_enabled":false,)"
           R"("lowered_protection_enabled":false,"protection_statistics":{"harmful_sites":0,"tracking_attempts":0},)"
           R"("reboot_required":false,"selected_site":{"id":""},"state":4002,"supported_vpn_protocols":[1,3],)"
           R"("tracking_protection_enabled":false,"tracking_protection_https_mode":0}})";
}

class SitesNetworksBypassTest : public WindowedControllerTest {};

}  // namespace

TEST_F(SitesNetworksBypassTest, OnlyToggledNetworksAreSentInModelOrder) {
    startServiceAndSdk(kNetworksScript);
    makeController();
    bindWindow();
    // A reference to the controller's own model, so toggles made through it are the ones the
    // completion handler later looks at.
    TrustedNetworkListModel& model = gui->trustedNetworks();
    // Reads the ids back from the model, so the expected text holds whatever unique id the model
    // uses and does not assume it is "n1".
    auto idAt = [&](int row) {
        return model.data(model.index(row), TrustedNetworkListModel::UniqueIdRole).toString().toStdString();
    };

    // Closed without a change: nothing sent, nothing fetched again.
    gui->manageTrustedNetworks();
    ASSERT_EQ(3, model.rowCount());
    EXPECT_EQ("networks;", calls());
    EXPECT_EQ(&model, window->property("pNetworkList").value<QObject*>());
    // Opening the dialog fetches the networks once. The same count after the completion below
    // shows that closing without a change does not fetch again.
    EXPECT_EQ(1u, service.countOf("get_networks"));
    gui->handleTrustedNetworksManagementCompleted();
    EXPECT_EQ(0u, service.countOf("set_trusted_network"));
    EXPECT_EQ(1u, service.countOf("get_networks"));

    // Two of three toggled (one twice, back to its first value, so not changed).
    gui->manageTrustedNetworks();
    // Rows are toggled in the order 2, 1, 1, 0, but the requests are expected as 0, then 2. That
    // separates model order from the order of the clicks.
    ASSERT_TRUE(model.setIsTrusted(2, QString(), true));
    ASSERT_TRUE(model.setIsTrusted(1, QString(), true));
    ASSERT_TRUE(model.setIsTrusted(1, QString(), false));
    ASSERT_TRUE(model.setIsTrusted(0, QString(), false));
    gui->handleTrustedNetworksManagementCompleted();
    // The filter prints one line for each set_trusted_network request. Row 1 went from false to
    // true and back, so it must be missing. Row 0 is sent as false and row 2 as true.
    EXPECT_EQ(idAt(0) + " false\n" + idAt(2) + " true\n",
              service.jq(R"jq(select(.request.set_trusted_network) | .request.set_trusted_network | "\(.unique_id) \(.trusted)")jq"));
    // One fetch for the first opening, one for the second, and one more after the changes were
    // sent.
    EXPECT_EQ(3u, service.countOf("get_networks"));
    EXPECT_EQ(1u, logs.countContaining("Number of networks:3"));
}

TEST_F(SitesNetworksBypassTest, BypassCompletionSendsTheEditedListInOneApply) {
    ::setenv("XDG_CONFIG_HOME", plat::statePath("config").c_str(), 1);
    startServiceAndSdk();
    makeController();
    // An entry is a type prefix and an identity: "t1_" comes before a path, "t2_" before a package
    // id.
    service.push(2, bypassStatus(R"(["t1_/usr/bin/curl","t2_org.example.Old","t1_/usr/bin/wget"])"));
    // The pushed status arrives asynchronously, so the test polls until all three apps are listed.
    // Each poll gets its own list and has to free it; the count is therefore taken first.
    ASSERT_TRUE(processEventsUntil([] {
        JVVpnSDK::VpnBypassAppsList* list = JVVpnSDK::JVVpn::instance().getVpnBypassApps();
        const bool ready = list && list->numBypassApps() == 3;
        JVVpnSDK::JVVpn::freeVpnBypassAppsList(list);
        return ready;
    }));
    // The grid holds what the SDK lists (its own change report does the same when it arrives).
    jvguitest::flushEvents();
    // Events have been flushed before this point, so a report still in the queue cannot refill the
    // grid after the test has edited it. From here on the grid holds the three listed apps.
    gui->updateBypassAppsList();
    // Opened with the same company and product names as the SDK's settings, so the test sees the
    // entries that the completion handler adds and removes.
    QSettings remembered(QString::fromStdString(HLXCustomizationConfig::sdkCompanyName()),
                         QString::fromStdString(HLXCustomizationConfig::sdkProductName()));
    // The publisher is remembered under "pub_" plus the package id. Old starts out remembered so
    // that its removal can be seen; New has no entry yet and must get one.
    remembered.setValue("bypassContainerApps/pub_org.example.Old", "Old Corp");
    remembered.setValue("bypassContainerApps/name_org.example.Old", "Old");
    remembered.sync();

    using Item = HLXAppList::AppItem;
    // The desired state is kept beside the item, because the same app goes into two grids with
    // opposite states.
    struct Row {
        Item item;
        bool enabled;
    } rows[] = {
        {Item(3, "New", "org.example.New", "", "New Corp", ""), true},   // a store app: by package id
        {Item(3, "Old", "org.example.Old", "", "Old Corp", ""), false},  // disabled: removed
        {Item(1, "wget", "", "/usr/bin/wget", "", ""), true},            // a desktop app: by path, kept
        {Item(1, "nano", "", "/usr/bin/nano", "", ""), false},           // never sent
        {Item(1, "curl", "", "/usr/bin/curl", "", ""), false},           // listed, switched off: removed
    };
    for (Row& row : rows) {
        // The dialog's grid gets the wanted state. Apps that came from the SDK are updated in
        // place and the others are added.
        row.item.setIsVpnBypassEnabled(row.enabled);
        gui->bypassApps().addOrUpdateApp(row.item);
        // A copy, so flipping the state does not disturb row.item. Each app starts out wrong in
        // the full grid, and the check at the end passes only if the completion handler changed
        // every one of them.
        Item shownElsewhere = row.item;
        shownElsewhere.setIsVpnBypassEnabled(!row.enabled);
        gui->allApps().addOrUpdateApp(shownElsewhere);
    }
    gui->handleVpnBypassAppsManagementCompleted();

    // Three apps are removed or added, yet a single request carries the whole result.
    EXPECT_EQ(1u, service.countOf("set_bypass_apps"));
    // wget was listed and stays; New is added after it. Type 3 is sent with the prefix "t2_" and
    // type 1 with "t1_". Old and curl were switched off, and nano was never listed. The "?" makes
    // jq skip requests that have no such list.
    EXPECT_EQ("t1_/usr/bin/wget\nt2_org.example.New\n", service.jq(".request.set_bypass_apps.bypass_apps[]?"));
    remembered.sync();
    EXPECT_FALSE(remembered.contains("bypassContainerApps/pub_org.example.Old"));
    // The publisher comes from the dialog's item for New, as nothing was stored for it before.
    EXPECT_EQ("New Corp", remembered.value("bypassContainerApps/pub_org.example.New").toString().toStdString());
    // The other grids follow the dialog's choice.
    for (const Row& row : rows) {
        // -1 is not a valid row, so the app has to be found by its unique id. The index is a named
        // variable because the function takes it together with the id.
        int index = -1;
        const Item* shown = gui->allApps().findAppByIndexOrId(index, row.item.getUniqueId());
        ASSERT_NE(nullptr, shown);
        EXPECT_EQ(row.enabled, shown->isVpnBypassEnabled()) << row.item.getUniqueId().toStdString();
    }
}

TEST_F(SitesNetworksBypassTest, BypassCompletionWithoutSupportSendsNothing) {
    startServiceAndSdk();
    makeController();
    // Reports an empty app list and no support for bypassing, unlike the status in the test
    // before.
    service.push(2, bypassStatus("[]", false));
    ASSERT_TRUE(processEventsUntil([] {
        JVVpnSDK::VpnBypassAppsList* list = JVVpnSDK::JVVpn::instance().getVpnBypassApps();
        JVVpnSDK::JVVpn::freeVpnBypassAppsList(list);
        return list == nullptr;
    }));
    // An enabled app that is not in the SDK's list gives the completion handler something to send,
    // so a missing request can only come from the lack of support.
    HLXAppList::AppItem app(1, "wget", "", "/usr/bin/wget", "", "");
    app.setIsVpnBypassEnabled(true);
    gui->bypassApps().addOrUpdateApp(app);
    gui->handleVpnBypassAppsManagementCompleted();
    EXPECT_EQ(1u, logs.count("OstraGui::handleVpnBypassAppsManagementCompleted: VPN bypass not supported", 3));
    gui->stopVpn();  // a later request: the service has seen everything before it
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("disconnect") == 1; }));
    // A count of zero proves something only after the disconnect request has been seen.
    EXPECT_EQ(0u, service.countOf("set_bypass_apps"));
}

TEST_F(SitesNetworksBypassTest, FileBrowserAddsLocalFilesOnlyAndEnablesAnExistingRowOnce) {
    makeController();
    // The file really exists on disk, so the second call below deals with a genuine local path.
    const QString program = QString::fromStdString(plat::statePath("tool.exe"));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("MZ");
    file.close();

    // The web address ends in the same file name, so it is turned down for not being local and not
    // for its name. It leaves one log entry and no row.
    gui->handleBypassAppAddedViaFileBrowser(QUrl("https://example.com/tool.exe"));
    EXPECT_EQ(1u, logs.count("OstraGui::handleBypassAppAddedViaFileBrowser: Not local file, ignore", 3));
    EXPECT_EQ(0, gui->onlyBypassApps().rowCount());

    // The app has no package id, so its path identifies it. The test never enables it itself, so
    // the enabled state found later comes from the handler.
    HLXAppList::AppItem existing(1, "tool", "", program, "", "");
    gui->bypassApps().addOrUpdateApp(existing);
    gui->handleBypassAppAddedViaFileBrowser(QUrl::fromLocalFile(program));
    ASSERT_EQ(1, gui->onlyBypassApps().rowCount());
    // Still one row: the chosen path matched the existing entry, which was switched on instead of
    // being added a second time.
    ASSERT_EQ(1, gui->bypassApps().rowCount());
    int index = -1;
    const HLXAppList::AppItem* row = gui->bypassApps().findAppByIndexOrId(index, program);
    ASSERT_NE(nullptr, row);
    EXPECT_TRUE(row->isVpnBypassEnabled());
    EXPECT_EQ(program.toStdString(), row->getPath().toStdString());
}

TEST_F(SitesNetworksBypassTest, FlagsComeFromSafeNamesOnly) {
    const QString folder = QString::fromStdString(plat::statePath("flags"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The factory must be in place before makeController, because the controller gets its
    // customization manager from it.
    setControllerServiceFactory(std::make_shared<FolderFactory>(folder));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the controller looks for it. Only the flag for QR exists; QQ has none.
    std::ofstream((folder + "/flag_qr.png").toStdString()) << "png";
    startServiceAndSdk();
    makeController();
    auto site = [](const QString& id, const QString& flag) {
        return std::make_unique<SiteInfo>(id, flag, "Europe", id, id, id, id, 1.0f, 2.0f, false, false);
    };

    // Missing file (and no built-in flag): the SDK is asked to fetch it to the local path.
    auto finland = site("fi1", "QQ");
    // A flag already present would make the request below pointless, so the test stops here if
    // there is one.
    ASSERT_FALSE(finland->hasFlag());
    gui->resolveSiteFlag(finland.get(), "QQ");
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("get_site_flag") == 1; }));
    // The flag id is sent as given, "QQ", while the file name is in lower case, "flag_qq.png". The
    // path travels with backslashes, so the filter splits on them and compares only the last part.
    EXPECT_EQ("QQ flag_qq.png\n", service.jq(R"jq(.request.get_site_flag | select(.) | "\(.flag_id) \(.flag_file_path | split("\\") | last)")jq"));

    // Present: its file URL with three slashes.
    auto sweden = site("se1", "QR");
    gui->resolveSiteFlag(sweden.get(), "QR");
    EXPECT_EQ(QUrl::fromLocalFile(folder + "/flag_qr.png").toString().toStdString(), sweden->flagImage().toStdString());
    EXPECT_TRUE(sweden->flagImage().startsWith("file:///"));
    EXPECT_EQ(-1, sweden->flagImage().indexOf("file:////"));

    // Names that would leave the folder or carry other characters: refused, nothing asked.
    for (const char* bad : {"../x", "a/b", "x.y", "", "ü"}) {
        // In turn: a step up, a subfolder, a dot, an empty name and a letter outside ASCII. None
        // may alter the flag image the site already has.
        auto other = site("xx", bad);
        const QString before = other->flagImage();
        gui->resolveSiteFlag(other.get(), bad);
        EXPECT_EQ(before.toStdString(), other->flagImage().toStdString()) << bad;
    }
    // One log entry for each of the five refused names, the empty one included.
    EXPECT_EQ(5u, logs.countContaining("OstraGui::resolveSiteFlag: Refused flag id:"));
    gui->stopVpn();
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("disconnect") == 1; }));
    // The single request is the one for QQ. The flag that was found and the refused names added
    // none.
    EXPECT_EQ(1u, service.countOf("get_site_flag"));
}

TEST_F(SitesNetworksBypassTest, ProtocolReachesQmlOnlyOnAChange) {
    startServiceAndSdk();
    makeController();
    bindWindow();
    service.push(2, bypassStatus("[]"));
    // The protocol has to reach the SDK before the handler is called, since the handler takes no
    // argument and reads it from there.
    ASSERT_TRUE(processEventsUntil([] { return JVVpnSDK::JVVpn::instance().getVpnProtocol() == 3; }));
    // Called twice with the same protocol; the window must hear of it once, as the check on
    // protocolCalls shows.
    gui->handleVpnProtocolChange();
    gui->handleVpnProtocolChange();
    // The pushed status reaches the window as well: only the protocol calls count here.
    auto protocolCalls = [&] {
        std::string kept;
        std::istringstream all(calls());
        // Splits the recorded calls at each semicolon and keeps the pieces that begin with
        // "protocol:"; rfind with position 0 tests for that prefix. The final semicolon leaves no
        // empty piece behind.
        for (std::string call; std::getline(all, call, ';');)
            if (call.rfind("protocol:", 0) == 0) kept += call + ";";
        return kept;
    };
    EXPECT_EQ("protocol:3;", protocolCalls());
    // The result tells whether the value changed: from 3 to 1 is true, 1 again is false and adds
    // no window call.
    EXPECT_TRUE(gui->setCurrentProtocol(1));
    EXPECT_FALSE(gui->setCurrentProtocol(1));
    EXPECT_EQ("protocol:3;protocol:1;", protocolCalls());

    struct Case {
        int id;
        const char* name;
        const char* description;
        const char* remarks;
    } cases[] = {
        {1, "OpenVPN", "desktop_settings_protocol_openvpn_description_long", ""},
        {3, "IKEv2", "desktop_settings_protocol_ikev2_description", "desktop_settings_protocol_ikev2_remarks"},
        {4, "OpenVPN (TCP)", "desktop_settings_protocol_openvpn_tcp_only_description", ""},
        {2, "", "", ""},
    };
    for (const Case& c : cases) {
        // The three texts are name, description and remarks. The last two come back as translation
        // keys. Id 2 has no entry, so all three are empty and the miss is logged once.
        const std::array<QString, 3> texts = gui->getLocalizedProtocolInfo(c.id);
        EXPECT_EQ(c.name, texts[0].toStdString());
        EXPECT_EQ(c.description, texts[1].toStdString());
        EXPECT_EQ(c.remarks, texts[2].toStdString());
    }
    EXPECT_EQ(1u, logs.count("OstraGui::getLocalizedProtocolInfo: Didn't find localization for protocol:2", 3));
}

TEST_F(SitesNetworksBypassTest, SiteChangeFromTheSdkActsOnlyOnANewId) {
    startServiceAndSdk();
    makeController();
    // The SDK sends a site change only for a site it lists.
    service.control(R"(2 {"site_list":{"has_site_list":true,"is_automatic":false,"current_site":"fi1",)"
                    R"("suggested_site":"fi1","groups":[{"group":"eu","display-name":"Europe"}],"sites":[)"
                    R"({"id":"fi1","rev-id":"7","display-name-long":"Finland","flag-id":"f"},)"
                    R"({"id":"FI1","rev-id":"7","display-name-long":"Finland 2","flag-id":"f"},)"
                    R"({"id":"se1","rev-id":"7","display-name-long":"Sweden","flag-id":"f"}]}})");
    // Waits for "FI1" itself, because a site change is only accepted for a listed site. The list
    // holds "fi1" as well, so the two ids differ in nothing but case.
    ASSERT_TRUE(processEventsUntil([] {
        JVVpnSDK::SiteList* sites = JVVpnSDK::JVVpn::instance().getAllSites();
        const bool listed = sites && sites->getSite("FI1") != nullptr;
        JVVpnSDK::JVVpn::freeSiteList(sites);
        return listed;
    }));
    jvguitest::flushEvents();  // whatever change the SDK posted has been handled
    // Brings the controller to a known current site; the requests counted right after this are the
    // baseline for the calls below.
    gui->handleSdkSiteChange("fi1");
    EXPECT_EQ("fi1", gui->currentSite().toStdString());
    const std::size_t before = service.countOf("set_current_site");

    gui->handleSdkSiteChange("fi1");
    gui->handleSdkSiteChange("FI1");  // ids are case-sensitive
    EXPECT_EQ("FI1", gui->currentSite().toStdString());
    gui->stopVpn();  // a later request: the service has seen everything before it
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("disconnect") == 1; }));
    // Of the two calls, only the one with the new id may send a request; the repeated "fi1" adds
    // nothing.
    EXPECT_EQ(before + 1, service.countOf("set_current_site"));
    const std::string ids = service.jq("select(.request.set_current_site) | .request.set_current_site.site_id");
    // "FI1" and its newline are four characters, so a last match at size minus 4 means the final
    // request was for it. With "fi1" and "FI1" on two lines the size is 8 and the match is at 4.
    EXPECT_EQ(ids.size() - 4, ids.rfind("FI1\n")) << ids;
    EXPECT_EQ(1u, logs.count("OstraGui::handleSdkSiteChange: Site changed from fi1 to FI1", 5));
}

// The real service in a network namespace of its own lists the namespace's wired network (a
// veth with a gateway in a router namespace); the controller shows it and trusts it.
TEST_F(SitesNetworksBypassTest, RealServiceListsTheNamespacesNetwork) {
    // Two plain files on which the network namespaces get mounted. The mounts keep the namespaces
    // alive without a process inside, and so they must be unmounted at the end.
    const std::string serviceNs = plat::statePath("service.ns");
    const std::string routerNs = plat::statePath("router.ns");
    const std::string setup = plat::statePath("setup.sh");
    // "set -e" ends the script at the first failing step. The sleeping process exists only to give
    // "ip link set" a process id in the service's namespace, and is killed once the interface has
    // moved. The loop makes up to 100 attempts with a short pause and exits with 0 when the
    // gateway's hardware address is known, otherwise with 1. "|| true" keeps a failed send from
    // ending the script.
    std::ofstream(setup) << "set -e\nS='" << serviceNs << "'; R='" << routerNs << "'\n"
        "touch \"$S\" \"$R\"; unshare --net=\"$S\" true; unshare --net=\"$R\" true\n"
        "nsenter --net=\"$S\" sleep 60 & P=$!\n"
        "nsenter --net=\"$R\" ip link add jvlan0 type veth peer name jvgw0\n"
        "nsenter --net=\"$R\" ip link set jvlan0 netns $P\n"
        "nsenter --net=\"$R\" ip addr add 192.168.1.1/24 dev jvgw0\n"
        "nsenter --net=\"$R\" ip link set jvgw0 up\n"
        "kill $P\n"
        "nsenter --net=\"$S\" ip link set lo up\n"
        "nsenter --net=\"$S\" ip addr add 192.168.1.20/24 dev jvlan0\n"
        "nsenter --net=\"$S\" ip link set jvlan0 up\n"
        "nsenter --net=\"$S\" ip route add default via 192.168.1.1 dev jvlan0\n"
        // One datagram makes the kernel resolve the gateway's hardware address.
        "for i in $(seq 100); do nsenter --net=\"$S\" python3 -c 'import socket; "
        "socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b\"x\", (\"192.168.1.1\", 9))' 2>/dev/null || true; "
        "nsenter --net=\"$S\" ip neigh show 192.168.1.1 | grep -q lladdr && exit 0; sleep 0.05; done; exit 1\n";
    // A destructor does the unmounting because a failed assertion returns from the test early. It
    // is declared before the service's objects, so it runs after they are gone.
    struct Unmount {
        std::string a, b;
        ~Unmount() { jvtest::runCommand("umount '" + a + "' '" + b + "' 2>/dev/null"); }
    } unmount{serviceNs, routerNs};
    // Error output is merged into the result, so a failing set-up step is shown in the assertion's
    // message.
    const jvtest::CommandResult prepared = jvtest::runCommand("sh '" + setup + "' 2>&1");
    ASSERT_EQ(0, prepared.exitCode) << prepared.output;

    // Both values are written before the service starts, so it finds them on its first read. The
    // second one is the folder of this test program.
    const std::string reg = std::string(JV_TEST_JVREG) + " --view 32 set 'HKLM\\Software\\Corvalt\\Velmora' ";
    const std::string self = QCoreApplication::applicationDirPath().toStdString();
    ASSERT_EQ(0, jvtest::runCommand(reg + "WhiteListedVirtualInterfaces multi_sz 'ROOT\\VETH'").exitCode);
    ASSERT_EQ(0, jvtest::runCommand(reg + "AllowedClientPaths multi_sz '" + self + "'").exitCode);
    const std::string serviceProgram = JV_TEST_SERVICE;
    // Everything from the last slash on is cut off, leaving the folder that holds the service
    // program.
    ASSERT_TRUE(sdktest::setAppPath(serviceProgram.substr(0, serviceProgram.rfind('/'))));
    const std::string resolver = plat::statePath("resolv.conf");
    // Creates an empty file at once, since the stream is closed in the same statement. The
    // variable that names it is set before the service starts, because a child process inherits
    // the environment it is started with.
    std::ofstream(resolver).close();
    ::setenv("JV_RESOLV_CONF", resolver.c_str(), 1);  // the service's DNS helper: the test's file

    // Counted before the start, so the wait further down cannot miss a ready signal that comes
    // early.
    const int ready = sdktest::serviceReadyCount();
    // The service runs inside its own network namespace, while this test process stays in the one
    // it was started in.
    sdktest::Child running({"/usr/bin/nsenter", "--net=" + serviceNs, "--", serviceProgram});
    // The status record is opened anew at each call and its last line is the latest state. A
    // missing or empty file gives an empty string, which simply does not match yet.
    auto lastRecord = [] {
        std::ifstream in(plat::serviceStatusRecordPath("Velmora Service"));
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return last;
    };
    // The space after the 4 keeps a longer number such as 40 from matching. On a time-out the
    // message shows the last record.
    ASSERT_TRUE(processEventsUntil([&] { return lastRecord().rfind("state=4 ", 0) == 0; }, 60000)) << lastRecord();
    // Running comes before the agent listens: the SDK's init needs its channel.
    ASSERT_TRUE(processEventsUntil([&] { return sdktest::serviceReadyCount() > ready; }, 60000));
    // Declared after `running`, so it is destroyed first: the service is asked to stop from within
    // its namespace and the child is finished while both still exist. This also happens when an
    // assertion ends the test early.
    struct Stop {
        std::string ns;
        sdktest::Child& child;
        ~Stop() {
            jvtest::runCommand("nsenter --net='" + ns + "' " JV_TEST_SVCCTL " default stop >/dev/null 2>&1");
            child.finish();
        }
    } stop{serviceNs, running};

    // The real error handling's boxes would wait for ever: closed, checked at the end.
    BoxAnswerer answerer;
    // Done directly and not through startServiceAndSdk, because the service was started by the
    // test above.
    ASSERT_TRUE(JVVpnSDK::JVVpn::instance().initialize("ostragui-test", "en", nullptr, nullptr));
    makeController();
    bindWindow();
    TrustedNetworkListModel& model = gui->trustedNetworks();
    gui->manageTrustedNetworks();
    // Exactly one row: the loopback interface, although up, is not listed.
    ASSERT_EQ(1, model.rowCount());
    const QVariantMap row = model.get(0);
    EXPECT_EQ("Network", row.value("networkName").toString().toStdString());
    EXPECT_TRUE(row.value("isWiredConnection").toBool());
    // An assertion, because setting a trusted network to trusted would be no change and nothing
    // would be sent.
    ASSERT_FALSE(row.value("isTrusted").toBool());

    ASSERT_TRUE(model.setIsTrusted(0, QString(), true));
    gui->handleTrustedNetworksManagementCompleted();
    EXPECT_EQ(1u, logs.countContaining("Set succeeded:yes"));
    // The service stores the choice on its own thread after answering: asked again until
    // its list says so.
    EXPECT_TRUE(processEventsUntil([&] {
        // Every attempt fetches the list again and refills the model. The row count is checked
        // first, so get(0) is not reached on an empty list.
        gui->manageTrustedNetworks();
        return model.rowCount() == 1 && model.get(0).value("isTrusted").toBool();
    }));
    // A match at position 0 means the first two recorded window calls were both for the network
    // list: one from the first opening, one from the repeated request.
    EXPECT_EQ(0u, calls().find("networks;networks;"));
    // No backend is reachable from the namespace: the only box the service may cause is the
    // failed configuration download's.
    for (const std::string& text : answerer.texts)
        EXPECT_EQ("<b>error_dialog_generic_title</b>|error_server_config_download_failed", text);
}
