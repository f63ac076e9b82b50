/*
 * Fetches one URL into memory and works out how long the answer may be cached. startDownload
 * builds the request and hands it a callback; onCompleted checks the answer, stores the body, has
 * the headers read and then emits the result. The body is stored before the signal goes out, so a
 * receiver connected queued finds it complete. The object must outlive the request, because the
 * callback holds a plain pointer to it.
 */
#include "ostragui/services/QtFileDownloader.h"

#include <locale.h>
#include <time.h>

#include <exception>

#include "common/logging/HLXLogLine.h"
#include "common/util/HLXUtils.h"
#include "ostragui/services/ServiceClock.h"

namespace {

// The name must match exactly, case included. The pointer leads into the map and is valid only as
// long as the entry is.
const std::string* findHeader(const std::map<std::string, std::string>& headers, const char* name) {
    const auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
}

// The "C" locale for day and month names, made once.
locale_t cLocale() {
    // A function-local static is set up once even when several threads come here first. It is kept
    // until the process ends, so there is no freelocale.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

// The shared pointer keeps the session alive for the request, which is given only the raw pointer.
QtFileDownloader::QtFileDownloader(const QUrl& url, std::shared_ptr<Corvalt::HLX::HttpSession> session,
                                   QObject* parent, const QVariant& userData)
    : QObject(parent), url_(url), session_(std::move(session)), userData_(userData) {}

QtFileDownloader::~QtFileDownloader() {
    HLXLogLine(JV::LogLevel::Debug, "QtFileDownloader::~QtFileDownloader")
        << "delete downloader for url:" << fileNameForLog();
    // Done here rather than left to the members' destruction, so that the callback's target is
    // still a whole QtFileDownloader while a completion finishes.
    request_.reset();
}

// Gives only the last part of the path, so messages that use it leave out the folders and the
// query.
std::string QtFileDownloader::fileNameForLog() const { return url_.fileName(QUrl::FullyEncoded).toStdString(); }

bool QtFileDownloader::startDownload(const QString& etag) {
    constexpr const char* tag = "QtFileDownloader::startDownload";
    if (!session_) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "HTTPS session not available";
        emit downloadFailed(url_);
        return false;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Start download, url:" << fileNameForLog();
    request_ = std::make_shared<HLXRequest>(session_.get());
    request_->setUrl(url_.toString(QUrl::FullyEncoded).toStdString());
    request_->setMethod("GET");
    // Without an ETag the request is unconditional and the server sends the whole file.
    if (!etag.isEmpty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Using ETag:" << etag.toStdString();
        request_->setHeader("If-None-Match", etag.toStdString());
    }
    request_->setResponseCallback([this](std::shared_ptr<HLXRequestResponse> response) { onCompleted(response); });
    if (!request_->start()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to start request, url:" << fileNameForLog();
        emit downloadFailed(url_);
        return false;
    }
    return true;
}

void QtFileDownloader::onCompleted(const std::shared_ptr<HLXRequestResponse>& response) {
    constexpr const char* tag = "QtFileDownloader::onCompleted";
    HLXLogLine(JV::LogLevel::Debug, tag) << "QtFileDownloader download completed";
    const std::string url = url_.toString(QUrl::FullyEncoded).toStdString();
    if (!response || !response->isSuccess()) {
        HLXLogLine(JV::LogLevel::Warning, tag)
            << "Request failed, url:" << url << ", error:" << (response ? response->error() : -1);
        emit downloadFailed(url_);
        return;
    }
    // Anything but 200 counts as a failure, including 304, the answer to an ETag that still
    // matches. The receiver then gets downloadFailed and no new body.
    if (response->statusCode() != 200) {
        HLXLogLine(JV::LogLevel::Warning, tag)
            << "Request failed, url:" << url << ", http status:" << response->statusCode();
        emit downloadFailed(url_);
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Download succeeded, url:" << url;
    const std::vector<uint8_t>& body = response->body();
    // The bytes are added to what is already there, so use one object for one download.
    receivedData_.append(reinterpret_cast<const char*>(body.data()), static_cast<int>(body.size()));
    // 0 and an empty ETag tell the receiver that the answer carried no usable value.
    qint64 expirationTime = 0;
    QString etag;
    handleResponseHeaders(response->headers(), expirationTime, etag);
    emit downloadedURL(url_, etag, expirationTime);
}

void QtFileDownloader::handleResponseHeaders(const std::map<std::string, std::string>& headers,
                                             qint64& expirationTime, QString& etag) {
    constexpr const char* tag = "QtFileDownloader::handleResponseHeaders";
    if (const std::string* value = findHeader(headers, "ETag")) {
        etag = QString::fromStdString(*value);
        HLXLogLine(JV::LogLevel::Debug, tag) << "ETag:" << *value;
    }
    bool fromCacheControl = false;
    if (const std::string* value = findHeader(headers, "Cache-Control")) {
        static const std::string prefix = "max-age=";
        // Only a value that starts with the directive counts. "max-age=3600" is used, while
        // "public, max-age=3600" leaves the choice to "Expires".
        if (value->compare(0, prefix.size(), prefix) == 0) {
            const int maxAge = HLXUtils::stringToInt(value->substr(prefix.size()));
            // A max-age of 0 is handled like one that cannot be read, so "Expires" still gets its
            // turn.
            if (maxAge <= 0) {
                HLXLogLine(JV::LogLevel::Warning, tag) << "Could not parse max-age from Cache-Control header:" << *value;
            } else {
                HLXLogLine(JV::LogLevel::Debug, tag) << "Cache-Control: max-age=" << maxAge;
                // The lifetime becomes a point in time: at 1000000 s a max-age of 3600 gives
                // 1003600.
                expirationTime = ServiceClock::nowSeconds() + maxAge;
                fromCacheControl = true;
                HLXLogLine(JV::LogLevel::Debug, tag) << "Expiration time (from Cache-Control):" << expirationTime;
            }
        }
    }
    // A usable max-age wins over "Expires", as HTTP caching asks.
    if (fromCacheControl) return;
    const std::string* expires = findHeader(headers, "Expires");
    if (!expires) return;
    try {
        struct tm parts = {};
        // The fixed locale matters because day and month names in the header are English whatever
        // the user's language is. Text left over after "GMT" is not looked at.
        const char* end = strptime_l(expires->c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts, cLocale());
        if (!end) {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Could not parse time from Expires header:" << *expires;
            return;
        }
        // timegm takes the parts as UTC, where mktime would shift them by the local time zone.
        // "Thu, 01 Jan 1970 00:01:00 GMT" gives 60.
        const time_t time = timegm(&parts);
        // -1 is the error value of timegm, so the output keeps what it had.
        if (time == static_cast<time_t>(-1)) return;
        expirationTime = static_cast<qint64>(time);
        HLXLogLine(JV::LogLevel::Debug, tag) << "Expiration time (from Expires):" << expirationTime;
    } catch (const std::exception& e) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to parse Expires header, ex:" << e.what();
    }
}
