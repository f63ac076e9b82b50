#pragma once
// The networks the service knows, for the trusted-networks dialog: the rows are shared with
// the controller's change list. GUI thread only.
#include <QAbstractListModel>
#include <QVariantMap>

#include <memory>
#include <vector>

#include "TrustedNetInfo.h"

namespace JVVpnSDK {
class NetworkInfoList;
}

class TrustedNetworkListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        NetworkNameRole = Qt::UserRole + 1,  // 257
        UniqueIdRole,
        IsConnectedRole,
        IsWiredConnectionRole,
        IsTrustedRole,
        NetworkExtraInfoRole,  // 262
    };
    using Rows = std::vector<std::shared_ptr<TrustedNetInfo>>;

    explicit TrustedNetworkListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces every row by the list's networks (nulls skipped), announced as a model reset.
    void setNetworkList(const JVVpnSDK::NetworkInfoList* list);
    // Extra information stays only on wireless networks whose name another identity shares.
    static void filterExtraInfo(Rows& networks);
    void saveTrustedStates();
    // The same shared rows whose trusted flag differs from the saved one, in row order.
    Rows getChangedNetworks() const;
    // The row at a valid index (the id is not compared), else the row with that identity.
    std::shared_ptr<TrustedNetInfo> findNetworkByIndexOrId(int index, const QString& id) const;
    Q_INVOKABLE bool setIsTrusted(int index, const QString& networkId, bool trusted);
    Q_INVOKABLE QVariantMap get(int row) const;

private:
    Rows rows_;
    QHash<int, QByteArray> roles_;
};
