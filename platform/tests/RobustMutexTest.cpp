/*
 * Exercises MutexFile, a mutex and a record kept together in a file, across processes, threads and
 * several openers in one process. A child process takes the mutex and is killed while holding it,
 * so the tests see what the next locker gets: a timeout while the child lives, then one abandoned
 * result with the record intact. Other cases check that a file nobody has open is reset on
 * opening, that a second opener keeps what is there, and which paths open() turns down. Paths come
 * from statePath().
 */
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/RobustMutex.h"
#include "platform/StateRoot.h"
#include "platform/tests/TestProcess.h"

using namespace plat;

namespace {

// platform_test_child holding the mutex of a file, with a text in its record, until killed.
class Holder {
public:
    // Returns only after the child has reported or failed to start, so once held() is true the
    // mutex is known to be taken. The pid_ test comes first because out_ is of no use when no
    // child was started.
    Holder(const std::string& path, const std::string& text) {
        pid_ = plattest::start({JV_TEST_CHILD, "hold-mutex-file", path, text}, &out_);
        held_ = pid_ > 0 && plattest::readLine(out_) == "held";
    }
    ~Holder() { kill(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool held() const { return held_; }
    // SIGKILL cannot be caught, so the child gets no chance to unlock. Waiting for its exit means
    // that it is gone before the caller tries the mutex. Setting pid_ to -1 makes a second call,
    // such as the destructor's, do nothing.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(out_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool held_ = false;
};

std::string recordText(MutexFile& file) { return static_cast<const char*>(file.record()); }

// Tries the mutex from a new thread, since the calling one may be the holder itself.
// WAIT_ABANDONED also means the lock was obtained, so both results are followed by unlock() on the
// same thread before it ends. The join keeps the captured references valid.
DWORD lockOnOtherThread(MutexFile& file, DWORD ms) {
    DWORD result = WAIT_FAILED;
    std::thread([&] {
        result = file.lock(ms);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) file.unlock();
    }).join();
    return result;
}

}  // namespace

TEST(RobustMutex, OpenersShareMutexAndRecordAndADeadHolderAbandonsThem) {
    const std::string path = statePath("shared.lock");
    MutexFile mine;
    ASSERT_EQ(mine.open(path, nullptr, 1000), ERROR_SUCCESS);
    Holder holder(path, "left by the holder");
    ASSERT_TRUE(holder.held());

    EXPECT_EQ(mine.lock(0), WAIT_TIMEOUT);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mine.lock(50), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    holder.kill();
    // The abandoned result still makes this thread the holder, which is why the record may be
    // written next and unlock() follows later.
    ASSERT_EQ(mine.lock(5000), WAIT_ABANDONED);
    EXPECT_EQ(recordText(mine), "left by the holder") << "the record stays as its holder left it";
    std::strcpy(static_cast<char*>(mine.record()), "mine");
    MutexFile second;  // a second opener in this process: same mutex, same record
    ASSERT_EQ(second.open(path, nullptr, 1000), ERROR_SUCCESS);
    // Times out because this thread still holds the mutex through the other object, mine.
    EXPECT_EQ(lockOnOtherThread(second, 0), WAIT_TIMEOUT);
    mine.unlock();
    EXPECT_EQ(lockOnOtherThread(second, 0), WAIT_OBJECT_0) << "abandoned only once";
    EXPECT_EQ(recordText(second), "mine");
}

TEST(RobustMutex, AFileNobodyHasOpenStartsAfreshEvenWithItsMutexHeld) {
    // A copy taken while another process holds the mutex is what a power loss or the
    // crash of every user leaves behind: the mutex marked held by a thread that is not its
    // holder any more, and not marked abandoned either.
    const std::string path = statePath("held.lock");
    const std::string copy = statePath("copy.lock");
    Holder holder(path, "stale");
    ASSERT_TRUE(holder.held());
    {
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The stream creates the copy with a mode that depends on the umask; 0600 is the mode
    // MutexFile gives the files it creates itself.
    ASSERT_EQ(::chmod(copy.c_str(), 0600), 0);

    MutexFile first;
    ASSERT_EQ(first.open(copy, nullptr, 1000), ERROR_SUCCESS);
    // Neither a timeout nor an abandoned result, and "stale" is gone from the record: open() has
    // set up both anew.
    EXPECT_EQ(first.lock(0), WAIT_OBJECT_0);
    EXPECT_EQ(recordText(first), "");
    std::strcpy(static_cast<char*>(first.record()), "in use");
    // Gives up the mutex but leaves the file open, and that is what makes the next open() keep the
    // record.
    first.unlock();

    // While one opener has it, the next one keeps what is there.
    MutexFile second;
    ASSERT_EQ(second.open(copy, nullptr, 1000), ERROR_SUCCESS);
    ASSERT_EQ(second.lock(0), WAIT_OBJECT_0);
    EXPECT_EQ(recordText(second), "in use");
    second.unlock();
}

TEST(RobustMutex, NewFilesAreTheCreatorsAndOnlyRegularFilesAreTaken) {
    // With no umask the 0600 checked below must come from open() itself; a umask of 077 would turn
    // even 0666 into 0600. The open is checked with EXPECT, so the old mask is restored even if it
    // fails.
    const mode_t mask = ::umask(0);
    MutexFile created;
    EXPECT_EQ(created.open(statePath("new.lock"), nullptr, 1000), ERROR_SUCCESS);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(statePath("new.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // The link leads to a valid mutex file, so a refusal can only be due to the link.
    ASSERT_EQ(::symlink(statePath("new.lock").c_str(), statePath("link.lock").c_str()), 0);
    ASSERT_EQ(::mkdir(statePath("folder.lock").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(statePath("fifo.lock").c_str(), 0600), 0);
    struct Case {
        const char* name;
        DWORD expected;
    };
    for (const Case& c : {Case{"link.lock", ERROR_ACCESS_DENIED}, Case{"folder.lock", ERROR_ACCESS_DENIED},
                          Case{"fifo.lock", ERROR_INVALID_HANDLE}, Case{"missing/x.lock", ERROR_PATH_NOT_FOUND}}) {
        MutexFile file;
        EXPECT_EQ(file.open(statePath(c.name), nullptr, 100), c.expected) << c.name;
        EXPECT_FALSE(file.isOpen()) << c.name;
        // Locking after a failed open reports failure at once instead of waiting.
        EXPECT_EQ(file.lock(0), WAIT_FAILED) << c.name;
    }
}
