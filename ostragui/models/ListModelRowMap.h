#pragma once
// The row of any list model as a map from role name to value: what every model's
// QML-invokable get(row) returns. A row outside the model maps every role name to an invalid
// value. GUI thread (the model's thread).
#include <QAbstractItemModel>
#include <QVariantMap>

QVariantMap listModelRowToVariantMap(const QAbstractItemModel* model, int row);
