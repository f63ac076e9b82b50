// Punycode decoding and the UTF conversions, against Python's punycode and UTF-8 codecs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ostragui/tests/trackers/TextPeer.h"
#include "ostragui/trackers/HLXPunycodeUtf.h"

using namespace HLXPunycodeUtf;
using trackerstest::fromHex;
using trackerstest::parseUnits;
using trackerstest::runPeer;
using trackerstest::toUnits;

namespace {

// RFC 3492 section 7.1, as printed there.
const char* const kRfcSamples[] = {
    "egbpdaj6bu4bxfgehfvwxn",
    "ihqwcrb4cv8a8dqg056pqjye",
    "ihqwctvzc91f659drss3x8bo0yb",
    "Proprostnemluvesky-uyb24dma41a",
    "4dbcagdahymbxekheh6e0a7fei0b",
    "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd",
    "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa",
    "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c",
    "b1abfaaepdrnnbgefbaDotcwatmq2g4l",
    "PorqunopuedensimplementehablarenEspaol-fmd56a",
    "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g",
    "3B-ww4c5e180e575a65lsy2b",
    "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n",
    "Hello-Another-Way--fc4qua05auwb3674vfr0b",
    "2-u9tlzr9756bt3uc0v",
    "MajiKoi5-783gue6qz075azm5e",
    "de-jg4avhby1noc0d",
    "d9juau41awczczp",
    "-> $1.00 <--",
};

// Carries a decoding result by value, so tests can compare it without owning the buffer. units
// stays empty after a failure and also for empty text, so status has to be checked to tell them
// apart.
struct Decoded {
    int status;
    std::vector<uint16_t> units;
};

Decoded decodeAlloc(const std::vector<uint16_t>& input) {
    uint16_t* buffer = nullptr;
    // An arbitrary start value; length is read only when a buffer came back.
    size_t length = 12345;
    const int status = punycodeDecodeAlloc(input.data(), input.size(), &buffer, &length);
    Decoded result{status, {}};
    if (buffer != nullptr) result.units.assign(buffer, buffer + length);
    // A failing call must hand out no buffer, since callers would otherwise leak it or read
    // unfinished text.
    if (status != StatusOk) EXPECT_EQ(buffer, nullptr);
    // The decoder's buffer is released with free, not delete. Freeing null does nothing, so the
    // failure path needs no branch.
    std::free(buffer);
    return result;
}

}  // namespace

TEST(Punycode, EveryRfcSampleDecodesToPythonsCodePoints) {
    std::string list;
    // One sample per line, and the answers come back in the same order, so rows and samples are
    // matched by index.
    for (const char* sample : kRfcSamples) list += std::string(sample) + "\n";
    const auto rows = runPeer("rfc", list);
    // Stops here if the counts differ, because the loop uses one index for both lists.
    ASSERT_EQ(rows.size(), std::size(kRfcSamples));
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<uint16_t> input = toUnits(kRfcSamples[i]);
        const std::vector<uint16_t> expected = parseUnits(rows[i][0]);
        // The last sample contains only basic characters. Its final "-" is the delimiter and is
        // dropped, which leaves "-> $1.00 <-".
        const Decoded decoded = decodeAlloc(input);
        EXPECT_EQ(decoded.status, StatusOk) << kRfcSamples[i];
        EXPECT_EQ(decoded.units, expected) << kRfcSamples[i];
        // A size query without a buffer answers "too small" and the number of code points.
        size_t length = 999;
        EXPECT_EQ(punycodeDecode(nullptr, &length, input.data(), input.size()), StatusBufferTooSmall);
        // The 999 must be overwritten, so a caller can ask for the size first and allocate exactly
        // that much.
        EXPECT_EQ(length, expected.size());
    }
}

TEST(Punycode, TenThousandRandomBmpLabelsDecodeBackAndEncodeToPythonsUtf8) {
    const auto rows = runPeer("random 10000 3492");
    ASSERT_EQ(rows.size(), 10000u);
    for (const auto& row : rows) {
        // The columns are the label, its code units and its UTF-8 bytes in hex.
        ASSERT_EQ(row.size(), 3u);
        const Decoded decoded = decodeAlloc(toUnits(row[0]));
        ASSERT_EQ(decoded.status, StatusOk) << row[0];
        ASSERT_EQ(decoded.units, parseUnits(row[1])) << row[0];
        char* text = nullptr;
        ASSERT_EQ(utf16ToUtf8Alloc(&text, decoded.units.data(), decoded.units.size()), StatusOk);
        // Reading the result this way relies on the allocating function ending the text with a
        // zero byte.
        EXPECT_EQ(std::string(text), fromHex(row[2])) << row[0];
        int status = -1;
        // The computed length leaves the terminator out, as strlen does. A buffer for terminated
        // text needs one byte more.
        EXPECT_EQ(utf8LengthOfUtf16(decoded.units.data(), decoded.units.size(), &status), std::strlen(text));
        EXPECT_EQ(status, StatusOk);
        std::free(text);
    }
}

TEST(Punycode, NothingIsWrittenPastTheCapacity) {
    // "abc中" has both copied basic code points and an inserted one.
    for (const char* sample : {"abc-x68d", "ihqwcrb4cv8a8dqg056pqjye", "Proprostnemluvesky-uyb24dma41a"}) {
        const std::vector<uint16_t> input = toUnits(sample);
        const Decoded full = decodeAlloc(input);
        ASSERT_EQ(full.status, StatusOk);
        // Tries each size from nothing to an exact fit. "abc-x68d" decodes to four units, so 0 to
        // 3 must be refused and 4 must succeed.
        for (size_t capacity = 0; capacity <= full.units.size(); ++capacity) {
            // Four marked units behind the stated capacity reveal a write past it without leaving
            // the vector's memory.
            std::vector<uint16_t> buffer(capacity + 4, 0xBEEF);
            // length works both ways: it passes the capacity in and brings the required count
            // back, so it is set anew for each call.
            size_t length = capacity;
            const int status = punycodeDecode(buffer.data(), &length, input.data(), input.size());
            EXPECT_EQ(status, capacity < full.units.size() ? StatusBufferTooSmall : StatusOk) << sample << capacity;
            // Even a refused call counts to the end of the input instead of stopping where the
            // buffer ran out.
            EXPECT_EQ(length, full.units.size());
            for (size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xBEEF) << sample << capacity;
            if (status == StatusOk)
                EXPECT_EQ(std::vector<uint16_t>(buffer.begin(), buffer.begin() + capacity), full.units);
        }
    }
}

TEST(Punycode, StatusTable) {
    struct Case {
        std::vector<uint16_t> input;
        int status;
        // Empty for each failing case: a prefix decoded before the error must not reach the
        // caller.
        std::vector<uint16_t> units;
    };
    const Case cases[] = {
        {toUnits("abc-"), StatusOk, toUnits("abc")},           // basic code points only
        {toUnits("ABC-x68d"), StatusOk, {'A', 'B', 'C', 0x4E2D}},  // letters keep their case
        {toUnits("abc-X68D"), StatusOk, {'a', 'b', 'c', 0x4E2D}},  // digits read in either case
        {toUnits("a-b-x68d"), StatusOk, {'a', '-', 'b', 0x4E2D}},  // the last "-" delimits
        {toUnits(""), StatusOk, {}},
        {toUnits("-abc"), StatusInvalidPunycode, {}},  // nothing copied: "-" is read as a digit
        {toUnits("a_b"), StatusInvalidPunycode, {}},
        {toUnits("abc-x68"), StatusInvalidPunycode, {}},  // input ends inside a number
        {{'a', 0xE9, '-', 'x', '6', '8', 'd'}, StatusInvalidPunycode, {}},  // non-basic before "-"
        {toUnits("ls8h"), StatusInvalidPunycode, {}},       // U+1F4A9 needs more than 16 bits
        {toUnits("ab-zd9k"), StatusInvalidPunycode, {}},    // U+D800 is a surrogate
        {toUnits("99999999999999"), StatusInvalidPunycode, {}},  // 32-bit overflow
    };
    for (const Case& c : cases) {
        // Cuts each unit to one byte, which is good enough because the name only labels a failure
        // message.
        const std::string name(c.input.begin(), c.input.end());
        const Decoded decoded = decodeAlloc(c.input);
        EXPECT_EQ(decoded.status, c.status) << name;
        EXPECT_EQ(decoded.units, c.units) << name;
    }
}

TEST(Punycode, AdaptAgreesWithPython) {
    const auto rows = runPeer("adapt 7");
    ASSERT_EQ(rows.size(), 2000u);
    for (const auto& row : rows) {
        // The peer puts all four numbers in one column, so they are split here.
        std::istringstream in(row[0]);
        uint32_t delta = 0, first = 0, numChars = 0, bias = 0;
        in >> delta >> first >> numChars >> bias;
        // The argument order differs from the row: the row has the first-time flag before the
        // character count, the function takes it last.
        EXPECT_EQ(punycodeAdapt(delta, numChars, first != 0), bias) << row[0];
    }
}

TEST(Utf8, DecoderFailsExactlyWherePythonFailsOrLeavesTheBmp) {
    const auto rows = runPeer("utf8 11");
    ASSERT_GT(rows.size(), 1000u);
    size_t valid = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        const std::string bytes = fromHex(row[0]);
        const int expectedStatus = std::stoi(row[1]);
        int status = -1;
        // The text is passed without a length, so the terminating zero marks its end.
        const size_t count = utf8CountCodePoints(bytes.c_str(), &status);
        EXPECT_EQ(status, expectedStatus) << row[0];
        // A made-up non-null pointer, so that null afterwards proves the function wrote it. It
        // must not be read or freed.
        uint16_t* units = reinterpret_cast<uint16_t*>(1);
        size_t unitCount = 77;
        EXPECT_EQ(utf8ToUtf16Alloc(&units, &unitCount, bytes.c_str()), expectedStatus) << row[0];
        if (expectedStatus != StatusOk) {
            EXPECT_EQ(units, nullptr) << row[0];
            EXPECT_EQ(unitCount, 0u) << row[0];
            // Leaves before the checks and frees below, which need a real buffer. The count
            // returned for bad text isn't compared.
            continue;
        }
        ++valid;
        const std::vector<uint16_t> expected = parseUnits(row[2]);
        // Code points and 16-bit units agree in number because characters beyond 16 bits are
        // rejected and no surrogate pairs arise.
        EXPECT_EQ(count, expected.size());
        ASSERT_NE(units, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(units, units + unitCount), expected) << row[0];
        char* back = nullptr;
        // Encoding the units again must give the original bytes, which holds because overlong
        // forms were refused on the way in.
        EXPECT_EQ(utf16ToUtf8Alloc(&back, units, unitCount), StatusOk);
        EXPECT_EQ(std::string(back), bytes);
        std::free(back);
        std::free(units);
    }
    // Guards against a peer that sends only bad input, which would pass without running the checks
    // on valid text.
    EXPECT_GT(valid, 20u);
}

TEST(Utf8, SingleCharactersAndBuffers) {
    struct Case {
        std::string bytes;
        int status;
        // Bytes consumed. 0 on failure: the returned pointer stays at the start, so a loop that
        // ignores the status would not move on.
        size_t advance;
        uint16_t unit;
    };
    const Case cases[] = {
        {"\xC3\xA9", StatusOk, 2, 0xE9},
        {"\xE2\x82\xAC", StatusOk, 3, 0x20AC},
        {"\xC0\xAF", StatusInvalidUtf8, 0, 0},          // overlong "/"
        {"\xF0\x9F\x92\xA9", StatusInvalidUtf8, 0, 0},  // four bytes
        {"\xE2\x82", StatusInvalidUtf8, 0, 0},          // cut
    };
    for (const Case& c : cases) {
        uint16_t unit = 0;
        int status = -1;
        // The length is passed along, so a sequence cut short is recognised by its size. E2 82 AC
        // gives 2 x 4096 + 2 x 64 + 44 = 0x20AC.
        const char* next = utf8DecodeChar(c.bytes.data(), c.bytes.size(), &unit, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(static_cast<size_t>(next - c.bytes.data()), c.advance);
        // After a failure only the status and the pointer are checked; the unit's value is left
        // open.
        if (c.status == StatusOk) EXPECT_EQ(unit, c.unit);
    }
    // A buffer one byte short is refused and left alone.
    const uint16_t euro[] = {0x20AC};
    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(utf16ToUtf8(small, 2, euro, 1), StatusBufferTooSmall);
    EXPECT_EQ(std::string(small, 3), "xxx");
    // Three bytes are enough for the euro sign, so this function, unlike the allocating one, adds
    // no terminator.
    EXPECT_EQ(utf16ToUtf8(small, 3, euro, 1), StatusOk);
    EXPECT_EQ(std::string(small, 3), "\xE2\x82\xAC");
    // Empty text: success, no buffer, count 0.
    uint16_t* units = reinterpret_cast<uint16_t*>(1);
    size_t count = 5;
    EXPECT_EQ(utf8ToUtf16Alloc(&units, &count, ""), StatusOk);
    // Null comes with success here, so callers have to go by the status and not by the pointer.
    EXPECT_EQ(units, nullptr);
    EXPECT_EQ(count, 0u);
}
