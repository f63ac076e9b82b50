/*
 * Exercises mutexes, events, semaphores and shared memory, first between threads of one process
 * and then with child processes that reach the same objects by name. A child reports with a short
 * line, often an error number such as 2 for a missing name or 5 for denied access, and the test
 * compares that text. Tests that involve a second user need root: they open the state root with
 * chmod, start children under uid 65534 and look at the files below run/kobj that stand behind the
 * names. There, a test first reads the child's line, so that the child has acted before root does.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/KernelObjects.h"
#include "platform/Registry.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/tests/TestProcess.h"

using namespace plat;

namespace {

// Bound of every wait for something that will happen: a loaded CI machine may stall a process
// (or the start of a child) for seconds.
using plattest::kPatienceMs;

using plattest::childProgram;

// Closes a handle at the end of a test.
struct Handle {
    // Owned by this struct. A test that closes it early must set it to null, as the lifetime tests
    // do, or the destructor would close it a second time.
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h) CloseHandle(h);
    }
    // A copy would close the same handle twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// Runs f on another thread and returns its result.
template <typename F>
auto onOtherThread(F f) {
    // The thread has ended when this returns, so a mutex that f took and kept is already
    // abandoned. The result type needs a default value, as it is assigned from the thread.
    decltype(f()) result{};
    std::thread([&] { result = f(); }).join();
    return result;
}

}  // namespace

// Each successful wait by the owner adds a level that needs its own release. Two waits are made,
// so one release still keeps other threads out and only the second frees the mutex.
TEST(KernelObjects, MutexIsRecursivePerThreadAndOwnedByOneThread) {
    Handle m(CreateMutexW(nullptr, FALSE, u"Local\\Recursive"));
    ASSERT_NE(m.h, nullptr);
    // Creating a name that exists also returns a valid handle, so only the last error tells a new
    // object from an opened one.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    ASSERT_EQ(WaitForSingleObject(m.h, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(m.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(onOtherThread([&] { return WaitForSingleObject(m.h, 0); }), WAIT_TIMEOUT);
    EXPECT_EQ(onOtherThread([&] {
                  const BOOL released = ReleaseMutex(m.h);
                  // The last error belongs to the calling thread, so it is read on the thread
                  // whose release failed and carried back in the pair.
                  return std::make_pair(released, GetLastError());
              }),
              std::make_pair(FALSE, ERROR_NOT_OWNER));
    EXPECT_TRUE(ReleaseMutex(m.h));
    EXPECT_EQ(onOtherThread([&] { return WaitForSingleObject(m.h, 0); }), WAIT_TIMEOUT) << "still held once";
    EXPECT_TRUE(ReleaseMutex(m.h));
    // Both levels are gone by now, so the former owner is refused like a stranger.
    EXPECT_FALSE(ReleaseMutex(m.h));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    // A thread that ends while it owns the mutex leaves it abandoned.
    EXPECT_EQ(onOtherThread([&] { return WaitForSingleObject(m.h, INFINITE); }), WAIT_OBJECT_0);
    // An abandoned result still grants ownership, so a release has to follow. After it the mutex
    // is ordinary again, as the next wait shows.
    EXPECT_EQ(WaitForSingleObject(m.h, 1000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m.h));
    EXPECT_EQ(WaitForSingleObject(m.h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m.h));
}

TEST(KernelObjects, TimedWaitOnAHeldMutexTimesOut) {
    Handle m(CreateMutexW(nullptr, TRUE, nullptr));  // unnamed, owned by this thread
    ASSERT_NE(m.h, nullptr);
    const auto start = std::chrono::steady_clock::now();
    // The wait must run on another thread: the owner's own wait would succeed at once by
    // recursion.
    EXPECT_EQ(onOtherThread([&] { return WaitForSingleObject(m.h, 50); }), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_TRUE(ReleaseMutex(m.h));
}

TEST(KernelObjects, MutexOfAKilledProcessIsAbandonedToTheNextWaiter) {
    int out = -1;
    const pid_t pid = plattest::start({childProgram(), "hold-mutex", "Global\\Abandoned"}, &out);
    ASSERT_GT(pid, 0);
    // Waits until the child owns the mutex. Otherwise the create below could make the object first
    // and the ownership would be left to chance.
    ASSERT_EQ(plattest::readLine(out), "held");
    // Opened while the child lives, which keeps the object in being after the kill. With no handle
    // left, the name would give a new mutex with no trace of the dead owner.
    Handle m(CreateMutexW(nullptr, FALSE, u"Global\\Abandoned"));
    ASSERT_NE(m.h, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(m.h, 0), WAIT_TIMEOUT);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ::waitpid(pid, nullptr, 0);
    ::close(out);
    EXPECT_EQ(WaitForSingleObject(m.h, kPatienceMs), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m.h));
    EXPECT_EQ(WaitForSingleObject(m.h, 0), WAIT_OBJECT_0) << "abandoned only once";
    EXPECT_TRUE(ReleaseMutex(m.h));
}

TEST(KernelObjects, FourProcessesIncrementUnderOneNamedMutex) {
    std::vector<std::pair<pid_t, int>> children;
    // All four are started before the output of the first is read, so that they compete for the
    // mutex.
    for (int i = 0; i < 4; ++i) {
        int out = -1;
        const pid_t pid = plattest::start({childProgram(), "increment", "Global\\Counter", "SOFTWARE\\Counter", "250"}, &out);
        ASSERT_GT(pid, 0);
        children.emplace_back(pid, out);
    }
    for (auto& [pid, out] : children) {
        EXPECT_EQ(plattest::readLine(out), "done");
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Counter", 0, KEY_READ, &key), ERROR_SUCCESS);
    // size goes in as the room in value and comes back as the number of bytes stored.
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(key, u"Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    // Four children with a count of 250 each make 4 * 250 = 1000. Two of them reading the same old
    // value would lose an update and leave less.
    EXPECT_EQ(value, 1000u);
    RegCloseKey(key);
}

TEST(KernelObjects, NamesNamespacesAndLifetime) {
    Handle a(CreateMutexW(nullptr, FALSE, u"Global\\Named"));
    ASSERT_NE(a.h, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    Handle b(CreateMutexW(nullptr, FALSE, u"Global\\Named"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    Handle local(CreateMutexW(nullptr, FALSE, u"Local\\Named"));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "Local\\ is another namespace";
    Handle bare(OpenMutexW(SYNCHRONIZE, FALSE, u"Named"));
    EXPECT_NE(bare.h, nullptr) << "a bare name is a Local\\ name";

    // Events and mutexes share one set of names, so the taken name is refused and not given to a
    // second object.
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Global\\Named"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "the name belongs to a mutex";
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\Missing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Other\\Name"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A slash cannot stand in a Linux file name, and named objects are backed by files, yet such a
    // name must still give a usable object.
    const std::u16string odd = u"Global\\a/b:c \x00e9";
    Handle strange(CreateMutexW(nullptr, FALSE, odd.c_str()));
    EXPECT_NE(strange.h, nullptr);

    // Another process sees the object while a handle is open, and not after the last close.
    EXPECT_EQ(plattest::run({childProgram(), "open-mutex", "Global\\Named"}).out, "0\n");
    // Two handles are open on this object. Closing a leaves b, so the child still finds the name;
    // after b is closed it prints 2, ERROR_FILE_NOT_FOUND.
    CloseHandle(a.h);
    a.h = nullptr;
    EXPECT_EQ(plattest::run({childProgram(), "open-mutex", "Global\\Named"}).out, "0\n");
    CloseHandle(b.h);
    b.h = nullptr;
    EXPECT_EQ(plattest::run({childProgram(), "open-mutex", "Global\\Named"}).out, "2\n");
}

TEST(KernelObjects, ManualAndAutoResetEvents) {
    Handle manual(CreateEventW(nullptr, TRUE, FALSE, u"Global\\Manual"));
    ASSERT_NE(manual.h, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual.h, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(manual.h));
    EXPECT_EQ(WaitForSingleObject(manual.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual.h, 0), WAIT_OBJECT_0) << "stays set";
    EXPECT_TRUE(ResetEvent(manual.h));
    EXPECT_EQ(WaitForSingleObject(manual.h, 0), WAIT_TIMEOUT);

    // Each set of an auto-reset event releases exactly one waiter.
    Handle autoReset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    // The threads need not be asleep at the first set, because an auto-reset event stays set until
    // a wait takes it.
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(autoReset.h, kPatienceMs) == WAIT_OBJECT_0) ++woken;
        });
    for (int round = 1; round <= 3; ++round) {
        SetEvent(autoReset.h);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        // The next set must wait until this one is taken. Setting an event that is still set adds
        // nothing, so two sets would merge and one waiter would be left out.
        while (woken < round && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a second waiter would show by now
        EXPECT_EQ(woken.load(), round);
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(WaitForSingleObject(autoReset.h, 0), WAIT_TIMEOUT) << "consumed";

    // Set from another process wakes a waiter here.
    Handle crossed(CreateEventW(nullptr, FALSE, FALSE, u"Global\\Crossed"));
    std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(crossed.h, kPatienceMs), WAIT_OBJECT_0); });
    EXPECT_EQ(plattest::run({childProgram(), "set-event", "Global\\Crossed"}).out, "1\n");
    waiter.join();
    // The word "open" tells a failure to open the event from the result of setting it; 2 is
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(plattest::run({childProgram(), "set-event", "Global\\NoSuchEvent"}).out, "open 2\n");
}

TEST(KernelObjects, SemaphoresCountAndRefuseTooManyPosts) {
    // Starts at 1 with a maximum of 2. The first wait brings it to 0, the release of 2 to the
    // maximum, and one more would make 3, so it is refused and the count stays at 2.
    Handle s(CreateSemaphoreW(nullptr, 1, 2, u"Global\\Sem"));
    ASSERT_NE(s.h, nullptr);
    EXPECT_EQ(WaitForSingleObject(s.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s.h, 0), WAIT_TIMEOUT);
    // Starts at -1, so the 0 checked below must have been written by the call.
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(s.h, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(s.h, 1, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    Handle same(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, u"Global\\Sem"));
    // Two handles, one count: a wait through each takes it from 2 to 0, and the third wait times
    // out.
    EXPECT_EQ(WaitForSingleObject(same.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s.h, 20), WAIT_TIMEOUT);
    // An initial count above the maximum is refused.
    EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(KernelObjects, SharedMemoryAcrossProcesses) {
    Handle s(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100000, u"Local\\Shared"));
    ASSERT_NE(s.h, nullptr);
    // A length of 0 maps from the offset to the end, so all 100000 bytes can be reached through
    // view.
    auto* view = static_cast<char*>(MapViewOfFile(s.h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 0) << "zero-filled";
    EXPECT_EQ(view[99999], 0);
    EXPECT_EQ(plattest::run({childProgram(), "write-shared", "Local\\Shared", "hello"}).out, "0\n");
    EXPECT_STREQ(view, "hello");

    // Offsets must be multiples of 64 KiB. 4096 is a whole page but not such a multiple, while
    // 65536 below is accepted.
    EXPECT_EQ(MapViewOfFile(s.h, FILE_MAP_READ, 0, 4096, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
    auto* tail = static_cast<char*>(MapViewOfFile(s.h, FILE_MAP_READ, 0, 65536, 0));
    ASSERT_NE(tail, nullptr);
    // tail starts at offset 65536, so its first byte and view[65536] are the same shared byte.
    view[65536] = 'x';
    EXPECT_EQ(tail[0], 'x');
    EXPECT_TRUE(UnmapViewOfFile(tail));
    // The address no longer belongs to a view, so a second unmap fails.
    EXPECT_FALSE(UnmapViewOfFile(tail));

    // A view keeps the mapping alive after its handle is closed.
    CloseHandle(s.h);
    s.h = nullptr;
    // The child can still open the name although no handle is left here, because view holds the
    // mapping. Once view is unmapped the same call reports 2.
    EXPECT_EQ(plattest::run({childProgram(), "write-shared", "Local\\Shared", "again"}).out, "0\n");
    EXPECT_STREQ(view, "again");
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_EQ(plattest::run({childProgram(), "write-shared", "Local\\Shared", "x"}).out, "2\n");
}

TEST(KernelObjects, SecurityAttributesProtectTheObject) {
    ASSERT_EQ(::geteuid(), 0u);
    // Lets the other user pass through the state root. Without this, a refusal could come from the
    // folder and not from the object's own mode.
    ASSERT_EQ(::chmod(stateRoot().c_str(), 0755), 0);
    struct Case {
        // SY and BA stand for the system and the administrators, and give mode 0600. AU, the
        // authenticated users, opens the object to others as 0666.
        const char16_t* sddl;
        const char* name;
        unsigned mode;
        // What the child prints when it opens the mutex as uid 65534: 5 is ERROR_ACCESS_DENIED, 0
        // is success.
        const char* nobodyOpen;
    } cases[] = {
        {u"D:(A;;GA;;;SY)(A;;GA;;;BA)", "Global\\AdminsOnly", 0600, "5\n"},
        {u"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;AU)", "Global\\Everyone", 0666, "0\n"},
    };
    for (const auto& c : cases) {
        void* sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, nullptr));
        SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
        Handle m(CreateMutexW(&sa, FALSE, toUtf16(c.name).c_str()));
        // The conversion allocated the descriptor and the caller frees it; nothing below reads it
        // again.
        LocalFree(sd);
        ASSERT_NE(m.h, nullptr) << c.name;
        struct stat st;
        // Adding 7 skips the six letters of Global and the backslash, so "Global\AdminsOnly"
        // becomes the file name AdminsOnly.
        const std::string file = statePath(std::string("run/kobj/Global/") + (c.name + 7));
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.name;
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(plattest::run({childProgram(), "open-mutex", c.name}, {}, 65534).out, c.nobodyOpen) << c.name;
    }
}

TEST(KernelObjects, WrongHandlesFail) {
    const HANDLE bogus = reinterpret_cast<HANDLE>(std::uintptr_t{0x7777770});
    EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
    // The handle is valid but belongs to a mutex, and the wrong kind is reported like an unknown
    // handle.
    EXPECT_FALSE(SetEvent(m));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(m));
    EXPECT_FALSE(CloseHandle(m));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // GetCurrentProcess returns a pseudo-handle, and closing it succeeds without effect.
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));

    Handle e1(CreateEventW(nullptr, TRUE, FALSE, nullptr)), e2(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const HANDLE both[] = {e1.h, e2.h};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10), WAIT_TIMEOUT);
    SetEvent(e2.h);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 1000), WAIT_OBJECT_0 + 1);
    // Wait-all is refused outright. A plain check would give WAIT_TIMEOUT here, as e1 is not set.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_FAILED);
}

// ---- another user can neither stall nor feed root through named objects

namespace {

// The user id that the children run under when they play the other user.
constexpr long kNobody = 65534;

// A process started for a test, killed at the end of the scope.
struct Started {
    pid_t pid = -1;
    int out = -1;
    // A failed start is not reported here, so the tests check pid before they rely on the process.
    Started(const std::vector<std::string>& argv, long uid, const std::vector<std::string>& env = {}) {
        pid = plattest::start(argv, &out, uid, env);
    }
    ~Started() {
        // The check matters: kill() with 0 or -1 would signal a whole process group or nearly
        // every process. waitpid then reaps the child, so no zombie stays behind.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0) ::close(out);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
};

// Creates a named event on another thread; fails the test (and lets `holder` go, so the
// thread can finish) when that takes longer than `limit`.
HANDLE createEventWithin(const char16_t* name, std::chrono::milliseconds limit, Started& holder, DWORD* error) {
    // The last error is kept per thread, so it is fetched on the thread that created the event.
    auto result = std::async(std::launch::async, [name] {
        HANDLE h = CreateEventW(nullptr, TRUE, FALSE, name);
        return std::make_pair(h, GetLastError());
    });
    // Killing the holder frees its file lock, so the stalled create can go on. Without that, get()
    // below would block for as long as the lock is held.
    if (result.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "creating the event stalled behind another user's process";
        ::kill(holder.pid, SIGKILL);
    }
    auto [h, err] = result.get();
    *error = err;
    // The caller owns the handle, which may be null; error then holds the reason.
    return h;
}

}  // namespace

TEST(KernelObjectsAcrossUsers, NobodyCannotHoldTheGlobalLock) {
    ASSERT_EQ(::geteuid(), 0u) << "this test runs as root and starts a process as nobody";
    ASSERT_EQ(::chmod(stateRoot().c_str(), 0755), 0);
    { Handle first(CreateEventW(nullptr, TRUE, FALSE, u"Global\\First")); ASSERT_NE(first.h, nullptr); }
    // The event made and closed just above is enough to leave the Global folder with its lock
    // file.
    const std::string lockFile = statePath("run/kobj/Global/.lock");
    struct stat st;
    ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    // With mode 0600 another user cannot even open the file, and so cannot take a lock on it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Started holder({childProgram(), "hold-file-lock", lockFile}, kNobody);
    ASSERT_GT(holder.pid, 0);
    // 13 is EACCES, the refusal to open the file.
    EXPECT_EQ(plattest::readLine(holder.out), "denied 13");
    DWORD err = 0;
    Handle e(createEventWithin(u"Global\\AfterHolder", std::chrono::milliseconds(kPatienceMs), holder, &err));
    EXPECT_NE(e.h, nullptr) << err;
}

// In a session folder anyone may make the lock file and hold it: root's wait is limited.
TEST(KernelObjectsAcrossUsers, NobodyHoldingASessionLockOnlyDelaysRoot) {
    ASSERT_EQ(::geteuid(), 0u);
    ASSERT_EQ(::chmod(stateRoot().c_str(), 0755), 0);
    { Handle first(CreateEventW(nullptr, TRUE, FALSE, u"Local\\First")); ASSERT_NE(first.h, nullptr); }
    const std::string lockFile = statePath("run/kobj/Session-0/.lock");
    Started holder({childProgram(), "hold-file-lock", lockFile}, kNobody);
    ASSERT_GT(holder.pid, 0);
    ASSERT_EQ(plattest::readLine(holder.out), "held");
    DWORD err = 0;
    const auto begin = std::chrono::steady_clock::now();
    // The create has to give up by itself with ERROR_TIMEOUT. The limit passed here is only the
    // outer bound, after which the helper kills the holder.
    HANDLE e = createEventWithin(u"Local\\Stalled", std::chrono::milliseconds(kPatienceMs), holder, &err);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(err, ERROR_TIMEOUT);
    // The limit is seconds; the holder would hold for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    if (e) CloseHandle(e);
}

TEST(KernelObjectsAcrossUsers, NobodyCannotPlantAGlobalObject) {
    ASSERT_EQ(::geteuid(), 0u);
    ASSERT_EQ(::chmod(stateRoot().c_str(), 0755), 0);
    { Handle first(CreateEventW(nullptr, TRUE, FALSE, u"Global\\First")); ASSERT_NE(first.h, nullptr); }
    // Kept until the end of the test, so the child is not killed before root has made its checks.
    Started planter({childProgram(), "plant-event", "Global\\Planted"}, kNobody);
    ASSERT_GT(planter.pid, 0);
    // 5 is ERROR_ACCESS_DENIED: the other user could not create the object at all.
    EXPECT_EQ(plattest::readLine(planter.out), "5");
    Handle e(CreateEventW(nullptr, TRUE, FALSE, u"Global\\Planted"));
    ASSERT_NE(e.h, nullptr);
    // Root must have made a new object, and a new one starts unset as asked, so the wait that
    // follows times out.
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_TIMEOUT) << "root sees nobody's signalled event";
}

// Another user makes the Global folder before root does and leaves a well-formed, held
// object file in it: root neither opens nor adopts it.
TEST(KernelObjectsAcrossUsers, NobodyCannotPlantTheGlobalFolder) {
    ASSERT_EQ(::geteuid(), 0u);
    ASSERT_EQ(::chmod(stateRoot().c_str(), 0755), 0);
    const std::string global = statePath("run/kobj/Global");
    const std::string planted = global + "/Planted";
    // Lies outside the Global folder, so it survives the remove_all below.
    const std::string copy = statePath("planted.template");
    {
        // The bytes of a signalled event named Global\Planted, as nobody would forge them.
        Handle tmpl(CreateEventW(nullptr, TRUE, TRUE, u"Global\\Planted"));
        ASSERT_NE(tmpl.h, nullptr);
        std::error_code ec;
        // The copy is made while tmpl is open, because the object goes with its last handle.
        ASSERT_TRUE(std::filesystem::copy_file(planted, copy, ec)) << ec.message();
        // The other user has to read this file for the cp below.
        ASSERT_EQ(::chmod(copy.c_str(), 0644), 0);
    }
    // Removes the folder that root made, so the other user can create one of the same name and own
    // it.
    std::filesystem::remove_all(global);
    ASSERT_EQ(plattest::run({"/usr/bin/mkdir", "-m", "0777", global}, {}, kNobody).exitCode, 0);
    ASSERT_EQ(plattest::run({"/usr/bin/cp", copy, planted}, {}, kNobody).exitCode, 0);
    // --no-fork: the holder is the process the test ends (no orphan keeps CTest's pipes open).
    Started holder({"/usr/bin/flock", "--no-fork", "-s", planted, "/bin/sh", "-c", "echo held; exec sleep 60"},
                   kNobody);
    ASSERT_GT(holder.pid, 0);
    // flock starts the command only after it has the lock, so this line proves that the file is
    // held.
    ASSERT_EQ(plattest::readLine(holder.out), "held");
    {
        // Opening is tried before creating, because the create below leaves a folder owned by root
        // in this place.
        Handle opened(OpenEventW(SYNCHRONIZE, FALSE, u"Global\\Planted"));
        EXPECT_EQ(opened.h, nullptr) << "root opened nobody's event";
    }
    Handle e(CreateEventW(nullptr, TRUE, FALSE, u"Global\\Planted"));
    ASSERT_NE(e.h, nullptr);
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_TIMEOUT) << "root sees nobody's signalled event";
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link to some folder of root's would not pass.
    // The folder was made by the other user with 0777 and must now be root's with 0755.
    ASSERT_EQ(::lstat(global.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// A session folder is open to all: an object nobody left there is refused, not shared.
TEST(KernelObjectsAcrossUsers, RootRefusesAnotherUsersSessionObject) {
    ASSERT_EQ(::geteuid(), 0u);
    ASSERT_EQ(::chmod(stateRoot().c_str(), 0755), 0);
    { Handle first(CreateEventW(nullptr, TRUE, FALSE, u"Local\\First")); ASSERT_NE(first.h, nullptr); }
    Started planter({childProgram(), "plant-event", "Local\\Planted"}, kNobody, {"JV_SESSION_ID=0"});
    ASSERT_GT(planter.pid, 0);
    // 0 means the event was created, unlike in the Global folder, where the same command prints 5.
    EXPECT_EQ(plattest::readLine(planter.out), "0");
    Handle e(CreateEventW(nullptr, TRUE, FALSE, u"Local\\Planted"));
    EXPECT_EQ(e.h, nullptr);
    // The name is taken by another user's object, so creating fails instead of opening it with
    // ERROR_ALREADY_EXISTS. Opening by name below is refused in the same way.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    Handle opened(OpenEventW(SYNCHRONIZE, FALSE, u"Local\\Planted"));
    EXPECT_EQ(opened.h, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}
