#include "common/logging/HLXLogLine.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Captured {
    JV::LogLevel level;
    std::string category;
    std::string message;
};

// Puts the registry back to its program-start state around every test.
class HLXLogLineTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        jv::logging::setWideTaggedLogCallback({});
        jv::logging::setTaggedLogCallback({});
        jv::logging::setWideLogCallback({});
        jv::logging::setLogCallback(&jv::logging::writeToConsole);
        jv::logging::setLogFilter({});
        jv::logging::setLogLevel(5);
    }

    void captureNarrow() {
        jv::logging::setLogCallback([this](JV::LogLevel level, const std::string& message) {
            lines.push_back({level, "", message});
        });
    }

    std::vector<Captured> lines;
};

}  // namespace

TEST_F(HLXLogLineTest, ConsoleSinkAtStartPrintsLevelTagAndText) {
    ::testing::internal::CaptureStdout();
    HLXLogLine(5, "T") << "x";
    HLXLogLine(6, "T") << "hidden";  // above the start level 5
    HLXLogLine(JV::LogLevel::Error, "HLXFilePath::mkpath") << "Failed to create dir:" << "C:\\x" << ", err:" << -1;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "5: T: x\n2: HLXFilePath::mkpath: Failed to create dir:C:\\x, err:-1\n");
}

TEST_F(HLXLogLineTest, MaximumLevelAndLevelZero) {
    captureNarrow();
    EXPECT_EQ(jv::logging::logLevel(), 5);
    jv::logging::setLogLevel(2);
    EXPECT_EQ(jv::logging::logLevel(), 2);
    HLXLogLine(JV::LogLevel::Warning, "T") << "dropped";
    HLXLogLine(JV::LogLevel::Error, "T") << "kept";
    HLXLogLine(0, "T") << "never";
    HLXLogLine(-1, "T") << "never";
    jv::logging::setLogLevel(100);
    HLXLogLine(0, "T") << "never";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, JV::LogLevel::Error);
    EXPECT_EQ(lines[0].message, "T: kept");
}

// Whether a line can be emitted is settled when it starts: one below the level then stays
// silent when the level rises before it ends, and one above it is emitted.
TEST_F(HLXLogLineTest, LineBelowTheLevelAtItsStartStaysSilent) {
    captureNarrow();
    jv::logging::setLogLevel(2);
    {
        HLXLogLine line(JV::LogLevel::Debug, "T");
        EXPECT_FALSE(line.isEnabled());
        jv::logging::setLogLevel(5);
        line << "late";
        EXPECT_FALSE(line.isEnabled());
    }
    {
        HLXLogLine line(JV::LogLevel::Debug, "T");
        EXPECT_TRUE(line.isEnabled());
        line << "kept";
    }
    jv::logging::setLogCallback({});
    HLXLogLine(JV::LogLevel::Error, "T") << "no sink";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "T: kept");
}

TEST_F(HLXLogLineTest, FilterDecidesInsteadOfLevel) {
    captureNarrow();
    std::vector<JV::LogLevel> asked;
    jv::logging::setLogFilter([&asked](JV::LogLevel level) {
        asked.push_back(level);
        return level == JV::LogLevel::Verbose;
    });
    HLXLogLine(6, "T") << "verbose passes the filter";
    HLXLogLine(1, "T") << "fatal does not";
    HLXLogLine(0, "T") << "level 0 never";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "T: verbose passes the filter");
    EXPECT_EQ(asked, (std::vector<JV::LogLevel>{JV::LogLevel::Verbose, JV::LogLevel::Fatal,
                                                static_cast<JV::LogLevel>(0)}));
}

TEST_F(HLXLogLineTest, ValuesAndSeparators) {
    captureNarrow();
    HLXLogLine(4, "T") << true << false;
    {
        HLXLogLine line(4, "T");
        line.setItemSeparator(" ");
        line << true << false;
    }
    HLXLogLine(4, "T") << std::vector<unsigned char>{0x41, 0x42};
    HLXLogLine(4, "T") << u"wide \u00fc " << std::u16string(u"\U0001F600");
    HLXLogLine(4, "T") << 255 << std::hex << 255 << std::dec << 255u << -3LL << 18446744073709551615ULL;
    HLXLogLine(4, "T") << std::string("s") << 'c' << 1.5 << static_cast<const char*>(nullptr) << "|";
    {
        HLXLogLine line(4, "T");
        line << "items";
        line.setItemSeparator(",");
        line.writeSpaced("File not found or not readable:", std::string("/p"), 7);
        line << "after";
    }
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].message, "T: yesno");
    EXPECT_EQ(lines[1].message, "T: yes no");
    EXPECT_EQ(lines[2].message, "T: AB");
    EXPECT_EQ(lines[3].message, "T: wide \xC3\xBC \xF0\x9F\x98\x80");
    EXPECT_EQ(lines[4].message, "T: 255ff255-318446744073709551615");
    EXPECT_EQ(lines[5].message, "T: sc1.5|");
    EXPECT_EQ(lines[6].message, "T: itemsFile not found or not readable: /p 7,after");
}

TEST_F(HLXLogLineTest, MovedLineIsEmittedOnceByTheNewObject) {
    captureNarrow();
    {
        HLXLogLine first(3, "T");
        first << "a" << std::hex;
        EXPECT_TRUE(first.isEnabled());
        HLXLogLine second(std::move(first));
        EXPECT_FALSE(first.isEnabled());
        first << "lost";
        second << 255;
        EXPECT_TRUE(lines.empty());
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, JV::LogLevel::Warning);
    EXPECT_EQ(lines[0].message, "T: aff");
}

TEST_F(HLXLogLineTest, FirstSetSinkInOrderGetsTheLine) {
    std::vector<std::string> seen;
    jv::logging::setLogCallback([&](JV::LogLevel, const std::string& m) { seen.push_back("narrow " + m); });
    jv::logging::setWideLogCallback([&](JV::LogLevel, const std::u16string& m) {
        seen.push_back("wide " + std::string(m.begin(), m.end()));
    });
    jv::logging::setTaggedLogCallback([&](JV::LogLevel, const std::string& c, const std::string& m) {
        seen.push_back("tagged [" + c + "] " + m);
    });
    std::vector<std::pair<std::u16string, std::u16string>> wideTagged;
    jv::logging::setWideTaggedLogCallback([&](JV::LogLevel, const std::u16string& c, const std::u16string& m) {
        wideTagged.emplace_back(c, m);
    });

    HLXLogLine(4, "vpnsdk_filtering_event", "F::g") << "one";
    HLXLogLine(4, "F::g") << "two";
    HLXLogLine(4, u"cat\u00e9", u"W::w") << "three";
    ASSERT_EQ(wideTagged.size(), 3u);
    EXPECT_EQ(wideTagged[0].first, u"vpnsdk_filtering_event");
    EXPECT_EQ(wideTagged[0].second, u"F::g: one");
    EXPECT_EQ(wideTagged[1].first, u"");
    EXPECT_EQ(wideTagged[2].first, u"cat\u00e9");
    EXPECT_EQ(wideTagged[2].second, u"W::w: three");

    jv::logging::setWideTaggedLogCallback({});
    HLXLogLine(4, "vpnsdk_filtering_event", "F::g") << "four";
    jv::logging::setTaggedLogCallback({});
    HLXLogLine(4, "F::g") << "five";
    jv::logging::setWideLogCallback({});
    HLXLogLine(4, "F::g") << "six";
    EXPECT_EQ(seen, (std::vector<std::string>{"tagged [vpnsdk_filtering_event] F::g: four",
                                              "wide F::g: five", "narrow F::g: six"}));
}

namespace {
struct FormatProbe {
    int* count;
};
std::ostream& operator<<(std::ostream& out, const FormatProbe& probe) {
    ++*probe.count;
    return out << "probe";
}
}  // namespace

TEST_F(HLXLogLineTest, DisabledLinesFormatNothing) {
    captureNarrow();
    int formatted = 0;
    HLXLogLine(6, "T") << FormatProbe{&formatted};  // above the maximum level
    HLXLogLine(0, "T") << FormatProbe{&formatted};
    EXPECT_EQ(formatted, 0);
    HLXLogLine(5, "T") << FormatProbe{&formatted};
    EXPECT_EQ(formatted, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "T: probe");

    // With every sink empty no line is enabled, whatever its level.
    jv::logging::setLogCallback({});
    HLXLogLine line(1, "T");
    EXPECT_FALSE(line.isEnabled());
    line << FormatProbe{&formatted};
    EXPECT_EQ(formatted, 1);
}
