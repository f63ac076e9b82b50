/*
 * Owns the site rows and presents them to views and QML by role. Rows are added singly or replaced
 * as a whole by replaceRows, which works out the smallest middle stretch to exchange so that views
 * keep the rows around it. Flags can be changed in place, and lookups return row numbers or
 * copies. Hidden groups are only remembered by name: their rows stay in the list and in the
 * counts.
 */
#include "SiteListModel.h"

#include <QFileInfo>
#include <QQmlEngine>
#include <QUrl>

#include "ListModelRowMap.h"
#include "common/logging/HLXLogLine.h"

SiteListModel::SiteListModel(QObject* parent) : QAbstractListModel(parent) {
    roles_ = {{IdRole, "id"},
              {LatitudeRole, "latitude"},
              {LongitudeRole, "longitude"},
              {AutomaticRole, "automatic"},
              {FlagImageRole, "flagImage"},
              {GroupRole, "group"},
              {NameShortRole, "nameShort"},
              {NameLongRole, "nameLong"},
              {NameLine1Role, "nameLine1"},
              {NameLine2Role, "nameLine2"}};
}

SiteListModel::~SiteListModel() { qDeleteAll(rows_); }

// A list: rows have no children (a count for every parent makes views recurse).
int SiteListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.size(); }

QVariant SiteListModel::data(const QModelIndex& index, int role) const {
    if (index.row() < 0 || index.row() >= rows_.size()) return {};
    const SiteInfo* site = rows_.at(index.row());
    switch (role) {
    case IdRole: return site->id();
    case LatitudeRole: return site->latitude();
    case LongitudeRole: return site->longitude();
    case AutomaticRole: return site->automatic();
    case FlagImageRole: return site->flagImage();
    case GroupRole: return site->localizedGroup();
    case NameShortRole: return site->displayNameShort();
    case NameLongRole: return site->displayNameLong();
    case NameLine1Role: return site->displayNameLine1();
    case NameLine2Role: return site->displayNameLine2();
    default: return {};
    }
}

QHash<int, QByteArray> SiteListModel::roleNames() const { return roles_; }

void SiteListModel::addSite(const SiteInfo& site) {
    beginInsertRows(QModelIndex(), rows_.size(), rows_.size());
    rows_.append(new SiteInfo(site));
    endInsertRows();
}

void SiteListModel::clear() {
    if (rows_.isEmpty()) return;
    beginRemoveRows(QModelIndex(), 0, rows_.size() - 1);
    qDeleteAll(rows_);
    rows_.clear();
    endRemoveRows();
}

namespace {

// The same row of the list: the same site in the same group and role.
bool sameRow(const SiteInfo& a, const SiteInfo& b) {
    return a.id() == b.id() && a.localizedGroup() == b.localizedGroup() && a.automatic() == b.automatic() &&
           a.recent() == b.recent();
}

// Beyond the identity of the row, compares what a view can show, so that an unchanged row causes
// no signal.
bool sameContent(const SiteInfo& a, const SiteInfo& b) {
    return sameRow(a, b) && a.flagId() == b.flagId() && a.flagImage() == b.flagImage() &&
           a.displayNameShort() == b.displayNameShort() && a.displayNameLong() == b.displayNameLong() &&
           a.displayNameLine1() == b.displayNameLine1() && a.displayNameLine2() == b.displayNameLine2() &&
           a.latitude() == b.latitude() && a.longitude() == b.longitude();
}

}  // namespace

// Keeps the matching rows at both ends and exchanges what lies between. With old rows A B C D and
// new rows A X D, head is 1 and tail is 1: rows 1 to 2 are removed, X is inserted at row 1, and A
// and D are only refreshed. Returns whether anything changed.
bool SiteListModel::replaceRows(const std::vector<SiteInfo>& rows) {
    const int oldCount = rows_.size();
    const int newCount = static_cast<int>(rows.size());
    int head = 0;
    while (head < oldCount && head < newCount && sameRow(*rows_.at(head), rows[static_cast<size_t>(head)])) ++head;
    int tail = 0;
    // Subtracting head keeps the two ends from claiming the same row: for old A and new A A, head
    // takes the only old row, tail stays 0 and one row is inserted.
    while (tail < oldCount - head && tail < newCount - head &&
           sameRow(*rows_.at(oldCount - 1 - tail), rows[static_cast<size_t>(newCount - 1 - tail)]))
        ++tail;
    bool changed = false;
    // The kept rows take the new contents (a new flag, a renamed site).
    const auto refresh = [&](int oldRow, int newRow) {
        const SiteInfo& fresh = rows[static_cast<size_t>(newRow)];
        if (sameContent(*rows_.at(oldRow), fresh)) return;
        *rows_[oldRow] = fresh;
        // Assigning a SiteInfo emits nothing itself, so views learn of it here; the empty role
        // list means that any role may have changed.
        emit dataChanged(index(oldRow), index(oldRow), {});
        changed = true;
    };
    for (int row = 0; row < head; ++row) refresh(row, row);
    if (oldCount - head - tail > 0) {
        beginRemoveRows(QModelIndex(), head, oldCount - tail - 1);
        // Goes from the last row to the first, so the numbers of the rows still to be taken do not
        // shift.
        for (int row = oldCount - tail - 1; row >= head; --row) delete rows_.takeAt(row);
        endRemoveRows();
        changed = true;
    }
    if (newCount - head - tail > 0) {
        beginInsertRows(QModelIndex(), head, newCount - tail - 1);
        for (int row = head; row < newCount - tail; ++row) rows_.insert(row, new SiteInfo(rows[static_cast<size_t>(row)]));
        endInsertRows();
        changed = true;
    }
    // By now the list has its new length, so a tail row has the same number in both lists; before
    // the removal and insertion these numbers could have pointed at other rows.
    for (int i = 0; i < tail; ++i) refresh(newCount - tail + i, newCount - tail + i);
    return changed;
}

// Ignores an empty id or path and a path that is not an existing file, so the present flag stays.
void SiteListModel::updateSiteFlag(const QString& flagId, const QString& filePath) {
    if (flagId.isEmpty() || filePath.isEmpty() || !QFileInfo(filePath).isFile()) return;
    // A downloaded or local file needs a file URL here, unlike the built-in flags, which are plain
    // resource paths.
    const QString source = QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toString();
    for (int row = 0; row < rows_.size(); ++row) {
        SiteInfo* site = rows_.at(row);
        // The search goes on after a match, because several rows can share a flag id.
        if (site->flagId() != flagId) continue;
        HLXLogLine(JV::LogLevel::Debug, "SiteListModel::updateSiteFlag")
            << "Updating flag of site:" << site->id().toStdString() << ", flagId:" << flagId.toStdString();
        // Views read rows through the model: a changed row must be announced here.
        if (site->setFlagImage(source)) emit dataChanged(index(row), index(row), {FlagImageRole});
    }
}

QVariantMap SiteListModel::get(int row) const { return listModelRowToVariantMap(this, row); }

QString SiteListModel::getNumberOfSitesInGroup(const QString& localizedGroup) const {
    int count = 0;
    for (const SiteInfo* site : rows_)
        if (site->localizedGroup() == localizedGroup) ++count;
    return QString::number(count);
}

bool SiteListModel::isGroupVisible(const QString& localizedGroup) const {
    return !hiddenGroups_.contains(localizedGroup, Qt::CaseSensitive);
}

// Hiding a group twice stores its name twice; showing it removes each copy, so one call is enough
// to make it visible again.
void SiteListModel::setGroupVisible(const QString& localizedGroup, bool visible) {
    if (!visible) {
        hiddenGroups_.append(localizedGroup);
    } else if (!hiddenGroups_.isEmpty()) {
        hiddenGroups_.removeAll(localizedGroup);
    }
    // Visibility is not a role of the rows, so the whole range is reported as changed to make
    // views look again.
    if (!rows_.isEmpty()) emit dataChanged(index(0), index(rows_.size() - 1), {});
}

int SiteListModel::currentAutomaticSiteIndex() const {
    for (int row = 0; row < rows_.size(); ++row)
        if (rows_.at(row)->automatic()) return row;
    return -1;
}

// The caller gets a copy that the QML engine may garbage-collect, so it stays valid after the
// model deletes its own row. An index out of range gives null.
SiteInfo* SiteListModel::getItem(int index) const {
    if (index < 0 || index >= rows_.size()) return nullptr;
    auto* copy = new SiteInfo(*rows_.at(index));
    QQmlEngine::setObjectOwnership(copy, QQmlEngine::JavaScriptOwnership);
    return copy;
}

int SiteListModel::getItemCount() const { return rows_.size(); }

// With preferRecentlyUsed a recent row is tried first and an ordinary one second; without it only
// ordinary rows count. If a site is at row 0 as recent and at row 3 as ordinary, the result is 0
// or 3; if it is only recent, the second case gives -1.
int SiteListModel::getItemIndexBySiteId(const QString& siteId, bool isAutomatic, bool preferRecentlyUsed) const {
    const auto find = [&](bool recent) {
        for (int row = 0; row < rows_.size(); ++row) {
            const SiteInfo* site = rows_.at(row);
            if (site->id() == siteId && site->automatic() == isAutomatic && site->recent() == recent) return row;
        }
        return -1;
    };
    const int first = find(preferRecentlyUsed);
    if (first >= 0 || !preferRecentlyUsed) return first;
    return find(false);
}
