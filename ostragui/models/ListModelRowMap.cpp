/*
 * Builds the map by asking the model for each role it names, at column 0 of the row.
 */
#include "ListModelRowMap.h"

QVariantMap listModelRowToVariantMap(const QAbstractItemModel* model, int row) {
    QVariantMap map;
    // An out-of-range row gives an invalid index, for which data() is not called.
    const QModelIndex index = model->index(row, 0);
    const QHash<int, QByteArray> roles = model->roleNames();
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it)
        map.insert(QString::fromUtf8(it.value()), index.isValid() ? model->data(index, it.key()) : QVariant());
    return map;
}
