// The lists the user edits on the settings page: trusted networks and the three bypass-app
// lists (bypass on, added from files, known apps). Changes reach the service only when the
// editing ends. GUI thread.
#include <memory>

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"

// Hands out pointers to the controller's own members, so callers must not delete them. An id other
// than 0, 1 or 2 gives null, which the caller has to check.
ApplicationsListModel* OstraGui::bypassListModel(int listId) {
    switch (listId) {
        case 0: return &bypassAppsModel;
        case 1: return &onlyBypassAppsModel;
        case 2: return &allAppsModel;
        default: return nullptr;
    }
}

void OstraGui::toggleIsTrustedNetwork(int index, const QString& id, bool trusted) {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::toggleIsTrustedNetwork") << "network:" << id << ", was trusted:" << trusted;
    // `trusted` is the state before the click, so its opposite is stored: a network shown as
    // trusted (true) is set to false.
    trustedNetworkListModel.setIsTrusted(index, id, !trusted);
}

// `enabled` is the state before the click. The change is made in the list that was clicked; for
// lists 1 and 2 it is then mirrored into list 0, which holds the apps with bypass on.
void OstraGui::toggleIsVpnBypassApp(int listId, int index, const QString& id, bool enabled) {
    constexpr const char* tag = "OstraGui::toggleIsVpnBypassApp";
    HLXLogLine(JV::LogLevel::Debug, tag) << "app:" << id << ", was bypass enabled:" << enabled
                                         << ", list type id:" << listId;
    const bool newState = !enabled;
    ApplicationsListModel* list = bypassListModel(listId);
    if (!list) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Unknown list";
        return;
    }
    // List 0 is itself the target of the mirroring, so there is nothing left to bring into line.
    // An app switched off here stays in the list as a disabled row.
    if (list == &bypassAppsModel) {
        bypassAppsModel.setIsVpnBypassEnabled(index, id, newState);
        return;
    }
    if (!list->setIsVpnBypassEnabled(index, id, newState)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << (list == &onlyBypassAppsModel
                                                       ? "Didn't find app info from filebrowser apps list"
                                                       : "Didn't find app info from known apps list");
        return;
    }
    int row = index;
    const ApplicationsListModel::AppItem* item = list->findAppByIndexOrId(row, id);
    // `index` counts rows of the clicked list and means nothing in list 0, so this search starts
    // from no valid row and relies on the id.
    int bypassRow = -1;
    ApplicationsListModel::AppItem* listed = bypassAppsModel.findAppByIndexOrId(bypassRow, id);
    // Four cases: listed and switched on is enabled in place; listed and switched off is removed;
    // not listed and switched on is added; not listed and switched off needs nothing.
    if (listed && newState) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Enable in only bypass apps list";
        bypassAppsModel.setIsVpnBypassEnabled(bypassRow, id, true);
    } else if (listed && item) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Remove item from only bypass apps list as it is not enabled anymore";
        bypassAppsModel.removeApp(*item);
    } else if (!listed && item && newState) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Add new item to only bypass apps list";
        // The clicked list's entry is const here, so the installation check runs on a copy and
        // leaves that entry as it was.
        ApplicationsListModel::AppItem copy = *item;
        copy.checkIfAppIsInstalled();
        bypassAppsModel.addOrUpdateApp(copy);
    }
}

// The window gets pointers to the models and not copies of their contents, so later changes to the
// models need no new call.
void OstraGui::showBypassLists() {
    setWindowProperty("pVpnBypassFeatureSupported", true);
    setWindowProperty("pOnlyBypassAppsList", QVariant::fromValue<QObject*>(&bypassAppsModel));
    setWindowProperty("pKnownAppsList", QVariant::fromValue<QObject*>(&allAppsModel));
    setWindowProperty("pFileBrowserBypassAppsList", QVariant::fromValue<QObject*>(&onlyBypassAppsModel));
}

// Brings list 0 in line with the SDK: clear the marks, add or update each app the SDK reports,
// then remove the ones left unmarked. If the list holds A and B and the SDK reports B and C, B is
// updated, C added and A removed.
void OstraGui::updateBypassAppsList() {
    constexpr const char* tag = "OstraGui::updateBypassAppsList";
    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    // The SDK allocated the list, so its own function has to free it; the deleter does so on each
    // way out.
    std::unique_ptr<JVVpnSDK::VpnBypassAppsList, void (*)(JVVpnSDK::VpnBypassAppsList*)> apps(
        sdk.getVpnBypassApps(), &JVVpnSDK::JVVpn::freeVpnBypassAppsList);
    if (!apps) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "VPN bypass not supported";
        setWindowProperty("pVpnBypassFeatureSupported", false);
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "OstraGui::updateBypassAppsList";
    // Done once: repeating the connect on a later update would make the slot run several times for
    // one signal.
    if (!bypassListInitialized) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "initialize VPN bypass QML data";
        bypassListInitialized = true;
        appList = std::make_shared<HLXAppList>();
        showBypassLists();
        // Queued, so the slot runs from the event loop later and not inside the code that emits
        // the signal.
        connect(this, &OstraGui::vpnBypassAppsManagementStartPhaseCompleted, this,
                &OstraGui::completeStartVpnBypassAppsManagement, Qt::QueuedConnection);
    }
    bypassAppsModel.resetFoundMarks();
    for (std::uint32_t i = 0; i < apps->numBypassApps(); ++i) {
        const JVVpnSDK::VpnBypassAppInfo* info = apps->getBypassAppAt(i);
        if (!info) continue;
        auto item = std::make_shared<HLXAppList::AppItem>(info);
        // The SDK's list names only bypassed apps, so being in it is what makes the entry enabled.
        item->setIsVpnBypassEnabled(true);
        item->checkIfAppIsInstalled();
        appList->fillMissingAppInfoFromPersistentSettings(item);
        bypassAppsModel.addOrUpdateApp(*item);
    }
    // Frees the SDK's list as soon as it has been read; no `info` pointer may be used below this
    // line.
    apps.reset();
    for (const ApplicationsListModel::AppItem& gone : bypassAppsModel.getUnfoundApps()) bypassAppsModel.removeApp(gone);
}
