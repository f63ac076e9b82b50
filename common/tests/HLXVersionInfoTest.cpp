/*
 * Tests how version texts are parsed, how two versions compare, and how a version is read from a
 * section of an ELF file. The fixture redirects the log into a list, and the tests clear that list
 * between cases to count the lines of one call. Parsing is checked twice, against a table and
 * against glibc's strtol run from python3. Records start with marker values, so that a field the
 * call left alone can be recognised.
 */
#include "common/util/HLXVersionInfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// A line as the log sink gets it: "tag: message".
struct Logged {
    JV::LogLevel level;
    std::string text;
};

class HLXVersionInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback holds a pointer to this fixture, so TearDown must replace it; a later log
        // call would otherwise append to a list that no longer exists.
        jv::logging::setLogCallback(
            [this](JV::LogLevel level, const std::string& text) { lines.push_back({level, text}); });
    }
    void TearDown() override { jv::logging::setLogCallback(&jv::logging::writeToConsole); }

    std::vector<Logged> lines;
};

// glibc's strtol through python3's ctypes, on the pieces as the version rule cuts them: one
// line per text, "ok n1 n2 ..." or "bad" for a piece without digits or beyond 32 bits.
std::vector<std::string> strtolOracle(const std::vector<std::string>& texts) {
    // Texts travel as hex digits behind an x, so the shell sees no spaces, quotes or signs: "1.2"
    // becomes x312e32, and the script cuts off the x before decoding.
    std::string arguments;
    for (const std::string& text : texts) {
        arguments += " x";  // keeps an empty text an argument
        for (unsigned char c : text) {
            static const char digits[] = "0123456789abcdef";
            arguments += digits[c >> 4];
            arguments += digits[c & 15];
        }
    }
    // The script stands in double quotes on the command line, so it may use single quotes only.
    // One empty piece at the end is dropped: "1.2." gives 1 and 2, "." gives no pieces, and "1..2"
    // keeps its empty middle piece and is bad. An end pointer still at the start of the buffer
    // means that no digit was read.
    const std::string script =
        "import ctypes,sys\n"
        "libc=ctypes.CDLL('libc.so.6',use_errno=True)\n"
        "libc.strtol.restype=ctypes.c_long\n"
        "libc.strtol.argtypes=[ctypes.c_char_p,ctypes.POINTER(ctypes.c_char_p),ctypes.c_int]\n"
        "def run(t):\n"
        "  p=[] if t==b'.' else t.split(b'.')\n"
        "  p=p[:-1] if p and p[-1]==b'' else p\n"
        "  out=['ok']\n"
        "  for s in p:\n"
        "    b=ctypes.create_string_buffer(s); e=ctypes.c_char_p()\n"
        "    ctypes.set_errno(0); v=libc.strtol(b,ctypes.byref(e),10)\n"
        "    if ctypes.cast(e,ctypes.c_void_p).value==ctypes.addressof(b) or ctypes.get_errno() or not -2**31<=v<2**31:\n"
        "      return 'bad'\n"
        "    out.append(str(v))\n"
        "  return ' '.join(out)\n"
        "for a in sys.argv[1:]: print(run(bytes.fromhex(a[1:])))\n";
    std::istringstream output(jvtest::runCommand("python3 -c \"" + script + "\"" + arguments).output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(output, line);) lines.push_back(line);
    return lines;
}

TEST_F(HLXVersionInfoTest, ParsesPieceByPieceAsStrtolReadsThem) {
    struct Case {
        const char* text;
        bool ok;
        HLXVersionInfo expected;
        // Fewer than two pieces is an Error, as for "1" or "."; a piece that cannot be read as a
        // 32-bit number is a Warning, as in "1..2".
        JV::LogLevel level;  // of the "invalid version:" line when !ok
    } cases[] = {
        {"1.2", true, {1, 2, 0, 99}, {}},
        {"1.2.3.4.5", true, {1, 2, 3, 4}, {}},
        {"1", false, {}, JV::LogLevel::Error},
        {"", false, {}, JV::LogLevel::Error},
        {".", false, {}, JV::LogLevel::Error},
        {"1..2", false, {}, JV::LogLevel::Warning},
        {".1.2", false, {}, JV::LogLevel::Warning},
        {"1.2.", true, {1, 2, 0, 99}, {}},
        {"1a.2b", true, {1, 2, 0, 99}, {}},
        {" 1.2", true, {1, 2, 0, 99}, {}},
        {"-1.2", true, {-1, 2, 0, 99}, {}},
        {"99999999999.1", false, {}, JV::LogLevel::Warning},
        {"2147483647.-2147483648", true, {INT32_MAX, INT32_MIN, 0, 99}, {}},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases) texts.push_back(c.text);
    const std::vector<std::string> oracleLines = strtolOracle(texts);
    // Guards the indexing below: if python3 cannot run, there are no lines to compare with.
    ASSERT_EQ(oracleLines.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        lines.clear();
        HLXVersionInfo record(7, 7, 7, 99);
        EXPECT_EQ(HLXVersionInfo::parseVersion(c.text, record), c.ok);

        // The record holds what glibc reads from the same pieces, and no more than four.
        std::istringstream oracle(oracleLines[i]);
        std::string verdict;
        oracle >> verdict;
        // The Error cases count as ok here, because strtol can read each of their pieces; they
        // fail for having too few, which the script does not judge.
        ASSERT_EQ(verdict, c.ok || c.level == JV::LogLevel::Error ? "ok" : "bad");
        std::vector<long> numbers;
        for (long n; oracle >> n;) numbers.push_back(n);

        if (c.ok) {
            ASSERT_GE(numbers.size(), 2u);
            EXPECT_EQ(record.major, numbers[0]);
            EXPECT_EQ(record.minor, numbers[1]);
            EXPECT_EQ(record.patch, numbers.size() > 2 ? numbers[2] : 0);
            // A missing patch becomes 0, but a missing build leaves the record's value, here the
            // 99 it was made with. A fifth number is not looked at.
            EXPECT_EQ(record.build, numbers.size() > 3 ? numbers[3] : 99);
            EXPECT_EQ(record.toString(), c.expected.toString());
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(record.toString(), "7.7.7.99");  // left as it was
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, c.level);
            EXPECT_EQ(lines[0].text, std::string("HLXVersionInfo::parseVersion: invalid version:") + c.text);
        }
    }
    HLXVersionInfo fresh;
    ASSERT_TRUE(HLXVersionInfo::parseVersion("1.2", fresh));
    // Without a build in the text or the record, toString prints three numbers.
    EXPECT_EQ(fresh.toString(), "1.2.0");
}

TEST_F(HLXVersionInfoTest, CompareMatchesMissingBuildAndHoldsWideDifferences) {
    struct Case {
        HLXVersionInfo a, b;
        int32_t result;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3, 7}, 0},
        {{1, 2, 3, 7}, {1, 2, 3}, 0},
        {{1, 2, 3, 4}, {1, 2, 3, 5}, -1},
        {{2, 0, 0}, {1, 9, 9}, 1},
        {{1, 5, 0}, {1, 2, 9}, 3},
        // a - b in 32 bits would wrap to a negative number here.
        {{INT32_MAX, 0, 0}, {-1, 0, 0}, INT32_MAX},
        {{0, 0, INT32_MIN}, {0, 0, 1}, INT32_MIN},
        {{1, 1, 1, INT32_MAX}, {1, 1, 1, 0}, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.toString() + " vs " + c.b.toString());
        EXPECT_EQ(HLXVersionInfo::compare(c.a, c.b), c.result);
    }
}

TEST_F(HLXVersionInfoTest, ReadsTheVersionBlockOfAnElfFile) {
    const std::string with = plat::statePath("with-version");
    const std::string without = plat::statePath("without-version");
    // The block is written to its own file first, because objcopy takes the contents of a new
    // section from a file. Each version word packs two 16-bit numbers: (9<<16)|24 gives 9.24 and
    // (6<<16)|601 gives 6.601.
    const std::string block = plat::statePath("block.bin");
    // 9.24.6.601 in the fixed file information, as the resource compiler lays it out.
    ASSERT_EQ(jvtest::runCommand("python3 -c \"import struct,sys; open(sys.argv[1],'wb').write(struct.pack('<13I', "
                                 "0xFEEF04BD, 0x10000, (9<<16)|24, (6<<16)|601, (9<<16)|24, (6<<16)|601, "
                                 "0x3F, 0, 4, 3, 6, 0, 0))\" " +
                                 block + " && cp /bin/true " + without + " && objcopy --add-section .jv_version=" +
                                 block + " " + without + " " + with)
                  .exitCode,
              0);

    HLXVersionInfo record(1, 1, 1, -1);
    // The path is widened byte by byte, which is right for ASCII paths only.
    ASSERT_TRUE(getVersionInfoOfFile(std::u16string(with.begin(), with.end()), record));
    EXPECT_EQ(record.toString(), "9.24.6.601");
    EXPECT_TRUE(lines.empty());

    // A valid ELF file without the section and a path with no file must end alike: false, one
    // warning, and a record left as it was.
    for (const std::string& path : {without, plat::statePath("missing")}) {
        SCOPED_TRACE(path);
        lines.clear();
        HLXVersionInfo untouched(1, 1, 1, -1);
        EXPECT_FALSE(getVersionInfoOfFile(std::u16string(path.begin(), path.end()), untouched));
        EXPECT_EQ(untouched.toString(), "1.1.1");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, JV::LogLevel::Warning);
        EXPECT_EQ(lines[0].text, "getVersionInfoOfFile: Failed to get version of file:" + path);
    }
}

}  // namespace
