/*
 * Keeps local copies of downloaded customization files and serves the appearance values and site
 * icon names read from them. downloadFile starts a QtFileDownloader whose queued signal ends in
 * downloadedFile or downloadFailed; both find the entry again by URL and settle it through one of
 * the two update methods, which decide when that file may be tried again. Entries live in
 * downloads_, keyed by file name and held in memory, while etag and expiry go to the settings
 * storage and outlast the process. The JSON readers work on whatever copy is on disk and do not
 * wait for a download.
 */
#include "ostragui/services/CustomizationManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXSettingsStorage.h"
#include "ostragui/services/QtFileDownloader.h"
#include "ostragui/services/ServiceClock.h"

namespace {

constexpr qint64 kDefaultExpirationSeconds = 2592000;  // 30 days
constexpr qint64 kFirstRetryMs = 60000;
constexpr qint64 kLongestRetryMs = 7200000;

// Shortens a URL for log lines: the part of the path after the last slash, without the query, and
// empty when the path ends in a slash.
std::string lastSegment(const QString& url) { return QUrl(url).fileName().toStdString(); }

// The top-level object of a JSON file; false (logged under the caller's tag) when the file
// cannot be read or holds no object.
bool readJsonObjectFile(const QString& path, const char* tag, const char* readFailure, const char* notAnObject,
                        QVariantMap& object) {
    // On failure the output object is left untouched, so callers can return and keep the values
    // they already hold.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << readFailure << path.toStdString();
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // A parse error yields a null document, so malformed text and valid JSON with an array at the
    // top both end here.
    if (!document.isObject()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << notAnObject;
        return false;
    }
    object = document.object().toVariantMap();
    return true;
}

}  // namespace

// The entry owns its downloader through a raw pointer. Code that ends or replaces a download must
// delete the old one and clear or reassign the pointer, or this destructor would delete it a
// second time.
DownloadFileInfo::~DownloadFileInfo() { delete downloader; }

CustomizationManager::CustomizationManager(SettingsManager* settings,
                                           std::shared_ptr<Corvalt::HLX::HttpSession> session, QObject* parent)
    : QObject(parent),
      settings_(settings),
      session_(std::move(session)),
      dataLocation_(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)) {
    // writableLocation only names the folder. It has to exist before the first download is
    // written, because QSaveFile does not create missing directories.
    QDir().mkpath(dataLocation_);
    // The storage can be null. Reads then report nothing saved and writes return false, so
    // downloads still work but carry no etag.
    settingsStorage_ = HLXSettingsStorage::createInNamespace(
        HLXCustomizationConfig::sdkCompanyName(), HLXCustomizationConfig::sdkProductName(),
        HLXSettingsStorage::CurrentUserReadWrite, jv::registry::RegistryView::Default);
    resetAppearance();
}

CustomizationManager::~CustomizationManager() = default;

// Two checks guard a start: no running download for this URL, and no waiting time or block on this
// file name. False means that nothing new was begun.
bool CustomizationManager::downloadFile(const QString& fileName, const QString& url) {
    constexpr const char* tag = "CustomizationManager::downloadFile";
    const std::shared_ptr<DownloadFileInfo> running = findByUrl(QUrl(url));
    if (running && running->downloader) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Already downloading URL: " << url.toStdString();
        return false;
    }
    if (!canStartDownloadRightNow(fileName)) return false;
    HLXLogLine(JV::LogLevel::Info, tag) << "Downloading: " << url.toStdString() << ", to " << fileName.toStdString();
    addStartedDownloadFileInfo(fileName, url);
    return true;
}

// nextAllowedTime has two special values: -1 blocks further attempts and 0 allows one at once. Any
// other value is a time in milliseconds on ServiceClock. An unknown file name may start.
bool CustomizationManager::canStartDownloadRightNow(const QString& fileName) const {
    const auto it = downloads_.constFind(fileName);
    if (it == downloads_.constEnd()) return true;
    const DownloadFileInfo& info = **it;
    // Tested before nextAllowedTime because a finished download carries -1, which would otherwise
    // keep a file deleted from disk from being fetched again.
    if (info.downloaded && !info.localPath.isEmpty() && !QFileInfo::exists(info.localPath)) {
        HLXLogLine(JV::LogLevel::Warning, "CustomizationManager::canStartDownloadRightNow")
            << "File " << fileName.toStdString() << " was removed locally, redownloading to: " << info.localPath.toStdString();
        return true;
    }
    if (info.nextAllowedTime == -1) return false;
    if (info.nextAllowedTime == 0) return true;
    return ServiceClock::nowMs() >= info.nextAllowedTime;
}

void CustomizationManager::addStartedDownloadFileInfo(const QString& fileName, const QString& url) {
    constexpr const char* tag = "CustomizationManager::addStartedDownloadFileInfo";
    // An existing entry is reused rather than replaced, so its failureCount survives and the retry
    // delay keeps growing across attempts.
    std::shared_ptr<DownloadFileInfo> info = downloads_.value(fileName);
    if (!info) info = std::make_shared<DownloadFileInfo>();
    // The entry can still hold a downloader when the same file name is requested with a different
    // URL. It is dropped here, since an entry tracks one download at a time.
    delete info->downloader;
    info->downloader = nullptr;
    info->fileName = fileName;
    info->localPath = getLocalFilePathForUrl(fileName);
    info->url = url;
    info->lastAttemptTime = ServiceClock::nowMs();

    QString etag;
    qint64 expires = 0;
    bool expired = false;
    // Saved info that has expired while the file is still present leaves the etag set, which makes
    // the request conditional. In the other cases the etag is cleared and the whole content is
    // requested.
    if (getSavedDownloadInfo(url, etag, expires)) {
        HLXLogLine(JV::LogLevel::Debug, tag)
            << "saved info for url:" << lastSegment(url) << ", etag:" << etag.toStdString() << ", exp:" << expires;
        // Expiry is in seconds, unlike the millisecond times in the entry. A value equal to the
        // current second still counts as fresh.
        if (expires >= ServiceClock::nowSeconds()) {
            // Still fresh: only a locally removed file brings us here, so fetch it whole.
            etag.clear();
        } else {
            expired = true;
            // With no local file the etag must not be sent: a server answering "not modified"
            // would send no body, and there would be nothing to write.
            if (!QFileInfo::exists(info->localPath)) {
                HLXLogLine(JV::LogLevel::Info, tag)
                    << "File " << info->localPath.toStdString() << " does not exist although expired";
                etag.clear();
            }
        }
    } else {
        etag.clear();
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "is expired:" << (expired ? "yes" : "no");

    // The expired flag travels as the downloader's user data, because downloadedFile needs it
    // later to choose between replacing the file and keeping it.
    info->downloader = new QtFileDownloader(QUrl(url), session_, nullptr, QVariant(expired));
    // Both connections are queued because the slots delete the downloader that sent the signal. A
    // direct call would destroy it while it is still emitting.
    connect(info->downloader, &QtFileDownloader::downloadedURL, this, &CustomizationManager::downloadedFile,
            Qt::QueuedConnection);
    connect(info->downloader, &QtFileDownloader::downloadFailed, this, &CustomizationManager::downloadFailed,
            Qt::QueuedConnection);
    if (info->downloader->startDownload(etag)) {
        // A new entry joins the map only after a successful start. Otherwise the local pointer is
        // its last owner, and the entry goes away together with its downloader.
        downloads_.insert(fileName, info);
    } else {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to start download for url:" << lastSegment(url);
    }
}

// The downloader's signals carry only the URL while the map is keyed by file name, hence the
// linear search. Both sides are compared as QUrl, not as raw text.
std::shared_ptr<DownloadFileInfo> CustomizationManager::findByUrl(const QUrl& url) const {
    for (const auto& info : downloads_)
        if (QUrl(info->url) == url) return info;
    return nullptr;
}

void CustomizationManager::downloadedFile(QUrl url, QString etag, qint64 expirationTime) {
    constexpr const char* tag = "CustomizationManager::downloadedFile";
    const std::shared_ptr<DownloadFileInfo> info = findByUrl(url);
    if (!info) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Unknown url finished: " << url.toString().toStdString();
        return;
    }
    // The validators are saved only with the content they describe: saved beside a copy that
    // was not replaced, they would keep that stale copy as fresh (and a 304 after it).
    const bool fileMissing = !QFileInfo::exists(info->localPath);
    // The data must be taken before either update method runs, as both delete the downloader that
    // holds it.
    const QByteArray data = info->downloader ? info->downloader->receivedData() : QByteArray();
    const bool expired = info->downloader && info->downloader->userData().toBool();
    if (data.isEmpty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Downloaded nothing from: " << url.path().toStdString();
        // An empty body always schedules a retry, even when an older copy exists, unlike the write
        // failures below, which retry only if there is no file.
        updateFailedDownloadFileInfo(info, true);
        return;
    }
    // The copy on disk stays as it is on this path, so fileDownloaded is not emitted.
    if (!expired && !fileMissing) {
        HLXLogLine(JV::LogLevel::Info, tag) << "File from cache and file exists, ignore: " << url.path().toStdString();
        saveDownloadInfo(info->url, etag, expirationTime);
        updateDownloadedFileInfo(info);
        return;
    }
    // Written beside the target and renamed over it, so a cut write never leaves a partial
    // file that a later run would take as current.
    QSaveFile file(info->localPath);
    if (!file.open(QIODevice::WriteOnly)) {
        HLXLogLine(JV::LogLevel::Warning, tag)
            << "Failed to write to file " << info->localPath.toStdString() << " url: " << info->url.toStdString();
        updateFailedDownloadFileInfo(info, fileMissing);
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "File successfully downloaded from: " << url.path().toStdString();
    // commit performs the rename over the target. Until it succeeds the previous file remains in
    // place, so a short write or a failed rename costs only the new data.
    if (file.write(data) != data.size() || !file.commit()) {
        file.cancelWriting();
        HLXLogLine(JV::LogLevel::Warning, tag)
            << "Failed to write received data to file " << info->localPath.toStdString() << " url: " << info->url.toStdString();
        updateFailedDownloadFileInfo(info, fileMissing);
        return;
    }
    // Must come after the commit, for the reason given above about validators and content.
    saveDownloadInfo(info->url, etag, expirationTime);
    const QString fileName = info->fileName;
    // The entry is settled before the signal goes out, so a directly connected slot that calls
    // downloadFile again meets a finished download and not a running one.
    updateDownloadedFileInfo(info);
    emit fileDownloaded(fileName);
}

void CustomizationManager::downloadFailed(QUrl url) {
    constexpr const char* tag = "CustomizationManager::downloadFailed";
    const std::shared_ptr<DownloadFileInfo> info = findByUrl(url);
    if (!info) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Unknown url failed: " << url.toString().toStdString();
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "Cannot download " << url.toString().toStdString();
    // A failure is retried only when there is no local copy. With an older copy present that one
    // stays in use, and the entry is blocked by -1.
    updateFailedDownloadFileInfo(info, !QFileInfo::exists(info->localPath));
}

void CustomizationManager::updateDownloadedFileInfo(const std::shared_ptr<DownloadFileInfo>& info) {
    if (!info) {
        HLXLogLine(JV::LogLevel::Warning, "CustomizationManager::updateDownloadedFileInfo") << "invalid info";
        return;
    }
    info->downloaded = true;
    delete info->downloader;
    info->downloader = nullptr;
    // Blocks further downloads of this file for as long as the entry lives, unless the local file
    // disappears.
    info->nextAllowedTime = -1;
    info->failureCount = 0;
    info->lastAttemptTime = ServiceClock::nowMs();
}

void CustomizationManager::updateFailedDownloadFileInfo(const std::shared_ptr<DownloadFileInfo>& info, bool retry) {
    if (!info) {
        HLXLogLine(JV::LogLevel::Warning, "CustomizationManager::updateFailedDownloadFileInfo") << "invalid info";
        return;
    }
    ++info->failureCount;
    delete info->downloader;
    info->downloader = nullptr;
    info->lastAttemptTime = ServiceClock::nowMs();
    if (retry) {
        // 1 min, 2 min, 4 min ... capped at 2 h; the shift stops growing long before overflow.
        const int doublings = std::min(info->failureCount - 1, 16);
        // The first failure gives 60000 << 0, one minute; the seventh 60000 << 6 = 3840000 ms, 64
        // minutes; the eighth would give 7680000 ms and is cut to 7200000. The constants must stay
        // 64-bit, since 60000 << 16 does not fit in 32 bits.
        const qint64 delay = std::min(kFirstRetryMs << doublings, kLongestRetryMs);
        info->nextAllowedTime = info->lastAttemptTime + delay;
    } else {
        info->nextAllowedTime = -1;
    }
}

// Hashing gives a key of fixed length and plain characters whatever the URL contains. Changing the
// prefix or the hash would orphan the records already stored.
QString CustomizationManager::savedInfoKey(const QString& url) {
    return QStringLiteral("cdl_") +
           QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool CustomizationManager::getSavedDownloadInfo(const QString& url, QString& etag, qint64& expires) const {
    constexpr const char* tag = "CustomizationManager::getSavedDownloadInfo";
    if (!settingsStorage_) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No settings storage";
        return false;
    }
    const std::string saved = settingsStorage_->getString(savedInfoKey(url).toStdString(), std::string());
    if (saved.empty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No saved download info for url:" << lastSegment(url);
        return false;
    }
    nlohmann::json info;
    // parse throws on malformed text. Catching it here turns a damaged record into "nothing
    // saved", which leads to a full download.
    try {
        info = nlohmann::json::parse(saved);
    } catch (const std::exception& e) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Could not parse saved info for url:" << lastSegment(url)
                                               << ", ex:" << e.what();
        return false;
    }
    if (!info.is_object()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Saved info not valid json object";
        return false;
    }
    // Only saveDownloadInfo writes these values; anything else is treated as nothing saved.
    const auto etagValue = info.find("etag");
    const auto expiresValue = info.find("expires");
    if (etagValue == info.end() || !etagValue->is_string() || expiresValue == info.end() ||
        !expiresValue->is_number()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Saved info not valid json object";
        return false;
    }
    // saveDownloadInfo strips the quotes and HTTP entity tags need them, so they are put back: a
    // stored abc is returned as "abc".
    etag = QStringLiteral("\"") + QString::fromStdString(etagValue->get<std::string>()) + QStringLiteral("\"");
    // The JSON parser picks the number type from the text: non-negative integers come back
    // unsigned, negative ones signed, and those with a fraction or exponent as floating point. A
    // value saved as a signed 64-bit integer is therefore normally read through the unsigned
    // branch.
    if (expiresValue->is_number_float())
        expires = static_cast<qint64>(expiresValue->get<double>());
    else if (expiresValue->is_number_unsigned())
        expires = static_cast<qint64>(expiresValue->get<uint64_t>());
    else
        expires = expiresValue->get<int64_t>();
    return true;
}

bool CustomizationManager::saveDownloadInfo(const QString& url, QString etag, qint64 expires) {
    constexpr const char* tag = "CustomizationManager::saveDownloadInfo";
    if (!settingsStorage_) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No settings storage";
        return false;
    }
    while (etag.startsWith(QLatin1Char('"'))) etag.remove(0, 1);
    while (etag.endsWith(QLatin1Char('"'))) etag.chop(1);
    // Zero or less stands for no expiry given and becomes 30 days from now: at second 1700000000
    // the stored value is 1702592000.
    if (expires <= 0) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Use default expiration";
        expires = ServiceClock::nowSeconds() + kDefaultExpirationSeconds;
    }
    HLXLogLine(JV::LogLevel::Debug, tag)
        << "Save dl info for url:" << lastSegment(url) << ", etag:" << etag.toStdString() << ", expires:" << expires;
    const nlohmann::json info = {{"etag", etag.toStdString()}, {"expires", expires}};
    return settingsStorage_->setString(savedInfoKey(url).toStdString(), info.dump());
}

// Maps a file name, not a URL, to a path directly inside the data folder. Dots and slashes are
// removed with the other special characters, then the dot before a known extension is put back:
// "icons/shop.png" becomes "iconsshoppng" and then "iconsshop.png".
QString CustomizationManager::getLocalFilePathForUrl(const QString& name) const {
    static const QRegularExpression notAllowed(QStringLiteral("[^a-zA-Z0-9_\\-]"));
    QString fileName = name;
    fileName.remove(notAllowed);
    // The minimum length leaves at least one character before the extension, so a name that is
    // just "png" does not turn into ".png". The json case below follows the same rule.
    if (fileName.size() >= 4 && (fileName.endsWith(QLatin1String("png"), Qt::CaseInsensitive) ||
                                 fileName.endsWith(QLatin1String("svg"), Qt::CaseInsensitive)))
        fileName.insert(fileName.size() - 3, QLatin1Char('.'));
    if (fileName.size() >= 5 && fileName.endsWith(QLatin1String("json"), Qt::CaseInsensitive))
        fileName.insert(fileName.size() - 4, QLatin1Char('.'));
    // A name made up only of removed characters, such as one in a non-Latin script, would leave
    // nothing, so the hash of the original name is used.
    if (fileName.isEmpty())
        fileName = QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex());
    if (fileName.isEmpty()) fileName = QStringLiteral("invalid");
    return QDir(dataLocation_).filePath(fileName);
}

void CustomizationManager::refreshDownloads() {
    // Copied first: downloadFile may change the map.
    const auto entries = downloads_.values();
    // Each entry passes the normal checks in downloadFile, so running, blocked and not yet due
    // downloads are skipped, while due retries and locally removed files start.
    for (const auto& info : entries) downloadFile(info->fileName, info->url);
}

void CustomizationManager::resetAppearance() {
    supportUrl_.clear();
    operatorPortalUrl_.clear();
    printedName_.clear();
    // Qt does not know this name, so the colour becomes invalid, which marks it as not set.
    menuBackgroundColor_ = QColor(QStringLiteral("_sd_invalid_sd_"));
}

void CustomizationManager::setAppearanceFile(const QString& path) {
    constexpr const char* tag = "CustomizationManager::setAppearanceFile";
    if (path.isEmpty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "No appearance file, reset";
        resetAppearance();
        return;
    }
    QVariantMap appearance;
    // An unreadable or malformed file keeps the current appearance, whereas an empty path resets
    // it.
    if (!readJsonObjectFile(path, tag, "Failed to read appearance file ", "Appearance file is not JSON!", appearance))
        return;
    // Missing sections turn into empty maps and missing keys into empty strings, so a valid file
    // replaces all four values and nothing carries over from the previous one. An empty colour
    // name likewise makes the colour invalid.
    const QVariantMap urls = appearance.value(QStringLiteral("urls")).toMap();
    const QVariantMap strings = appearance.value(QStringLiteral("strings")).toMap();
    const QVariantMap colors = appearance.value(QStringLiteral("colors")).toMap();
    supportUrl_ = urls.value(QStringLiteral("support")).toString();
    operatorPortalUrl_ = urls.value(QStringLiteral("operator-portal")).toString();
    printedName_ = strings.value(QStringLiteral("printed-name")).toString();
    menuBackgroundColor_.setNamedColor(colors.value(QStringLiteral("menu-background")).toString());
    HLXLogLine(JV::LogLevel::Info, tag) << "support:" << supportUrl_.toStdString() << ", portal:" << operatorPortalUrl_.toStdString()
                                        << ", name:" << printedName_.toStdString()
                                        << ", menu colour:" << menuBackgroundColor_.name().toStdString();
}

void CustomizationManager::setProtectionLogSitesInfo(const QString& fileName, const QString& url) {
    constexpr const char* tag = "CustomizationManager::setProtectionLogSitesInfo";
    // The download finishes later, through a queued signal, so the lines below read the copy left
    // by an earlier one. New content takes effect when this method is called again. The result is
    // ignored because a refused start does not prevent reading the existing file.
    downloadFile(fileName, url);
    const QString path = getLocalFilePathForUrl(fileName);
    if (!QFileInfo::exists(path)) return;
    QVariantMap sites;
    // If the file cannot be used, the site list loaded before stays in force.
    if (!readJsonObjectFile(path, tag, "Failed to read sites.json file ", "sites.json file is not JSON!", sites)) return;
    sitesInfo_ = sites;
    HLXLogLine(JV::LogLevel::Info, tag) << "Sites count: " << sitesInfo_.size();
}

QString CustomizationManager::getProtectionLogSiteIcon(const QString& site) const {
    // The icon names a file below the backend's icon folder and a local file name: only a
    // plain name may come from the downloaded list.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9._\\-]+$"));
    const auto it = sitesInfo_.constFind(site);
    if (it == sitesInfo_.constEnd()) return QString();
    const QString icon = it->toMap().value(QStringLiteral("icon")).toString();
    if (icon.isEmpty()) return QString();
    // The pattern admits no slash, and the separate test refuses a leading dot, which covers "..".
    // So "shop.png" passes and "../shop.png" is refused. The caller gets an empty string, the same
    // as for a site without an icon.
    if (icon.startsWith(QLatin1Char('.')) || !plainName.match(icon).hasMatch()) {
        HLXLogLine(JV::LogLevel::Warning, "CustomizationManager::getProtectionLogSiteIcon")
            << "Icon name refused for site " << site.toStdString();
        return QString();
    }
    return icon;
}

QString CustomizationManager::getSupportUrl() const {
    // Covers both the state after a reset and an appearance file that names no support address.
    return supportUrl_.isEmpty() ? QString::fromLatin1(kDefaultSupportUrl) : supportUrl_;
}

std::shared_ptr<const DownloadFileInfo> CustomizationManager::downloadInfo(const QString& fileName) const {
    // Returns null for an unknown file name. Otherwise the caller shares the live entry, so later
    // changes to its state show through the returned pointer.
    return downloads_.value(fileName);
}
