#pragma once
// The site list behind the locations screen (and the recent-sites list): owned SiteInfo rows
// in the order added, and the collapsed groups. GUI thread only.
#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <vector>

#include "SiteInfo.h"

class SiteListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        IdRole = Qt::UserRole + 1,  // 257
        LatitudeRole,
        LongitudeRole,
        AutomaticRole,
        FlagImageRole,
        GroupRole,
        NameShortRole,
        NameLongRole,
        NameLine1Role,
        NameLine2Role,  // 266
    };

    explicit SiteListModel(QObject* parent = nullptr);
    ~SiteListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Appends a copy as the last row.
    void addSite(const SiteInfo& site);
    void clear();
    // Makes the rows these, in this order, changing in place only what differs: the rows
    // before and after the first and last difference stay (changed contents announced with
    // dataChanged), so a view keeps its place and its items. Whether anything changed.
    bool replaceRows(const std::vector<SiteInfo>& rows);
    // Every row of that flag id (exact) gets the file as its flag, when the file exists.
    // Rows whose image changes are announced with dataChanged (flagImage).
    void updateSiteFlag(const QString& flagId, const QString& filePath);

    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE QString getNumberOfSitesInGroup(const QString& localizedGroup) const;
    Q_INVOKABLE bool isGroupVisible(const QString& localizedGroup) const;
    Q_INVOKABLE void setGroupVisible(const QString& localizedGroup, bool visible);
    Q_INVOKABLE int currentAutomaticSiteIndex() const;
    // A new parentless copy the caller owns (QML takes it under JavaScript ownership).
    Q_INVOKABLE SiteInfo* getItem(int index) const;
    Q_INVOKABLE int getItemCount() const;
    Q_INVOKABLE int getItemIndexBySiteId(const QString& siteId, bool isAutomatic, bool preferRecentlyUsed) const;

private:
    QList<SiteInfo*> rows_;
    QStringList hiddenGroups_;
    QHash<int, QByteArray> roles_;
};
