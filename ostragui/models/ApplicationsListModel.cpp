/*
 * Keeps application rows for a QML grid and tells the views about each change. A refresh works
 * through found marks: resetFoundMarks clears them, the add and update calls set them again on
 * rows they meet, and getUnfoundApps then gives the rows nobody reported, ready for removeApp.
 * Rows are matched by unique id through rowOf. Changes to rows_ run between the matching begin and
 * end calls, and updateCounts follows once the model is consistent again.
 */
#include "ApplicationsListModel.h"

#include "HLXAppIconsCache.h"
#include "ListModelRowMap.h"
#include "common/logging/HLXLogLine.h"

ApplicationsListModel::ApplicationsListModel(QObject* parent) : QAbstractListModel(parent) {
    // QML delegates reach the values by these strings, so renaming one breaks its bindings without
    // a compile error.
    roles_ = {{AppNameRole, "appName"},         {UniqueIdRole, "uniqueId"},
              {IsVpnBypassEnabledRole, "isVpnBypassEnabled"}, {ExtraAppInfoRole, "extraAppInfo"},
              {IsAppInstalledRole, "isAppInstalled"}, {AppIconRole, "appIcon"}};
}

// A list: rows have no children (a count for every parent makes views recurse).
int ApplicationsListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ApplicationsListModel::data(const QModelIndex& index, int role) const {
    // Views may ask with a stale or invalid index; an invalid one has row -1 and gets an empty
    // value.
    if (index.row() < 0 || index.row() >= static_cast<int>(rows_.size())) return {};
    const AppItem& item = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case AppNameRole: return item.name;
    case UniqueIdRole: return item.getUniqueId();
    case IsVpnBypassEnabledRole: return item.vpnBypassEnabled;
    // Type 3 rows show their publisher; without one, and for other types, the unique id stands in.
    case ExtraAppInfoRole: return item.type == 3 && !item.publisher.isEmpty() ? item.publisher : item.getUniqueId();
    case IsAppInstalledRole: return item.appInstalled;
    case AppIconRole: return HLXAppIconsCache::iconsCache().iconUrl(item.getUniqueId());
    default: return {};
    }
}

QHash<int, QByteArray> ApplicationsListModel::roleNames() const { return roles_; }

QVariantMap ApplicationsListModel::get(int row) const { return listModelRowToVariantMap(this, row); }

// A linear search that gives the first match, or -1, which callers test before indexing rows_.
int ApplicationsListModel::rowOf(const QString& id) const {
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].hasUniqueId(id)) return static_cast<int>(row);
    return -1;
}

void ApplicationsListModel::addApps(const HLXAppList::AppItems& apps) {
    if (apps.empty()) {
        HLXLogLine(JV::LogLevel::Debug, "ApplicationsListModel::addApps") << "Nothing to add";
        return;
    }
    // An empty model is filled in one insert, so views update once. This path neither sorts nor
    // looks for duplicates: the list has to arrive in name order with distinct ids, as later
    // inserts rely on that order.
    if (rows_.empty()) {
        // The last row is inclusive: 5 apps announce rows 0 to 4. The return for an empty list
        // above keeps it from becoming -1.
        beginInsertRows(QModelIndex(), 0, static_cast<int>(apps.size()) - 1);
        for (const auto& app : apps) {
            rows_.push_back(*app);
            rows_.back().setFound(true);
        }
        endInsertRows();
        updateCounts();
        return;
    }
    for (const auto& app : apps) addOrUpdateApp(*app);
}

bool ApplicationsListModel::addOrUpdateApp(const AppItem& item) {
    const int existing = rowOf(item.getUniqueId());
    if (existing >= 0) {
        HLXLogLine(JV::LogLevel::Verbose, "ApplicationsListModel::addOrUpdateApp") << "App already exists in the list";
        updateRow(existing, rows_[static_cast<std::size_t>(existing)], item);
        return false;
    }
    // Finds the first row whose name is greater, so equal names keep their order of arrival. With
    // A, C, C present, B goes to row 1 and another C to row 3.
    int row = 0;
    while (row < static_cast<int>(rows_.size()) && !(item.name < rows_[static_cast<std::size_t>(row)].name)) ++row;
    beginInsertRows(QModelIndex(), row, row);
    rows_.insert(rows_.begin() + row, item);
    // The mark goes on the stored copy; the caller's item stays as it was.
    rows_[static_cast<std::size_t>(row)].setFound(true);
    endInsertRows();
    updateCounts();
    return true;
}

// Never inserts: an unknown id is logged and gives false, whereas true means the row was found,
// even if nothing in it changed.
bool ApplicationsListModel::updateApp(const AppItem& item) {
    const int row = rowOf(item.getUniqueId());
    if (row < 0) {
        HLXLogLine(JV::LogLevel::Debug, "ApplicationsListModel::updateApp") << "Model has no matching app";
        return false;
    }
    updateRow(row, rows_[static_cast<std::size_t>(row)], item);
    return true;
}

bool ApplicationsListModel::removeApp(const AppItem& item) {
    static const char kTag[] = "ApplicationsListModel::removeApp";
    if (rows_.empty()) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "Empty model";
        return false;
    }
    // Only the id of the given item counts; its other fields may differ from the row's.
    const int row = rowOf(item.getUniqueId());
    if (row < 0) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "App does not exists in the list";
        return false;
    }
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    updateCounts();
    return true;
}

ApplicationsListModel::AppItem* ApplicationsListModel::findAppByIndexOrId(int& index, const QString& id) {
    // The pointer leads into rows_ and is good only until the next insert or removal.
    if (index >= 0 && index < static_cast<int>(rows_.size())) return &rows_[static_cast<std::size_t>(index)];
    const int row = rowOf(id);
    if (row < 0) return nullptr;
    // Lets the caller signal the right row after a lookup by id; when nothing matches, index keeps
    // its old value.
    index = row;
    return &rows_[static_cast<std::size_t>(row)];
}

bool ApplicationsListModel::setIsVpnBypassEnabled(int index, const QString& appId, bool enabled) {
    HLXLogLine(JV::LogLevel::Debug, "ApplicationsListModel::setIsVpnBypassEnabled")
        << "index:" << index << ", appId:" << appId.toStdString() << ", is bypass enabled:" << enabled;
    AppItem* item = findAppByIndexOrId(index, appId);
    if (!item) {
        HLXLogLine(JV::LogLevel::Warning, "ApplicationsListModel::setIsVpnBypassEnabled") << "Didn't find matching app info";
        return false;
    }
    // False from the item means there is nothing to announce; the row was still found, so the
    // caller gets true.
    if (!item->setIsVpnBypassEnabled(enabled)) return true;
    // An empty role list tells views that all roles may have changed.
    emit dataChanged(this->index(index), this->index(index), {});
    updateCounts();
    return true;
}

void ApplicationsListModel::resetFoundMarks() {
    for (AppItem& item : rows_) item.setFound(false);
}

// Returns copies, so the caller can remove rows from the model while walking the result.
std::vector<ApplicationsListModel::AppItem> ApplicationsListModel::getUnfoundApps() const {
    std::vector<AppItem> unfound;
    for (const AppItem& item : rows_)
        if (!item.isFound()) unfound.push_back(item);
    return unfound;
}

void ApplicationsListModel::clear() {
    // Without this an empty model would announce the removal of rows 0 to -1.
    if (rows_.empty()) return;
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(rows_.size()) - 1);
    rows_.clear();
    endRemoveRows();
    updateCounts();
}

void ApplicationsListModel::updateRow(int row, AppItem& rowItem, const AppItem& newData) {
    // The found mark is the refresh's own: it must not make a row look changed.
    AppItem incoming = newData;
    incoming.setFound(rowItem.isFound());
    // updateFrom reports whether the row changed; an identical item causes no signal, so a refresh
    // without news does not redraw the grid.
    if (rowItem.updateFrom(incoming)) {
        emit dataChanged(index(row), index(row), {});
        updateCounts();
    }
    // Set only after the comparison, and also for unchanged rows, or getUnfoundApps would list an
    // app that was just seen.
    rowItem.setFound(true);
}

// count_ and bypassEnabledCount_ hold the values last announced, so a signal goes out only on a
// real difference. The enabled rows are counted afresh each time, which spares the callers any
// bookkeeping of their own.
void ApplicationsListModel::updateCounts() {
    const int rows = static_cast<int>(rows_.size());
    if (rows != count_) {
        count_ = rows;
        emit countChanged(count_);
    }
    int enabled = 0;
    for (const AppItem& item : rows_)
        if (item.isVpnBypassEnabled()) ++enabled;
    if (enabled != bypassEnabledCount_) {
        bypassEnabledCount_ = enabled;
        emit bypassEnabledCountChanged(enabled);
    }
}
