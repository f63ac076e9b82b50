/*
 * Declares the stream together with the result codes and small types that its calls use. A stream
 * is created with new, shared through AddRef and Release, and ends itself when the count reaches
 * zero. Calls that would change the bytes answer kENotImpl, so the content stays fixed for the
 * stream's lifetime.
 */
#pragma once
// A read-only stream over a private copy of bytes, with the results of the COM stream
// contract; it feeds image decoding.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

namespace JvUI {

// Failure codes have the top bit set, which makes them negative as a signed HRESULT.
inline constexpr plat::HRESULT kSOk = 0;
inline constexpr plat::HRESULT kENotImpl = static_cast<plat::HRESULT>(0x80004001u);
inline constexpr plat::HRESULT kENoInterface = static_cast<plat::HRESULT>(0x80004002u);
inline constexpr plat::HRESULT kEPointer = static_cast<plat::HRESULT>(0x80004003u);
inline constexpr plat::HRESULT kEFail = static_cast<plat::HRESULT>(0x80004005u);
inline constexpr plat::HRESULT kEInvalidArg = static_cast<plat::HRESULT>(0x80070057u);
inline constexpr plat::HRESULT kENegativeSeek = static_cast<plat::HRESULT>(0x80070083u);

enum SeekOrigin : unsigned { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };
enum class Interface { Unknown, Stream, Other };
inline constexpr unsigned kStatFlagNoName = 1;
struct StreamStat {
    unsigned type = 0;  // 2: a stream
    std::uint64_t size = 0;
};

class MemStream {
public:
    explicit MemStream(std::string bytes, std::uint64_t position = 0);

    plat::HRESULT QueryInterface(Interface id, void** out);
    unsigned long AddRef();
    unsigned long Release();  // the last one deletes the stream
    plat::HRESULT Read(void* buffer, unsigned long count, unsigned long* read);
    plat::HRESULT Write(const void*, unsigned long, unsigned long*) { return kENotImpl; }
    plat::HRESULT Seek(std::int64_t move, unsigned origin, std::uint64_t* newPosition);
    plat::HRESULT SetSize(std::uint64_t) { return kENotImpl; }
    plat::HRESULT Commit(unsigned) { return kENotImpl; }
    plat::HRESULT Revert() { return kENotImpl; }
    plat::HRESULT Stat(StreamStat* stat, unsigned flags);
    plat::HRESULT Clone(MemStream** out);

    const std::string& bytes() const { return bytes_; }

private:
    // Private so that a stream cannot live on the stack or be deleted directly; Release is the way
    // to end it.
    ~MemStream() = default;
    std::string bytes_;
    // May lie beyond the end of bytes_ after a Seek.
    std::uint64_t position_;
    // Starts at 1: the creator already owns a reference and must release it.
    std::atomic<unsigned long> references_{1};
};

}  // namespace JvUI
