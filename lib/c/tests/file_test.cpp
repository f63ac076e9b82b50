// Files: openers and their modes, stream operations, 64-bit seeking past 2 GiB, renaming
// with replacement, and whole-file save and load with backup (also when the disk refuses
// the data: the previous version and its backup must survive).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

#include "jvlib/jvfile.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvutf8fs.h"
#include "lib/c/tests/fs_fixture.h"
#include "lib/c/tests/jvlog_capture.h"

namespace {

using JvFileTest = JvFsTest;

TEST_F(JvFileTest, OpenersHonourTheirModesAndCloseOnExec)
{
    const std::string p = path("f.bin");
    FILE *f = jv_file_create_binary(p.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(jv_file_write(f, "hello world", 11), 11u);
    EXPECT_EQ(jv_file_close(f), 0);

    f = jv_file_update_binary(p.c_str());  // no truncation
    ASSERT_NE(f, nullptr);
    EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(jv_file_seek(f, 6, SEEK_SET), 0);
    EXPECT_EQ(jv_file_write(f, "WORLD", 5), 5u);
    EXPECT_EQ(jv_file_close(f), 0);
    EXPECT_EQ(read(p), "hello WORLD");

    f = jv_file_append_ascii(p.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(jv_file_fprintf(f, "!%d\n", 7), 3);
    jv_file_close(f);
    EXPECT_EQ(read(p), "hello WORLD!7\n");

    f = jv_file_open_binary(p.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(jv_file_get_length(f), 14);
    char buf[32] = {0};
    EXPECT_EQ(jv_file_fgets(buf, sizeof(buf), f), buf);
    EXPECT_STREQ(buf, "hello WORLD!7\n");
    EXPECT_EQ(jv_file_fgets(buf, sizeof(buf), f), nullptr);
    EXPECT_NE(jv_file_feof(f), 0);
    EXPECT_EQ(jv_file_ferror(f), 0);
    EXPECT_EQ(jv_file_write(f, "x", 1), 0u);  // read-only stream
    EXPECT_NE(jv_file_ferror(f), 0);
    jv_file_close(f);

    f = jv_file_create_ascii(p.c_str());  // truncates
    ASSERT_NE(f, nullptr);
    jv_file_close(f);
    EXPECT_EQ(read(p), "");

    errno = 0;
    EXPECT_EQ(jv_file_open_binary(path("missing").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(jv_file_update_binary(path("missing").c_str()), nullptr);
    EXPECT_EQ(jv_file_get_stdin(), stdin);
    EXPECT_EQ(jv_file_get_stdout(), stdout);
    EXPECT_EQ(jv_file_get_stderr(), stderr);
}

TEST_F(JvFileTest, GetLengthKeepsThePosition)
{
    const std::string p = path("len");
    write(p, "0123456789");
    FILE *f = jv_file_open_binary(p.c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(jv_file_seek(f, 3, SEEK_SET), 0);
    EXPECT_EQ(jv_file_get_length(f), 10);
    char c = 0;
    EXPECT_EQ(jv_file_read(f, &c, 1), 1u);
    EXPECT_EQ(c, '3');
    EXPECT_EQ(jv_file_seek64(f, 0, SEEK_SET), 0);  // rewinds
    EXPECT_EQ(ftello(f), 0);
    EXPECT_EQ(jv_file_seek64(f, -2, SEEK_END), 0);
    EXPECT_EQ(jv_file_read(f, &c, 1), 1u);
    EXPECT_EQ(c, '8');
    JvLogCapture log;
    EXPECT_EQ(jv_file_seek64(f, -1, SEEK_SET), -1);
    EXPECT_TRUE(log.contains(6, "SEEK_SET cannot be called with a negative offset")) << log.all();
    jv_file_close(f);
}

// A sparse file grown past 4 GiB: 64-bit seeks reach 3 GiB and the end, the 32-bit length
// and the whole-file load refuse it.
TEST_F(JvFileTest, SeeksAndReadsBeyondTwoGigabytes)
{
    const std::string p = path("sparse");
    const int64_t three = INT64_C(3) << 30;
    const int64_t five = INT64_C(5) << 30;
    FILE *f = jv_file_create_binary(p.c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(jv_file_seek64(f, three, SEEK_SET), 0);
    ASSERT_EQ(jv_file_write(f, "marker", 6), 6u);
    ASSERT_EQ(jv_file_seek64(f, five - three - 6, SEEK_CUR), 0);
    ASSERT_EQ(jv_file_write(f, "ending", 6), 6u);
    ASSERT_EQ(jv_file_close(f), 0);
    struct stat sb;
    ASSERT_EQ(stat(p.c_str(), &sb), 0);
    ASSERT_EQ(sb.st_size, five + 6);

    f = jv_file_open_binary(p.c_str());
    ASSERT_NE(f, nullptr);
    char buf[7] = {0};
    ASSERT_EQ(jv_file_seek64(f, three, SEEK_SET), 0);
    EXPECT_EQ(ftello(f), three);
    ASSERT_EQ(jv_file_read(f, buf, 6), 6u);
    EXPECT_STREQ(buf, "marker");
    ASSERT_EQ(jv_file_seek64(f, -6, SEEK_END), 0);
    ASSERT_EQ(jv_file_read(f, buf, 6), 6u);
    EXPECT_STREQ(buf, "ending");
    // Back by 2^32 + 2^30 - 6 from the end: two steps of 2^31 and a remainder.
    ASSERT_EQ(jv_file_seek64(f, -((INT64_C(1) << 32) + (INT64_C(1) << 30) - 6), SEEK_END), 0);
    EXPECT_EQ(ftello(f), 12);
    ASSERT_EQ(jv_file_seek64(f, three - 12, SEEK_CUR), 0);
    memset(buf, 0, sizeof(buf));
    ASSERT_EQ(jv_file_read(f, buf, 6), 6u);
    EXPECT_STREQ(buf, "marker");
    ASSERT_EQ(jv_file_seek_backwards_64(f, three + 6), 0);
    EXPECT_EQ(ftello(f), 0);
    ASSERT_EQ(jv_file_seek_forwards_64(f, five), 0);
    EXPECT_EQ(ftello(f), five);
    EXPECT_NE(jv_file_seek_backwards_64(f, five + 1), 0);  // before the start
    EXPECT_EQ(jv_file_get_length(f), -1);
    jv_file_close(f);

    void *data = reinterpret_cast<void *>(1);
    size_t len = 5;
    EXPECT_EQ(jv_file_data_load(p.c_str(), &data, &len), -1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(len, 0u);
}

TEST_F(JvFileTest, ExistsTellsAbsenceFromTrouble)
{
    write(path("file"), "x");
    EXPECT_EQ(jv_file_exists(path("file").c_str()), 1);
    EXPECT_EQ(jv_file_exists(dir_.c_str()), 1);
    EXPECT_EQ(jv_file_exists(path("missing").c_str()), 0);
    errno = 0;
    EXPECT_EQ(jv_file_exists(path("file/below").c_str()), -1);  // not absence: ENOTDIR
    EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(JvFileTest, RenameReplaces)
{
    write(path("a"), "new");
    write(path("b"), "old");
    EXPECT_EQ(jv_rename(path("a").c_str(), path("b").c_str()), 0);
    EXPECT_FALSE(exists(path("a")));
    EXPECT_EQ(read(path("b")), "new");
    ASSERT_EQ(mkdir(path("d").c_str(), 0700), 0);
    write(path("d/inside"), "keep");
    EXPECT_EQ(jv_rename(path("b").c_str(), path("d").c_str()), -1);
    EXPECT_EQ(read(path("d/inside")), "keep");
    errno = 0;
    EXPECT_EQ(jv_rename(path("missing").c_str(), path("x").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

// The whole-file operations of both families run through the same table of cases.
struct WholeFile {
    const char *name;
    int (*save)(const char *, const void *, size_t);
    int (*saveWithBackup)(const char *, const void *, size_t);
    int (*load)(const char *, void **, size_t *);
    int (*loadWithBackup)(const char *, void **, size_t *);
};
const WholeFile families[] = {
    {"bytes", jv_file_data_save, jv_file_data_save_with_backup, jv_file_data_load,
     jv_file_data_load_with_backup},
    {"utf8", jv_utf8file_data_save, jv_utf8file_data_save_with_backup, jv_utf8file_data_load,
     jv_utf8file_data_load_with_backup},
};

std::string loaded(int (*load)(const char *, void **, size_t *), const std::string &p, int *rc)
{
    void *data = reinterpret_cast<void *>(1);
    size_t len = 99;
    *rc = load(p.c_str(), &data, &len);
    if (data == nullptr) {
        EXPECT_EQ(len, 0u);
        return "<none>";
    }
    EXPECT_EQ(static_cast<char *>(data)[len], '\0');
    std::string out(static_cast<char *>(data), len);
    jv_free(data);
    return out;
}

TEST_F(JvFileTest, SaveAndLoad)
{
    for (const auto &fam : families) {
        SCOPED_TRACE(fam.name);
        const std::string p = path(std::string("plain-") + fam.name + "-\xc3\xa9");
        int rc = -2;
        EXPECT_EQ(loaded(fam.load, p, &rc), "<none>");
        EXPECT_EQ(rc, -1);
        ASSERT_EQ(fam.save(p.c_str(), nullptr, 0), 0);
        EXPECT_TRUE(exists(p));
        EXPECT_EQ(loaded(fam.load, p, &rc), "");  // a one-byte buffer holding NUL
        EXPECT_EQ(rc, 0);
        std::string bin("a\0b\xff", 4);
        ASSERT_EQ(fam.save(p.c_str(), bin.data(), bin.size()), 0);
        EXPECT_EQ(loaded(fam.load, p, &rc), bin);
        EXPECT_EQ(fam.save(path("no/such/dir").c_str(), "x", 1), -1);
    }
}

TEST_F(JvFileTest, SaveWithBackupKeepsThePreviousVersion)
{
    for (const auto &fam : families) {
        SCOPED_TRACE(fam.name);
        const std::string p = path(std::string("state-") + fam.name);
        JvLogCapture log;
        ASSERT_EQ(fam.saveWithBackup(p.c_str(), "first", 5), 0);
        EXPECT_EQ(read(p), "first");
        EXPECT_FALSE(exists(p + ".bak"));  // nothing to keep yet
        EXPECT_EQ(log.lines().size(), 0u) << log.all();
        write(p + ".tmp", "stale temporary from a crash");
        ASSERT_EQ(fam.saveWithBackup(p.c_str(), "second", 6), 0);
        EXPECT_EQ(read(p), "second");
        EXPECT_EQ(read(p + ".bak"), "first");
        EXPECT_FALSE(exists(p + ".tmp"));

        int rc = -2;
        EXPECT_EQ(loaded(fam.loadWithBackup, p, &rc), "second");
        ASSERT_EQ(unlink(p.c_str()), 0);
        EXPECT_EQ(loaded(fam.loadWithBackup, p, &rc), "first");  // falls back
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(loaded(fam.load, p, &rc), "<none>");
        ASSERT_EQ(unlink((p + ".bak").c_str()), 0);
        EXPECT_EQ(loaded(fam.loadWithBackup, p, &rc), "<none>");
        EXPECT_EQ(rc, -1);
    }
}

// The disk refuses the new data only when the buffered stream is flushed at close (a file
// size limit here). The save must report it and leave the file and its backup alone,
// instead of rotating the backup and installing a cut-off file.
TEST_F(JvFileTest, SaveFailingAtCloseKeepsFileAndBackup)
{
    for (const auto &fam : families) {
        SCOPED_TRACE(fam.name);
        const std::string p = path(std::string("limited-") + fam.name);
        write(p, "current version");
        write(p + ".bak", "older version");
        const std::string fresh = path(std::string("fresh-") + fam.name);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {64, 64};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string big(1000, 'n');  // fits the stream buffer, not the limit
            int a = fam.saveWithBackup(p.c_str(), big.data(), big.size());
            int b = fam.save(fresh.c_str(), big.data(), big.size());
            _exit(a == -1 && b == -1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a save reported success for data the disk refused";
        EXPECT_EQ(read(p), "current version");
        EXPECT_EQ(read(p + ".bak"), "older version");
        EXPECT_FALSE(exists(p + ".tmp"));
    }
}

TEST_F(JvFileTest, SaveWithBackupWhenTheBackupCannotBeMade)
{
    // The backup name is taken by a non-empty directory: the file cannot become the backup,
    // so it stays as it was, the new data is dropped and the temporary file removed.
    const std::string p = path("state");
    write(p, "current");
    ASSERT_EQ(mkdir((p + ".bak").c_str(), 0700), 0);
    write(p + ".bak/child", "c");
    JvLogCapture log;
    EXPECT_EQ(jv_file_data_save_with_backup(p.c_str(), "data", 4), -1);
    EXPECT_TRUE(log.contains(7, "unable to rename the previous file as the backup file")) << log.all();
    EXPECT_EQ(read(p), "current");
    EXPECT_FALSE(exists(p + ".tmp"));
}

}  // namespace
