// Children started while other threads allocate without pause. Between fork and exec a child
// may take no lock and allocate nothing: a lock another thread held at the fork stays held in
// the child for good, and the allocator's is the one most often held. Each round would hang
// (the spawner waiting on its child forever) if the spawn path or a fork handler allocated.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/pidfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Handles.h"
#include "platform/KernelObjects.h"
#include "platform/Process.h"
#include "platform/Registry.h"

namespace {

constexpr int kChildren = 20;

// Threads that allocate and free blocks of changing sizes until stopped.
class AllocatingThreads {
public:
    explicit AllocatingThreads(int count) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, i] {
                std::size_t size = 16 + static_cast<std::size_t>(i);
                while (!stop_.load(std::memory_order_relaxed)) {
                    std::vector<std::unique_ptr<char[]>> blocks;
                    for (int j = 0; j < 64; ++j) {
                        blocks.emplace_back(new char[size]);
                        blocks.back()[0] = static_cast<char>(j);
                        size = size * 7 % 8191 + 16;
                    }
                }
            });
        }
    }
    ~AllocatingThreads() {
        stop_ = true;
        for (auto& thread : threads_) thread.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Every fork handler of the platform registered, as in the service.
void useForkState() {
    plat::HANDLE event = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE\\SpawnLoad", 0, nullptr, 0, plat::KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr),
              plat::ERROR_SUCCESS);
    EXPECT_EQ(plat::RegNotifyChangeKeyValue(key, plat::FALSE, plat::REG_NOTIFY_CHANGE_LAST_SET, event, plat::TRUE),
              plat::ERROR_SUCCESS);
    plat::RegCloseKey(key);
    plat::CloseHandle(event);
}

// Runs `body(i)` on kChildren threads at once and waits for all.
template <typename Body>
void atOnce(Body body) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kChildren; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kChildren) std::this_thread::yield();
            body(i);
        });
    }
    for (auto& thread : threads) thread.join();
}

TEST(SpawnUnderLoad, TwentyChildrenAtOnceEachWithItsOwnOutput) {
    useForkState();
    AllocatingThreads load(4);
    std::vector<std::string> outputs(kChildren);
    std::vector<plat::DWORD> codes(kChildren, 99);
    atOnce([&](int i) {
        plat::SpawnRequest request;
        request.program = "/bin/sh";
        request.arguments = {"sh", "-c", "echo \"$0\"", "child " + std::to_string(i)};
        request.pipeStdout = true;
        plat::SpawnedProcess child;
        plat::DWORD error = 0;
        if (!plat::spawnProcess(request, child, error)) return;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(child.stdoutRead.get(), buffer, sizeof buffer)) > 0)
            outputs[static_cast<std::size_t>(i)].append(buffer, static_cast<std::size_t>(n));
        const std::atomic<bool> terminated{false};
        plat::waitForExit(child.pidfd.get(), terminated, codes[static_cast<std::size_t>(i)]);
    });
    for (int i = 0; i < kChildren; ++i) {
        EXPECT_EQ(outputs[static_cast<std::size_t>(i)], "child " + std::to_string(i) + "\n");
        EXPECT_EQ(codes[static_cast<std::size_t>(i)], 0u) << i;
    }
}

// Each child forks once more before it leaves, as the start of a user's process does: the
// fork handlers run in the child too.
TEST(SpawnUnderLoad, PlainForksRunTheForkHandlersWithoutAllocating) {
    useForkState();
    AllocatingThreads load(4);
    std::vector<int> statuses(kChildren, -1);
    atOnce([&](int i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const pid_t grandchild = ::fork();
            if (grandchild == 0) ::_exit(7);
            int status = 0;
            while (grandchild > 0 && ::waitpid(grandchild, &status, 0) < 0 && errno == EINTR) {
            }
            ::_exit(grandchild > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1);
        }
        if (pid < 0) return;
        // A child stuck in a fork handler is killed after a generous bound and fails the test.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        pollfd exited{pidfd, POLLIN, 0};
        if (::poll(&exited, 1, 60000) != 1) ::kill(pid, SIGKILL);
        ::close(pidfd);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        statuses[static_cast<std::size_t>(i)] = status;
    });
    for (int i = 0; i < kChildren; ++i) {
        const int status = statuses[static_cast<std::size_t>(i)];
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "child " << i << " status " << status;
    }
}

}  // namespace
