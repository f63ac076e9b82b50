#pragma once
// The framing on a channel connection (README.md "Framing"). Both ends run on one machine,
// so integers are in host byte order. Any thread; one connection is read and written by one
// thread at a time.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::ipc {

inline constexpr uint32_t kRequestMagic = 0x5149564Au;   // "JVIQ" in memory
inline constexpr uint32_t kResponseMagic = 0x5249564Au;  // "JVIR" in memory

struct RequestHeader {
    uint32_t magic;
    uint32_t kind;
    uint32_t flags;  // 0
    uint32_t senderLength;
    uint32_t dataLength;
};
static_assert(sizeof(RequestHeader) == 20, "request header is 20 bytes");

struct ResponseHeader {
    uint32_t magic;
    int32_t result;
    uint32_t replyLength;
};
static_assert(sizeof(ResponseHeader) == 12, "response header is 12 bytes");

enum class ReadStatus { Ok, Closed, TimedOut, Failed };

// Reads exactly `size` bytes. timeoutMs < 0 waits for ever; otherwise the whole read must be
// done within it. Closed: the peer ended the connection before the first byte.
ReadStatus readExact(int fd, void* buffer, std::size_t size, int timeoutMs);

// Bytes read from one connection, kept for the frames that follow: a frame that arrived in one
// piece costs one recv. One thread at a time.
class FrameBuffer {
public:
    // Makes at least `size` bytes available at data(). timeoutMs < 0: blocking reads (a
    // receive time-out set on the socket ends them as TimedOut); otherwise all within it.
    ReadStatus need(int fd, std::size_t size, int timeoutMs);
    // Makes at least one byte available at data(), as need(fd, 1, timeoutMs) does, except that
    // when none is held the bytes that arrived are only looked at (MSG_PEEK): they stay on the
    // socket until need() or consume() takes them. Taking them frees the writer's send room,
    // which wakes the writer if it sleeps on that socket.
    ReadStatus peek(int fd, int timeoutMs);
    const uint8_t* data() const { return bytes_.data() + start_; }
    std::size_t held() const { return end_ - start_; }
    // Drops `size` held bytes, taking those only looked at off the socket.
    ReadStatus consume(int fd, std::size_t size);
    // Forgets what is held (a new conversation on another connection); the socket is not read.
    void clear() { start_ = end_ = peeked_ = 0; }
    // Gives back the room beyond one read chunk when nothing is held.
    void release();
    // From now on only bytes that process `writer` wrote are taken: bytes another process
    // wrote on the connection (one it was handed) end the read as Failed. Needs SO_PASSCRED
    // on the socket; bytes that come without credentials are taken.
    void onlyFrom(pid_t writer) { writer_ = writer; }

private:
    ssize_t receive(int fd, uint8_t* into, std::size_t size, int flags);
    // One receive of at least one byte, waiting as need() describes; Closed when the peer
    // ended the connection.
    ReadStatus receiveSome(int fd, uint8_t* into, std::size_t size, int flags, int timeoutMs,
                           std::chrono::steady_clock::time_point deadline, std::size_t& got);
    // Takes the bytes only looked at off the socket (they are queued: no wait).
    ReadStatus takePeeked(int fd, std::size_t size);

    std::vector<uint8_t> bytes_;
    pid_t writer_ = 0;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    // The last peeked_ held bytes are still on the socket.
    std::size_t peeked_ = 0;
};

// Writes the pieces in order without SIGPIPE; false when the peer has gone.
bool writePieces(int fd, const void* a, std::size_t aSize, const void* b, std::size_t bSize, const void* c,
                 std::size_t cSize);

// How long a server keeps a connection that finished its transfers and sends nothing more
// (a sender whose kept connection was closed tries once on a fresh one). Tests shorten it.
int idleConnectionTimeoutMs();
void setIdleConnectionTimeoutForTesting(int ms);

}  // namespace plat::ipc
