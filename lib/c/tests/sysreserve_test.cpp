// The reserve of system random bytes: every byte handed out once, a forked child never takes
// what its parent takes, and what does not fit goes straight to the system. The reserve is
// internal, so this program links the library's static twin.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

extern "C" {
#include "lib/c/crypto/jvsysrandom.h"
}

namespace {

std::string take(jvsysreserve *reserve, size_t length)
{
    std::string bytes(length, '\0');
    size_t filled = 0;
    EXPECT_EQ(jv_sysreserve_fill(reserve, bytes.data(), length, &filled), 0);
    EXPECT_EQ(filled, length);
    return bytes;
}

// Through more than one batch, no 1024-byte take repeats another, and none is all zeros (a
// wiped or unfilled part handed out).
TEST(JvSysReserve, EveryTakeIsFresh)
{
    jvsysreserve *reserve = jv_sysreserve_create();
    ASSERT_NE(reserve, nullptr);
    const std::string zeros(1024, '\0');
    std::set<std::string> seen;
    for (int i = 0; i < 40; i++) {
        const std::string bytes = take(reserve, 1024);
        EXPECT_NE(bytes, zeros) << "take " << i;
        EXPECT_TRUE(seen.insert(bytes).second) << "take " << i << " repeats an earlier one";
    }
    // Odd sizes that leave a remainder too small for the next request, and one larger than
    // the reserve.
    for (size_t length : {size_t(1000), size_t(7), size_t(16 * 1024), size_t(16 * 1024 + 1), size_t(100000)})
        EXPECT_TRUE(seen.insert(take(reserve, length)).second) << length;
    jv_sysreserve_destroy(reserve);
    // No reserve: straight from the system.
    EXPECT_NE(take(nullptr, 1024), zeros);
}

// A parent and its forked child take the same next request: with the reserve wiped in the
// child the two differ. Without the fork, the same two takes come from one reserve one after
// the other and differ as well, so the reserve is in use on both sides of the comparison.
TEST(JvSysReserve, ForkedChildNeverTakesItsParentsBytes)
{
    jvsysreserve *reserve = jv_sysreserve_create();
    ASSERT_NE(reserve, nullptr);
    (void)take(reserve, 1024);  // a batch is in the reserve now
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string bytes(1024, '\0');
        size_t filled = 0;
        const bool ok = jv_sysreserve_fill(reserve, bytes.data(), bytes.size(), &filled) == 0 &&
                        write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    std::string fromChild(1024, '\0');
    ASSERT_EQ(read(fds[0], fromChild.data(), fromChild.size()), static_cast<ssize_t>(fromChild.size()));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string mine = take(reserve, 1024);
    EXPECT_NE(mine, fromChild);
    EXPECT_NE(take(reserve, 1024), mine);
    jv_sysreserve_destroy(reserve);
}

} // namespace
