/*
 * Checks the packed format that the memory streams write and read: big-endian integers, and
 * strings as a four-byte length followed by UTF-16BE text. Expected bytes come from literals or
 * from the iconv program, so writer and reader are not judged by each other alone. Most records
 * are written, compared byte for byte and then read back in the same order, since the format holds
 * no type marks. Other tests give the reader damaged or short data and push the writer's array
 * past its first size.
 */
#include "common/streams/HLXMemStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/tests/CryptoTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The two pointers mark the start and the end of what was written, so unused space at the end of
// the array is left out. The result is a copy and does not depend on the stream afterwards.
Bytes written(const HLXWriteMemStream& stream) { return Bytes(stream.data(), stream.writePosition()); }

Bytes bigEndian32(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

// iconv's UTF-16BE form of `text`, the oracle for the packed string body.
Bytes iconvUtf16be(const std::string& text) {
    // The text goes through a file, not the command line, so line breaks and other special
    // characters reach iconv unchanged.
    const std::string path = cryptotest::testPath("iconv-input.txt");
    cryptotest::writeFile(path, text);
    const cryptotest::CommandResult result = cryptotest::run("iconv -f UTF-8 -t UTF-16BE '" + path + "'");
    EXPECT_EQ(result.exitCode, 0);
    return cryptotest::bytesOf(result.output);
}

// Shows how large the writer's array has grown.
class ProbedWriteStream : public HLXWriteMemStream {
public:
    using HLXWriteMemStream::HLXWriteMemStream;
    // Measures the whole put area, used or not. Both pointers are protected in the stream buffer,
    // hence the derived class.
    size_t arraySize() const { return static_cast<size_t>(epptr() - pbase()); }
};

}  // namespace

TEST(HLXMemStreamTest, AbcIsItsUtf16beBytesBehindABigEndianLength) {
    HLXWriteMemStream writer(1000, 1000);
    writer.writeString("abc");
    // The length counts bytes, not characters: three letters of two bytes give 6.
    const Bytes expected = {0x00, 0x00, 0x00, 0x06, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63};
    EXPECT_EQ(written(writer), expected);
    // `printf abc | iconv -t UTF-16BE` gives the body.
    const cryptotest::CommandResult oracle = cryptotest::run("printf abc | iconv -t UTF-16BE");
    ASSERT_EQ(oracle.exitCode, 0);
    EXPECT_EQ(Bytes(expected.begin() + 4, expected.end()), cryptotest::bytesOf(oracle.output));
}

TEST(HLXMemStreamTest, StringsMatchIconvAndReadBack) {
    const std::string texts[] = {
        "",
        "abc",
        "Gr\xC3\xBC\xC3\x9F" "e",            // Grüße
        "\xE2\x82\xAC 10",                   // € 10
        "\xF0\x9F\x98\x80 surrogate pair",   // U+1F600
        "line\nbreak\ttab",
        std::string(3000, 'x'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        // Starting at 16 bytes makes the longest text grow the array many times: 3000 letters need
        // 4 + 6000 bytes.
        HLXWriteMemStream writer(16, 16);
        writer.writeString(text);
        const Bytes body = iconvUtf16be(text);
        // The length is taken from iconv's output, so U+1F600 counts as four bytes, a surrogate
        // pair.
        Bytes expected = bigEndian32(static_cast<uint32_t>(body.size()));
        expected.insert(expected.end(), body.begin(), body.end());
        const Bytes bytes = written(writer);
        EXPECT_EQ(bytes, expected);

        HLXReadMemStream reader(bytes.data(), bytes.size());
        EXPECT_EQ(reader.readStringFromStream(), text);
        EXPECT_EQ(reader.readUInt8(), 0);  // everything consumed
    }
}

TEST(HLXMemStreamTest, MixedRecordRoundTripsInBigEndian) {
    HLXWriteMemStream writer(1000, 1000);
    writer.writeUInt8(0xAB);
    writer.writeInt32(0x01020304);
    writer.writeInt32(-2);
    writer.writeInt32(INT_MIN);
    writer.writeString("net");
    writer.writeUInt8(0);
    writer.writeString("");
    // The fields follow one another without padding: 1 + 4 + 4 + 4 bytes, then 4 + 6 for "net", 1
    // for the zero byte and 4 for the empty string, 28 in total.
    const Bytes expected = {0xAB, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x06, 0x00, 'n',  0x00, 'e',  0x00, 't',  0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(written(writer), expected);

    HLXReadMemStream reader(expected.data(), expected.size());
    EXPECT_EQ(reader.readUInt8(), 0xAB);
    EXPECT_EQ(reader.readInt32(), 0x01020304);
    EXPECT_EQ(reader.readInt32(), -2);
    EXPECT_EQ(reader.readInt32(), INT_MIN);
    EXPECT_EQ(reader.readStringFromStream(), "net");
    EXPECT_EQ(reader.readUInt8(), 0);
    EXPECT_EQ(reader.readStringFromStream(), "");
    EXPECT_EQ(reader.readInt32(), 0);
}

TEST(HLXMemStreamTest, DamagedStringsReadAsEmpty) {
    struct Case {
        const char* name;
        Bytes data;
        bool logsCorrupted;
        Bytes restAfterwards;  // what a byte-wise read finds after the string
    };
    // What is consumed differs by case. An odd length of 5 is skipped with its bytes if they are
    // there, leaving 0x41; if they are missing, just the length is consumed. With a length of 8
    // and three bytes left, the next reads give 0, not 0x61, so the first pair is already gone.
    // With fewer than four bytes, nothing is consumed.
    const Case cases[] = {
        {"count FFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 0x41}, false, {0x41}},
        {"count 0", {0x00, 0x00, 0x00, 0x00, 0x41}, false, {0x41}},
        {"odd count, bytes present: skipped", {0x00, 0x00, 0x00, 0x05, 1, 2, 3, 4, 5, 0x41}, true, {0x41}},
        {"odd count, bytes missing: kept", {0x00, 0x00, 0x00, 0x05, 1, 2, 3}, true, {1, 2, 3}},
        {"count past the end", {0x00, 0x00, 0x00, 0x08, 0x00, 0x61, 0x00}, false, {0x00}},
        {"fewer than four bytes", {0x00, 0x00, 0x06}, false, {0x00, 0x00, 0x06}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps a line logged by one case from counting in the next.
        cryptotest::LogCapture log;
        HLXReadMemStream reader(c.data.data(), c.data.size());
        EXPECT_EQ(reader.readStringFromStream(), "");
        EXPECT_EQ(log.has("HLXReadMemStream::readStringFromStream: Corrupted string data"), c.logsCorrupted);
        Bytes rest;
        for (size_t i = 0; i < c.restAfterwards.size(); ++i) rest.push_back(reader.readUInt8());
        EXPECT_EQ(rest, c.restAfterwards);
        EXPECT_EQ(reader.readUInt8(), 0);
    }
}

TEST(HLXMemStreamTest, ShortReadsReturnZeroAndConsumeNothing) {
    const Bytes data = {0x11, 0x22, 0x33};
    HLXReadMemStream reader(data.data(), data.size());
    // Three bytes are too few for an integer, so the result is 0 and the byte reads below still
    // find 0x11 first.
    EXPECT_EQ(reader.readInt32(), 0);
    EXPECT_EQ(reader.readUInt8(), 0x11);
    EXPECT_EQ(reader.readUInt8(), 0x22);
    EXPECT_EQ(reader.readUInt8(), 0x33);
    EXPECT_EQ(reader.readUInt8(), 0);
    EXPECT_EQ(reader.readInt32(), 0);
    EXPECT_TRUE(reader.good());  // the packed reads never set the stream's error state
}

TEST(HLXMemStreamTest, WriterGrowsByItsStepAndKeepsEveryByte) {
    Bytes payload(2500);
    // The pattern makes misplaced data visible: bytes 1000 apart, the growth step, differ by 7000
    // mod 256 = 88.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 3);
    ProbedWriteStream writer(1000, 1000);
    EXPECT_EQ(writer.arraySize(), 1000u);
    writer.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
    EXPECT_TRUE(writer.good());
    // 2500 bytes do not fit in 1000 or 2000, so the array ends at 3000.
    EXPECT_EQ(writer.arraySize(), 3000u);  // grew twice
    EXPECT_EQ(written(writer), payload);

    // Starting from an empty array, one byte at a time.
    ProbedWriteStream tiny(0, 3);
    for (uint8_t i = 0; i < 10; ++i) tiny.writeUInt8(i);
    // The size goes 0, 3, 6, 9, 12, as ten bytes need a fourth step.
    EXPECT_EQ(tiny.arraySize(), 12u);
    EXPECT_EQ(written(tiny), Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(HLXMemStreamTest, WriterThatCannotGrowFailsVisibly) {
    // With a step of 0 the array stays at two bytes. The first half of the integer is kept, and
    // the failure shows in the stream's bad state.
    HLXWriteMemStream writer(2, 0);
    writer.writeInt32(0x01020304);
    EXPECT_TRUE(writer.bad());
    EXPECT_EQ(written(writer), Bytes({0x01, 0x02}));
}

TEST(HLXMemStreamTest, OrdinaryStreamOperationsWork) {
    HLXWriteMemStream writer(4, 4);
    writer << "id=" << 42;
    writer.writeUInt8('!');
    const Bytes bytes = written(writer);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "id=42!");

    HLXReadMemStream reader(bytes.data(), bytes.size());
    char head[3];
    reader.read(head, 3);
    // The buffer has no terminating zero, so the length is passed explicitly.
    EXPECT_EQ(std::string(head, 3), "id=");
    int value = 0;
    // Extraction stops at the first character that is not a digit and leaves it, so '!' is still
    // there for the packed read.
    reader >> value;
    EXPECT_EQ(value, 42);
    EXPECT_EQ(reader.readUInt8(), '!');
}
