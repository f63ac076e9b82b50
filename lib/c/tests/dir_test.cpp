// Directory listing, file deletion and recursive removal, which must never follow a
// symbolic link out of the tree.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <set>
#include <string>

#include "jvlib/jvdir.h"
#include "jvlib/jvmalloc.h"
#include "lib/c/tests/fs_fixture.h"
#include "lib/c/tests/jvlog_capture.h"

namespace {

using JvDirTest = JvFsTest;

TEST_F(JvDirTest, ListsEveryEntryWithItsKind)
{
    write(path("a"), "1");
    write(path("b"), "22");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path("sub").c_str(), path("link").c_str()), 0);
    jvdir *d = jv_dir_open(dir_.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(jv_dir_fetch_name(d), nullptr);  // before the first next
    EXPECT_EQ(jv_dir_get_error(d), 22);
    std::set<std::string> dirs, files;
    int rc;
    while ((rc = jv_dir_next(d)) == 0) {
        const char *name = jv_dir_fetch_name(d);
        ASSERT_NE(name, nullptr);
        int isDirectory = jv_dir_is_directory(d);
        ASSERT_NE(isDirectory, -1) << name;
        (isDirectory ? dirs : files).insert(name);
        char *copy = jv_dir_copy_name(d);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy, name);
        jv_free(copy);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(jv_dir_get_error(d), 0);
    // "." and ".." are passed through; a link to a directory counts as one.
    EXPECT_EQ(dirs, (std::set<std::string>{".", "..", "sub", "link"}));
    EXPECT_EQ(files, (std::set<std::string>{"a", "b"}));
    JvLogCapture log;
    EXPECT_EQ(jv_dir_fetch_name(d), nullptr);  // after the end
    EXPECT_EQ(jv_dir_get_error(d), 22);
    EXPECT_EQ(jv_dir_is_directory(d), -1);
    EXPECT_TRUE(log.contains(6, "jv_dir_next() has not been successfully called")) << log.all();
    jv_dir_destroy(d);
    EXPECT_EQ(jv_dir_separator(), '/');
}

TEST_F(JvDirTest, ListsTheCurrentDirectory)
{
    write(path("only"), "");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    jvdir *d = jv_dir_open(nullptr);
    ASSERT_NE(d, nullptr);
    std::set<std::string> names;
    while (jv_dir_next(d) == 0) {
        names.insert(jv_dir_fetch_name(d));
        if (names.count("only") && std::string(jv_dir_fetch_name(d)) == "only") {
            EXPECT_EQ(jv_dir_is_directory(d), 0);
        }
    }
    jv_dir_destroy(d);
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "only"}));
}

TEST_F(JvDirTest, OpenFailures)
{
    write(path("file"), "x");
    JvLogCapture log;
    EXPECT_EQ(jv_dir_open(path("missing").c_str()), nullptr);
    EXPECT_EQ(log.lines().size(), 0u) << "a missing directory is not logged: " << log.all();
    EXPECT_EQ(jv_dir_open(path("file").c_str()), nullptr);
    EXPECT_TRUE(log.contains(7, "opendir() for '" + path("file") + "' failed, error 20")) << log.all();
}

TEST_F(JvDirTest, DeleteFiles)
{
    write(path("narrow"), "x");
    EXPECT_EQ(jv_deletefile(path("narrow").c_str()), 0);
    EXPECT_FALSE(exists(path("narrow")));
    errno = 0;
    EXPECT_EQ(jv_deletefile(path("narrow").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    const std::string wideName = path("wide-\xe6\x97\xa5\xf0\x9f\x98\x80");  // 日😀
    write(wideName, "x");
    std::u16string w;
    for (char c : dir_ + "/wide-") w.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    w += u"\u65e5\U0001F600";
    EXPECT_EQ(jv_wdeletefile(w.c_str()), 0);
    EXPECT_FALSE(exists(wideName));
    write(wideName, "x");
    std::u16string broken = w.substr(0, w.size() - 1);  // ends in a lone high surrogate
    EXPECT_EQ(jv_wdeletefile(broken.c_str()), -1);
    EXPECT_TRUE(exists(wideName));
}

// A tree holding links to a folder and a file outside it: removal takes the links, never
// what they point at.
TEST_F(JvDirTest, RemoveRecursiveNeverFollowsLinks)
{
    const std::string outside = path("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    write(outside + "/precious", "keep me");
    ASSERT_EQ(mkdir((outside + "/nested").c_str(), 0700), 0);
    write(outside + "/nested/deep", "keep me too");
    write(path("outside-file"), "keep");

    const std::string tree = path("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/a/b").c_str(), 0700), 0);
    write(tree + "/top", "t");
    write(tree + "/a/mid", "m");
    write(tree + "/a/b/leaf", "l");
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/a/dirlink").c_str()), 0);
    ASSERT_EQ(symlink(path("outside-file").c_str(), (tree + "/a/b/filelink").c_str()), 0);
    ASSERT_EQ(symlink(path("nowhere").c_str(), (tree + "/dangling").c_str()), 0);

    EXPECT_EQ(jv_dir_remove_recursive(tree.c_str()), 0);
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(read(outside + "/precious"), "keep me");
    EXPECT_EQ(read(outside + "/nested/deep"), "keep me too");
    EXPECT_EQ(read(path("outside-file")), "keep");
}

TEST_F(JvDirTest, RemoveRecursiveOnALinkRemovesOnlyTheLink)
{
    ASSERT_EQ(mkdir(path("target").c_str(), 0700), 0);
    write(path("target/file"), "x");
    ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
    EXPECT_EQ(jv_dir_remove_recursive(path("link").c_str()), 0);
    EXPECT_FALSE(exists(path("link")));
    EXPECT_EQ(read(path("target/file")), "x");
}

TEST_F(JvDirTest, RemoveRecursiveRefusals)
{
    write(path("file"), "x");
    JvLogCapture log;
    EXPECT_EQ(jv_dir_remove_recursive(path("file").c_str()), -1);
    EXPECT_TRUE(log.contains(7, "path '" + path("file") + "' is not a directory")) << log.all();
    EXPECT_TRUE(exists(path("file")));
    EXPECT_EQ(jv_dir_remove_recursive(path("missing").c_str()), -1);
    EXPECT_TRUE(log.contains(7, "unable to stat path '" + path("missing") + "'")) << log.all();
}

// Makes a file undeletable (immutable flag for root, a read-only parent otherwise) and
// back; false when this file system cannot do it.
bool setStuck(const std::string &file, bool stuck)
{
    if (geteuid() != 0) {
        std::string parent = file.substr(0, file.rfind('/'));
        return chmod(parent.c_str(), stuck ? 0500 : 0700) == 0;
    }
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = stuck ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

// One entry that cannot go: everything else goes, the directories on its way stay.
TEST_F(JvDirTest, RemoveRecursiveRemovesWhatItCan)
{
    const std::string tree = path("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/locked").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/free").c_str(), 0700), 0);
    write(tree + "/locked/stuck", "s");
    write(tree + "/free/gone", "g");
    write(tree + "/gone", "g");
    if (!setStuck(tree + "/locked/stuck", true)) GTEST_SKIP() << "cannot make a file undeletable here";
    JvLogCapture log;
    EXPECT_EQ(jv_dir_remove_recursive(tree.c_str()), -1);
    EXPECT_TRUE(log.contains(7, "unable to delete file '" + tree + "/locked/stuck'")) << log.all();
    EXPECT_TRUE(exists(tree + "/locked/stuck"));
    EXPECT_FALSE(exists(tree + "/free"));
    EXPECT_FALSE(exists(tree + "/gone"));
    ASSERT_TRUE(setStuck(tree + "/locked/stuck", false));
    EXPECT_EQ(jv_dir_remove_recursive(tree.c_str()), 0);  // a second call finishes the job
    EXPECT_FALSE(exists(tree));
}

}  // namespace
