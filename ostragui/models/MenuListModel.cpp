/*
 * Holds menu entries as heap copies owned by the model and serves them to views by role. Changes
 * to the rows are bracketed by the begin and end calls of QAbstractListModel, which keep attached
 * views in step.
 */
#include "MenuListModel.h"

MenuListModel::MenuListModel(QObject* parent) : QAbstractListModel(parent) {}

MenuListModel::~MenuListModel() { qDeleteAll(rows_); }

// A list: rows have no children (a count for every parent makes views recurse).
int MenuListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.size(); }

QVariant MenuListModel::data(const QModelIndex& index, int role) const {
    if (index.row() < 0 || index.row() >= rows_.size()) return {};
    const MenuItem* item = rows_.at(index.row());
    switch (role) {
    case NameRole: return item->name;
    case SrcRole: return item->src;
    case ItemEnabledRole: return item->itemEnabled;
    default: return {};
    }
}

QHash<int, QByteArray> MenuListModel::roleNames() const {
    return {{NameRole, "name"}, {SrcRole, "src"}, {ItemEnabledRole, "itemEnabled"}};
}

void MenuListModel::addItem(const MenuItem& item) {
    // A new entry goes to the end, so its first and last row both equal the current size.
    beginInsertRows(QModelIndex(), rows_.size(), rows_.size());
    rows_.append(new MenuItem(item));
    endInsertRows();
}

void MenuListModel::clear() {
    // An empty list would give the removal range 0 to -1, which is not valid.
    if (rows_.isEmpty()) return;
    beginRemoveRows(QModelIndex(), 0, rows_.size() - 1);
    qDeleteAll(rows_);
    rows_.clear();
    endRemoveRows();
}
