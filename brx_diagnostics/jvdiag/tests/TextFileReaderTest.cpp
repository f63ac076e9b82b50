// Text files of every form the collector meets.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/system/TextFileReader.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"

using namespace jvdiag;

namespace {

// The temporary stream is closed at the end of its statement, so the bytes are on disk before a
// reader opens the path.
std::u16string writeBytes(const std::string& name, const std::string& bytes) {
    const std::string path = plat::statePath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return plat::toUtf16(path);
}

}  // namespace

TEST(TextFileReader, MarksAndLineEnds) {
    struct Case {
        std::string bytes;
        std::vector<std::u16string> lines;
        bool utf16;
    };
    // A text has one line more than it has line feeds, so "a\n" gives "a" and an empty line. The
    // UTF-16 case states its length of 13 because the literal contains NULs.
    const Case cases[] = {
        {"\xEF\xBB\xBFx\r\ny", {u"x", u"y"}, false},
        {"", {u""}, false},
        {"a\n", {u"a", u""}, false},
        {"a\rb\r", {u"a\rb"}, false},  // only a CR before LF or at the end goes
        {"gr\xC3\xBC\xC3\x9F", {u"grüß"}, false},
        {std::string("\xFF\xFEh\0i\0\r\0\n\0\xE4\0!", 13), {u"hi", u"ä"}, true},  // odd last byte dropped
    };
    int n = 0;
    for (const Case& c : cases) {
        TextFileReader reader;
        // Each case gets a file of its own. The increment happens here, so a failure in case0 is
        // reported below as 1.
        ASSERT_TRUE(reader.Read(writeBytes("case" + std::to_string(n++), c.bytes), 0xA00000));
        EXPECT_EQ(reader.Lines(), c.lines) << n;
        EXPECT_EQ(reader.WasUtf16(), c.utf16) << n;
        EXPECT_EQ(reader.LastError(), 0u);
    }
}

TEST(TextFileReader, OversizedAndMissingFilesFail) {
    // One reader serves the whole test, so that content or errors left from an earlier read would
    // show.
    TextFileReader reader;
    ASSERT_TRUE(reader.Read(writeBytes("small", "kept"), 0xA00000));
    EXPECT_FALSE(reader.Read(writeBytes("big", std::string(0xA00000 + 1, 'x')), 0xA00000));
    EXPECT_EQ(reader.LastError(), 8u);
    EXPECT_EQ(reader.Lines(), std::vector<std::u16string>{u""});  // the earlier content is gone
    // The limit is inclusive: 16 bytes pass a limit of 16, while one byte over the limit fails
    // above.
    ASSERT_TRUE(reader.Read(writeBytes("exact", std::string(16, 'x')), 16));
    EXPECT_FALSE(reader.Read(u"/nonexistent/file.txt", 0xA00000));
    EXPECT_EQ(reader.LastError(), 2u);
}
