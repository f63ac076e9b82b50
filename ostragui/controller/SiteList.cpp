// The site list and the recent sites: the service's sites as rows of the two list models,
// the chosen row, and the backend values that travel with the stored site list. GUI thread.
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>

#include <algorithm>
#include <memory>

#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXSettingsKeys.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/controller/SiteOrder.h"
#include "ostragui/models/SiteInfo.h"

namespace {

using SitePtr = std::unique_ptr<JVVpnSDK::Site, void (*)(JVVpnSDK::Site*)>;
using SiteListPtr = std::unique_ptr<JVVpnSDK::SiteList, void (*)(JVVpnSDK::SiteList*)>;
using GroupListPtr = std::unique_ptr<JVVpnSDK::SiteGroupList, void (*)(JVVpnSDK::SiteGroupList*)>;

QString utf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Returns a copy of the id, so the caller may pass a temporary SitePtr that frees the site at the
// end of the same statement.
QString idOf(JVVpnSDK::Site* site) { return site ? utf8(site->getId()) : QString(); }

// "prot-log-duration" as a 64-bit number; ok false when it is missing or no number.
qint64 durationOf(const QJsonValue& value, bool& ok) {
    ok = false;
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Both limits lie just inside the 64-bit range (about 9.22e18), because converting a
        // double outside it is undefined. A value of 9.3e18 therefore gives 0 with ok false.
        if (number >= -9.2e18 && number <= 9.2e18) {
            ok = true;
            return static_cast<qint64>(number);
        }
        return 0;
    }
    // A number sent as text counts as well: "3600" gives 3600 with ok true, "1h" gives 0 with ok
    // false.
    if (value.isString()) return value.toString().toLongLong(&ok);
    return 0;
}

}  // namespace

// Takes the "config" object stored beside the sites and passes it on to the updater, the window
// and the side menu. The protection log needs both a mode and a duration: with "prot-log" 1 but no
// usable "prot-log-duration", mode and duration both end up as 0.
void OstraGui::applySiteListConfig(const QJsonObject& config) {
    constexpr const char* tag = "OstraGui::updateSiteList";
    // Going through QVariant accepts a number as well as a numeric string; a missing key gives 0.
    int mode = config.value(QStringLiteral("prot-log")).toVariant().toInt();
    bool converted = false;
    const qint64 duration = durationOf(config.value(QStringLiteral("prot-log-duration")), converted);
    if (!converted || duration == 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "pro-log-duration not defined";
        mode = 0;
    }
    bool updatesEnabled = true;
    // The key disables, so the test is turned round: missing, 0 or negative leaves updates on, 1
    // switches them off.
    if (config.contains(QStringLiteral("update-vorn2-disable")))
        updatesEnabled = config.value(QStringLiteral("update-vorn2-disable")).toVariant().toInt() <= 0;
    const bool httpsDisabled = settings->getBoolValueOrDefault(HLXSettingsKeys::OverrideVorn2HttpsDisabled.name, false);
    if (httpsDisabled) HLXLogLine(JV::LogLevel::Debug, tag) << "Vorn2 HTTPS disabled due local settings";
    if (autoUpdater) {
        autoUpdater->setVorn2UpdatesEnabledState(updatesEnabled ? 2 : 0);
        autoUpdater->setVorn2HttpsDisabledState(httpsDisabled);
    }
    // Must be written before createSideMenu runs, which reads the mode back from this property to
    // decide on the Trace Atlas row.
    setWindowProperty("pProtectionLogMode", mode);
    setWindowProperty("pProtectionLogDuration", QVariant::fromValue<qint64>(duration));
    // A configuration that comes after the window was bound shows or hides the Trace Atlas row
    // now, not at the next start.
    createSideMenu();
}

// Rebuilds everything the window shows about sites, in a fixed order: stored configuration, group
// names, rows, the site to select, sorting, the models, and last the chosen row. The SDK supplies
// the sites and groups; the stored bytes serve for the configuration and to notice a change.
void OstraGui::updateSiteList(bool force) {
    constexpr const char* tag = "OstraGui::updateSiteList";
    if (!window) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Ignored as window is not set";
        return;
    }
    const std::vector<uint8_t> stored = settings->bytesSetting(HLXSettingsKeys::SiteList);
    const QByteArray bytes(reinterpret_cast<const char*>(stored.data()), static_cast<int>(stored.size()));
    const std::vector<std::string> recentIds = settings->listSetting(HLXSettingsKeys::RecentlyUsedSites);
    // Skips the work when neither the stored list nor the recent ids changed since the last run.
    // Empty last bytes mean there is nothing to compare with yet. Callers pass force when
    // something else changed, such as the language, which these two values do not show.
    if (!force && recentIds == recentSiteIds && !lastSiteListBytes.isEmpty() && bytes == lastSiteListBytes) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No changes in sitelists";
        return;
    }
    lastSiteListBytes = bytes;
    const QJsonObject document = QJsonDocument::fromJson(bytes).object();
    const QJsonValue config = document.value(QStringLiteral("config"));
    if (config.isObject()) applySiteListConfig(config.toObject());

    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    const QString automaticHeading = tr("desktop_automatic_location_group_heading");
    const QString recentHeading = tr("desktop_recent_locations_group_heading");
    // Maps group ids to headings. The three fixed entries go in first, and since insert replaces,
    // a group from the SDK with the same id would win.
    QMap<QString, QString> groupNames;
    groupNames.insert(QStringLiteral("Unknown"), QStringLiteral("Unknown"));
    groupNames.insert(QStringLiteral("autogroup_desktop_internal"), automaticHeading);
    groupNames.insert(QStringLiteral("recentgroup_desktop_internal"), recentHeading);
    {
        // The list is freed at the end of this block; utf8 copies the texts, so the map holds no
        // pointer into it.
        GroupListPtr groups(sdk.getSiteGroups(), &JVVpnSDK::JVVpn::freeSiteGroupList);
        for (std::uint32_t i = 0; groups && i < groups->numGroups(); ++i) {
            const JVVpnSDK::SiteGroup* group = groups->getGroupAt(i);
            if (group) groupNames.insert(utf8(group->getId()), utf8(group->getDisplayName()));
        }
    }

    // Not const, unlike the suggested id: the automatic selection further down may replace it.
    QString selectedId = idOf(SitePtr(sdk.getCurrentSite(), &JVVpnSDK::JVVpn::freeSite).get());
    const QString suggestedId = idOf(SitePtr(sdk.getDefaultSite(), &JVVpnSDK::JVVpn::freeSite).get());
    HLXLogLine(JV::LogLevel::Debug, tag) << "selectedSite " << selectedId << ", suggested:" << suggestedId;

    std::vector<SiteInfo> rows;
    bool automaticAdded = false;
    {
        // One site can give up to three rows: an automatic one if it is the suggested site, its
        // plain row, and a recent one if its id is among the recent ids. A suggested site that was
        // used recently thus appears three times, with the same id but different groups and marks.
        SiteListPtr sites(sdk.getAllSites(), &JVVpnSDK::JVVpn::freeSiteList);
        for (std::uint32_t i = 0; sites && i < sites->numSites(); ++i) {
            const JVVpnSDK::Site* site = sites->getSiteAt(i);
            if (!site) continue;
            const QString id = utf8(site->getId());
            const QString groupId = utf8(site->getGroupId());
            QString group = groupNames.value(groupId);
            // Asks for the key and not for an empty name, so a group that the SDK lists with an
            // empty display name is not taken for an unknown one.
            if (!groupNames.contains(groupId)) {
                // The first unknown group is logged as an error and later ones as warnings. The
                // flag is a member, so this holds across calls as well.
                HLXLogLine(unnamedGroupLogged ? JV::LogLevel::Warning : JV::LogLevel::Error, tag)
                    << "Not localized group: " << groupId << " for site with id " << id;
                unnamedGroupLogged = true;
                group = QStringLiteral("Unknown");
            }
            const auto addRow = [&](const QString& rowGroup, bool automatic, bool recent) {
                SiteInfo row(id, utf8(site->getFlagId()), rowGroup, utf8(site->getDisplayNameShort()),
                             utf8(site->getDisplayNameLong()), utf8(site->getDisplayNameLine1()),
                             utf8(site->getDisplayNameLine2()), static_cast<float>(site->getLatitude()),
                             static_cast<float>(site->getLongitude()), automatic, recent);
                // Done before the row is copied into the vector, so the copy already carries the
                // image if the file is there.
                resolveSiteFlag(&row, row.flagId());
                rows.push_back(row);
            };
            // The flag keeps the automatic entry single even if the list holds the suggested id
            // twice.
            if (id == suggestedId && !automaticAdded) {
                addRow(automaticHeading, true, false);
                automaticAdded = true;
            }
            addRow(group, false, false);
            if (std::find(recentIds.begin(), recentIds.end(), id.toStdString()) != recentIds.end())
                addRow(recentHeading, false, true);
        }
    }

    // A user who chose a site from the recent group keeps the recent row selected.
    bool preferRecent = true;
    const int shownRow = windowPropertyInt("pCurrentSiteIndex", -1);
    // Only when the selected site is still the one shown does the kind of its row count: a plain
    // row shown turns the preference off. This must happen before replaceRows, because the index
    // refers to the old rows.
    if (!selectedId.isEmpty() && selectedId == windowPropertyString("pSelectedSiteId") && shownRow != -1) {
        std::unique_ptr<SiteInfo> shown(siteListModel.getItem(shownRow));
        if (shown) preferRecent = shown->recent();
    }

    bool preferAutomatic = false;
    // Nothing selected yet: the suggested site stands in, but only if its automatic row was really
    // added above.
    if (selectedId.isEmpty() && automaticAdded) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Selected site is empty, use automatic:" << suggestedId;
        selectedId = suggestedId;
        preferAutomatic = true;
    } else if (sdk.isAutomaticSiteSelectionEnabled()) {
        // With automatic selection on, the suggestion wins over the current site: current "A" and
        // suggested "B" selects "B" and its automatic row. If both are the same,
        // isAutomaticDefaultSite decides which kind of row is meant.
        if (selectedId == suggestedId) {
            preferAutomatic = isAutomaticDefaultSite(selectedId);
        } else {
            HLXLogLine(JV::LogLevel::Info, tag) << "Automatic site change from:" << selectedId << ", to:" << suggestedId;
            selectedId = suggestedId;
            preferAutomatic = true;
        }
    } else {
        preferAutomatic = isAutomaticDefaultSite(selectedId);
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Prefer recent:" << preferRecent << ", prefer automatic:" << preferAutomatic
                                         << ", for siteId:" << selectedId;

    recentSiteListModel.clear();
    // Sorted before the model sees the rows, so that replaceRows compares them in their final
    // order and an unchanged list counts as unchanged.
    sortSites(rows, selectedId, preferAutomatic, recentIds);
    // In place: the list keeps its scroll position and its items when little or nothing changed.
    const bool rowsChanged = siteListModel.replaceRows(rows);
    // Page 9 is the locations page; on other pages the recent group is hidden in this model.
    if (windowPropertyInt("pCurrentPage", 0) != 9) siteListModel.setGroupVisible(recentHeading, false);

    int row = siteListModel.getItemIndexBySiteId(selectedId, isAutomaticDefaultSite(selectedId), preferRecent);
    const bool haveRows = siteListModel.getItemCount() > 0;
    // An empty list always ends with row -1, whatever the lookup returned.
    if (!haveRows) {
        HLXLogLine(JV::LogLevel::Info, tag) << "empty site list";
        row = -1;
    }
    setWindowProperty("pSiteList", QVariant::fromValue<QObject*>(&siteListModel));
    // Copies rows out of siteListModel, so it has to come after replaceRows.
    updateRecentSiteList();

    HLXLogLine(JV::LogLevel::Debug, tag) << "pCurrentSiteIndex " << row;
    // The same rows and the same row shown: nothing to tell the window (a write would scroll
    // the list and open the chosen group again).
    if (rowsChanged || row != windowPropertyInt("pCurrentSiteIndex", -1)) {
        // A forced run goes through -1 first, so the second write is a change of value even when
        // the row number stays the same.
        if (force) setWindowProperty("pCurrentSiteIndex", -1);
        setWindowProperty("pCurrentSiteIndex", row);
    }
    // With no rows siteChanged is not called, so an empty list does not touch the current site.
    if (haveRows) {
        std::unique_ptr<SiteInfo> chosen(row >= 0 ? siteListModel.getItem(row) : nullptr);
        siteChanged(selectedId, false, chosen ? chosen->automatic() : false);
    }
}

namespace {

// The rows the order is built around, recent rows aside (they follow the user's choices).
QStringList orderedRowsKey(const std::vector<SiteInfo>& rows) {
    QStringList key;
    for (const SiteInfo& row : rows) {
        if (row.recent()) continue;
        // Id, group heading, automatic mark and long name make up one entry; any of them changing
        // asks for a new order. The separator is a control character, so neighbouring texts do not
        // run together.
        key << QStringList{row.id(), row.localizedGroup(), row.automatic() ? QStringLiteral("a") : QString(),
                           row.displayNameLong()}
                   .join(QChar(0x1F));
    }
    // Sorted so that the same sites in another sequence from the SDK still give the same key.
    key.sort(Qt::CaseSensitive);
    return key;
}

}  // namespace

// Keeps the list steady while the user picks sites: the top group and top site are chosen once for
// a set of rows and reused until that set changes. The recent ids are passed in fresh each time,
// so the recent group still follows the user's choices.
void OstraGui::sortSites(std::vector<SiteInfo>& rows, const QString& selectedSiteId, bool preferAutomatic,
                         const std::vector<std::string>& recentIds) {
    QStringList key = orderedRowsKey(rows);
    if (!siteOrderRows.isEmpty() && key == siteOrderRows) {
        // The same sites as last time: the same order, whichever site is chosen now.
        const SiteOrder order = SiteOrder::withCurrentHeadings(siteOrderTopGroup, siteOrderTopSite, recentIds);
        std::sort(rows.begin(), rows.end(), [&](const SiteInfo& a, const SiteInfo& b) { return compareSites(a, b, order); });
        return;
    }
    QString topGroup;
    QString topSite;
    // The chosen row supplies the top group. updateSiteList adds a site's plain row before its
    // recent one, so without the automatic preference the real group is found, not the recent
    // heading. If a site in "Europe" is chosen, "Europe" leads the ordinary groups.
    const auto chosen = std::find_if(rows.begin(), rows.end(), [&](const SiteInfo& row) {
        return row.id() == selectedSiteId && row.automatic() == preferAutomatic;
    });
    // No such row: the automatic row stands in. If that is missing too, both texts stay empty.
    const auto top = chosen != rows.end()
                         ? chosen
                         : std::find_if(rows.begin(), rows.end(), [](const SiteInfo& row) { return row.automatic(); });
    if (top != rows.end()) {
        topGroup = top->localizedGroup();
        topSite = top->id();
    }
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::sortSites")
        << "top group name for sort:" << topGroup << ", top site:" << topSite;
    // Stored together with the top group and site, as the next call trusts those two only when its
    // key equals this one.
    siteOrderRows = std::move(key);
    siteOrderTopGroup = topGroup;
    siteOrderTopSite = topSite;
    const SiteOrder order = SiteOrder::withCurrentHeadings(topGroup, topSite, recentIds);
    std::sort(rows.begin(), rows.end(), [&](const SiteInfo& a, const SiteInfo& b) { return compareSites(a, b, order); });
}

// Builds the short list from copies of the main model's rows, so siteListModel must be up to date
// first. An id without a row, such as a site no longer offered, is skipped.
void OstraGui::updateRecentSiteList() {
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::updateRecentSiteList") << "updating recent sites list";
    recentSiteListModel.clear();
    // Also the value the next updateSiteList compares with to see whether the recent sites
    // changed.
    recentSiteIds = settings->listSetting(HLXSettingsKeys::RecentlyUsedSites);
    std::vector<SiteInfo> copies;
    for (const std::string& id : recentSiteIds) {
        // Asks for the recent row of the site, not the automatic one; a negative result means the
        // site is not listed.
        const int row = siteListModel.getItemIndexBySiteId(QString::fromStdString(id), false, true);
        std::unique_ptr<SiteInfo> copy(row >= 0 ? siteListModel.getItem(row) : nullptr);
        if (!copy) continue;
        resolveSiteFlag(copy.get(), copy->flagId());
        copies.push_back(*copy);
    }
    std::sort(copies.begin(), copies.end(),
              [&](const SiteInfo& a, const SiteInfo& b) { return compareRecentSites(a, b, recentSiteIds); });
    for (const SiteInfo& copy : copies) recentSiteListModel.addSite(copy);
    if (window)
        QMetaObject::invokeMethod(window, "setRecentSiteList",
                                  Q_ARG(QVariant, QVariant::fromValue<QObject*>(&recentSiteListModel)));
}
