/*
 * Packs and unpacks bytes, 32-bit integers and UTF-16 strings in memory through the standard
 * streambuf pointers. The writers go through put and write, so a full array reaches overflow,
 * which grows it, and a refused growth shows in the stream state. The typed readers move the get
 * pointer themselves and leave the stream state alone, so short data shows only as 0 or an empty
 * string.
 */
#include "common/streams/HLXMemStream.h"

#include <climits>
#include <cstring>

#include "common/logging/HLXLogLine.h"
#include "common/text/HLXStringUtils.h"

HLXReadMemBuf::HLXReadMemBuf(const char* data, size_t length) {
    // The get area is only read; the standard interface wants it non-const.
    char* start = const_cast<char*>(data);
    setg(start, start, start + length);
}

HLXReadMemBuf::~HLXReadMemBuf() = default;

HLXWriteMemBuf::HLXWriteMemBuf(size_t initialSize, size_t growBy) : buffer(initialSize, 0), growBy(growBy) {
    setp(buffer.data(), buffer.data() + buffer.size());
}

HLXWriteMemBuf::~HLXWriteMemBuf() = default;

HLXWriteMemBuf::int_type HLXWriteMemBuf::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    if (growBy == 0) return traits_type::eof();
    // Taken before the resize, which may move the array, and put back after setp, which resets the
    // write position to the start. With 4 bytes full and growBy 8, the array becomes 12 and ch
    // lands at index 4.
    size_t written = static_cast<size_t>(pptr() - pbase());
    buffer.resize(buffer.size() + growBy, 0);
    setp(buffer.data(), buffer.data() + buffer.size());
    while (written > 0) {  // pbump takes an int
        const int step = written > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(written);
        pbump(step);
        written -= static_cast<size_t>(step);
    }
    return sputc(traits_type::to_char_type(ch));
}

// The buffer base is listed first, so it is already built when istream receives its pointer.
HLXReadMemStream::HLXReadMemStream(const void* data, size_t length)
    : HLXReadMemBuf(static_cast<const char*>(data), length), std::istream(static_cast<HLXReadMemBuf*>(this)) {}

void HLXReadMemStream::consume(size_t count) { setg(eback(), gptr() + count, egptr()); }

uint8_t HLXReadMemStream::readUInt8() {
    if (bytesLeft() < 1) return 0;
    const uint8_t value = static_cast<uint8_t>(*gptr());
    consume(1);
    return value;
}

int32_t HLXReadMemStream::readInt32() {
    if (bytesLeft() < 4) return 0;
    // Unsigned bytes keep values from 0x80 up from sign-extending into the higher bits: FF FF FF
    // FE gives -2.
    const auto* p = reinterpret_cast<const uint8_t*>(gptr());
    const uint32_t value = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    consume(4);
    return static_cast<int32_t>(value);
}

std::string HLXReadMemStream::readStringFromStream() {
    const uint32_t byteCount = bytesLeft() >= 4 ? static_cast<uint32_t>(readInt32()) : 0;
    if (byteCount == 0 || byteCount == 0xFFFFFFFFu) return std::string();
    if (byteCount % 2 != 0) {
        HLXLogLine(3, "HLXReadMemStream::readStringFromStream") << "Corrupted string data";
        // The payload is skipped so the next read starts after it; if fewer bytes remain, the
        // position stays just behind the count.
        if (bytesLeft() >= byteCount) consume(byteCount);
        return std::string();
    }
    std::u16string units;
    for (uint32_t i = 0; i < byteCount / 2; ++i) {
        if (bytesLeft() < 2) return std::string();
        const auto* p = reinterpret_cast<const uint8_t*>(gptr());
        units.push_back(static_cast<char16_t>((p[0] << 8) | p[1]));
        consume(2);
    }
    return HLXStringUtils::wideToUtf8(units);
}

HLXWriteMemStream::HLXWriteMemStream(size_t initialSize, size_t growBy)
    : HLXWriteMemBuf(initialSize, growBy), std::ostream(static_cast<HLXWriteMemBuf*>(this)) {}

void HLXWriteMemStream::writeUInt8(uint8_t value) { put(static_cast<char>(value)); }

void HLXWriteMemStream::writeInt32(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    write(bytes, sizeof bytes);
}

void HLXWriteMemStream::writeString(const std::string& text) {
    const std::u16string units = HLXStringUtils::utf8ToWide(text);
    // The count is in bytes, not units: "A" gives 00 00 00 02 00 41.
    writeInt32(static_cast<int32_t>(static_cast<uint32_t>(units.size() * 2)));
    for (const char16_t unit : units) {
        const char bytes[2] = {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
        write(bytes, sizeof bytes);
    }
}
