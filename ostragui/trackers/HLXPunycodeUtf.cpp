/*
 * Decodes Punycode into 16-bit units and converts between such units and UTF-8. Each Alloc
 * function works in two passes: the first measures or validates, the second fills a buffer of
 * exactly that size, so both passes must agree on the length. Failures come back as status codes,
 * and a buffer allocated before a failure is freed here. UTF-8 input is read through
 * utf8DecodeChar in the counting pass and again in the writing pass.
 */
#include "ostragui/trackers/HLXPunycodeUtf.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace HLXPunycodeUtf {
namespace {

// From here to kInitialN these are the Punycode parameters of RFC 3492; another value would decode
// valid labels to different text.
constexpr uint32_t kBase = 36;
constexpr uint32_t kTMin = 1;
constexpr uint32_t kTMax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 128;
constexpr uint32_t kMaxInt = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kMaxCodePoint = 0xFFFF;

// Digit value of a unit, or kBase when it is none.
uint32_t digitValue(uint16_t unit) {
    // Letters of either case count 0 to 25 and the digits 26 to 35, so kBase cannot be a real
    // digit.
    if (unit >= '0' && unit <= '9') return unit - '0' + 26;
    if (unit >= 'A' && unit <= 'Z') return unit - 'A';
    if (unit >= 'a' && unit <= 'z') return unit - 'a';
    return kBase;
}

bool isSurrogate(uint32_t codePoint) {
    return codePoint >= 0xD800 && codePoint <= 0xDFFF;
}

// The ranges must match the branches of utf16ToUtf8, because its buffers are sized from these
// lengths.
size_t utf8LengthOfUnit(uint16_t unit) {
    if (unit < 0x80) return 1;
    if (unit < 0x800) return 2;
    return 3;
}

}  // namespace

// Derives the bias for the next number from the delta just read. 869 with 7 points on the first
// call becomes 869 / 700 = 1, then 36 * 1 / 39 = 0. numPoints must not be 0, and the loop leaves
// delta at 455 or less, so the last multiplication cannot overflow.
uint32_t punycodeAdapt(uint32_t delta, uint32_t numPoints, bool firstTime) {
    delta = firstTime ? delta / kDamp : delta / 2;
    delta += delta / numPoints;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

int punycodeDecode(uint16_t* output, size_t* length, const uint16_t* input, size_t inputLength) {
    if (length == nullptr || (input == nullptr && inputLength != 0)) return StatusInvalidPunycode;
    // Without a buffer the capacity is 0: the same code then only measures, and a non-empty result
    // ends in StatusBufferTooSmall.
    const size_t capacity = output != nullptr ? *length : 0;

    size_t basicCount = 0;
    // The last hyphen is the delimiter, as earlier ones can belong to the plain text. A lone
    // hyphen at index 0 leaves basicCount at 0 and is later rejected as a digit.
    for (size_t j = 0; j < inputLength; ++j) {
        if (input[j] == '-') basicCount = j;
    }
    for (size_t j = 0; j < basicCount; ++j) {
        if (input[j] >= 0x80) return StatusInvalidPunycode;
        if (j < capacity) output[j] = input[j];
    }

    size_t outLength = basicCount;
    uint32_t n = kInitialN;
    uint32_t i = 0;
    uint32_t bias = kInitialBias;
    // Each round reads one number and inserts one character. For "mnchen-3ya" the digits 29, 24
    // and 0 give i = 29 + 24 * 35 = 869; with 7 positions n becomes 128 + 869 / 7 = 252 (ü),
    // inserted at index 869 % 7 = 1, which makes "münchen".
    for (size_t in = basicCount > 0 ? basicCount + 1 : 0; in < inputLength;) {
        const uint32_t oldI = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (in >= inputLength) return StatusInvalidPunycode;
            const uint32_t digit = digitValue(input[in++]);
            if (digit >= kBase) return StatusInvalidPunycode;
            // Tested before the sum is formed, since i + digit * w could wrap around in 32 bits
            // and give a wrong character.
            if (digit > (kMaxInt - i) / w) return StatusInvalidPunycode;
            i += digit * w;
            const uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
            // A digit below the threshold t is the last one of its number.
            if (digit < t) break;
            if (w > kMaxInt / (kBase - t)) return StatusInvalidPunycode;
            w *= kBase - t;
        }
        const uint64_t points = static_cast<uint64_t>(outLength) + 1;
        if (points > kMaxInt) return StatusInvalidPunycode;
        // oldI is 0 only in the first round, because the ++i below leaves i at 1 or more.
        bias = punycodeAdapt(i - oldI, static_cast<uint32_t>(points), oldI == 0);
        const uint64_t next = static_cast<uint64_t>(n) + i / points;
        // Beyond 16 bits there is no single unit; a surrogate would make invalid UTF-8 later.
        if (next > kMaxCodePoint || isSurrogate(static_cast<uint32_t>(next))) return StatusInvalidPunycode;
        n = static_cast<uint32_t>(next);
        i = static_cast<uint32_t>(i % points);
        if (i < capacity) {
            // When the buffer is too short the tail is dropped, but the units kept are still the
            // correct start of the result.
            const size_t last = outLength < capacity ? outLength : capacity - 1;
            for (size_t j = last; j > i; --j) output[j] = output[j - 1];
            output[i] = static_cast<uint16_t>(n);
        }
        ++outLength;
        ++i;
    }
    *length = outLength;
    return outLength <= capacity ? StatusOk : StatusBufferTooSmall;
}

int punycodeDecodeAlloc(const uint16_t* input, size_t inputLength, uint16_t** output, size_t* length) {
    if (output == nullptr || length == nullptr) return StatusInvalidPunycode;
    *output = nullptr;
    size_t needed = 0;
    int status = punycodeDecode(nullptr, &needed, input, inputLength);
    *length = needed;
    // StatusOk from the measuring pass means an empty result, returned without a buffer and with
    // length 0.
    if (status != StatusBufferTooSmall) return status;
    auto* buffer = static_cast<uint16_t*>(std::calloc(needed, sizeof(uint16_t)));
    if (buffer == nullptr) return StatusOutOfMemory;
    status = punycodeDecode(buffer, &needed, input, inputLength);
    if (status != StatusOk) {
        std::free(buffer);
        return status;
    }
    *output = buffer;
    *length = needed;
    return StatusOk;
}

size_t utf8LengthOfUtf16(const uint16_t* input, size_t count, int* status) {
    size_t bytes = 0;
    for (size_t j = 0; j < count; ++j) bytes += utf8LengthOfUnit(input[j]);
    if (status != nullptr) *status = StatusOk;
    return bytes;
}

int utf16ToUtf8(char* output, size_t capacity, const uint16_t* input, size_t count) {
    int status = StatusOk;
    if (utf8LengthOfUtf16(input, count, &status) > capacity) return StatusBufferTooSmall;
    auto* out = reinterpret_cast<unsigned char*>(output);
    // For 0xFC the middle branch writes 0xC0 | 3 = 0xC3 and 0x80 | 0x3C = 0xBC.
    for (size_t j = 0; j < count; ++j) {
        const uint16_t unit = input[j];
        if (unit < 0x80) {
            *out++ = static_cast<unsigned char>(unit);
        } else if (unit < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (unit >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        } else {
            *out++ = static_cast<unsigned char>(0xE0 | (unit >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        }
    }
    return StatusOk;
}

int utf16ToUtf8Alloc(char** output, const uint16_t* input, size_t count) {
    if (output == nullptr) return StatusInvalidUtf8;
    *output = nullptr;
    int status = StatusOk;
    const size_t bytes = utf8LengthOfUtf16(input, count, &status);
    // The extra zeroed byte is the terminator; utf16ToUtf8 is given only `bytes` as its capacity
    // and so cannot overwrite it. Zero units give an empty string, not null.
    auto* buffer = static_cast<char*>(std::calloc(bytes + 1, 1));
    if (buffer == nullptr) return StatusOutOfMemory;
    status = utf16ToUtf8(buffer, bytes, input, count);
    if (status != StatusOk) {
        std::free(buffer);
        return status;
    }
    *output = buffer;
    return StatusOk;
}

const char* utf8DecodeChar(const char* text, size_t bytesLeft, uint16_t* unit, int* status) {
    auto fail = [&]() {
        if (status != nullptr) *status = StatusInvalidUtf8;
        return text;
    };
    if (text == nullptr || bytesLeft == 0) return fail();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = bytes[0];
    size_t sequence = 0;
    uint16_t value = 0;
    if ((lead & 0x80) == 0) {
        sequence = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        sequence = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        sequence = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        sequence = 4;
        value = lead & 0x07;
    } else {
        return fail();
    }
    // Has to precede the loop, which reads up to bytes[sequence - 1].
    if (sequence > bytesLeft) return fail();
    // Each trailing byte adds six bits: E2 82 AC runs through 2, 130 and 8364, which is 0x20AC.
    for (size_t j = 1; j < sequence; ++j) {
        if ((bytes[j] & 0xC0) != 0x80) return fail();
        value = static_cast<uint16_t>((value << 6) | (bytes[j] & 0x3F));
    }
    // Only the shortest form of a value counts, so overlong and four-byte forms fail here.
    const size_t shortest = value < 0x80 ? 1 : (value < 0x800 ? 2 : 3);
    // C0 80 has a sequence of 2 but the value 0, whose shortest form is one byte, so it is
    // refused.
    if (sequence != shortest) return fail();
    if (unit != nullptr) *unit = value;
    if (status != nullptr) *status = StatusOk;
    return text + sequence;
}

size_t utf8CountCodePoints(const char* text, int* status) {
    if (status != nullptr) *status = StatusOk;
    if (text == nullptr) return 0;
    size_t left = std::strlen(text);
    size_t count = 0;
    const char* position = text;
    while (left > 0) {
        const auto lead = static_cast<unsigned char>(*position);
        int charStatus = StatusOk;
        const char* next = (lead == 0xC0 || lead == 0xC1 || lead >= 0xF5)
                               ? position
                               : utf8DecodeChar(position, left, nullptr, &charStatus);
        // A successful decode moves at least one byte, so an unmoved position means failure, and
        // one bad character voids the whole count.
        if (next == position) {
            if (status != nullptr) *status = StatusInvalidUtf8;
            return 0;
        }
        left -= static_cast<size_t>(next - position);
        position = next;
        ++count;
    }
    return count;
}

int utf8ToUtf16(uint16_t* output, size_t count, const char* text) {
    if (count == 0) return StatusOk;
    if (output == nullptr || text == nullptr) return StatusInvalidUtf8;
    size_t left = std::strlen(text);
    const char* position = text;
    for (size_t j = 0; j < count; ++j) {
        int status = StatusOk;
        // If the text has fewer than `count` characters, left reaches 0 and the decode fails;
        // units already written stay in the output.
        const char* next = utf8DecodeChar(position, left, &output[j], &status);
        if (status != StatusOk) return status;
        left -= static_cast<size_t>(next - position);
        position = next;
    }
    return StatusOk;
}

int utf8ToUtf16Alloc(uint16_t** output, size_t* count, const char* text) {
    if (output == nullptr || count == nullptr) return StatusInvalidUtf8;
    *output = nullptr;
    *count = 0;
    int status = StatusOk;
    const size_t characters = utf8CountCodePoints(text, &status);
    if (status != StatusOk) return status;
    // A null text also counts as 0 characters and ends here without an error.
    if (characters == 0) return StatusOk;
    auto* buffer = static_cast<uint16_t*>(std::calloc(characters, sizeof(uint16_t)));
    if (buffer == nullptr) return StatusOutOfMemory;
    status = utf8ToUtf16(buffer, characters, text);
    if (status != StatusOk) {
        std::free(buffer);
        return status;
    }
    *output = buffer;
    *count = characters;
    return StatusOk;
}

}  // namespace HLXPunycodeUtf
