// Library logger: sinks and thresholds, line format, file sink, buffer growth, life cycle,
// and one lock on every path in threaded mode (statements and jv_log on the default
// logger must never interleave).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jvlib/jvlog.h"
#include "platform/testsupport/FileText.h"

namespace {

using jvtest::readFile;

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits "YYYY-MM-DD hh:mm:ss rest" into rest; false when the stamp is missing.
bool stripStamp(const std::string &line, std::string *rest)
{
    const std::string pattern = "####-##-## ##:##:## ";
    if (line.size() < pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); i++) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        if (pattern[i] == '#' ? !digit : line[i] != pattern[i]) return false;
    }
    *rest = line.substr(pattern.size());
    return true;
}

// Splits "<path>:<line>[<level>] rest" for a statement from this file.
bool stripPrefix(const std::string &text, int level, std::string *rest)
{
    const std::string file = "log_test.cpp:";
    size_t at = text.find(file);
    size_t space = text.find(' ');
    if (at == std::string::npos || space == std::string::npos || at > space) return false;
    size_t pos = at + file.size();
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') pos++, digits++;
    const std::string tag = "[" + std::to_string(level) + "] ";
    if (digits == 0 || text.compare(pos, tag.size(), tag) != 0) return false;
    *rest = text.substr(pos + tag.size());
    return true;
}

// Every test starts from a fresh default logger with the defaults.
class JvLogTest : public ::testing::Test {
protected:
    void SetUp() override { jv_log_uninit(); }
    void TearDown() override { jv_log_uninit(); }
    std::string tempPath(const std::string &name)
    {
        const char *root = getenv("JV_STATE_ROOT");
        return std::string(root ? root : "/tmp") + "/" + name;
    }
};

TEST_F(JvLogTest, DefaultsWriteUpToLevel8ToStandardError)
{
    testing::internal::CaptureStderr();
    JV_LOG(8, "handled %s", "condition");
    JV_LOG(9, "notable event");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("handled condition"), std::string::npos);
    EXPECT_EQ(err.find("notable event"), std::string::npos);

    jv_log_stderr_set_level(nullptr, 13);
    testing::internal::CaptureStderr();
    JV_LOG(8, "eight");
    JV_LOG(9, "nine");
    JV_LOG(14, "fourteen");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("eight"), std::string::npos);
    EXPECT_NE(err.find("nine"), std::string::npos);
    EXPECT_EQ(err.find("fourteen"), std::string::npos);
}

TEST_F(JvLogTest, LineFormats)
{
    testing::internal::CaptureStderr();
    JV_LOG(7, "statement %d", 1);
    EXPECT_EQ(jv_log(nullptr, 7, "plain %d", 2), 0);
    EXPECT_EQ(jv_log_raw(nullptr, 7, "raw %d", 3), 0);
    EXPECT_EQ(jv_log_macro(nullptr, 6, "some/file.c", 77, "macro %d", 4), 0);
    auto lines = splitLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 4u);
    std::string rest, message;
    ASSERT_TRUE(stripStamp(lines[0], &rest)) << lines[0];
    ASSERT_TRUE(stripPrefix(rest, 7, &message)) << lines[0];
    EXPECT_EQ(message, "statement 1");
    ASSERT_TRUE(stripStamp(lines[1], &rest)) << lines[1];
    EXPECT_EQ(rest, "plain 2");
    EXPECT_EQ(lines[2], "raw 3");
    ASSERT_TRUE(stripStamp(lines[3], &rest)) << lines[3];
    EXPECT_EQ(rest, "some/file.c:77[6] macro 4");
}

struct Collected {
    std::vector<std::string> messages;
    std::vector<int> levels;
};

int collect(const char *message, size_t length, int level, int64_t time, void *user)
{
    auto *c = static_cast<Collected *>(user);
    c->messages.emplace_back(message, length);
    c->levels.push_back(level);
    return time > 0 ? 0 : 1;
}

TEST_F(JvLogTest, CallbackSinkGetsTheBareMessage)
{
    Collected got;
    jv_log_callback_set(nullptr, collect, &got);
    jv_log_callback_enable(nullptr);
    jv_log_stderr_disable(nullptr);
    JV_LOG(13, "trace %s", "line");  // callback threshold defaults to 16
    EXPECT_EQ(jv_log(nullptr, 16, "sixteen"), 0);
    EXPECT_EQ(jv_log(nullptr, 17, "seventeen"), 0);
    ASSERT_EQ(got.messages.size(), 2u);
    EXPECT_EQ(got.messages[0], "trace line");
    EXPECT_EQ(got.levels[0], 13);
    EXPECT_EQ(got.messages[1], "sixteen");
    jv_log_callback_disable(nullptr);
    JV_LOG(1, "off");
    EXPECT_EQ(got.messages.size(), 2u);
}

// A sink at level 9 gets exactly the statements up to 9, in order, whatever is skipped
// around them.
TEST_F(JvLogTest, SinkAtLevel9GetsTheSameLines)
{
    Collected got;
    jv_log_callback_set(nullptr, collect, &got);
    jv_log_callback_set_level(nullptr, 9);
    jv_log_callback_enable(nullptr);
    jv_log_stderr_disable(nullptr);
    for (int level = 1; level <= 16; level++) JV_LOG(level, "line %d", level);
    const std::vector<std::string> want = {"line 1", "line 2", "line 3", "line 4", "line 5",
                                           "line 6", "line 7", "line 8", "line 9"};
    EXPECT_EQ(got.messages, want);
    EXPECT_EQ(got.levels, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

int evaluations = 0;
const char *counted()
{
    evaluations++;
    return "arg";
}

// A statement that no sink takes is dropped before its arguments are even evaluated; every
// switch and threshold setter moves the cut, and a statement just inside it is still written.
TEST_F(JvLogTest, StatementNoSinkTakesIsNotFormatted)
{
    Collected got;
    const std::string logfile = tempPath("cut.log");
    const struct {
        const char *name;
        void (*setup)(Collected *);
        int highestTaken;  // 0: no sink takes anything
    } rows[] = {
        {"defaults", [](Collected *) {}, 8},
        {"stderr at 9", [](Collected *) { jv_log_stderr_set_level(nullptr, 9); }, 9},
        {"stderr off", [](Collected *) { jv_log_stderr_disable(nullptr); }, 0},
        {"stdout at 10",
         [](Collected *) {
             jv_log_stderr_disable(nullptr);
             jv_log_stdout_set_level(nullptr, 10);
             jv_log_stdout_enable(nullptr);
         },
         10},
        {"stdout on, then off",
         [](Collected *) {
             jv_log_stderr_disable(nullptr);
             jv_log_stdout_enable(nullptr);
             jv_log_stdout_disable(nullptr);
         },
         0},
        {"file at 12",
         [](Collected *) {
             jv_log_stderr_disable(nullptr);
             jv_log_logfile_set_level(nullptr, 12);
             jv_log_logfile_enable(nullptr);
         },
         12},
        {"callback (16 by default)",
         [](Collected *c) {
             jv_log_callback_set(nullptr, collect, c);
             jv_log_callback_enable(nullptr);
         },
         16},
        {"callback at 13 beside stderr at 8",
         [](Collected *c) {
             jv_log_callback_set(nullptr, collect, c);
             jv_log_callback_set_level(nullptr, 13);
             jv_log_callback_enable(nullptr);
         },
         13},
        {"callback on, then off, stderr off",
         [](Collected *c) {
             jv_log_callback_set(nullptr, collect, c);
             jv_log_callback_enable(nullptr);
             jv_log_callback_disable(nullptr);
             jv_log_stderr_disable(nullptr);
         },
         0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        jv_log_uninit();
        ASSERT_EQ(jv_log_logfile_set_name(nullptr, logfile.c_str()), 0);
        got = Collected();
        row.setup(&got);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        evaluations = 0;
        if (row.highestTaken > 0) {
            JV_LOG(row.highestTaken, "inside %s", counted());
            EXPECT_EQ(evaluations, 1);
        }
        JV_LOG(row.highestTaken + 1, "outside %s", counted());
        JV_LOG(16 + 1, "outside %s", counted());
        EXPECT_EQ(evaluations, row.highestTaken > 0 ? 1 : 0);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        jv_log_uninit();  // closes the file
        std::string all = out + err + readFile(logfile);
        for (const auto &m : got.messages) all += m + "\n";
        EXPECT_EQ(all.find("outside"), std::string::npos) << all;
        if (row.highestTaken > 0) {
            EXPECT_NE(all.find("inside arg"), std::string::npos) << all;
        }
        remove(logfile.c_str());
    }
}

// Before any logger state exists the cut is the defaults', and a skipped statement does not
// keep the next one from creating the default logger.
TEST_F(JvLogTest, CutBeforeAnyStateFollowsTheDefaults)
{
    evaluations = 0;
    JV_LOG(9, "skipped %s", counted());
    EXPECT_EQ(evaluations, 0);
    testing::internal::CaptureStderr();
    JV_LOG(8, "written %s", counted());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("written arg"), std::string::npos);
    EXPECT_EQ(evaluations, 1);
}

TEST_F(JvLogTest, CallbackOnWithoutFunctionFailsButOtherSinksWrite)
{
    jv_log_callback_enable(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(jv_log(nullptr, 5, "still written"), -1);
    EXPECT_EQ(jv_log(nullptr, 20, "level 20 passes no threshold"), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("still written"), std::string::npos);
}

TEST_F(JvLogTest, FileSinkDefaultNameAppends)
{
    std::string dir = tempPath("logcwd");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    {
        std::ofstream existing("jvdefault.log");
        existing << "earlier line\n";
    }
    jv_log_stderr_disable(nullptr);
    jv_log_logfile_enable(nullptr);
    EXPECT_EQ(jv_log_raw(nullptr, 8, "first"), 0);
    EXPECT_EQ(jv_log_raw(nullptr, 9, "over threshold"), 0);
    jv_log_logfile_set_level(nullptr, 13);
    EXPECT_EQ(jv_log_raw(nullptr, 9, "second"), 0);
    EXPECT_EQ(readFile(dir + "/jvdefault.log"), "earlier line\nfirst\nsecond\n");
    jv_log_uninit();  // closes the stream
    ASSERT_EQ(chdir(old), 0);
}

TEST_F(JvLogTest, FileSinkNamedRecreatedAndUnopenable)
{
    std::string a = tempPath("a.log");
    std::string b = tempPath("b.log");
    jv_log_stderr_disable(nullptr);
    EXPECT_EQ(jv_log_logfile_recreate(nullptr), 0);  // sink off: nothing to do
    jv_log_logfile_enable(nullptr);
    ASSERT_EQ(jv_log_logfile_set_name(nullptr, a.c_str()), 0);
    jv_log_raw(nullptr, 1, "to a");
    ASSERT_EQ(jv_log_logfile_set_name(nullptr, b.c_str()), 0);
    jv_log_raw(nullptr, 1, "to b");
    ASSERT_EQ(rename(b.c_str(), (b + ".old").c_str()), 0);  // rotated away
    EXPECT_EQ(jv_log_logfile_recreate(nullptr), 0);
    jv_log_raw(nullptr, 1, "fresh b");
    EXPECT_EQ(readFile(a), "to a\n");
    EXPECT_EQ(readFile(b + ".old"), "to b\n");
    EXPECT_EQ(readFile(b), "fresh b\n");

    ASSERT_EQ(jv_log_logfile_set_name(nullptr, tempPath("missing/dir/x.log").c_str()), 0);
    EXPECT_EQ(jv_log_raw(nullptr, 1, "nowhere"), -1);
    EXPECT_EQ(jv_log_logfile_recreate(nullptr), -1);
}

TEST_F(JvLogTest, LongMessageGrowsTheBufferAndIsWrittenWhole)
{
    Collected got;
    jv_log_callback_set(nullptr, collect, &got);
    jv_log_callback_enable(nullptr);
    jv_log_stderr_disable(nullptr);
    std::string small = "short";
    std::string big(100000, 'x');
    big += "end";
    JV_LOG(6, "%s", small.c_str());
    JV_LOG(6, "%s", big.c_str());
    JV_LOG(6, "%s", small.c_str());
    ASSERT_EQ(got.messages.size(), 3u);
    EXPECT_EQ(got.messages[0], small);
    EXPECT_EQ(got.messages[1], big);
    EXPECT_EQ(got.messages[2], small);
}

TEST_F(JvLogTest, OwnLoggersAndSyslogMap)
{
    jvlog *log = jv_log_create();
    ASSERT_NE(log, nullptr);
    std::string path = tempPath("own.log");
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    jv_log_logfile_set_filehandle(log, f);  // adopted, closed by the logger
    jv_log_logfile_enable(log);
    jv_log_stderr_disable(log);
    testing::internal::CaptureStderr();
    EXPECT_EQ(jv_log_raw(log, 3, "mine"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(jv_log_syslog_map(log, 16, 7), 0);
    EXPECT_EQ(jv_log_syslog_map(log, 17, 7), -1);
    EXPECT_EQ(jv_log_syslog_map(log, -1, 7), -1);
    jv_log_destroy(log);
    EXPECT_EQ(readFile(path), "mine\n");
}

TEST_F(JvLogTest, UninitTwiceThenFreshDefaults)
{
    jv_log_stderr_disable(nullptr);
    jv_log_uninit();
    jv_log_uninit();
    testing::internal::CaptureStderr();
    JV_LOG(8, "back to defaults");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("back to defaults"), std::string::npos);
    EXPECT_EQ(jv_log_init(), 0);
    EXPECT_EQ(jv_log_init(), 0);
    EXPECT_EQ(jv_log_init_threaded(), 0);
    EXPECT_EQ(jv_log_init_threaded(), 0);
}

TEST_F(JvLogTest, DeathOnMissingFileAndNullLogger)
{
    EXPECT_DEATH(jv_log_macro(nullptr, 5, nullptr, 1, "x"), "Assertion `file != NULL' failed");
    EXPECT_DEATH(jv_log_destroy(nullptr), "Assertion `log != NULL' failed");
}

// The global state, its mutex and a logger's own mutex are made on first use by whichever
// thread comes first while others already read them: the readers must see them whole
// (ThreadSanitizer reports any unsynchronised read of those pointers).
TEST_F(JvLogTest, FirstUseFromManyThreadsAtOnce)
{
    jvlog *own = jv_log_create();
    ASSERT_NE(own, nullptr);
    jv_log_stderr_disable(own);
    std::string path = tempPath("first-use.log");
    ASSERT_EQ(jv_log_logfile_set_name(own, path.c_str()), 0);
    jv_log_logfile_enable(own);
    jv_log_uninit(); // nothing global exists when the threads start
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++) {
        threads.emplace_back([t, own, &go] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            // Statements no sink takes read the global state without a lock, while other
            // threads make it; then each thread turns threaded mode on (the first makes the
            // mutex) and writes through the shared logger, whose own mutex the first makes.
            for (int i = 0; i < 50 * (t % 2); i++) {
                JV_LOG(20, "not taken %d", i);
            }
            EXPECT_EQ(jv_log_init_threaded(), 0);
            for (int i = 0; i < 50; i++) {
                JV_LOG(20, "not taken %d", i);
                jv_log(own, 8, "own t%d-%d", t, i);
            }
        });
    }
    go = true;
    for (auto &th : threads) th.join();
    jv_log_destroy(own);
    int lines = 0;
    for (const std::string &line : splitLines(readFile(path))) {
        lines += line.find("own t") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 300);
}

// The default logger's buffers are shared by the statement path and by jv_log/jv_log_raw
// with NULL; with one lock on both paths no line is ever torn or replaced by another.
TEST_F(JvLogTest, ThreadedWritesThroughEveryPathNeverInterleave)
{
    ASSERT_EQ(jv_log_init_threaded(), 0);
    std::string path = tempPath("threaded.log");
    jv_log_stderr_disable(nullptr);
    ASSERT_EQ(jv_log_logfile_set_name(nullptr, path.c_str()), 0);
    jv_log_logfile_enable(nullptr);
    const int perThread = 300;
    // Messages of different lengths force buffer regrowth while others format.
    auto payload = [](int t, int i) {
        return "t" + std::to_string(t) + "-" + std::to_string(i) + "-" +
               std::string(static_cast<size_t>(1 + (i * 37 + t * 101) % 700), static_cast<char>('a' + t));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++) {
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < perThread; i++) {
                std::string m = payload(t, i);
                switch (t % 3) {
                case 0: JV_LOG(8, "S %s", m.c_str()); break;
                case 1: jv_log(nullptr, 8, "L %s", m.c_str()); break;
                default: jv_log_raw(nullptr, 8, "R %s", m.c_str()); break;
                }
            }
        });
    }
    for (auto &th : threads) th.join();
    jv_log_uninit();

    std::multiset<std::string> expected;
    for (int t = 0; t < 6; t++) {
        for (int i = 0; i < perThread; i++) {
            expected.insert(std::string(t % 3 == 0 ? "S " : t % 3 == 1 ? "L " : "R ") + payload(t, i));
        }
    }
    std::multiset<std::string> seen;
    for (const std::string &line : splitLines(readFile(path))) {
        std::string rest, message;
        if (line.rfind("R ", 0) == 0) {
            seen.insert(line);
        } else if (stripStamp(line, &rest)) {
            seen.insert(stripPrefix(rest, 8, &message) ? message : rest);
        } else {
            seen.insert("garbled: " + line);
        }
    }
    EXPECT_TRUE(seen == expected) << "lines seen " << seen.size() << ", expected " << expected.size();
}

}  // namespace
