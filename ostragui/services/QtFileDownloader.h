#pragma once
// QtFileDownloader: one GET of one file on the GUI's HTTPS session, optionally conditional on
// a stored ETag; keeps the body in memory and reports the validators (ETag, expiration) the
// customization manager caches. Writes no file.
//
// Construction, startDownload and destruction on the GUI thread; the completion and both
// signals run on the session's worker thread, so receivers connect queued.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <map>
#include <memory>
#include <string>

#include "common/http/HLXRequest.h"
#include "common/http/HttpSession.h"

class QtFileDownloader : public QObject {
    Q_OBJECT
public:
    QtFileDownloader(const QUrl& url, std::shared_ptr<Corvalt::HLX::HttpSession> session, QObject* parent,
                     const QVariant& userData);
    // Releases the request first: a completion in progress ends before this returns.
    ~QtFileDownloader() override;

    // Starts the GET; a non-empty etag goes out unchanged as "If-None-Match". False (after
    // emitting downloadFailed) without a session or when the session refuses the request.
    bool startDownload(const QString& etag);

    QVariant userData() const { return userData_; }
    // The body of a 200 answer; read it after downloadedURL arrived.
    QByteArray receivedData() const { return receivedData_; }

    // The validators of a response: "ETag" as it stands; the expiration (seconds since 1970
    // UTC) from a "Cache-Control" that begins with "max-age=" and holds a positive number,
    // else from "Expires". Values not found leave the outputs unchanged.
    static void handleResponseHeaders(const std::map<std::string, std::string>& headers, qint64& expirationTime,
                                      QString& etag);

signals:
    void downloadedURL(QUrl url, QString etag, qint64 expirationTime);
    void downloadFailed(QUrl url);

private:
    void onCompleted(const std::shared_ptr<HLXRequestResponse>& response);
    std::string fileNameForLog() const;

    QByteArray receivedData_;
    QUrl url_;
    std::shared_ptr<Corvalt::HLX::HttpSession> session_;
    QVariant userData_;
    std::shared_ptr<HLXRequest> request_;
};
