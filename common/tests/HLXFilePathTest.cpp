// Paths, file operations, whole-file reading and writing, and the known folders, on real
// files under the test's state root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/crypto/HLXCrypto.h"
#include "common/paths/HLXFilePath.h"
#include "common/paths/HLXKnownPaths.h"
#include "common/paths/JVFileUtil.h"
#include "common/tests/CryptoTestSupport.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"

using cryptotest::LogCapture;
using cryptotest::run;

namespace {

// A folder of this test process's state root, in the system's backslash form.
HLXFilePath scratch(const std::string& name) {
    const std::string native = plat::statePath("paths-test/" + name);
    plat::makeDirectories(native);
    return HLXFilePath(native);
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

}  // namespace

TEST(HLXFilePath, SeparatorsAndBuilding) {
    const HLXFilePath program("C:/Program Files/x");
    EXPECT_EQ(program.path(), "C:\\Program Files\\x");
    EXPECT_EQ(program.forwardSlashPath(), "C:/Program Files/x");
    EXPECT_EQ(program.pathW(), u"C:\\Program Files\\x");
    EXPECT_EQ(HLXFilePath(u"D:/Grüße/ж").path(), "D:\\Grüße\\ж");
    EXPECT_EQ(HLXFilePath::separator(), "\\");

    const struct {
        const char* start;
        const char* part;
        const char* result;
    } cds[] = {
        {"C:\\data", "Log", "C:\\data\\Log"}, {"C:\\data\\", "Log", "C:\\data\\Log"}, {"", "Log", "\\Log"},
        {"C:\\data", "a/b", "C:\\data\\a\\b"}, {"C:\\data", "", "C:\\data"},
    };
    for (const auto& c : cds) {
        HLXFilePath path(c.start);
        EXPECT_EQ(path.cd(c.part).path(), c.result) << c.start << " + " << c.part;
    }
    HLXFilePath chained("C:\\x");
    chained.cd("y").cd("z");
    EXPECT_EQ(chained.path(), "C:\\x\\y\\z");

    const struct {
        const char* path;
        const char* result;
    } removals[] = {
        {"C:\\a\\b.txt", "C:\\a\\"}, {"C:\\a\\", "C:\\a\\"}, {"b.txt", ""},
    };
    for (const auto& c : removals) EXPECT_EQ(HLXFilePath(c.path).removeFileName().path(), c.result) << c.path;

    EXPECT_EQ(ensureTrailingSeparator("C:\\a"), "C:\\a\\");
    EXPECT_EQ(ensureTrailingSeparator("C:\\a\\"), "C:\\a\\");
    EXPECT_EQ(ensureTrailingSeparator(""), "");
}

// The prefix test compares whole path parts: C:\a is not a prefix of C:\ab.
TEST(HLXFilePath, PrefixComparesWholeParts) {
    const struct {
        const char* prefix;
        const char* other;
        bool expected;
    } cases[] = {
        {"C:\\Users", "c:\\users\\x", true},
        {"C:\\Users", "C:\\USERS", true},
        {"C:\\Users", "C:\\UsersX", false},
        {"C:\\a", "C:\\ab", false},
        {"C:\\a", "C:\\a\\b", true},
        {"C:\\a\\", "C:\\a\\b", true},
        {"C:\\a\\b", "C:\\a", false},
        {"C:\\Данные", "c:\\данные\\x", true},
        {"C:\\Данные", "c:\\данныеX", false},
        {"/srv/data", "/srv/data/file", true},
        {"/srv/data", "/srv/database", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HLXFilePath(c.prefix).isPrefixOf(HLXFilePath(c.other)), c.expected) << c.prefix << " vs " << c.other;
}

TEST(HLXFilePath, ExistenceDirectoriesAndCdUp) {
    HLXFilePath base = scratch("tree");
    HLXFilePath deep = base;
    deep.cd("a").cd("b");
    EXPECT_FALSE(deep.exists());
    EXPECT_TRUE(deep.mkpath());
    EXPECT_TRUE(deep.exists());
    EXPECT_TRUE(deep.isDirectory());
    EXPECT_TRUE(deep.mkpath());  // already there
    EXPECT_FALSE(HLXFilePath().mkpath());

    HLXFilePath file = deep;
    file.cd("f.txt");
    ASSERT_TRUE(JVFileUtil::writeFile(file.path(), {1, 2, 3}));
    EXPECT_TRUE(file.exists());
    EXPECT_FALSE(file.isDirectory());

    // A link to a folder counts as a folder (a directory link), one to a file does not.
    const std::string link = plat::statePath("paths-test/tree/link");
    ASSERT_EQ(::symlink(deep.forwardSlashPath().c_str(), link.c_str()), 0);
    EXPECT_TRUE(HLXFilePath(link).isDirectory());
    const std::string fileLink = plat::statePath("paths-test/tree/filelink");
    ASSERT_EQ(::symlink(file.forwardSlashPath().c_str(), fileLink.c_str()), 0);
    EXPECT_FALSE(HLXFilePath(fileLink).isDirectory());
    EXPECT_TRUE(HLXFilePath(fileLink).exists());

    HLXFilePath up = deep;
    EXPECT_TRUE(up.cdUp());
    EXPECT_EQ(up.path(), ensureTrailingSeparator(base.path() + "\\a"));
    HLXFilePath upFromSlash(deep.path() + "\\");
    EXPECT_TRUE(upFromSlash.cdUp());
    EXPECT_EQ(upFromSlash.path(), up.path());

    HLXFilePath dangling = base;
    dangling.cd("missing").cd("child");
    const std::string before = dangling.path();
    EXPECT_FALSE(dangling.cdUp());
    EXPECT_EQ(dangling.path(), before);

    // A file in the way of a folder.
    LogCapture log;
    HLXFilePath blocked = file;
    blocked.cd("below");
    EXPECT_FALSE(blocked.mkpath());
    EXPECT_TRUE(log.has("HLXFilePath::mkpath: Failed to create dir:" + blocked.path() + ", err:")) << log.all();
}

TEST(HLXFilePath, DeleteCopyAndPermissions) {
    HLXFilePath base = scratch("ops");
    HLXFilePath source = base;
    source.cd("source.bin");
    std::vector<uint8_t> bytes = cryptotest::patternBytes(200000, 7);
    bytes[10] = 0;
    ASSERT_TRUE(JVFileUtil::writeFile(source.path(), bytes));

    HLXFilePath target = base;
    target.cd("target.bin");
    ASSERT_TRUE(JVFileUtil::writeFile(target.path(), std::vector<uint8_t>(500000, 0xAA)));  // truncated by the copy
    EXPECT_TRUE(source.copyFile(target));
    EXPECT_EQ(run("cmp '" + source.forwardSlashPath() + "' '" + target.forwardSlashPath() + "'").exitCode, 0);

    LogCapture log;
    HLXFilePath missing = base;
    missing.cd("missing.bin");
    EXPECT_FALSE(missing.copyFile(target));
    EXPECT_TRUE(log.has("HLXFilePath::copyFile: Failed to copy file:" + missing.path() + ", to:" + target.path() +
                        ", ex:unable to open source"))
        << log.all();
    EXPECT_FALSE(source.copyFile(HLXFilePath()));

    // Read-only as Windows has it: no write bits; back to writable for the owner.
    ASSERT_EQ(::chmod(target.forwardSlashPath().c_str(), 0664), 0);
    EXPECT_TRUE(target.setPermission(true, false));
    EXPECT_EQ(modeOf(target.forwardSlashPath()), 0444u);
    EXPECT_FALSE(target.setPermission(false, false));
    EXPECT_EQ(modeOf(target.forwardSlashPath()), 0444u);
    EXPECT_TRUE(target.setPermission(true, true));
    EXPECT_EQ(modeOf(target.forwardSlashPath()), 0644u);
    log.clear();
    EXPECT_FALSE(missing.setPermission(true, true));
    EXPECT_TRUE(log.has("5: HLXFilePath::setPermission: File does not exist, cannot set permission")) << log.all();

    EXPECT_TRUE(target.deleteFile());
    EXPECT_FALSE(target.exists());
    log.clear();
    EXPECT_FALSE(target.deleteFile());
    EXPECT_TRUE(log.has("HLXFilePath::deleteFile: Failed to delete file:" + target.path())) << log.all();
    EXPECT_FALSE(HLXFilePath().deleteFile());
}

TEST(JVFileUtil, WholeFilesRoundTrip) {
    HLXFilePath base = scratch("whole");
    HLXFilePath file = base;
    file.cd("data.bin");
    const std::vector<uint8_t> bytes = cryptotest::patternBytes(70001, 3);
    // The system's backslash form reaches the same file.
    ASSERT_TRUE(JVFileUtil::writeFile(file.path(), bytes));
    EXPECT_EQ(JVFileUtil::readFile(file.forwardSlashPath()), bytes);
    // What reached the disk is what sha256sum reads there.
    const auto sum = run("sha256sum '" + file.forwardSlashPath() + "'");
    EXPECT_EQ(sum.output.substr(0, 64), makeSha256HashStr(bytes.data(), bytes.size()));

    ASSERT_TRUE(JVFileUtil::writeFile(file.path(), {}));
    EXPECT_TRUE(JVFileUtil::readFile(file.path()).empty());

    HLXFilePath copy = base;
    copy.cd("copy.bin");
    ASSERT_TRUE(JVFileUtil::writeFile(file.path(), bytes));
    EXPECT_TRUE(JVFileUtil::copyFile(file.path(), copy.path()));
    EXPECT_EQ(JVFileUtil::readFile(copy.path()), bytes);
}

TEST(JVFileUtil, FailuresAreReportedAtTheirLevels) {
    LogCapture log;
    const std::string missing = plat::statePath("paths-test/none/missing.bin");
    EXPECT_TRUE(JVFileUtil::readFile(missing).empty());
    EXPECT_TRUE(log.has("5: JVFileUtil::readFile: File not found or not readable: " + missing)) << log.all();
    EXPECT_FALSE(log.has("2: ")) << log.all();

    EXPECT_TRUE(JVFileUtil::readFile(plat::stateRoot()).empty());  // a folder

    log.clear();
    EXPECT_FALSE(JVFileUtil::writeFile(missing, {1}));
    EXPECT_TRUE(log.has("JVFileUtil::writeFile: unable to open file for writing " + missing)) << log.all();

    // Opening works, the bytes never reach the device: the write must not count as done.
    log.clear();
    EXPECT_FALSE(JVFileUtil::writeFile("/dev/full", std::vector<uint8_t>(10, 1)));
    EXPECT_TRUE(log.has("2: JVFileUtil::writeFile: Failed to write file: /dev/full")) << log.all();

    log.clear();
    const std::string target = plat::statePath("paths-test/never.bin");
    EXPECT_FALSE(JVFileUtil::copyFile(missing, target));
    EXPECT_TRUE(log.has("JVFileUtil::copyFile: unable to open source " + missing)) << log.all();
    EXPECT_FALSE(HLXFilePath(target).exists());  // the target is not touched first
    EXPECT_FALSE(JVFileUtil::copyFile(plat::statePath("paths-test"), "/dev/full"));
}

// A copy onto the file itself, under any spelling or through a hard link, would empty it
// when the target is opened; it is refused and the file keeps its bytes.
TEST(JVFileUtil, CopyOntoTheSameFileIsRefused) {
    HLXFilePath base = scratch("self");
    HLXFilePath file = base;
    file.cd("data.bin");
    const std::vector<uint8_t> bytes = cryptotest::patternBytes(5000, 7);
    ASSERT_TRUE(JVFileUtil::writeFile(file.path(), bytes));
    const std::string link = plat::statePath("paths-test/self/link.bin");
    ASSERT_EQ(::link(file.forwardSlashPath().c_str(), link.c_str()), 0);
    LogCapture log;
    for (const std::string& target :
         {file.path(), file.forwardSlashPath(), plat::statePath("paths-test/self/./data.bin"), link}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(JVFileUtil::copyFile(file.path(), target));
        EXPECT_EQ(JVFileUtil::readFile(file.path()), bytes);
    }
    EXPECT_TRUE(log.has("JVFileUtil::copyFile: Failed to copy")) << log.all();
    EXPECT_FALSE(file.copyFile(file));
    EXPECT_EQ(JVFileUtil::readFile(file.path()), bytes);
}

TEST(HLXKnownPaths, FoldersAndTheirFallback) {
    EXPECT_EQ(HLXKnownPaths::configLocation().forwardSlashPath(),
              plat::knownFolderPath(plat::KnownFolder::LocalAppData, std::nullopt, false));
    EXPECT_EQ(HLXKnownPaths::tempLocation().forwardSlashPath(), plat::knownFolderPath(plat::KnownFolder::Temp) + "/");

    const std::string fallback = plat::statePath("tmp");
    const HLXFilePath made = HLXKnownPaths::fallbackLocation();
    EXPECT_EQ(made.forwardSlashPath(), fallback);
    struct stat info {};
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, 0u);
}

// A fallback folder someone else made first, or anyone may write, is never used.
TEST(HLXKnownPaths, ForeignFallbackIsRefused) {
    const std::string fallback = plat::statePath("tmp");
    const struct {
        const char* what;
        void (*prepare)(const std::string&);
    } cases[] = {
        {"owned by another user",
         [](const std::string& p) {
             ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
             ASSERT_EQ(::chown(p.c_str(), 4321, 4321), 0);
         }},
        {"writable by everyone",
         [](const std::string& p) {
             ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(p.c_str(), 0777), 0);
         }},
        {"a link to another folder",
         [](const std::string& p) { ASSERT_EQ(::symlink(plat::stateRoot().c_str(), p.c_str()), 0); }},
        {"a file", [](const std::string& p) { cryptotest::writeFile(p, "x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run("rm -rf '" + fallback + "'");
        c.prepare(fallback);
        LogCapture log;
        EXPECT_EQ(HLXKnownPaths::fallbackLocation().path(), "");
        EXPECT_TRUE(log.has("2: HLXKnownPaths::fallbackLocation: Fallback folder refused")) << log.all();
    }
}
