// The VPN bypass dialog's end: an application added through the file browser, a cancel that
// drops the edits, and a completion that sends the edited list in one apply. GUI thread.
#include <QDir>
#include <QUrl>

#include <memory>

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"

namespace {

// Ends the bypass dialog, whose edits stay in the grid models until then. A program picked by file
// is switched on in the models alone; cancelling refreshes the bypass list instead of sending
// anything. Completion fetches the SDK's list, adds the enabled rows, removes the entries without
// an enabled row and applies the result. The shared HLXAppList from discovery() resolves paths and
// keeps the persistent settings in step with the list. This constant is the item type that the SDK
// is given by container id instead of by path.
constexpr int kStoreApp = 3;

}  // namespace

// Creates the shared list on first use, as the discovery merge does, so either may come first.
// There is no lock, which is why it must stay on the GUI thread.
HLXAppList& OstraGui::discovery() {
    if (!appList) appList = std::make_shared<HLXAppList>();
    return *appList;
}

void OstraGui::handleBypassAppAddedViaFileBrowser(const QUrl& url) {
    constexpr const char* tag = "OstraGui::handleBypassAppAddedViaFileBrowser";
    HLXLogLine(JV::LogLevel::Info, tag) << "app url:" << url.toString();
    if (!url.isLocalFile()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Not local file, ignore";
        return;
    }
    // The URL's own conversion: the text after "file://" keeps its leading "/" here.
    const QString path = QDir::toNativeSeparators(url.toLocalFile());
    HLXAppList::AppItemPtr item = discovery().getAppItemFromPath(path);
    if (!item) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Could not get app item from path:" << path;
        return;
    }
    item->setIsVpnBypassEnabled(true);
    onlyBypassAppsModel.addOrUpdateApp(*item);
    // -1 with an id searches by id, whereas a row number with an empty id searches by position. A
    // program already in the list is just switched on, so it gets no second row.
    int index = -1;
    if (!bypassAppsModel.findAppByIndexOrId(index, item->getUniqueId())) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Add new item to only bypass apps list";
        bypassAppsModel.addOrUpdateApp(*item);
    } else {
        bypassAppsModel.setIsVpnBypassEnabled(-1, item->getUniqueId(), true);
    }
}

void OstraGui::handleVpnBypassAppsManagementCanceled() {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::handleVpnBypassAppsManagementCanceled") << "canceled bypass apps management";
    updateBypassAppsList();
}

void OstraGui::handleVpnBypassAppsManagementCompleted() {
    constexpr const char* tag = "OstraGui::handleVpnBypassAppsManagementCompleted";
    HLXLogLine(JV::LogLevel::Info, tag) << "handleVpnBypassAppsManagementCompleted begin";
    // The SDK's own free function is the deleter, so the early return below releases the list too.
    // A null list means no bypass support, and then neither the settings nor the models are
    // touched.
    std::unique_ptr<JVVpnSDK::VpnBypassAppsList, void (*)(JVVpnSDK::VpnBypassAppsList*)> list(
        JVVpnSDK::JVVpn::instance().getVpnBypassApps(), &JVVpnSDK::JVVpn::freeVpnBypassAppsList);
    if (!list) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "VPN bypass not supported";
        return;
    }
    HLXAppList& apps = discovery();

    std::vector<ApplicationsListModel::AppItem> items;
    for (int row = 0; row < bypassAppsModel.rowCount(); ++row) {
        int index = row;
        if (const ApplicationsListModel::AppItem* item = bypassAppsModel.findAppByIndexOrId(index, QString()))
            items.push_back(*item);
    }
    for (const ApplicationsListModel::AppItem& item : items) {
        const QString id = item.getUniqueId();
        const bool enabled = item.isVpnBypassEnabled();
        if (enabled) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Update/add bypass app:" << id;
            // Kept in a named variable because constData() points into it and has to stay valid
            // during the SDK call.
            const QByteArray bytes = id.toUtf8();
            if (item.getType() == kStoreApp)
                list->addVpnBypassAppWithContainerAppId(bytes.constData());
            else
                list->addVpnBypassAppWithPath(bytes.constData());
            apps.storeToPersistentSettings(item);
        }
        // Disabled rows reach this point as well: the other two grids follow the switch here, and
        // the SDK entry is removed in the loop below.
        allAppsModel.setIsVpnBypassEnabled(-1, id, enabled);
        onlyBypassAppsModel.setIsVpnBypassEnabled(-1, id, enabled);
    }

    // Counts down so that a removal cannot shift entries still to be visited: going up through
    // three entries, removing entry 1 would move entry 2 into its place and skip it. The signed
    // index lets an empty list start at -1 and end at once. Entries added above are met again here
    // and kept, as their rows are enabled.
    for (std::int64_t i = static_cast<std::int64_t>(list->numBypassApps()) - 1; i >= 0; --i) {
        const JVVpnSDK::VpnBypassAppInfo* info = list->getBypassAppAt(static_cast<std::uint32_t>(i));
        if (!info) continue;
        // An item of its own, built before the removal, because its id is still needed for the
        // settings after info has been taken out of the list.
        const HLXAppList::AppItem entry(info);
        int index = -1;
        const ApplicationsListModel::AppItem* shown = bypassAppsModel.findAppByIndexOrId(index, entry.getUniqueId());
        if (shown && shown->isVpnBypassEnabled()) continue;
        HLXLogLine(JV::LogLevel::Info, tag) << "Removing bypass app:" << entry.getUniqueId();
        list->removeVpnBypassApp(info);
        apps.removeFromPersistentSettings(entry);
    }

    list->applyBypassAppChanges();
    list.reset();
    HLXLogLine(JV::LogLevel::Info, tag) << "handleVpnBypassAppsManagementCompleted end";
}
