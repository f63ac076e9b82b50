// Punycode and UTF-8 text from outside: statuses stay in range, nothing is written past a
// buffer's capacity, and every accepted text survives the way back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ostragui/trackers/HLXPunycodeUtf.h"

using namespace HLXPunycodeUtf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks a capacity from 0 to 31, so a buffer with no room at all is tried too:
    // 0x45 is 69, and 69 % 32 gives 5.
    const size_t capacity = data[0] % 32;
    std::vector<uint16_t> input;
    // Byte pairs become units with the low byte first, so 0x41 0x00 gives 0x0041. A last byte
    // without a partner is dropped.
    for (size_t i = 1; i + 1 < size; i += 2) input.push_back(static_cast<uint16_t>(data[i] | (data[i + 1] << 8)));

    // Eight guard units follow the usable capacity. The decoder is told only of the capacity, so a
    // changed guard means that it wrote too far.
    std::vector<uint16_t> buffer(capacity + 8, 0xA5A5);
    size_t length = capacity;
    const int status = punycodeDecode(buffer.data(), &length, input.data(), input.size());
    if (status != StatusOk && status != StatusBufferTooSmall && status != StatusInvalidPunycode) abort();
    for (size_t i = capacity; i < buffer.size(); ++i)
        if (buffer[i] != 0xA5A5) abort();

    uint16_t* decoded = nullptr;
    size_t decodedLength = 0;
    const int allocStatus = punycodeDecodeAlloc(input.data(), input.size(), &decoded, &decodedLength);
    if (allocStatus == StatusOk) {
        // Accepted output must not contain a surrogate unit, which is why the conversion to UTF-8
        // below has to succeed.
        for (size_t i = 0; i < decodedLength; ++i)
            if (decoded[i] >= 0xD800 && decoded[i] <= 0xDFFF) abort();
        char* text = nullptr;
        if (utf16ToUtf8Alloc(&text, decoded, decodedLength) != StatusOk) abort();
        uint16_t* back = nullptr;
        size_t backCount = 0;
        const int backStatus = utf8ToUtf16Alloc(&back, &backCount, text);
        // A decoded NUL ends the text early; otherwise the units come back unchanged.
        if (decodedLength == 0 || std::memchr(decoded, 0, decodedLength * 2) == nullptr) {
            if (backStatus != StatusOk || backCount != decodedLength) abort();
            if (backCount != 0 && std::memcmp(back, decoded, backCount * 2) != 0) abort();
        }
        std::free(back);
        std::free(text);
    } else if (decoded != nullptr) {
        // A failed decode must leave the pointer null, so that a caller has nothing to free.
        abort();
    }
    std::free(decoded);

    // This pass reads the whole input as UTF-8, first byte included, but c_str() ends it at the
    // first NUL.
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint16_t* units = nullptr;
    size_t count = 0;
    const int utf8Status = utf8ToUtf16Alloc(&units, &count, text.c_str());
    if (utf8Status != StatusOk && (units != nullptr || count != 0)) abort();
    std::free(units);
    return 0;
}
