#pragma once
// Test helpers shared by the registry tests: expected byte forms written as text. Any thread.
#include <string>
#include <vector>

namespace jvtest {

using Bytes = std::vector<unsigned char>;

// "61 00 62" -> {0x61, 0x00, 0x62}.
inline Bytes hex(const std::string& text) {
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// UTF-16 units as little-endian bytes, no terminator added.
inline Bytes utf16le(const std::u16string& text) {
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return bytes;
}

}  // namespace jvtest
