#pragma once
// A read-only view of bytes from outside with little-endian reads: `has` checks a range
// without overflow; the reads do not check, so callers ask `has` first. Any thread.
#include <cstddef>
#include <cstdint>

namespace plat {

class ByteView {
public:
    ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
    std::uint32_t u16(std::size_t at) const { return data_[at] | data_[at + 1] << 8; }
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(data_[at]) | static_cast<std::uint32_t>(data_[at + 1]) << 8 |
               static_cast<std::uint32_t>(data_[at + 2]) << 16 | static_cast<std::uint32_t>(data_[at + 3]) << 24;
    }
    const std::uint8_t* at(std::size_t offset) const { return data_ + offset; }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace plat
