#pragma once
// One grid of the bypass settings screen: HLXAppList::AppItem rows in name order with the
// row and bypass-enabled counters the QML binds to. GUI thread only.
#include <QAbstractListModel>
#include <QVariantMap>

#include <vector>

#include "HLXAppList.h"

class ApplicationsListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int bypassEnabledCount READ bypassEnabledCount NOTIFY bypassEnabledCountChanged)

public:
    enum Roles {
        AppNameRole = Qt::UserRole + 1,  // 257
        UniqueIdRole,
        IsVpnBypassEnabledRole,
        ExtraAppInfoRole,
        IsAppInstalledRole,
        AppIconRole,  // 262
    };
    using AppItem = HLXAppList::AppItem;

    explicit ApplicationsListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    int bypassEnabledCount() const { return bypassEnabledCount_; }

    Q_INVOKABLE QVariantMap get(int row) const;
    void addApps(const HLXAppList::AppItems& apps);
    // True when a row was inserted, false when an existing row was updated.
    bool addOrUpdateApp(const AppItem& item);
    bool updateApp(const AppItem& item);
    bool removeApp(const AppItem& item);
    bool setIsVpnBypassEnabled(int index, const QString& appId, bool enabled);
    // A valid index wins (the id is not compared); else the row with that id, index set to it.
    AppItem* findAppByIndexOrId(int& index, const QString& id);
    void resetFoundMarks();
    std::vector<AppItem> getUnfoundApps() const;
    void clear();

signals:
    void countChanged(int c);
    void bypassEnabledCountChanged(int enabledCount);

private:
    int rowOf(const QString& id) const;
    void updateRow(int row, AppItem& rowItem, const AppItem& newData);
    void updateCounts();

    std::vector<AppItem> rows_;
    QHash<int, QByteArray> roles_;
    int count_ = 0;
    int bypassEnabledCount_ = 0;
};
