// The SDK's log facade: level and sink gating, whole messages of any length, formatting equal
// to coreutils printf, and the log-file sink on the real logging library.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <iterator>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/logging/JvBrxLogger.h"
#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "platform/StateRoot.h"

namespace {

struct Line {
    int level;
    std::string tag;
    std::string message;
};

class SdkLogTest : public ::testing::Test {
protected:
    void SetUp() override { JVVpnLog::setLogLevel(5); }
    void TearDown() override {
        JVVpnLog::setLogSink(nullptr);
        JVVpnLog::setLogLevel(5);
    }
    void record() {
        JVVpnLog::setLogSink([this](int level, const char* tag, const char* message) {
            lines.push_back({level, tag, message});
        });
    }
    std::vector<Line> lines;
};

// logMessage called as a caller with its own va_list would.
void logThroughMessage(int level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    JVVpnLog::logMessage(level, tag, format, args);
    va_end(args);
}

TEST_F(SdkLogTest, LevelAndSinkGateEveryFunction) {
    JVVpnLog::logError("T", "before any sink");
    record();
    JVVpnLog::logError("T", "e");
    JVVpnLog::logWarning("T", "w");
    JVVpnLog::logInfo("T", "i");
    JVVpnLog::logDebug("T", "d");
    JVVpnLog::logVerbose("T", "v");  // above the initial level 5
    JVVpnLog::setLogLevel(6);
    JVVpnLog::logVerbose("T", "v6");
    JVVpnLog::setLogLevel(3);
    JVVpnLog::logInfo("T", "i3");
    JVVpnLog::logWarning("T", "w3");
    const std::vector<std::pair<int, std::string>> expected = {{2, "e"}, {3, "w"}, {4, "i"}, {5, "d"}, {6, "v6"}, {3, "w3"}};
    ASSERT_EQ(expected.size(), lines.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, lines[i].level) << i;
        EXPECT_EQ(expected[i].second, lines[i].message) << i;
        EXPECT_EQ("T", lines[i].tag);
    }
}

TEST_F(SdkLogTest, MessagesArriveWholeAtEveryLength) {
    record();
    // Around the first buffer's size and around the stack buffer's, through both entries.
    const std::size_t lengths[] = {0u, 1u, 127u, 128u, 129u, 510u, 511u, 512u, 513u, 1000u, 70000u};
    for (const std::size_t length : lengths) {
        const std::string text(length, 'm');
        JVVpnLog::logInfo("JVVpnImpl", "%s", text.c_str());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(text, lines.back().message) << length;
        logThroughMessage(JVVpnLog::Info, "JVVpnImpl", "%s|%d", text.c_str(), 7);
        EXPECT_EQ(text + "|7", lines.back().message) << length;
    }
    EXPECT_EQ(2 * std::size(lengths), lines.size());
}

TEST_F(SdkLogTest, FormatsEqualCoreutilsPrintf) {
    record();
    JVVpnLog::logInfo("T", "%5d|%-8s|%x|%05.1f|%%|%c", 42, "ab", 255, 3.14159, 'z');
    JVVpnLog::logInfo("T", "%-3d|%+d|%o|%10.3s|%e", -7, 9, 8, "abcdef", 12345.678);
    const std::vector<std::string> expected = {
        jvtest::runCommand("printf '%5d|%-8s|%x|%05.1f|%%|%c' 42 ab 255 3.14159 z").output,
        jvtest::runCommand("printf '%-3d|%+d|%o|%10.3s|%e' -7 9 8 abcdef 12345.678").output,
    };
    ASSERT_EQ(expected.size(), lines.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], lines[i].message) << i;
}

// A wide character the C locale cannot write makes vsnprintf refuse the format: nothing,
// not a half-formatted line, reaches the sink.
TEST_F(SdkLogTest, RefusedFormatWritesNothing) {
    std::setlocale(LC_ALL, "C");
    char probe[8];
    ASSERT_LT(std::snprintf(probe, sizeof probe, "%lc", static_cast<wint_t>(0x100)), 0);
    record();
    JVVpnLog::logError("T", "before %lc after", static_cast<wint_t>(0x100));
    JVVpnLog::logError("T", "next");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("next", lines[0].message);
}

std::string readLog() {
    jvBrxLogFlush();
    std::ifstream in(plat::stateRoot() + "/ProgramData/Corvalt/Log/JVVpnVelmora/jvvpn.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The log-file sink writes "<tag>: <message>" after the logging library's prefix; verbose
// lines only when the registry raises the library's level to 6 before the log opens (each
// case in its own process: the library reads its configuration once a minute).
void checkLogFileSink(bool raise) {
    if (raise) {
        ASSERT_EQ(0, jvtest::runCommand(std::string(JV_TEST_JVREG) +
                                        " --view 32 set 'HKLM\\SOFTWARE\\Corvalt\\BRX\\Logging' LogLevel dword 6 >/dev/null")
                         .exitCode);
    }
    jvBrxLogOpenDefaultNsA("JVVpnVelmora", "jvvpn", 4, 16);
    JVVpnLog::installLogFileSink();
    EXPECT_EQ(raise ? 6 : 5, JVVpnLog::logLevel());
    JVVpnLog::logInfo("JVVpnPoller", "info %d", 1);
    JVVpnLog::logVerbose("JVVpnPoller", "verbose %d", 2);
    const std::string log = readLog();
    jvBrxLogClose();
    EXPECT_NE(std::string::npos, log.find(" I: JVVpnPoller: info 1")) << log;
    EXPECT_EQ(raise, log.find(" V: JVVpnPoller: verbose 2") != std::string::npos) << log;
}

TEST_F(SdkLogTest, LogFileSinkWithoutVerbose) { checkLogFileSink(false); }
TEST_F(SdkLogTest, LogFileSinkVerboseAfterRegistryRaisesTheLevel) { checkLogFileSink(true); }

}  // namespace
