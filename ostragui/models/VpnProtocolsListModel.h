#pragma once
// The VPN protocols the client supports, for the protocol dialog. GUI thread only.
#include <QAbstractListModel>
#include <QVariantMap>

#include <vector>

struct ProtocolInfo {
    int protocolId = 0;
    QString name;
    QString details;
    QString remarks;
    bool isIpsec = false;
    bool needsPermission = false;
};

class VpnProtocolsListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        ProtocolNameRole = Qt::UserRole + 1,  // 257
        ProtocolIdRole,
        ProtocolDetailsRole,
        ProtocolRemarksRole,
        ProtocolIsIpsecRole,
        ProtocolNeedsPermissionRole,  // 262
    };

    explicit VpnProtocolsListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A row with the same id leaves its place (announced); the new one is appended (announced).
    void addProtocol(const ProtocolInfo& protocol);
    void clear();

    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE int getItemIndexByProtocolId(int protocolId) const;
    Q_INVOKABLE int getItemCount() const;

private:
    std::vector<ProtocolInfo> rows_;
    QHash<int, QByteArray> roles_;
};
