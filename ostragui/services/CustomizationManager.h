#pragma once
// CustomizationManager: keeps local copies of the small files the backend publishes for the
// GUI (operator icon and appearance, the protection-log sites list and its icons), refreshes
// them with conditional downloads, remembers each URL's validators (ETag, expiration) in the
// settings storage across runs, and parses the appearance and sites files.
//
// GUI thread only; downloader signals arrive queued from the HTTPS session's worker.
#include <QColor>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>

#include "common/http/HttpSession.h"

class HLXSettingsStorage;
class QtFileDownloader;
class SettingsManager;

// One file name's download bookkeeping for this run. Deleting it deletes a running downloader.
struct DownloadFileInfo {
    DownloadFileInfo() = default;
    ~DownloadFileInfo();
    DownloadFileInfo(const DownloadFileInfo&) = delete;
    DownloadFileInfo& operator=(const DownloadFileInfo&) = delete;

    QtFileDownloader* downloader = nullptr;
    QString fileName;
    QString localPath;
    QString url;
    int failureCount = 0;
    qint64 lastAttemptTime = 0;  // ms since 1970 UTC
    qint64 nextAllowedTime = 0;  // 0 any time, -1 not again this run, else the earliest retry (ms)
    bool downloaded = false;
};

class CustomizationManager : public QObject {
    Q_OBJECT
public:
    // The built-in support page when the appearance file names none.
    static constexpr const char* kDefaultSupportUrl = "https://community.corvalt.com/velmora/support";

    CustomizationManager(SettingsManager* settings, std::shared_ptr<Corvalt::HLX::HttpSession> session,
                         QObject* parent = nullptr);
    ~CustomizationManager() override;

    // Starts a download of url into fileName's local path unless one runs for that URL or
    // the entry may not be tried yet; true when started.
    bool downloadFile(const QString& fileName, const QString& url);
    // Asks again for every known file: expired or missing ones are fetched, fresh ones skipped.
    void refreshDownloads();
    void setAppearanceFile(const QString& path);
    void setProtectionLogSitesInfo(const QString& fileName, const QString& url);
    // The "icon" of the site from the sites file when it is a plain file name, else empty.
    QString getProtectionLogSiteIcon(const QString& site) const;
    QString getLocalFilePathForUrl(const QString& name) const;
    QString getSupportUrl() const;
    QString getOperatorPortalUrl() const { return operatorPortalUrl_; }
    QString getPrintedName() const { return printedName_; }
    QColor getMenuBackgroundColor() const { return menuBackgroundColor_; }
    // The protection-log sites file: site key -> site map.
    QVariantMap getProtectionLogSitesInfo() const { return sitesInfo_; }

    // Saved validators of a URL: etag comes back wrapped in double quotes.
    bool getSavedDownloadInfo(const QString& url, QString& etag, qint64& expires) const;
    bool saveDownloadInfo(const QString& url, QString etag, qint64 expires);
    // The settings key of a URL's validators: "cdl_" + MD5 hex of the URL.
    static QString savedInfoKey(const QString& url);

    // The entry of a file name, null when none was started this run (for inspection).
    std::shared_ptr<const DownloadFileInfo> downloadInfo(const QString& fileName) const;

signals:
    void fileDownloaded(const QString& fileName);

public slots:
    void downloadedFile(QUrl url, QString etag, qint64 expirationTime);
    void downloadFailed(QUrl url);

private:
    bool canStartDownloadRightNow(const QString& fileName) const;
    void addStartedDownloadFileInfo(const QString& fileName, const QString& url);
    std::shared_ptr<DownloadFileInfo> findByUrl(const QUrl& url) const;
    void updateDownloadedFileInfo(const std::shared_ptr<DownloadFileInfo>& info);
    void updateFailedDownloadFileInfo(const std::shared_ptr<DownloadFileInfo>& info, bool retry);
    void resetAppearance();

    SettingsManager* settings_;
    std::shared_ptr<Corvalt::HLX::HttpSession> session_;
    std::shared_ptr<HLXSettingsStorage> settingsStorage_;
    QString dataLocation_;
    QMap<QString, std::shared_ptr<DownloadFileInfo>> downloads_;
    QString supportUrl_;
    QString operatorPortalUrl_;
    QString printedName_;
    QColor menuBackgroundColor_;
    QVariantMap sitesInfo_;
};
