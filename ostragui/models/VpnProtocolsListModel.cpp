/*
 * Keeps protocol descriptions in insertion order, one row per protocol id, and serves them to
 * views by role. addProtocol looks up the id first and removes the old row before appending, so an
 * id occurs at most once and getItemIndexByProtocolId has a single answer. Each change of rows_
 * sits between its begin and end call, which attached views need to keep their row numbers right.
 */
#include "VpnProtocolsListModel.h"

#include "ListModelRowMap.h"

VpnProtocolsListModel::VpnProtocolsListModel(QObject* parent) : QAbstractListModel(parent) {
    roles_ = {{ProtocolNameRole, "protocolName"},       {ProtocolIdRole, "protocolId"},
              {ProtocolDetailsRole, "protocolDetails"}, {ProtocolRemarksRole, "protocolRemarks"},
              {ProtocolIsIpsecRole, "protocolIsIpsec"}, {ProtocolNeedsPermissionRole, "protocolNeedsPermission"}};
}

// A list: rows have no children (a count for every parent makes views recurse).
int VpnProtocolsListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

QVariant VpnProtocolsListModel::data(const QModelIndex& index, int role) const {
    if (index.row() < 0 || index.row() >= static_cast<int>(rows_.size())) return {};
    const ProtocolInfo& protocol = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case ProtocolNameRole: return protocol.name;
    case ProtocolIdRole: return protocol.protocolId;
    case ProtocolDetailsRole: return protocol.details;
    case ProtocolRemarksRole: return protocol.remarks;
    case ProtocolIsIpsecRole: return protocol.isIpsec;
    case ProtocolNeedsPermissionRole: return protocol.needsPermission;
    default: return {};
    }
}

QHash<int, QByteArray> VpnProtocolsListModel::roleNames() const { return roles_; }

// Adding an id again also moves it to the end: with ids 1, 2, 3, adding 2 gives 1, 3, 2.
void VpnProtocolsListModel::addProtocol(const ProtocolInfo& protocol) {
    // Attached views follow only announced row changes.
    const int existing = getItemIndexByProtocolId(protocol.protocolId);
    if (existing >= 0) {
        beginRemoveRows(QModelIndex(), existing, existing);
        rows_.erase(rows_.begin() + existing);
        endRemoveRows();
    }
    // Taken after the removal, since the append position is one lower when an old row has gone.
    const int row = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), row, row);
    rows_.push_back(protocol);
    endInsertRows();
}

void VpnProtocolsListModel::clear() {
    // With no rows the range below would run from 0 to -1, which beginRemoveRows does not accept.
    if (rows_.empty()) return;
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(rows_.size()) - 1);
    rows_.clear();
    endRemoveRows();
}

QVariantMap VpnProtocolsListModel::get(int row) const { return listModelRowToVariantMap(this, row); }

int VpnProtocolsListModel::getItemIndexByProtocolId(int protocolId) const {
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].protocolId == protocolId) return static_cast<int>(row);
    // -1 means no such id; addProtocol relies on it to tell a new protocol from a replacement.
    return -1;
}

int VpnProtocolsListModel::getItemCount() const { return static_cast<int>(rows_.size()); }
