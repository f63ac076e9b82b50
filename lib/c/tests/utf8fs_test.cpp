// The UTF-8 family: malformed paths never reach the file system, names outside ASCII
// survive listing and reuse, and every member behaves like its byte-path twin.
#include <errno.h>

#include <set>
#include <string>

#include "jvlib/jvmalloc.h"
#include "jvlib/jvutf8fs.h"
#include "lib/c/tests/fs_fixture.h"
#include "lib/c/tests/jvlog_capture.h"

namespace {

using JvUtf8FsTest = JvFsTest;

// Entries of a folder, "." and ".." left out.
std::set<std::string> entries(const std::string &dir)
{
    std::set<std::string> names;
    jvutf8dir *d = jv_utf8dir_open(dir.c_str());
    EXPECT_NE(d, nullptr);
    if (d == nullptr) return names;
    while (jv_utf8dir_next(d) == 0) {
        std::string n = jv_utf8dir_fetch_name(d);
        if (n != "." && n != "..") names.insert(n);
    }
    jv_utf8dir_destroy(d);
    return names;
}

TEST_F(JvUtf8FsTest, MalformedPathsTouchNothing)
{
    const std::string overlong = path("x\xC0\x80y");  // C0 80: an overlong NUL
    JvLogCapture log;
    EXPECT_EQ(jv_utf8mkdir_recursive((overlong + "/z").c_str()), ENOMEM);
    EXPECT_EQ(jv_utf8mkdir_recursive(overlong.c_str()), ENOMEM);
    errno = 0;
    EXPECT_EQ(jv_utf8file_exists(overlong.c_str()), -1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(jv_utf8file_open_binary(overlong.c_str()), nullptr);
    EXPECT_TRUE(log.contains(7, "not enough memory for file name '" + overlong + "'")) << log.all();
    EXPECT_EQ(jv_utf8file_create_binary(overlong.c_str()), nullptr);
    EXPECT_EQ(jv_utf8file_data_save(overlong.c_str(), "x", 1), -1);
    EXPECT_EQ(jv_utf8file_data_save_with_backup(overlong.c_str(), "x", 1), -1);
    EXPECT_EQ(jv_utf8mkdir(overlong.c_str()), -1);
    EXPECT_EQ(jv_utf8mkdir_file_path((overlong + "/f").c_str()), -1);
    EXPECT_EQ(jv_utf8hardlink(path("a").c_str(), overlong.c_str()), ENOMEM);
    EXPECT_EQ(jv_utf8symlink_file(path("a").c_str(), overlong.c_str()), ENOMEM);
    EXPECT_EQ(jv_utf8symlink_directory(overlong.c_str(), path("l").c_str()), ENOMEM);
    EXPECT_EQ(jv_utf8dir_open(overlong.c_str()), nullptr);
    // The same bytes as a byte path would have made a folder; nothing exists now.
    EXPECT_TRUE(entries(dir_).empty());

    write(path("a"), "x");
    EXPECT_EQ(jv_utf8rename(path("a").c_str(), (path("b") + "\xED\xA0\x80").c_str()), -1);  // surrogate
    EXPECT_EQ(jv_utf8deletefile((path("a") + "\xFF").c_str()), -1);
    EXPECT_EQ(jv_utf8rmdir((dir_ + "\xC3").c_str()), -1);  // truncated sequence
    EXPECT_EQ(jv_utf8dir_remove_recursive((dir_ + "\xC3").c_str()), -1);
    jvutf8stat *st = jv_utf8stat_create();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(jv_utf8stat_lstat(st, (path("a") + "\xFF").c_str()), -1);
    EXPECT_EQ(jv_utf8stat_get_size(st), -1);
    jv_utf8stat_destroy(st);
    EXPECT_EQ(entries(dir_), (std::set<std::string>{"a"}));
}

TEST_F(JvUtf8FsTest, NamesOutsideAsciiSurviveListingAndReuse)
{
    const std::string name = "Gr\xC3\xBC\xC3\x9F" "e-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.txt";  // Grüße-日本-😀
    FILE *f = jv_utf8file_create_binary(path(name).c_str());
    ASSERT_NE(f, nullptr);
    fputs("hi", f);
    fclose(f);
    ASSERT_EQ(jv_utf8mkdir(path("sub\xC3\xA9").c_str()), 0);

    jvutf8dir *d = jv_utf8dir_open(dir_.c_str());
    ASSERT_NE(d, nullptr);
    bool found = false;
    while (jv_utf8dir_next(d) == 0) {
        const char *fetched = jv_utf8dir_fetch_name(d);
        ASSERT_NE(fetched, nullptr);
        EXPECT_EQ(jv_utf8dir_fetch_name(d), fetched);  // the same pointer for one entry
        if (std::string(fetched) == name) {
            found = true;
            EXPECT_EQ(jv_utf8dir_is_directory(d), 0);
            EXPECT_EQ(jv_utf8dir_is_symlink(d), 0);
            EXPECT_EQ(jv_utf8dir_get_size(d), 2);
            char *copy = jv_utf8dir_copy_name(d);
            EXPECT_EQ(jv_utf8deletefile(path(copy).c_str()), 0);
            jv_free(copy);
        } else if (std::string(fetched) == "sub\xC3\xA9") {
            EXPECT_EQ(jv_utf8dir_is_directory(d), 1);
            EXPECT_EQ(jv_utf8dir_get_size(d), 0);
        }
    }
    JvLogCapture log;
    EXPECT_EQ(jv_utf8dir_fetch_name(d), nullptr);
    EXPECT_EQ(jv_utf8dir_get_error(d), 22);
    EXPECT_TRUE(log.contains(6, "jv_utf8dir_next() has not been successfully called")) << log.all();
    jv_utf8dir_destroy(d);
    EXPECT_TRUE(found);
    EXPECT_FALSE(exists(path(name)));
    EXPECT_EQ(jv_utf8dir_separator(), '/');
}

TEST_F(JvUtf8FsTest, ANameThatIsNotUtf8IsListedButNotConverted)
{
    write(path("bad\xFF"), "x");
    jvutf8dir *d = jv_utf8dir_open(dir_.c_str());
    ASSERT_NE(d, nullptr);
    int unconvertible = 0;
    while (jv_utf8dir_next(d) == 0) {
        if (jv_utf8dir_fetch_name(d) == nullptr) unconvertible++;
    }
    jv_utf8dir_destroy(d);
    EXPECT_EQ(unconvertible, 1);
}

TEST_F(JvUtf8FsTest, MembersBehaveLikeTheirTwins)
{
    const std::string base = path("\xC3\xA4");  // ä
    EXPECT_EQ(jv_utf8mkdir_recursive((base + "/b/c").c_str()), 0);
    EXPECT_TRUE(isDir(base + "/b/c"));
    EXPECT_EQ(jv_utf8mkdir_recursive((base + "/b/c").c_str()), 0);
    EXPECT_EQ(jv_utf8mkdir_file_path((base + "\\w\\file").c_str()), 0);
    EXPECT_TRUE(isDir(base + "/w"));
    write(base + "/file", "12345");
    EXPECT_EQ(jv_utf8mkdir_recursive((base + "/file").c_str()), EEXIST);
    EXPECT_EQ(jv_utf8file_exists((base + "/file").c_str()), 1);
    EXPECT_EQ(jv_utf8file_exists((base + "/none").c_str()), 0);

    jvutf8stat *st = jv_utf8stat_create();
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(jv_utf8stat_lstat(st, (base + "/file").c_str()), 0);
    EXPECT_EQ(jv_utf8stat_is_directory(st), 0);
    EXPECT_EQ(jv_utf8stat_get_size(st), 5);
    ASSERT_EQ(jv_utf8symlink_directory((base + "/b").c_str(), (base + "/lnk").c_str()), 0);
    ASSERT_EQ(jv_utf8stat_lstat(st, (base + "/lnk").c_str()), 0);
    EXPECT_EQ(jv_utf8stat_is_directory(st), 1);
    EXPECT_EQ(jv_utf8stat_is_symlink(st), 1);
    jv_utf8stat_destroy(st);

    EXPECT_EQ(jv_utf8hardlink((base + "/file").c_str(), (base + "/hard").c_str()), 0);
    EXPECT_EQ(read(base + "/hard"), "12345");
    EXPECT_EQ(jv_utf8symlink_file((base + "/file").c_str(), (base + "/soft").c_str()), 0);
    EXPECT_EQ(read(base + "/soft"), "12345");
    write(base + "/other", "o");
    EXPECT_EQ(jv_utf8rename((base + "/other").c_str(), (base + "/file").c_str()), 0);
    EXPECT_EQ(read(base + "/file"), "o");
    EXPECT_EQ(jv_utf8rmdir((base + "/lnk").c_str()), 0);  // the link, not the folder
    EXPECT_TRUE(isDir(base + "/b/c"));
    EXPECT_EQ(jv_utf8rmdir((base + "/b/c").c_str()), 0);
    EXPECT_FALSE(exists(base + "/b/c"));

    FILE *f = jv_utf8file_append_ascii((base + "/log").c_str());
    ASSERT_NE(f, nullptr);
    fputs("one\n", f);
    fclose(f);
    f = jv_utf8file_append_ascii((base + "/log").c_str());
    fputs("two\n", f);
    fclose(f);
    EXPECT_EQ(read(base + "/log"), "one\ntwo\n");
    f = jv_utf8file_create_ascii((base + "/log").c_str());
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(read(base + "/log"), "");
}

TEST_F(JvUtf8FsTest, RemoveRecursiveKeepsWhatLinksPointAt)
{
    const std::string outside = path("outside\xC3\xA9");
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    write(outside + "/precious", "keep me");
    const std::string tree = path("tr\xC3\xA9" "e");
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/inner").c_str(), 0700), 0);
    write(tree + "/inner/f\xC3\xBC", "x");
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/inner/escape").c_str()), 0);
    JvLogCapture log;
    EXPECT_EQ(jv_utf8dir_remove_recursive(tree.c_str()), 0);
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(read(outside + "/precious"), "keep me");
    EXPECT_TRUE(log.contains(13, "jv_utf8deletefile(" + tree + "/inner/f\xC3\xBC)")) << log.all();
}

}  // namespace
