/*
 * Waits for a child and its output in one loop on the caller's thread. Each round looks at the
 * stop event, then at the deadline, then polls the child's pidfd and pipe together for a short
 * time and passes what was read to the sink. However the loop ends, the child is then waited for,
 * and the pipe is emptied once more unless it was already closed.
 */
#include "brx_diagnostics/jvdiag/tasks/ChildOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "common/logging/JvBrxLogger.h"
#include "platform/Handles.h"
#include "platform/Process.h"

namespace jvdiag {
namespace {

constexpr std::size_t kReadChunk = 8192;
// The stop event has no descriptor: it is looked at between polls this far apart.
constexpr int kStopCheckMs = 20;

// Hands what the pipe holds now to the sink; false once it is closed or broken.
bool drainPipe(int fd, const std::function<void(const char*, std::size_t)>& sink) {
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            sink(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n < 0) jvBrxLogPrintA(1, "readChildOutput", "Pipe I/O failed: %lu", static_cast<unsigned long>(errno));
        return false;
    }
}

}  // namespace

ChildEnd readChildOutput(plat::SpawnedProcess& process, plat::HANDLE stopEvent,
                         std::optional<std::chrono::steady_clock::time_point> deadline,
                         const std::function<void(const char*, std::size_t)>& sink,
                         const std::function<void()>& onTimeout, plat::DWORD* exitCode) {
    // drainPipe() reads until EAGAIN, so the pipe must not block, or the loop would hang there and
    // miss the stop event.
    const int pipe = process.stdoutRead.get();
    ::fcntl(pipe, F_SETFL, ::fcntl(pipe, F_GETFL) | O_NONBLOCK);
    bool reading = true;
    // Also the result when poll fails.
    ChildEnd end = ChildEnd::Stopped;
    for (;;) {
        if (stopEvent && plat::WaitForSingleObject(stopEvent, 0) == plat::WAIT_OBJECT_0) break;
        long long wait = kStopCheckMs;
        if (deadline) {
            const long long left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now())
                    .count();
            // Counted in whole milliseconds: with 0.9 ms left the time is up, with 7 ms left the
            // poll waits 7, with 300 it waits 20.
            if (left <= 0) {
                if (onTimeout) onTimeout();
                end = ChildEnd::TimedOut;
                break;
            }
            wait = std::min(left, wait);
        }
        // poll skips a negative descriptor; a closed pipe left in the set would report at once in
        // every round and keep the loop spinning.
        pollfd fds[2] = {{process.pidfd.get(), POLLIN, 0}, {reading ? pipe : -1, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(wait)) < 0 && errno != EINTR) break;
        if (fds[1].revents) reading = drainPipe(pipe, sink);
        if (fds[0].revents & POLLIN) {
            end = ChildEnd::Exited;
            break;
        }
    }
    if (end != ChildEnd::Exited) ::kill(-process.pid, SIGKILL);  // the whole group: children may hold the pipe
    const std::atomic<bool> terminated{end != ChildEnd::Exited};
    plat::DWORD code = 1;
    if (!plat::waitForExit(process.pidfd.get(), terminated, code)) code = 1;
    if (exitCode) *exitCode = code;
    // Takes what was written between the last drain and the child's end.
    if (reading) drainPipe(pipe, sink);
    return end;
}

}  // namespace jvdiag
