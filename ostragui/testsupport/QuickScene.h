#pragma once
// A QML scene file in a window of its own for GUI tests: black background, the root item sized
// to the window; an item found by its object name. Header only: only the programs that test Qt Quick items link Qt Quick. GUI
// thread only.
#include <QQuickItem>
#include <QQuickView>
#include <QSize>
#include <QUrl>

#include <memory>

namespace jvguitest {

// The scene loaded and sized, not yet shown; null when the file does not load.
inline std::unique_ptr<QQuickView> loadQuickScene(const QString& qmlFile, QSize size) {
    auto view = std::make_unique<QQuickView>();
    view->setColor(Qt::black);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setSource(QUrl::fromLocalFile(qmlFile));
    if (view->status() != QQuickView::Ready) return nullptr;
    view->resize(size);
    return view;
}

// The first item of that object name at or under `item` (visible or not).
inline QQuickItem* findUnder(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findUnder(child, name)) return found;
    return nullptr;
}

}  // namespace jvguitest
