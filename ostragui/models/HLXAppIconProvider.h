#pragma once
// The QML image provider "appicons": "image://appicons/<id>" -> the icon table's pixmap,
// whatever size is asked for. Called by the QML engine on the GUI thread.
#include <QQuickImageProvider>

class HLXAppIconProvider : public QQuickImageProvider {
public:
    HLXAppIconProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};
