#pragma once
// Punycode (RFC 3492) on 16-bit code units and the UTF-8 <-> UTF-16 conversions the host-name
// display needs. Every character stays in the Basic Multilingual Plane: one unit is one
// character; surrogates are neither formed nor accepted. Plain functions, any thread; memory
// handed out is malloc'ed and released with free.
#include <cstddef>
#include <cstdint>

namespace HLXPunycodeUtf {

enum Status : int {
    StatusOk = 0,
    StatusBufferTooSmall = 1,  // the length out-parameter holds the length needed
    StatusInvalidUtf8 = 2,
    StatusOutOfMemory = 3,
    StatusInvalidPunycode = 4,  // also any value beyond 16 bits or a surrogate
};

// `length`: capacity of `output` in units on entry (ignored without a buffer), the units the
// whole result needs on exit. Nothing is written past the capacity.
int punycodeDecode(uint16_t* output, size_t* length, const uint16_t* input, size_t inputLength);
// On success *output is a new buffer of *length units (none for an empty result).
int punycodeDecodeAlloc(const uint16_t* input, size_t inputLength, uint16_t** output, size_t* length);
uint32_t punycodeAdapt(uint32_t delta, uint32_t numPoints, bool firstTime);

// Encodes `count` units; status 1 when `capacity` bytes are too few (nothing written then).
int utf16ToUtf8(char* output, size_t capacity, const uint16_t* input, size_t count);
// A new NUL-terminated text; nothing handed out on failure.
int utf16ToUtf8Alloc(char** output, const uint16_t* input, size_t count);
size_t utf8LengthOfUtf16(const uint16_t* input, size_t count, int* status);

// Reads one character of at most `bytesLeft` bytes. Returns the position after it, or `text`
// itself with status 2 when the bytes are no shortest one-to-three-byte form.
const char* utf8DecodeChar(const char* text, size_t bytesLeft, uint16_t* unit, int* status);
size_t utf8CountCodePoints(const char* text, int* status);
// Decodes the first `count` characters of the NUL-terminated text into `output`.
int utf8ToUtf16(uint16_t* output, size_t count, const char* text);
// A new buffer of *count units; empty text and failures hand out no buffer and a count of 0.
int utf8ToUtf16Alloc(uint16_t** output, size_t* count, const char* text);

}  // namespace HLXPunycodeUtf
