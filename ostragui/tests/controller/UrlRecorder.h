#pragma once
// Records the URLs handed to the desktop's URL handler (QDesktopServices::setUrlHandler).
#include <QList>
#include <QObject>
#include <QUrl>

namespace ctrltest {

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

}  // namespace ctrltest
