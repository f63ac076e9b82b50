// The customization manager: conditional refreshes against nginx (etag on; expires 1h), the
// saved validators checked with md5sum and curl, the retry table on a pinned clock, a cut
// transfer and a cut write (full or read-only data folder) that leave the old file and its
// validators whole, file names and site icons.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/http/HttpSession.h"
#include "common/http/tests/HttpTestSupport.h"
#include "common/settings/HLXSettingsStorage.h"
#include "ostragui/services/CustomizationManager.h"
#include "ostragui/services/ServiceClock.h"
#include "ostragui/tests/services/ServicesTestSupport.h"
#include "platform/testsupport/ThreadTmpfs.h"

using Corvalt::HLX::HttpSession;
using Corvalt::HLX::HttpSessionConfiguration;

namespace {

// Opens the same settings namespace the manager writes to, so a case can read the raw stored value
// or plant a broken one without going through the manager.
std::shared_ptr<HLXSettingsStorage> storage() {
    return HLXSettingsStorage::createInNamespace(HLXCustomizationConfig::sdkCompanyName(),
                                                 HLXCustomizationConfig::sdkProductName(),
                                                 HLXSettingsStorage::CurrentUserReadWrite,
                                                 jv::registry::RegistryView::Default);
}

// Command output ends in a newline and a header line also in a carriage return; both must go
// before the text can serve as a key or be compared. Only the end is stripped, and an empty text
// stays empty.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// Waits until the entry's download has ended (success or failure).
bool settle(CustomizationManager& manager, const QString& fileName) {
    // An entry counts as ended once its downloader pointer is null. A name without an entry never
    // meets the condition, so callers start the download first and assert on the result.
    return svctest::processEventsUntil([&] {
        const auto info = manager.downloadInfo(fileName);
        return info && !info->downloader;
    });
}

// Shared setup for the cases: a PKI made for the test and one HTTP session that trusts its CA.
// Building several managers on that session within a case stands for several program runs, since
// each new manager starts with empty in-memory state while files and settings persist.
class CustomizationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        svctest::application();
        // Each case starts without local copies: another case of the same process may have left
        // one under a name this case downloads, and a present copy changes what a download does.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
        pki = httptest::testDir("pki");
        // The PKI has to exist before the session is initialised, because ca.pem is read from it
        // just below. The test servers get the same folder.
        httptest::makePki(pki);
        session = std::make_shared<HttpSession>();
        ASSERT_TRUE(session->init(std::make_shared<HttpSessionConfiguration>(), httptest::readText(pki + "/ca.pem")));
    }
    // The pinned time is static state of ServiceClock and would otherwise carry over into the next
    // case of the process.
    void TearDown() override { ServiceClock::clearFixedForTesting(); }

    std::string pki;
    std::shared_ptr<HttpSession> session;
};

// Two managers in turn act as two runs. The first downloads the file and saves its validators; the
// second, with the clock moved past the expiry, revalidates. The saved key and value are compared
// with what md5sum and curl compute independently.
TEST_F(CustomizationManagerTest, ConditionalRefreshAgainstNginx) {
    const std::string www = httptest::testDir("www");
    httptest::writeText(www + "/sites.json", "{\"example.com\":{\"icon\":\"example.svg\"}}");
    httptest::NginxServer nginx(pki, httptest::testDir("nginx"),
                                "    location / { root " + www + "; etag on; expires 1h; }");
    const QString url = QString::fromStdString(nginx.url("sites.json"));
    // Taken from the system clock so the pinned time agrees with the server's. Being whole
    // seconds, it allows an exact comparison with now + 3600 further down.
    const int64_t now = std::stoll(jvtest::runCommand("date +%s").output);
    ServiceClock::setFixedMsForTesting(now * 1000);
    std::string localPath;
    {
        CustomizationManager manager(nullptr, session);
        int written = 0;
        QObject::connect(&manager, &CustomizationManager::fileDownloaded, [&](const QString& name) {
            EXPECT_EQ(name, QStringLiteral("sites.json"));
            ++written;
        });
        ASSERT_TRUE(manager.downloadFile(QStringLiteral("sites.json"), url));
        EXPECT_FALSE(manager.downloadFile(QStringLiteral("sites.json"), url));  // already running
        ASSERT_TRUE(settle(manager, QStringLiteral("sites.json")));
        // One completed download emits fileDownloaded exactly once.
        EXPECT_EQ(written, 1);
        localPath = manager.getLocalFilePathForUrl(QStringLiteral("sites.json")).toStdString();
        EXPECT_EQ(jvtest::runCommand("cmp '" + localPath + "' '" + www + "/sites.json'").exitCode, 0);
        // A nextAllowedTime of -1 means no further attempt in this run while the local copy
        // exists, which is why the next call is refused.
        EXPECT_EQ(manager.downloadInfo(QStringLiteral("sites.json"))->nextAllowedTime, -1);
        EXPECT_FALSE(manager.downloadFile(QStringLiteral("sites.json"), url));  // done for this run
    }
    // Stored under "cdl_" + md5sum of the URL: curl's ETag without quotes, now + 3600.
    const std::string key =
        "cdl_" + jvtest::runCommand("printf %s '" + url.toStdString() + "' | md5sum | cut -d' ' -f1").output;
    // A HEAD request through curl, from which sed prints only the value of the ETag header, quotes
    // included.
    const std::string curlEtag = trimmed(jvtest::runCommand(
        "curl -sI --cacert '" + pki + "/ca.pem' '" + url.toStdString() + "' | sed -n 's/^[Ee][Tt]ag: //p'").output);
    // Two quotes and at least one character between them; the substr that strips the quotes relies
    // on this length.
    ASSERT_GE(curlEtag.size(), 3u);
    const std::string saved = storage()->getString(trimmed(key), "");
    // The comparison is on the exact text. nlohmann::json sorts object keys and dump() adds no
    // spaces, so etag comes before expires.
    EXPECT_EQ(saved, nlohmann::json({{"etag", curlEtag.substr(1, curlEtag.size() - 2)}, {"expires", now + 3600}}).dump());

    // A later run after the expiry: the quoted ETag goes out, nginx answers 304 and the file stays.
    ServiceClock::setFixedMsForTesting((now + 7200) * 1000);
    {
        // A fresh manager does not know the -1 left by the first one, so the download is allowed
        // to start again.
        CustomizationManager manager(nullptr, session);
        ASSERT_TRUE(manager.downloadFile(QStringLiteral("sites.json"), url));
        ASSERT_TRUE(settle(manager, QStringLiteral("sites.json")));
        const auto info = manager.downloadInfo(QStringLiteral("sites.json"));
        EXPECT_EQ(info->nextAllowedTime, -1);
        // A 304 is counted as a failure, because no new content arrived. With a local copy present
        // that still leads to -1 rather than to a retry delay.
        EXPECT_EQ(info->failureCount, 1);
        EXPECT_FALSE(manager.downloadFile(QStringLiteral("sites.json"), url));
    }
    EXPECT_EQ(jvtest::runCommand("cmp '" + localPath + "' '" + www + "/sites.json'").exitCode, 0);
    const std::string log = nginx.accessLogWith(" GET /sites.json 304 ");
    // grep -c prints the number of matching lines followed by a newline, so this demands exactly
    // one 304.
    EXPECT_EQ(jvtest::runCommand("printf %s '" + log + "' | grep -c ' GET /sites.json 304 '").output, "1\n") << log;
    // The expiry stays at now + 3600, already in the past at this point, so a later run would
    // revalidate again.
    EXPECT_EQ(storage()->getString(trimmed(key), ""), saved);  // validators unchanged by a 304
}

// The clock is not pinned here: the case runs well within the one-hour lifetime, so the saved copy
// stays fresh for each later manager.
TEST_F(CustomizationManagerTest, FreshCopyIsKeptOrFetchedWholeWhenRemoved) {
    const std::string www = httptest::testDir("www");
    httptest::writeText(www + "/appearance.json", "{\"urls\":{\"support\":\"https://support.example\"}}");
    httptest::NginxServer nginx(pki, httptest::testDir("nginx"),
                                "    location / { root " + www + "; etag on; expires 1h; }");
    const QString url = QString::fromStdString(nginx.url("appearance.json"));
    // The caller picks the local name; it need not match the last part of the URL.
    const QString name = QStringLiteral("OP1_appearance.json");
    CustomizationManager first(nullptr, session);
    ASSERT_TRUE(first.downloadFile(name, url));
    ASSERT_TRUE(settle(first, name));
    const std::string localPath = first.getLocalFilePathForUrl(name).toStdString();
    const std::string original = httptest::readText(localPath);
    // Without this check an empty file would later compare equal to another empty file and prove
    // nothing.
    ASSERT_FALSE(original.empty());

    // Next run, copy still fresh and present: an unconditional GET (nginx would answer a
    // conditional one with 304), whose bytes are ignored even when they differ.
    {
        CustomizationManager manager(nullptr, session);
        ASSERT_TRUE(manager.downloadFile(name, url));
        ASSERT_TRUE(settle(manager, name));
        EXPECT_EQ(manager.downloadInfo(name)->nextAllowedTime, -1);
    }
    // The server content now differs from the local copy, so ignored bytes can be told apart from
    // stored ones.
    httptest::writeText(www + "/appearance.json", "{\"urls\":{\"support\":\"https://changed.example\"}}");
    {
        CustomizationManager manager(nullptr, session);
        ASSERT_TRUE(manager.downloadFile(name, url));
        ASSERT_TRUE(settle(manager, name));
        EXPECT_EQ(httptest::readText(localPath), original);
        EXPECT_EQ(manager.downloadInfo(name)->nextAllowedTime, -1);
        // Removed locally: fetched again, whole.
        ASSERT_EQ(std::remove(localPath.c_str()), 0);
        // The same manager accepts this although nextAllowedTime was just -1: that value blocks a
        // download only as long as the local file is there.
        ASSERT_TRUE(manager.downloadFile(name, url));
        ASSERT_TRUE(settle(manager, name));
        EXPECT_EQ(httptest::readText(localPath), "{\"urls\":{\"support\":\"https://changed.example\"}}");
        manager.setAppearanceFile(QString::fromStdString(localPath));
        EXPECT_EQ(manager.getSupportUrl(), QStringLiteral("https://changed.example"));
    }
    // Four full replies are expected: the first download, the run with unchanged content, the run
    // with changed content and the fetch after the removal.
    const std::string log = nginx.accessLogWith(" GET /appearance.json 200 ", 4);
    EXPECT_EQ(jvtest::runCommand("printf %s '" + log + "' | grep -c ' GET /appearance.json 200 '").output, "4\n")
        << log;
    EXPECT_EQ(log.find(" 304 "), std::string::npos) << log;
}

// Each pass fails once with a 404 and checks the delay it earns, then steps the pinned clock to
// the moment the next attempt is allowed.
TEST_F(CustomizationManagerTest, RetriesBackOffOnlyWithoutALocalCopy) {
    httptest::RawReplyServer server(JV_TEST_HTTP_FIXTURES, pki, httptest::testDir("raw"));
    server.setReply("icon.png", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    const QString url = QString::fromStdString(server.url("icon.png"));
    const QString name = QStringLiteral("OP1_icon.png");
    CustomizationManager manager(nullptr, session);
    const int64_t minute = 60000;
    // Minutes after each failure in a row: the delay doubles from 1 and is capped at 120. The
    // eighth would be 128 by doubling, so it is the first to hit the cap.
    const std::vector<int64_t> delays = {1, 2, 4, 8, 16, 32, 64, 120, 120, 120};
    int64_t now = 1800000000000;
    for (std::size_t i = 0; i < delays.size(); ++i) {
        ServiceClock::setFixedMsForTesting(now);
        ASSERT_TRUE(manager.downloadFile(name, url)) << i;
        ASSERT_TRUE(settle(manager, name));
        const auto info = manager.downloadInfo(name);
        EXPECT_EQ(info->failureCount, static_cast<int>(i + 1));
        EXPECT_EQ(info->nextAllowedTime - now, delays[i] * minute) << "failure " << i + 1;
        // One millisecond too early is refused; the next pass starts exactly at nextAllowedTime
        // and is accepted, which fixes the boundary from both sides.
        ServiceClock::setFixedMsForTesting(info->nextAllowedTime - 1);
        EXPECT_FALSE(manager.downloadFile(name, url));
        now = info->nextAllowedTime;
    }
    // With a local copy a failure is not retried in this run.
    httptest::writeText(manager.getLocalFilePathForUrl(name).toStdString(), "old icon");
    ServiceClock::setFixedMsForTesting(now);
    ASSERT_TRUE(manager.downloadFile(name, url));
    ASSERT_TRUE(settle(manager, name));
    EXPECT_EQ(manager.downloadInfo(name)->nextAllowedTime, -1);
    // A whole day later, far beyond the longest delay of two hours, the answer is still no.
    ServiceClock::setFixedMsForTesting(now + 24 * 60 * minute);
    EXPECT_FALSE(manager.downloadFile(name, url));
    // Ten failures without a copy and one with it make 11 requests; the refused calls sent
    // nothing.
    EXPECT_EQ(server.requests().size(), delays.size() + 1);
}

// An expired copy with its file: the refresh fails in transit, or in writing on a full or
// read-only data folder (a small tmpfs over it, in this thread's own mount namespace); the old
// file and its validators stay, and a later run with room to write stores the new content.
TEST_F(CustomizationManagerTest, CutTransferOrCutWriteLeavesTheOldFileWhole) {
    httptest::RawReplyServer server(JV_TEST_HTTP_FIXTURES, pki, httptest::testDir("raw"));
    // 256 KiB cannot fit on the 64 KiB disk mounted below, so a complete transfer still fails when
    // it is written.
    const std::string big(256 * 1024, 'n');
    const std::string bigReply = "HTTP/1.1 200 OK\r\nETag: \"n\"\r\nContent-Length: " + std::to_string(big.size()) +
                                 "\r\n\r\n" + big;
    // The header promises 9000 bytes but only 11 follow, so the transfer itself ends short.
    server.setReply("cut.json", "HTTP/1.1 200 OK\r\nETag: \"n\"\r\nContent-Length: 9000\r\n\r\n{\"partial\":");
    server.setReply("big.json", bigReply);
    server.setReply("ro.json", bigReply);
    const std::string folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdString();
    // The folder is the mount point and must exist before the tmpfs goes over it; SetUp has
    // removed it.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    // The writes happen on this thread, the GUI thread: only it sees the small disk.
    const jvtest::ThreadTmpfs disk(folder, "size=64k");
    ASSERT_EQ(disk.error(), "") << "needs root";
    auto remount = [&](unsigned long flags, const char* options) { return disk.remount(flags, options); };
    // In seconds this is 1800000000, later than the 1700000000 saved as expiry below, so each copy
    // counts as expired and is requested with its ETag.
    ServiceClock::setFixedMsForTesting(1800000000000);
    {
        CustomizationManager manager(nullptr, session);
        for (const char* name : {"cut.json", "big.json", "ro.json"}) {
            const QString fileName = QString::fromLatin1(name);
            const QString url = QString::fromStdString(server.url(name));
            const std::string localPath = manager.getLocalFilePathForUrl(fileName).toStdString();
            // The old copy and its validators are put in place while the folder is still writable;
            // only the download runs against the read-only mount.
            httptest::writeText(localPath, "{\"old\":true}");
            ASSERT_TRUE(manager.saveDownloadInfo(url, QStringLiteral("\"o\""), 1700000000));
            const bool readOnly = std::string(name) == "ro.json";
            if (readOnly) ASSERT_TRUE(remount(MS_RDONLY, "size=64k"));
            ASSERT_TRUE(manager.downloadFile(fileName, url));
            const bool ended = settle(manager, fileName);
            // The folder is made writable again before the result of settle is asserted, so a
            // download that never ends does not leave it read-only.
            if (readOnly) ASSERT_TRUE(remount(0, "size=64k"));
            ASSERT_TRUE(ended);
            const std::string now = httptest::readText(localPath);
            // Compared inside EXPECT_TRUE so that a mismatch prints the size and the first 40
            // bytes, not up to 256 KiB of content.
            EXPECT_TRUE(now == "{\"old\":true}") << name << ": " << now.size() << " bytes: " << now.substr(0, 40);
            EXPECT_EQ(manager.downloadInfo(fileName)->nextAllowedTime, -1) << name;
            // No temporary file is left beside it.
            EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::Files).filter(fileName.left(3)).size(), 1)
                << name;
            // The validators still describe the old copy: the new ones belong to content not stored.
            QString etag;
            qint64 expires = 0;
            EXPECT_TRUE(manager.getSavedDownloadInfo(url, etag, expires)) << name;
            EXPECT_EQ(etag, QStringLiteral("\"o\"")) << name;
            EXPECT_EQ(expires, 1700000000) << name;
        }
    }
    // The next run, with room to write, finds the copies still expired and stores the new content.
    ASSERT_TRUE(remount(0, "size=4m"));
    {
        CustomizationManager next(nullptr, session);
        // cut.json is left out because its reply would be cut short again. The other two need 512
        // KiB together, which the 4 MiB disk holds.
        for (const char* name : {"big.json", "ro.json"}) {
            const QString fileName = QString::fromLatin1(name);
            const QString url = QString::fromStdString(server.url(name));
            ASSERT_TRUE(next.downloadFile(fileName, url));
            ASSERT_TRUE(settle(next, fileName));
            EXPECT_TRUE(httptest::readText(next.getLocalFilePathForUrl(fileName).toStdString()) == big) << name;
            QString etag;
            qint64 expires = 0;
            EXPECT_TRUE(next.getSavedDownloadInfo(url, etag, expires)) << name;
            // The new ETag is saved only now, together with the content it describes.
            EXPECT_EQ(etag, QStringLiteral("\"n\"")) << name;
        }
    }
    // Every request carried the stored ETag with its quotes.
    EXPECT_EQ(server.requests().size(), 5u);
    // Five requests: three from the first run, two from the second. The second pair still sends
    // the old ETag, which confirms that the failed writes did not replace it.
    for (const auto& request : server.requests()) {
        bool seen = false;
        for (const auto& header : request["headers"])
            if (header[0] == "If-None-Match") seen = header[1] == "\"o\"";
        EXPECT_TRUE(seen) << request.dump();
    }
}

TEST_F(CustomizationManagerTest, LocalFileNames) {
    CustomizationManager manager(nullptr, nullptr);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // SetUp removed this folder, so constructing a manager must have brought it back.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The backslashes keep the compiler from reading two question marks and the following quote as
    // a trigraph; the shell still receives three question marks.
    const std::string md5Question = jvtest::runCommand("printf %s '?\?\?' | md5sum | cut -d' ' -f1").output;
    const std::string md5Empty = jvtest::runCommand("printf '' | md5sum | cut -d' ' -f1").output;
    // Slashes are dropped, and the dot survives only before a known ending, in either letter case:
    // a/b/c.svg becomes abc.svg, while ../../etc/passwd becomes etcpasswd. When no usable
    // character is left, the md5 of the given name is used instead.
    const std::vector<std::pair<QString, std::string>> cases = {
        {"sites.json", "sites.json"},
        {"OP1_appearance.json", "OP1_appearance.json"},
        {"OP1_icon.png", "OP1_icon.png"},
        {"a/b/c.svg", "abc.svg"},
        {"../../etc/passwd", "etcpasswd"},
        {"x.PNG", "x.PNG"},
        {"logo.Json", "logo.Json"},
        {"json", "json"},
        {"svg", "svg"},
        {"???", trimmed(md5Question)},
        {"", trimmed(md5Empty)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager.getLocalFilePathForUrl(c.first), folder + "/" + QString::fromStdString(c.second))
            << c.first.toStdString();
}

TEST_F(CustomizationManagerTest, SiteIconsAreOnlyPlainFileNames) {
    CustomizationManager manager(nullptr, nullptr);
    httptest::writeText(manager.getLocalFilePathForUrl(QStringLiteral("sites.json")).toStdString(),
                       "{\"a.com\":{\"icon\":\"a_1-x.svg\"},\"b.com\":{\"icon\":\"../x\"},"
                       "\"c.com\":{\"icon\":\".hidden.svg\"},\"d.com\":{\"icon\":\"sub/y.svg\"},"
                       "\"e.com\":{\"icon\":\"y.svg?z=1\"},\"f.com\":{},\"g.com\":{\"icon\":\"%2e%2e\"}}");
    // No session: the refresh fails at once and the local copy is read.
    manager.setProtectionLogSitesInfo(QStringLiteral("sites.json"), QStringLiteral("https://localhost/sites.json"));
    // Only the plain name with letters, digits, underscore, hyphen and an extension comes back. A
    // parent path, a leading dot, a subfolder, a query, percent escapes, a missing icon and an
    // unlisted site each give an empty string.
    const std::vector<std::pair<QString, QString>> cases = {
        {"a.com", "a_1-x.svg"}, {"b.com", ""}, {"c.com", ""}, {"d.com", ""},
        {"e.com", ""},          {"f.com", ""}, {"g.com", ""}, {"unknown.com", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(manager.getProtectionLogSiteIcon(c.first), c.second) << c.first.toStdString();
}

TEST_F(CustomizationManagerTest, AppearanceFile) {
    CustomizationManager manager(nullptr, nullptr);
    // Before a file is set the colour is an invalid QColor, which callers can tell apart from a
    // real one.
    EXPECT_FALSE(manager.getMenuBackgroundColor().isValid());
    const std::string path = httptest::testDir("files") + "/appearance.json";
    httptest::writeText(path, "{\"urls\":{\"support\":\"https://s.example\",\"operator-portal\":\"https://p.example\"},"
                             "\"strings\":{\"printed-name\":\"Op One\"},\"colors\":{\"menu-background\":\"#123456\"}}");
    manager.setAppearanceFile(QString::fromStdString(path));
    EXPECT_EQ(manager.getSupportUrl(), QStringLiteral("https://s.example"));
    EXPECT_EQ(manager.getOperatorPortalUrl(), QStringLiteral("https://p.example"));
    EXPECT_EQ(manager.getPrintedName(), QStringLiteral("Op One"));
    EXPECT_EQ(manager.getMenuBackgroundColor(), QColor(0x12, 0x34, 0x56));
    // Not JSON: the values stay.
    httptest::writeText(path, "not json");
    manager.setAppearanceFile(QString::fromStdString(path));
    EXPECT_EQ(manager.getPrintedName(), QStringLiteral("Op One"));
    // An empty path is a reset, unlike an unreadable file: colour and portal URL are cleared and
    // the support URL falls back to its default.
    manager.setAppearanceFile(QString());
    EXPECT_FALSE(manager.getMenuBackgroundColor().isValid());
    EXPECT_TRUE(manager.getOperatorPortalUrl().isEmpty());
    EXPECT_EQ(manager.getSupportUrl(), QString::fromLatin1(CustomizationManager::kDefaultSupportUrl));
}

TEST_F(CustomizationManagerTest, SavedInfoRoundTripAndDefaults) {
    CustomizationManager manager(nullptr, nullptr);
    ServiceClock::setFixedMsForTesting(1800000000000);
    const QString url = QStringLiteral("https://backend.example/hlx-data/0/x.json");
    // An expiry of 0 means none was given. The ETag goes in with its quotes, is stored without
    // them and comes back quoted.
    ASSERT_TRUE(manager.saveDownloadInfo(url, QStringLiteral("\"abc\""), 0));
    QString etag;
    qint64 expires = 0;
    ASSERT_TRUE(manager.getSavedDownloadInfo(url, etag, expires));
    EXPECT_EQ(etag, QStringLiteral("\"abc\""));
    // The pinned milliseconds become 1800000000 seconds, and 30 days of 86400 seconds add 2592000,
    // giving the 1802592000 in the stored text.
    EXPECT_EQ(expires, 1800000000 + 2592000);  // none given: 30 days
    EXPECT_EQ(storage()->getString(manager.savedInfoKey(url).toStdString(), ""),
              "{\"etag\":\"abc\",\"expires\":1802592000}");
    // Text that does not parse, an array instead of an object, an ETag of the wrong type and a
    // missing expiry must each be reported as no saved info.
    for (const char* bad : {"not json", "[1]", "{\"etag\":1,\"expires\":2}", "{\"etag\":\"a\"}"}) {
        storage()->setString(manager.savedInfoKey(url).toStdString(), bad);
        EXPECT_FALSE(manager.getSavedDownloadInfo(url, etag, expires)) << bad;
    }
}

}  // namespace
