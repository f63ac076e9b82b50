/*
 * Moves bytes between a stream socket and memory, with a time limit on reads. A FrameBuffer holds
 * its unread bytes in bytes_ between start_ and end_, and the last peeked_ of them are still
 * queued on the socket too. A reader waits with peek(), asks need() for the header and then for
 * the whole transfer, works on data(), and calls consume() when done. Its reads all end in
 * receive(), which checks who wrote the bytes; need() and peek() reach it through receiveSome(),
 * which does the waiting, takePeeked() directly.
 */
#include "platform/ipc/src/IpcWire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace plat::ipc {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxStep = 1024 * 1024;

}  // namespace

// The deadline is fixed once, so a peer that sends byte by byte cannot stretch it. A limit of 0
// times out before anything is read, unless size is 0.
ReadStatus readExact(int fd, void* buffer, std::size_t size, int timeoutMs) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (done < size) {
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return ReadStatus::TimedOut;
            pollfd p{fd, POLLIN, 0};
            const int rc = ::poll(&p, 1, static_cast<int>(left));
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) return ReadStatus::Failed;
            if (rc == 0) return ReadStatus::TimedOut;
        }
        const ssize_t n = ::recv(fd, out + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            // An end between transfers is Closed; an end after some bytes leaves a broken
            // transfer, so it is Failed.
            return done == 0 ? ReadStatus::Closed : ReadStatus::Failed;
        } else if (errno != EINTR && errno != EAGAIN) {
            return done == 0 && (errno == ECONNRESET) ? ReadStatus::Closed : ReadStatus::Failed;
        }
    }
    return ReadStatus::Ok;
}

ReadStatus FrameBuffer::need(int fd, std::size_t size, int timeoutMs) {
    // Held bytes may still be on the socket here: that is enough for reading them, and consume()
    // takes them off later.
    if (end_ - start_ >= size) return ReadStatus::Ok;
    // What was only looked at is taken first: the reads below go on after it.
    if (peeked_ > 0) {
        const ReadStatus taken = takePeeked(fd, peeked_);
        if (taken != ReadStatus::Ok) return taken;
    }
    // Moves what is held to the front, so that end_ alone is the number of bytes held in the loop
    // below. Pointers from an earlier data() are stale after this or a resize.
    if (start_ > 0) {
        std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(start_), bytes_.begin() + static_cast<std::ptrdiff_t>(end_),
                  bytes_.begin());
        end_ -= start_;
        start_ = 0;
    }
    // The buffer grows with what arrives, not with what a header announces.
    if (bytes_.size() < kChunk) bytes_.resize(kChunk);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (end_ < size) {
        // For a transfer of 100020 bytes with 65536 held in a full buffer, this adds 34484; a
        // larger rest is added at most 1 MiB at a time, each step only once the room before it is
        // full.
        if (end_ == bytes_.size()) bytes_.resize(bytes_.size() + std::min(size - end_, kMaxStep));
        std::size_t got = 0;
        // The read may go past size: the surplus stays held as the start of the next transfer.
        const ReadStatus status = receiveSome(fd, bytes_.data() + end_, bytes_.size() - end_, 0, timeoutMs, deadline, got);
        if (status == ReadStatus::Closed) return end_ == 0 ? ReadStatus::Closed : ReadStatus::Failed;
        if (status != ReadStatus::Ok) return status;
        end_ += got;
    }
    return ReadStatus::Ok;
}

ReadStatus FrameBuffer::peek(int fd, int timeoutMs) {
    if (end_ > start_) return ReadStatus::Ok;
    start_ = end_ = 0;
    if (bytes_.size() < kChunk) bytes_.resize(kChunk);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::size_t got = 0;
    const ReadStatus status = receiveSome(fd, bytes_.data(), bytes_.size(), MSG_PEEK, timeoutMs, deadline, got);
    if (status != ReadStatus::Ok) return status;
    end_ = peeked_ = got;
    return ReadStatus::Ok;
}

// size must not exceed held(). With 500 bytes looked at and a transfer of 120, start_ becomes 120
// and 120 bytes leave the socket, so peeked_ drops to 380 and the next transfer starts at data().
ReadStatus FrameBuffer::consume(int fd, std::size_t size) {
    start_ += size;
    const std::size_t taken = end_ - peeked_;
    return start_ > taken ? takePeeked(fd, start_ - taken) : ReadStatus::Ok;
}

ReadStatus FrameBuffer::takePeeked(int fd, std::size_t size) {
    // Into the place they were looked at: the same bytes, as only this reader takes from the
    // socket.
    uint8_t* into = bytes_.data() + (end_ - peeked_);
    while (size > 0) {
        const ssize_t n = receive(fd, into, size, MSG_DONTWAIT);
        if (n > 0) {
            into += n;
            size -= static_cast<std::size_t>(n);
            peeked_ -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return ReadStatus::Failed;
    }
    return ReadStatus::Ok;
}

ReadStatus FrameBuffer::receiveSome(int fd, uint8_t* into, std::size_t size, int flags, int timeoutMs,
                                    std::chrono::steady_clock::time_point deadline, std::size_t& got) {
    for (;;) {
        // Reads before looking at the deadline, so bytes already queued are taken even when the
        // time left is 0.
        const ssize_t n = receive(fd, into, size, flags | (timeoutMs < 0 ? 0 : MSG_DONTWAIT));
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return ReadStatus::Ok;
        }
        if (n == 0) return ReadStatus::Closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (timeoutMs < 0) return ReadStatus::TimedOut;  // the socket's receive time-out
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return ReadStatus::TimedOut;
            pollfd p{fd, POLLIN, 0};
            // Readiness, a time-out and a signal all go round again: the next receive and the
            // deadline check decide.
            if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return ReadStatus::Failed;
            continue;
        }
        return errno == ECONNRESET ? ReadStatus::Closed : ReadStatus::Failed;
    }
}

ssize_t FrameBuffer::receive(int fd, uint8_t* into, std::size_t size, int flags) {
    if (writer_ <= 0) return ::recv(fd, into, size, flags);
    iovec piece{into, size};
    // Room for the credentials and a few descriptors, which are closed at once.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(16 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Close-on-exec from the start, so a descriptor passed in cannot leak into a program started
    // before it is closed below.
    const ssize_t n = ::recvmsg(fd, &message, flags | MSG_CMSG_CLOEXEC);
    if (n < 0) return n;
    bool foreign = false;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level != SOL_SOCKET) continue;
        if (part->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(part) + i * sizeof(int), sizeof passed);
                ::close(passed);
            }
        } else if (part->cmsg_type == SCM_CREDENTIALS) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
            // The kernel never joins bytes of two writers in one read.
            if (credentials.pid != writer_) foreign = true;
        }
    }
    // Tested after the loop, so passed descriptors are closed in this case too. receiveSome() and
    // takePeeked() turn EPERM into Failed.
    if (foreign) {
        errno = EPERM;
        return -1;
    }
    return n;
}

void FrameBuffer::release() {
    if (start_ != end_ || bytes_.size() <= kChunk) return;
    start_ = end_ = 0;
    // Swapping in a new vector frees the large block; shrinking with resize() would keep its
    // capacity.
    std::vector<uint8_t>(kChunk).swap(bytes_);
}

bool writePieces(int fd, const void* a, std::size_t aSize, const void* b, std::size_t bSize, const void* c,
                 std::size_t cSize) {
    iovec pieces[3] = {{const_cast<void*>(a), aSize}, {const_cast<void*>(b), bSize}, {const_cast<void*>(c), cSize}};
    iovec* next = pieces;
    int count = 3;
    while (count > 0) {
        if (next->iov_len == 0) {
            ++next;
            --count;
            continue;
        }
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        std::size_t left = static_cast<std::size_t>(n);
        // A send may stop inside a piece. With pieces of 12 and 100 bytes and 50 sent, the first
        // is dropped, 38 remain, and the second goes on at offset 38 with 62 bytes.
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<uint8_t*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return true;
}

}  // namespace plat::ipc
