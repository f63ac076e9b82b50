#pragma once
// Stands in for the trackers graph's QML item until that item exists: an empty item under the
// name the screens use, so a page that declares one still loads. GUI thread (QML).
#include <QQuickItem>

class TrackersViewStandIn : public QQuickItem {
    Q_OBJECT
public:
    explicit TrackersViewStandIn(QQuickItem* parent = nullptr) : QQuickItem(parent) {}
};
