// Bypass-app discovery: the resolver thread's body and the merge of its result into the
// three bypass-app grids. The thread writes only `resolvedApps`, under its mutex; the merge
// and the models belong to the GUI thread.
#include <algorithm>

#include "common/logging/HLXLogLine.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/app/ThreadHandOver.h"
#include "ostragui/controller/OstraGui.h"

// Finds the installed applications on a worker thread and merges them with the bypass list on the
// GUI thread. resolveApplications sorts its finds, moves them into resolvedApps and emits a
// signal; completeStartVpnBypassAppsManagement then fills the grid of all apps and lays the
// existing bypass rows over it. A row that discovery also found keeps its switch and gains the
// discovered details, while the others are completed from the settings and put into one of two
// grids.
void OstraGui::resolveApplications() {
    constexpr const char* tag = "OstraGui::startVpnBypassAppsManagement::resolver";
    HLXLogLine(JV::LogLevel::Info, tag) << "app list resolver thread start";
    {
        // Its own list: an HLXAppList belongs to the thread that made it.
        HLXAppList discovery;
        HLXAppList::AppItems apps = discovery.getAllApps();
        std::sort(apps.begin(), apps.end(), &HLXAppList::nameLess);
        {
            // Held just for the move. The slow search and the sort run before it, so the GUI
            // thread does not wait for them on this mutex.
            std::lock_guard<std::mutex> lock(resolvedAppsMutex);
            resolvedApps = std::move(apps);
        }
        {
            // Queued to the GUI thread, which joins this thread there.
            JV_POSTING_TO(this);
            emit vpnBypassAppsManagementStartPhaseCompleted();
        }
        HLXLogLine(JV::LogLevel::Info, tag) << "applist resolver thread end";
    }
}

void OstraGui::completeStartVpnBypassAppsManagement() {
    constexpr const char* tag = "OstraGui::completeStartVpnBypassAppsManagement";
    HLXLogLine(JV::LogLevel::Info, tag) << "";
    {
        std::lock_guard<std::mutex> lock(resolvedAppsMutex);
        allAppsModel.addApps(resolvedApps);
    }
    onlyBypassAppsModel.clear();
    if (!appList) appList = std::make_shared<HLXAppList>();

    // Copied out first, because the loop below updates bypassAppsModel and should not walk a model
    // it is changing.
    std::vector<HLXAppList::AppItem> bypassRows;
    for (int row = 0; row < bypassAppsModel.count(); ++row) {
        int index = row;
        if (const HLXAppList::AppItem* item = bypassAppsModel.findAppByIndexOrId(index, QString())) bypassRows.push_back(*item);
    }
    for (const HLXAppList::AppItem& row : bypassRows) {
        const QString id = row.getUniqueId();
        const char* enabled = row.isVpnBypassEnabled() ? "yes" : "no";
        int found = -1;
        if (const HLXAppList::AppItem* discovered = allAppsModel.findAppByIndexOrId(found, id)) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Found existing bypass app item:" << id << ", is enabled:" << enabled;
            allAppsModel.setIsVpnBypassEnabled(found, id, row.isVpnBypassEnabled());
            // Copied after the switch was set in allAppsModel, so that the row written back to
            // bypassAppsModel joins the discovered details with the user's choice.
            const HLXAppList::AppItem merged = *discovered;
            bypassAppsModel.updateApp(merged);
            continue;
        }
        HLXLogLine(JV::LogLevel::Debug, tag) << "Adding new bypass app item:" << id << ", is enabled:" << enabled;
        auto added = std::make_shared<HLXAppList::AppItem>(row);
        added->setIsVpnBypassEnabled(row.isVpnBypassEnabled());
        added->checkIfAppIsInstalled();
        appList->fillMissingAppInfoFromPersistentSettings(added);
        // Discovery did not find this one. Types 2 and 3 still join the grid of all apps; another
        // type, such as a program picked by path, goes to the bypass-only grid.
        if (added->getType() == 3 || added->getType() == 2)
            allAppsModel.addOrUpdateApp(*added);
        else
            onlyBypassAppsModel.addOrUpdateApp(*added);
    }
    deleteAppListResolver();
    // Set last, so the window learns of the end of discovery when the grids are already filled.
    setWindowProperty("pKnownAppsDiscoveryFinished", true);
    HLXLogLine(JV::LogLevel::Debug, tag) << "Updated bypass apps data model";
}
