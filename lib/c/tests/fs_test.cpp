// File-system operations: examination, directory chains with the errno mapping by name,
// directory removal, links and truncation.
#include <errno.h>

#include <string>

#include "jvlib/jvfs.h"
#include "lib/c/tests/fs_fixture.h"
#include "lib/c/tests/jvlog_capture.h"

namespace {

using JvStatTest = JvFsTest;
using JvMkdirTest = JvFsTest;
using JvLinkTest = JvFsTest;

TEST_F(JvStatTest, ExaminesWithoutFollowingTheLink)
{
    write(path("file"), "12345");
    ASSERT_EQ(mkdir(path("dir").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path("file").c_str(), path("filelink").c_str()), 0);
    ASSERT_EQ(symlink(path("dir").c_str(), path("dirlink").c_str()), 0);
    const struct {
        std::string name;
        int dir, link;
        int64_t size;
    } rows[] = {
        {"file", 0, 0, 5},
        {"dir", 1, 0, 0},
        {"filelink", 0, 1, 5},  // the link itself, the target's size
        {"dirlink", 1, 1, 0},   // a directory link
    };
    jvstat *st = jv_stat_create();
    ASSERT_NE(st, nullptr);
    for (const auto &row : rows) {
        ASSERT_EQ(jv_stat_lstat(st, path(row.name).c_str()), 0) << row.name;
        EXPECT_EQ(jv_stat_is_directory(st), row.dir) << row.name;
        EXPECT_EQ(jv_stat_is_symlink(st), row.link) << row.name;
        EXPECT_EQ(jv_stat_get_size(st), row.size) << row.name;
    }
    JvLogCapture log;
    EXPECT_EQ(jv_stat_lstat(st, path("missing").c_str()), -1);
    EXPECT_EQ(log.lines().size(), 0u) << "absence is silent: " << log.all();
    EXPECT_EQ(jv_stat_get_size(st), -1);
    EXPECT_EQ(jv_stat_is_directory(st), -1);
    EXPECT_EQ(jv_stat_is_symlink(st), -1);
    ASSERT_EQ(symlink(path("missing").c_str(), path("dangling").c_str()), 0);
    EXPECT_EQ(jv_stat_lstat(st, path("dangling").c_str()), -1);
    EXPECT_EQ(jv_stat_lstat(st, path("file/below").c_str()), -1);
    EXPECT_TRUE(log.contains(7, "lstat() failed on '" + path("file/below") + "', error 20")) << log.all();
    jv_stat_destroy(st);
}

TEST_F(JvMkdirTest, CreatesChains)
{
    EXPECT_EQ(jv_mkdir_recursive(dir_.c_str()), 0);  // exists already
    EXPECT_EQ(jv_mkdir_recursive(path("a/b/c").c_str()), 0);
    EXPECT_TRUE(isDir(path("a/b/c")));
    EXPECT_EQ(jv_mkdir_recursive(path("t/").c_str()), 0);  // trailing separator
    EXPECT_TRUE(isDir(path("t")));
    EXPECT_EQ(jv_mkdir_recursive((dir_ + "\\w1\\w2").c_str()), 0);  // Windows separators
    EXPECT_TRUE(isDir(path("w1/w2")));
    EXPECT_EQ(jv_mkdir_recursive(path("x//y").c_str()), 0);
    EXPECT_TRUE(isDir(path("x/y")));

    EXPECT_EQ(jv_mkdir_file_path(path("f1/f2/file.txt").c_str()), 0);
    EXPECT_TRUE(isDir(path("f1/f2")));
    EXPECT_FALSE(exists(path("f1/f2/file.txt")));
    EXPECT_EQ(jv_mkdir_file_path("bare-name.txt"), 0);
    EXPECT_FALSE(exists("bare-name.txt"));

    EXPECT_EQ(jv_mkdir(path("single").c_str()), 0);
    errno = 0;
    EXPECT_EQ(jv_mkdir(path("single").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
}

TEST_F(JvMkdirTest, RefusalsMapLinuxErrnoByName)
{
    write(path("file"), "x");
    EXPECT_EQ(jv_mkdir_recursive(path("file").c_str()), EEXIST);
    EXPECT_EQ(jv_mkdir_recursive(path("file/sub").c_str()), ENOTDIR);
    EXPECT_EQ(jv_mkdir_recursive(path(std::string(300, 'n')).c_str()), ENAMETOOLONG);
    EXPECT_EQ(ENAMETOOLONG, 36);
    JvLogCapture log;
    EXPECT_EQ(jv_mkdir_file_path(path("file/sub/x.txt").c_str()), -1);
    EXPECT_TRUE(log.contains(7, "creating path '" + path("file/sub") + "' failed, error 20 (not a directory)"))
        << log.all();
}

TEST_F(JvMkdirTest, RmdirRemovesEmptyDirectoriesAndDirectoryLinks)
{
    ASSERT_EQ(mkdir(path("empty").c_str(), 0700), 0);
    EXPECT_EQ(jv_rmdir(path("empty").c_str()), 0);
    EXPECT_FALSE(exists(path("empty")));
    ASSERT_EQ(mkdir(path("full").c_str(), 0700), 0);
    write(path("full/x"), "x");
    errno = 0;
    EXPECT_EQ(jv_rmdir(path("full").c_str()), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    ASSERT_EQ(symlink(path("full").c_str(), path("link").c_str()), 0);
    EXPECT_EQ(jv_rmdir(path("link").c_str()), 0);
    EXPECT_FALSE(exists(path("link")));
    EXPECT_EQ(read(path("full/x")), "x");
    write(path("plain"), "p");
    errno = 0;
    EXPECT_EQ(jv_rmdir(path("plain").c_str()), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_TRUE(exists(path("plain")));
}

TEST_F(JvLinkTest, HardAndSymbolicLinks)
{
    write(path("target"), "content");
    EXPECT_EQ(jv_hardlink(path("target").c_str(), path("hard").c_str()), 0);
    struct stat a, b;
    ASSERT_EQ(stat(path("target").c_str(), &a), 0);
    ASSERT_EQ(stat(path("hard").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    JvLogCapture log;
    EXPECT_EQ(jv_hardlink(path("target").c_str(), path("hard").c_str()), JV_ERROR_GENERIC);
    EXPECT_TRUE(log.contains(6, "link() returned an unhandled error 17")) << log.all();

    EXPECT_EQ(jv_symlink_file(path("target").c_str(), path("soft").c_str()), 0);
    ASSERT_EQ(mkdir(path("dir").c_str(), 0700), 0);
    EXPECT_EQ(jv_symlink_directory(path("dir").c_str(), path("softdir").c_str()), 0);
    char buf[4096] = {0};
    ASSERT_GT(readlink(path("soft").c_str(), buf, sizeof(buf) - 1), 0);
    EXPECT_EQ(std::string(buf), path("target"));
    EXPECT_TRUE(isDir(path("softdir/.")));
    EXPECT_EQ(jv_symlink_file(path("target").c_str(), path("soft").c_str()), JV_ERROR_GENERIC);
}

TEST_F(JvLinkTest, TruncateCutsAndExtends)
{
    write(path("t"), "0123456789");
    EXPECT_EQ(jv_truncate(path("t").c_str(), 4), 0);
    EXPECT_EQ(read(path("t")), "0123");
    EXPECT_EQ(jv_truncate(path("t").c_str(), 6), 0);
    EXPECT_EQ(read(path("t")), std::string("0123\0\0", 6));
    EXPECT_EQ(jv_truncate(path("missing").c_str(), 0), -1);
    EXPECT_EQ(jv_truncate(path("t").c_str(), -1), -1);
}

}  // namespace
