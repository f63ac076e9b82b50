#pragma once
// Binary streams over memory in the system's packed forms, all big-endian: one byte, a
// 32-bit integer, and a string as a 32-bit byte count followed by that many bytes of
// UTF-16 code units. Both are ordinary standard streams as well (write, read, state).
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

// Reads straight from the caller's block, which must outlive the buffer. One thread.
class HLXReadMemBuf : public std::streambuf {
public:
    HLXReadMemBuf(const char* data, size_t length);
    ~HLXReadMemBuf() override;
};

// Owns a growable byte array; the put area always spans the whole array. One thread.
class HLXWriteMemBuf : public std::streambuf {
public:
    // growBy must be greater than 0, else a full array cannot grow and writes fail.
    HLXWriteMemBuf(size_t initialSize, size_t growBy);
    ~HLXWriteMemBuf() override;

protected:
    int_type overflow(int_type ch) override;

private:
    std::vector<char> buffer;
    size_t growBy;
};

// One thread at a time.
class HLXReadMemStream : public HLXReadMemBuf, public std::istream {
public:
    HLXReadMemStream(const void* data, size_t length);

    // The next byte; 0 (nothing read) when none is left.
    uint8_t readUInt8();
    // The next four bytes, big-endian; 0 (nothing read) when fewer are left.
    int32_t readInt32();
    // A string as writeString writes it; empty for a count of 0 or 0xFFFFFFFF, an odd count
    // (logged) or data that ends early.
    std::string readStringFromStream();

private:
    size_t bytesLeft() const { return static_cast<size_t>(egptr() - gptr()); }
    void consume(size_t count);
};

// One thread at a time.
class HLXWriteMemStream : public HLXWriteMemBuf, public std::ostream {
public:
    HLXWriteMemStream(size_t initialSize, size_t growBy);

    void writeUInt8(uint8_t value);
    void writeInt32(int32_t value);
    // UTF-8 text written as 2 x (UTF-16 units) big-endian, then the units big-endian.
    void writeString(const std::string& text);

    // The result is exactly the bytes from data() up to writePosition(); the zero bytes
    // behind them belong to the spare array.
    const char* data() const { return pbase(); }
    const char* writePosition() const { return pptr(); }
};
