// The library's own log: UTF-16LE lines in the usual layout under Corvalt/Log/BRX, the
// deferred open, rotation with its registry values read once per open, and two processes
// sharing one rotating file.
#include <gtest/gtest.h>

#include <dirent.h>

#include <regex>
#include <set>
#include <string>

#include "BRX_Datapipeline/DpLog.h"
#include "BRX_Datapipeline/tests/DpTestSupport.h"
#include "common/winutil/Win32Registry.h"
#include "platform/Security.h"

namespace {

// Creates the key path before setting the value, in the 32-bit registry view. The ASSERT macros
// return from this helper alone: a failure marks the test as failed, but its remaining lines still
// run.
void setLogging(const char16_t* name, plat::DWORD value) {
    Win32Registry registry;
    registry.setAccessFlags(plat::KEY_WOW64_32KEY);
    ASSERT_TRUE(registry.createKeyPath(std::u16string(u"SOFTWARE\\Corvalt\\BRX\\Logging")));
    ASSERT_TRUE(registry.setDword(std::u16string(u"SOFTWARE\\Corvalt\\BRX\\Logging"), std::u16string(name), value));
}

// Names that begin with a dot are skipped. A folder that can't be opened gives an empty set, so a
// later comparison with expected names fails plainly instead of crashing.
std::set<std::string> folderEntries(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// Cuts the text at each CR LF without keeping the pair: "a\r\nb\r\n" gives "a" and "b". A tail
// with no CR LF is not returned but fails the expectation, because start then stops short of the
// end. Empty text gives no lines and passes.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "a line without CR LF";
    return out;
}

// Date and time to the millisecond, two hexadecimal numbers joined by a dot, then a two-character
// level mark. The tests use it with regex_match, so the whole line has to fit and a torn or merged
// line shows up.
const std::regex kLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[[0-9a-f]{4,}\.[0-9a-f]{4,}\] (\*F|\*E|\.W| I| D| V): .*)");

}  // namespace

TEST(LibraryLog, Utf16LinesInTheMachineFolderAfterTheFirstLine) {
    {
        // The inner scope destroys the log before the file is read, so the closing banner is
        // already written.
        dptest::LibraryLog log(Datapipeline::kLibraryLogFlags, 4);
        EXPECT_FALSE(dptest::readFile(dptest::libraryLogPath()).size());  // deferred: nothing yet
        Datapipeline::log(5, "X::debug", "not at level 4");
        Datapipeline::log(4, "Datapipeline::Test::run", "caf\xc3\xa9 %d %ls", 7, u"\u6771");
    }
    const std::string raw = dptest::readFile(dptest::libraryLogPath());
    ASSERT_GE(raw.size(), 4u);
    EXPECT_NE(static_cast<unsigned char>(raw[0]), 0xFF);  // no byte-order mark
    // The explicit length 4 is needed: without it the string would end at the first zero byte.
    EXPECT_EQ(raw.substr(0, 4), std::string("\r\0\n\0", 4));  // the empty line before the banner
    const std::vector<std::string> all = lines(dptest::readUtf16File(dptest::libraryLogPath()));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], "");
    EXPECT_NE(all[1].find(" I: ***  LOGGING STARTED  *** (UTC"), std::string::npos) << all[1];
    EXPECT_TRUE(std::regex_match(all[2], kLine)) << all[2];
    // Starting at "] " leaves out the time and the numbers, which change from run to run. The
    // narrow UTF-8 text and the UTF-16 %ls argument must both survive the trip.
    EXPECT_EQ(all[2].substr(all[2].find("] ")), "]  I: Datapipeline::Test::run: caf\xc3\xa9 7 \xe6\x9d\xb1");
    EXPECT_NE(all[3].find(" I: ***  LOGGING ENDED  ***"), std::string::npos);
}

TEST(LibraryLog, Flag8WritesThePerUserLogAndFlag2LowersTheBanners) {
    {
        dptest::LibraryLog log(4 | 8 | 2, 4);
        Datapipeline::log(4, "T::t", "user line");
    }
    EXPECT_EQ(dptest::readFile(dptest::libraryLogPath()), "");
    const std::string userLog =
        plat::knownFolderPath(plat::KnownFolder::LocalAppData) + "/Corvalt/Log/BRX/DataPipeline.log";
    const std::string text = dptest::readUtf16File(userLog);
    EXPECT_NE(text.find("T::t: user line"), std::string::npos) << text;
    EXPECT_EQ(text.find("LOGGING STARTED"), std::string::npos);  // banners at level 5, above 4
}

TEST(LibraryLog, ConfigurationIsReadOnceAtOpen) {
    setLogging(u"LogLevel", 3);
    {
        dptest::LibraryLog log(Datapipeline::kLibraryLogFlags, 4);
        // This line passes at level 3 and triggers the deferred open, so the registry has been
        // read before the value changes. The later level 4 line stays hidden because the
        // registry's 3 overrides the 4 given to the constructor.
        Datapipeline::log(3, "T::t", "warning one");
        setLogging(u"LogLevel", 6);  // not seen while open
        Datapipeline::log(4, "T::t", "info hidden");
    }
    {
        dptest::LibraryLog log(Datapipeline::kLibraryLogFlags, 4);
        Datapipeline::log(6, "T::t", "verbose after reopen");
    }
    const std::string text = dptest::readUtf16File(dptest::libraryLogPath());
    EXPECT_NE(text.find("warning one"), std::string::npos);
    EXPECT_EQ(text.find("info hidden"), std::string::npos);
    EXPECT_NE(text.find("verbose after reopen"), std::string::npos);
}

// The DISABLED_ prefix keeps this out of a normal run; the rotation test below starts it twice as
// a child process with DP_WRITER set.
TEST(LibraryLogChild, DISABLED_WriteLines) {
    dptest::LibraryLog log(Datapipeline::kLibraryLogFlags, 4);
    const char* who = std::getenv("DP_WRITER");
    // With four-digit numbers in the brackets a line is 103 characters, or 206 bytes in UTF-16.
    // About 15 lines fill 3 KiB, so 800 lines from two writers force many rotations.
    for (int i = 0; i < 400; ++i) Datapipeline::log(4, "Writer::line", "%s %04d %s", who, i, std::string(40, 'w').c_str());
}

TEST(LibraryLog, TwoProcessesRotateIntoExactlyThreeFiles) {
    setLogging(u"LogMaxSizeKB", 1);  // raised to the least allowed, 3 KiB
    const std::string child = jvtest::childTestCommand("LibraryLogChild.DISABLED_WriteLines") + " >/dev/null";
    // Both writers run at once in the background. Joining the waits with && makes the exit code 0
    // only if both children succeed.
    const auto result =
        jvtest::runCommand("DP_WRITER=A " + child + " & a=$!; DP_WRITER=B " + child + " & b=$!; wait $a && wait $b");
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(folderEntries(dptest::libraryLogFolder()),
              (std::set<std::string>{"DataPipeline.1.log", "DataPipeline.2.log", "DataPipeline.log"}));
    for (const char* name : {"DataPipeline.log", "DataPipeline.1.log", "DataPipeline.2.log"}) {
        const std::string path = dptest::libraryLogFolder() + "/" + name;
        const std::string raw = dptest::readFile(path);
        // The extra 400 bytes leave room for the write that crosses the limit.
        EXPECT_LE(raw.size(), 3u * 1024 + 400) << name;  // rotated once past 3 KiB
        for (const std::string& line : lines(dptest::readUtf16File(path)))
            if (!line.empty()) EXPECT_TRUE(std::regex_match(line, kLine)) << name << ": " << line;
    }
}

TEST(LibraryLog, RotateCountKeepsThatManyFiles) {
    struct Case {
        plat::DWORD count;
        std::set<std::string> files;
    } cases[] = {
        {0, {"DataPipeline.log"}},
        {4, {"DataPipeline.log", "DataPipeline.1.log", "DataPipeline.2.log", "DataPipeline.3.log",
             "DataPipeline.4.log"}},
    };
    for (const Case& c : cases) {
        // Files left by the previous case would spoil the exact comparison of names.
        jvtest::runCommand("rm -rf '" + dptest::libraryLogFolder() + "'");
        setLogging(u"LogMaxSizeKB", 3);
        setLogging(u"LogRotateCount", c.count);
        {
            dptest::LibraryLog log(Datapipeline::kLibraryLogFlags, 4);
            // A line takes at least 226 bytes, so 600 lines come to over 130 KB, far more than
            // five files of 3 KiB can hold. The count covers rotated files and not the current
            // one: 4 leaves five files.
            for (int i = 0; i < 600; ++i) Datapipeline::log(4, "T::t", "%04d %s", i, std::string(60, 'r').c_str());
        }
        EXPECT_EQ(folderEntries(dptest::libraryLogFolder()), c.files) << c.count;
        // The newest line is in the current file.
        EXPECT_NE(dptest::readUtf16File(dptest::libraryLogPath()).find("0599 "), std::string::npos);
    }
}
