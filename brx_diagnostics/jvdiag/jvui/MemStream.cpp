/*
 * Implements reading, seeking and reference counting over the bytes held in memory. Read and Seek
 * share position_, while Clone starts a separate stream at the same position.
 */
#include "brx_diagnostics/jvdiag/jvui/MemStream.h"

#include <cstring>

namespace JvUI {

MemStream::MemStream(std::string bytes, std::uint64_t position) : bytes_(std::move(bytes)), position_(position) {}

plat::HRESULT MemStream::QueryInterface(Interface id, void** out) {
    if (!out) return kEPointer;
    if (id == Interface::Other) {
        *out = nullptr;
        return kENoInterface;
    }
    // A successful query hands the caller a reference that it must give back with Release.
    AddRef();
    *out = this;
    return kSOk;
}

unsigned long MemStream::AddRef() { return ++references_; }

unsigned long MemStream::Release() {
    // The decremented value is kept in a local because the members are gone after the delete.
    const unsigned long left = --references_;
    if (left == 0) delete this;
    return left;
}

plat::HRESULT MemStream::Read(void* buffer, unsigned long count, unsigned long* read) {
    if (!buffer) return kEInvalidArg;
    std::uint64_t n = 0;
    // At or past the end n stays 0, and the call still succeeds with zero bytes read.
    if (position_ < bytes_.size()) n = std::min<std::uint64_t>(count, bytes_.size() - position_);
    if (n) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (read) *read = static_cast<unsigned long>(n);
    return kSOk;
}

plat::HRESULT MemStream::Seek(std::int64_t move, unsigned origin, std::uint64_t* newPosition) {
    std::int64_t base = 0;
    switch (origin) {
        case kSeekSet: base = 0; break;
        case kSeekCur: base = static_cast<std::int64_t>(position_); break;
        case kSeekEnd: base = static_cast<std::int64_t>(bytes_.size()); break;
        default: return kEInvalidArg;
    }
    plat::HRESULT result = kSOk;
    // A target before the start moves to 0 and reports an error, yet newPosition is still filled
    // in. Targets past the end are accepted.
    if (base + move < 0) {
        position_ = 0;
        result = kENegativeSeek;
    } else {
        position_ = static_cast<std::uint64_t>(base + move);
    }
    if (newPosition) *newPosition = position_;
    return result;
}

plat::HRESULT MemStream::Stat(StreamStat* stat, unsigned flags) {
    if (!stat) return kEInvalidArg;
    // No name is stored, so the caller has to say that it does not want one.
    if (!(flags & kStatFlagNoName)) return kENotImpl;
    stat->type = 2;
    stat->size = bytes_.size();
    return kSOk;
}

plat::HRESULT MemStream::Clone(MemStream** out) {
    if (!out) return kEPointer;
    *out = new MemStream(bytes_, position_);
    return kSOk;
}

}  // namespace JvUI
