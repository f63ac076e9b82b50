#pragma once
// The side menu's entries (title, image, usable), in the order added. GUI thread only.
#include <QAbstractListModel>
#include <QList>

struct MenuItem {
    QString name;
    QString src;
    bool itemEnabled = true;
};

class MenuListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles { NameRole = Qt::UserRole + 1, SrcRole, ItemEnabledRole };

    explicit MenuListModel(QObject* parent = nullptr);
    ~MenuListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void addItem(const MenuItem& item);
    void clear();

private:
    QList<MenuItem*> rows_;
};
