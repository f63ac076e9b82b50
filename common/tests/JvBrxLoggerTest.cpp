// The logger: banners, levels and their re-reading, the open flags, overlong messages,
// separate loggers, the debug mirror and the caller's last error.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/logging/JvBrxLogger.h"
#include "common/tests/LogTestSupport.h"
#include "platform/WinTypes.h"

using JvBrxLogging::LoggerWin;
using namespace logtest;

namespace {

// time() reads the coarse clock, which can trail the one the log stamps come from by a tick.
time_t preciseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Drops the nanoseconds, so the result compares directly with the whole-second part of a log
    // stamp.
    return now.tv_sec;
}

// The start banner of a UTC log, opened as root with TZ=UTC0.
const char kUtcBanner[] = "***  LOGGING STARTED  *** (UTC+00:00, local:+0:00, session: 0x0)";

// No namespace is passed on, so tests that open with u"default" and with u"" both read their log
// from this one folder.
std::string logFile(const std::string& name) { return machineLogFolder("Velmora") + "/" + name + ".log"; }

// The empty line that opens a run comes back as "", but so does a line that breaks the format,
// because messageOf() returns an empty string for it. A malformed line therefore shows up as an
// unexpected "" in the comparison.
std::vector<std::string> messages(const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& line : readLines(logFile(name))) out.push_back(line.empty() ? "" : messageOf(line));
    return out;
}

// Pads to at least four digits and grows beyond that, as the id field does: 26 gives "001a" and
// 100000 gives "186a0".
std::string hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%04lx", value);
    return text;
}

}  // namespace

TEST(JvBrxLogger, LinesCarryTimeIdsMarkTagAndMessage) {
    // POSIX zone strings count westwards, so "IST-5:30" lies 5:30 ahead of UTC and the banner
    // shows local:+5:30.
    ScopedEnv zone("TZ", "IST-5:30");
    // The variable holds decimal text while the banner prints hex, so 26 appears as session: 0x1a.
    ScopedEnv session("JV_SESSION_ID", "26");
    const time_t before = preciseNow();
    {
        LoggerWin logger;
        logger.open(u"default", u"Velmora", u"svc", 4, JvBrxLogging::kFlagUtc);
        // The logger is opened at level 4, so the calls at levels 5 and 6 must leave no line; the
        // expected list stops at "value 4".
        for (int level = 1; level <= 6; ++level)
            jvBrxLogPrintTaggedToA(&logger, level, "Class::method", "value %d", level);
        logger.log(4, u"wide %ls and %hs", u"caf\u00e9", "narrow");
        logger.close();
    }
    const time_t after = preciseNow();

    const std::vector<std::string> lines = readLines(logFile("svc"));
    const std::vector<std::string> expected = {
        "",
        "***  LOGGING STARTED  *** (UTC+00:00, local:+5:30, session: 0x1a)",
        "Class::method: value 1",
        "Class::method: value 2",
        "Class::method: value 3",
        "Class::method: value 4",
        "wide caf\xc3\xa9 and narrow",
        "***  LOGGING ENDED  ***",
    };
    EXPECT_EQ(messages("svc"), expected);
    ASSERT_EQ(lines.size(), expected.size());
    // One mark for each line after the leading empty one: the start banner, levels 1 to 4, the
    // wide line and the end banner. That is why the loop starts at 1 and reads marks[i - 1].
    const std::vector<std::string> marks = {" I", "*F", "*E", ".W", " I", " I", " I"};
    const std::string ids = "[" + hex(static_cast<unsigned long>(::getpid())) + "." +
                            hex(static_cast<unsigned long>(::syscall(SYS_gettid))) + "]";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(matchesLineFormat(lines[i])) << lines[i];
        EXPECT_EQ(markOf(lines[i]), marks[i - 1]) << lines[i];
        // The id field starts at column 24: 19 characters of date and time, four of ".mmm" and one
        // space.
        EXPECT_EQ(lines[i].substr(24, ids.size()), ids) << lines[i];
        // Fixed-width, year-first stamps sort as text in time order, so plain string comparison
        // can check that each lies between before and after.
        const std::string stamp = lines[i].substr(0, 19);
        EXPECT_GE(stamp, timestampOf(before, true)) << "UTC, not local time";
        EXPECT_LE(stamp, timestampOf(after, true));
    }
}

TEST(JvBrxLogger, LocalTimeLogsShowTheirOffsetFromUtc) {
    struct Case {
        const char* tz;
        const char* banner;
    };
    // The sign in a zone string is reversed in the banner: "NST3:30" is west of UTC. For that zone
    // the expected text carries the minus on the hours and on the minutes, giving -3:-30.
    const Case cases[] = {
        {"IST-5:30", "***  LOGGING STARTED  *** (UTC+5:30, session: 0x0)"},
        {"NST3:30", "***  LOGGING STARTED  *** (UTC-3:-30, session: 0x0)"},
        {"UTC0", "***  LOGGING STARTED  *** (UTC+0:00, session: 0x0)"},
        {"NPT-5:45", "***  LOGGING STARTED  *** (UTC+5:45, session: 0x0)"},
    };
    int round = 0;
    for (const Case& c : cases) {
        ScopedEnv zone("TZ", c.tz);
        // A file of its own for each case, since a log that is opened again is appended to and the
        // count of four lines below would no longer hold.
        const std::string name = "local" + std::to_string(round++);
        const time_t before = preciseNow();
        {
            LoggerWin logger;
            logger.open("default", "Velmora", name.c_str(), 4, 0);
            logger.log(3, "local line");
            logger.close();
        }
        const time_t after = preciseNow();
        const std::vector<std::string> lines = readLines(logFile(name));
        ASSERT_EQ(lines.size(), 4u) << c.tz;
        EXPECT_EQ(messageOf(lines[1]), c.banner);
        const std::string stamp = lines[2].substr(0, 19);
        EXPECT_GE(stamp, timestampOf(before, false)) << c.tz;
        EXPECT_LE(stamp, timestampOf(after, false)) << c.tz;
    }
}

TEST(JvBrxLogger, ConfigurationIsReReadOnlyAfterSixtySeconds) {
    ScopedEnv zone("TZ", "UTC0");
    auto clock = std::make_shared<ManualClock>();
    // The logger shares this clock, which moves only through advance(), so the test hits the
    // re-read limit to the millisecond without sleeping.
    LoggerWin logger(clock);
    logger.open(u"default", u"Velmora", u"svc", 4, JvBrxLogging::kFlagUtc);
    logger.log(5, "hidden 1");
    ASSERT_TRUE(setLoggingDword(u"Velmora\\svc", u"LogLevel", 6));
    // Exactly 60000 ms after the open the old level still applies; the new value is picked up only
    // once more than that has passed.
    clock->advance(60000);
    logger.log(5, "hidden 2");
    EXPECT_FALSE(logger.isEnabled(6));
    // This brings the elapsed time to 60001 ms, so the next call reads LogLevel 6 and lets level 5
    // through.
    clock->advance(1);
    logger.log(5, "shown 1");
    EXPECT_TRUE(logger.isEnabled(6));

    ASSERT_TRUE(setLoggingDword(u"Velmora", u"LogLevel", 1));  // the program's own value still wins
    ASSERT_TRUE(setLoggingDword(u"Velmora\\svc", u"LogLevel", 2));
    // The wait counts from the last re-read, so a further 60001 ms is needed. Afterwards level 2
    // still gets through, which it would not if the product's value of 1 applied.
    clock->advance(60001);
    logger.log(3, "hidden 3");
    logger.log(2, "shown 2");
    logger.close();
    EXPECT_EQ(messages("svc"), (std::vector<std::string>{"", kUtcBanner, "shown 1", "shown 2"}))
        << "the closing banner (level 4) is filtered at level 2";
}

TEST(JvBrxLogger, LevelZeroWritesNothingButNegativeLevels) {
    // The value sits on the top logging key and still overrides the level 4 passed to open().
    ASSERT_TRUE(setLoggingDword(u"", u"LogLevel", 0));
    LoggerWin logger;
    logger.open(u"", u"Velmora", u"quiet", 4, 0);
    logger.log(1, "fatal but filtered");
    // A message passes when its level is not above the limit, so -1 passes at 0. It has no letter
    // of its own and gets two spaces as its mark.
    logger.log(-1, "below zero");
    logger.close();
    const std::vector<std::string> lines = readLines(logFile("quiet"));
    ASSERT_EQ(lines.size(), 1u) << "no banners, no empty line";
    EXPECT_EQ(markOf(lines[0]), "  ");
    EXPECT_EQ(messageOf(lines[0]), "below zero");
}

TEST(JvBrxLogger, BannersAtTheDebugLevelWithFlag2) {
    struct Case {
        uint32_t level;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {4, {"line"}},
        {5, {"", kUtcBanner, "line", "***  LOGGING ENDED  ***"}},
    };
    ScopedEnv zone("TZ", "UTC0");
    for (const Case& c : cases) {
        // Builds "banner4" and "banner5", so each case has its own registry key and its own log
        // file.
        const std::u16string name = u"banner" + std::u16string(1, static_cast<char16_t>(u'0' + c.level));
        ASSERT_TRUE(setLoggingDword(u"Velmora\\" + name, u"LogLevel", c.level));
        LoggerWin logger;
        logger.open(u"", u"Velmora", name.c_str(), 4, JvBrxLogging::kFlagUtc | JvBrxLogging::kFlagBannersAtDebug);
        logger.log(4, "line");
        logger.close();
        const std::string file(name.begin(), name.end());
        EXPECT_EQ(messages(file), c.expected) << c.level;
        // With level 4 the file holds a single line, so index 1 exists only in the level 5 case.
        if (c.level == 5) {
            EXPECT_EQ(markOf(readLines(logFile(file))[1]), " D");
        }
    }
}

TEST(JvBrxLogger, ASecondOpenChangesNothing) {
    ScopedEnv zone("TZ", "UTC0");
    LoggerWin logger;
    logger.open(u"", u"Velmora", u"first", 4, JvBrxLogging::kFlagUtc);
    // Differs from the first open in namespace, name, level and flags, so any setting taken over
    // from it would show in the checks below.
    logger.open(u"test", u"Velmora", u"second", 6, 0);
    logger.log(5, "not at level 6");
    logger.log(4, "into the first");
    logger.close();
    EXPECT_EQ(messages("first"),
              (std::vector<std::string>{"", kUtcBanner, "into the first", "***  LOGGING ENDED  ***"}));
    EXPECT_FALSE(exists(machineLogFolder("Velmora", "test")));
}

TEST(JvBrxLogger, EachOpenStartsWithAnEmptyLineAndABanner) {
    LoggerWin logger;
    for (const char* text : {"run 1", "run 2"}) {
        // The same object is opened again after close(), and the second run is appended to the
        // same file.
        logger.open(u"", u"Velmora", u"svc", 4, JvBrxLogging::kFlagUtc);
        logger.log(4, text);
        logger.close();
    }
    const std::vector<std::string> got = messages("svc");
    ASSERT_EQ(got.size(), 8u);
    // Each run writes four lines: empty, start banner, text and end banner. The runs therefore
    // begin at indexes 0 and 4.
    for (std::size_t run : {0u, 4u}) {
        EXPECT_EQ(got[run], "");
        // Only the fixed first 26 characters are compared, because the rest names the local offset
        // and this test sets no zone.
        EXPECT_EQ(got[run + 1].substr(0, 26), "***  LOGGING STARTED  *** ");
        EXPECT_EQ(got[run + 3], "***  LOGGING ENDED  ***");
    }
    EXPECT_EQ(got[2], "run 1");
    EXPECT_EQ(got[6], "run 2");
}

TEST(JvBrxLogger, DeferredStartTouchesNothingUntilTheFirstLevelTest) {
    LoggerWin logger;
    logger.isEnabled(4);  // a level test before the open does not delay the set-up
    logger.open(u"", u"Velmora", u"late", 4, JvBrxLogging::kFlagDeferredStart | JvBrxLogging::kFlagUtc);
    // Until the set-up has run, the logger reports 6, not the 4 given to open(), so that no level
    // test is turned away too early.
    EXPECT_EQ(logger.maxLevel(), 6);
    EXPECT_FALSE(exists(machineLogFolder("Velmora")));
    // This call itself triggers the set-up: it creates the file, writes the banner and then
    // answers with the real limit of 4.
    EXPECT_FALSE(logger.isEnabled(5)) << "the set-up reads the configured level";
    EXPECT_EQ(logger.maxLevel(), 4);
    const std::vector<std::string> got = messages("late");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].substr(0, 26), "***  LOGGING STARTED  *** ");
    logger.close();
}

TEST(JvBrxLogger, OverlongMessagesAreReplacedByAnErrorLine) {
    // The messages add up to about 70 KB, well below this limit, so all of them are expected in
    // the one file read back.
    ASSERT_TRUE(setLoggingDword(u"", u"LogMaxSizeKB", 1024));
    LoggerWin logger;
    logger.open(u"", u"Velmora", u"long", 4, JvBrxLogging::kFlagUtc);
    // 65535 characters is the longest message written whole; one more and the line is replaced.
    const std::string small(2047, 's'), again(2048, 'a'), largest(65535, 'l'), tooLong(65536, 't');
    const std::u16string wideTooLong(65536, u'w');
    for (const std::string* text : {&small, &again, &largest, &tooLong}) logger.log(4, "%s", text->c_str());
    // Logged at level 3, yet the replacement line is marked "*E". It quotes the format string, not
    // the text, so the entry stays short.
    logger.log(3, u"%ls", wideTooLong.c_str());
    logger.log(6, "%s", tooLong.c_str());  // filtered before it is formatted
    logger.close();
    const std::vector<std::string> lines = readLines(logFile("long"));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(messageOf(lines[2]), small);
    EXPECT_EQ(messageOf(lines[3]), again);
    EXPECT_EQ(messageOf(lines[4]), largest);
    EXPECT_EQ(markOf(lines[5]), "*E");
    EXPECT_EQ(messageOf(lines[5]), "JV_BRX_LOG failure: too large message. Format: %s");
    EXPECT_EQ(markOf(lines[6]), "*E");
    EXPECT_EQ(messageOf(lines[6]), "JV_BRX_LOG failure: too large message. Format: %ls");
    EXPECT_EQ(messageOf(lines[7]), "***  LOGGING ENDED  ***");
}

TEST(JvBrxLogger, LoggingLeavesTheCallersLastErrorAlone) {
    plat::SetLastError(1234);
    {
        // The inner scope ends with the logger still open, so the last check also covers the
        // closing work done by the destructor.
        LoggerWin logger;
        logger.open(u"", u"Velmora", u"svc", 4, JvBrxLogging::kFlagUtc);
        EXPECT_EQ(plat::GetLastError(), 1234u) << "open";
        logger.log(4, "text");
        logger.log(4, u"text");
        EXPECT_EQ(plat::GetLastError(), 1234u) << "log";
        logger.flush();
        EXPECT_EQ(plat::GetLastError(), 1234u) << "flush";
        // 70000 characters exceed the 65535 limit, which takes the call through the replacement
        // path as well.
        logger.log(4, "%s", std::string(70000, 'x').c_str());
        EXPECT_EQ(plat::GetLastError(), 1234u) << "overlong";
    }
    EXPECT_EQ(plat::GetLastError(), 1234u) << "destructor";
}

TEST(JvBrxLogger, SeparateLoggersWriteFilesOfTheirOwn) {
    // Opens the shared logger behind the calls that take no logger argument; the two created next
    // are independent of it and are released one by one.
    jvBrxLogOpen(u"default", u"Velmora", u"ostraservice", 4, JvBrxLogging::kFlagUtc);
    JvBrxLogging::Logger* openvpn = jvBrxLogCreate(u"default", u"Velmora", u"openvpn", 4, JvBrxLogging::kFlagUtc);
    JvBrxLogging::Logger* helper = jvBrxLogCreateDefaultNsA("Velmora", "helper", 4, JvBrxLogging::kFlagUtc);
    ASSERT_NE(openvpn, nullptr);
    ASSERT_NE(helper, nullptr);
    jvBrxLogPrintToW(openvpn, 4, u"%hs", "OpenVPN 2.6.8 x86_64");
    jvBrxLogPrintTaggedToA(helper, 3, "Helper::run", "%d steps", 3);
    jvBrxLogPrintW(4, "main", u"service started in %ls", u"namespace default");
    jvBrxLogPrintUntaggedA(2, "untagged");
    EXPECT_TRUE(jvBrxLogIsEnabledOn(openvpn, 4));
    EXPECT_FALSE(jvBrxLogIsEnabledOn(openvpn, 5));
    EXPECT_EQ(jvBrxLogIsEnabled(4), 1);
    EXPECT_EQ(jvBrxLogIsEnabled(5), 0);

    // A null logger is refused quietly.
    jvBrxLogPrintToA(nullptr, 1, "nothing");
    jvBrxLogPrintTaggedToW(nullptr, 1, "t", u"nothing");
    jvBrxLogFlushOn(nullptr);
    jvBrxLogRelease(nullptr);
    EXPECT_FALSE(jvBrxLogIsEnabledOn(nullptr, 1));

    jvBrxLogFlushOn(openvpn);
    // Releasing a logger closes it in the regular way: its file ends with the ENDED banner, not
    // the auto-closed one.
    jvBrxLogRelease(openvpn);
    jvBrxLogRelease(helper);
    jvBrxLogClose();

    // Needs at least two lines in the file, since the iterator is moved past them without a check.
    auto body = [](const std::string& name) {
        std::vector<std::string> got = messages(name);
        return std::vector<std::string>(got.begin() + 2, got.end());  // after the empty line and the banner
    };
    EXPECT_EQ(body("openvpn"), (std::vector<std::string>{"OpenVPN 2.6.8 x86_64", "***  LOGGING ENDED  ***"}));
    EXPECT_EQ(body("helper"), (std::vector<std::string>{"Helper::run: 3 steps", "***  LOGGING ENDED  ***"}));
    EXPECT_EQ(body("ostraservice"), (std::vector<std::string>{"main: service started in namespace default", "untagged",
                                                               "***  LOGGING ENDED  ***"}));
}

TEST(JvBrxLogger, ALoggerDestroyedWhileOpenSaysSo) {
    {
        LoggerWin logger;
        logger.open(u"", u"Velmora", u"open", 4, JvBrxLogging::kFlagUtc);
        logger.log(4, "last words");
    }
    {
        LoggerWin logger;
        logger.open(u"", u"Velmora", u"closed", 4, JvBrxLogging::kFlagUtc);
        logger.close();
    }
    // The destructor writes its own closing banner only if the logger is still open; after close()
    // it adds nothing, so ENDED stays last.
    EXPECT_EQ(messages("open").back(), "***  LOG AUTO-CLOSED ***");
    EXPECT_EQ(messages("closed").back(), "***  LOGGING ENDED  ***");
}

TEST(JvBrxLogger, DebugOutputMirrorsEveryWrittenLine) {
    ASSERT_TRUE(setLoggingDword(u"Velmora\\mirrored", u"DebugOutputLogging", 1));
    LoggerWin mirrored;
    LoggerWin plain;
    plain.open(u"", u"Velmora", u"plain", 4, JvBrxLogging::kFlagUtc);
    // Capture starts before the mirrored logger opens, so that its start banner is caught too.
    testing::internal::CaptureStderr();
    mirrored.open(u"", u"Velmora", u"mirrored", 4, JvBrxLogging::kFlagUtc);
    EXPECT_TRUE(mirrored.debugOutput());
    EXPECT_FALSE(plain.debugOutput());
    mirrored.log(4, "seen twice");
    plain.log(4, "seen once");
    mirrored.close();
    mirrored.log(4, "after close");  // no file, still mirrored
    const std::string mirror = testing::internal::GetCapturedStderr();
    plain.close();

    std::string file = readFile(logFile("mirrored"));
    // The two characters removed are the "\r\n" of that line. What remains must match the start of
    // the mirror byte for byte.
    file.erase(0, 2);  // the empty line goes to the file only
    EXPECT_EQ(mirror.substr(0, file.size()), file);
    const std::vector<std::string> rest = {mirror.substr(file.size())};
    EXPECT_NE(rest[0].find("]  I: after close\r\n"), std::string::npos) << rest[0];
    EXPECT_EQ(mirror.find("seen once"), std::string::npos);
}

TEST(JvBrxLogger, ThreadsWriteWholeLines) {
    ASSERT_TRUE(setLoggingDword(u"", u"LogMaxSizeKB", 1024));
    LoggerWin logger;
    logger.open(u"", u"Velmora", u"threads", 4, JvBrxLogging::kFlagUtc);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because t changes as the loop goes on. The logger
        // is shared by reference, so the threads must be joined before it is closed.
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 500; ++i) jvBrxLogPrintTaggedToA(&logger, 4, "Worker::run", "thread %d line %d", t, i);
        });
    }
    for (std::thread& thread : threads) thread.join();
    logger.close();
    std::map<std::string, std::vector<int>> byThread;  // id field and thread -> line numbers in order
    for (const std::string& line : readLines(logFile("threads"))) {
        if (line.empty()) continue;
        ASSERT_TRUE(matchesLineFormat(line)) << line;
        int thread = -1, number = -1;
        char rest = 0;
        // Exactly two conversions are accepted: a banner gives none, and text trailing the number
        // would fill the %c and give three.
        if (std::sscanf(messageOf(line).c_str(), "Worker::run: thread %d line %d%c", &thread, &number, &rest) != 2)
            continue;
        // The key joins the id field with the thread number from the text. Threads stay apart even
        // if a system thread id is reused, while a wrong id in a line would create a fifth key.
        byThread[line.substr(24, line.find(']') - 24) + std::to_string(thread)].push_back(number);
    }
    ASSERT_EQ(byThread.size(), 4u);
    for (const auto& entry : byThread) {
        ASSERT_EQ(entry.second.size(), 500u) << entry.first;
        // Lines of different threads may mix, but each thread's own numbers must run from 0 to 499
        // without gaps or swaps.
        for (int i = 0; i < 500; ++i) EXPECT_EQ(entry.second[static_cast<std::size_t>(i)], i);
    }
}

TEST(JvBrxLogger, TagsAreTrimmedInTheLine) {
    LoggerWin logger;
    logger.open(u"", u"Velmora", u"tags", 4, JvBrxLogging::kFlagUtc);
    jvBrxLogPrintTaggedToA(&logger, 4, "`anonymous-namespace'::check", "a");
    jvBrxLogPrintTaggedToW(&logger, 4, "Foo::bar::<lambda_0daf2e73>::operator ()", u"b");
    // With a null tag, the ": " separator is left out too, so the line is just "c".
    jvBrxLogPrintTaggedToA(&logger, 4, nullptr, "c");
    logger.close();
    const std::vector<std::string> got = messages("tags");
    // Skips the empty line and the start banner, then takes the three tagged lines and leaves out
    // the end banner.
    EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.begin() + 5),
              (std::vector<std::string>{"::check: a", "Foo::bar::<lambda>: b", "c"}));
}
