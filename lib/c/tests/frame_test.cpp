// Library frame: error texts, allocator and its fail mode (in fresh child processes),
// conversions, the recursive mutex, the precondition stop and the export list.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

#include "jvlib/jvconvert.h"
#include "jvlib/jvdll.h"
#include "jvlib/jverror.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvmutex.h"
#include "jvlib/jvstdio.h"
#include "jvlib/jvstring.h"

namespace {

TEST(JvErrorTest, ErrnoCodesCarryLinuxNumbersAndTexts)
{
    // Keyed by the <errno.h> name: the codes must be Linux's numbers.
    const struct {
        int code;
        const char *text;
    } rows[] = {
        {0, "success"},
        {EPERM, "operation not permitted"},
        {EINTR, "interrupted system call"},
        {EIO, "input/output error"},
        {EAGAIN, "would block"},
        {ENOMEM, "not enough memory"},
        {EACCES, "permission denied"},
        {EFAULT, "bad address"},
        {EEXIST, "item already exists"},
        {EXDEV, "cross device link"},
        {ENOTDIR, "not a directory"},
        {EINVAL, "invalid argument"},
        {ENOSPC, "no space left on device"},
        {EROFS, "read-only file system"},
        {EMLINK, "too many links"},
        {EPIPE, "broken pipe"},
        {ERANGE, "out of range"},
        {ENAMETOOLONG, "name is too long"},
        {ENOSYS, "function not implemented"},
        {ELOOP, "too many symbolic links"},
        {ETIME, "timer expired"},
        {EPROTO, "protocol error"},
        {EMSGSIZE, "message too long"},
        {EADDRINUSE, "address already in use"},
        {ENETUNREACH, "network unreachable"},
        {ECONNRESET, "connection reset by peer"},
        {ETIMEDOUT, "connection timed out"},
        {ECONNREFUSED, "connection refused"},
        {EINPROGRESS, "operation in progress"},
        {EDQUOT, "quota exceeded"},
        {ECANCELED, "operation canceled"},
    };
    for (const auto &row : rows) {
        EXPECT_STREQ(jv_error_string(row.code), row.text) << row.code;
    }
    EXPECT_EQ(JV_ERROR_IN_PROGRESS, EINPROGRESS);
}

TEST(JvErrorTest, LibraryCodesAndCodesWithoutText)
{
    const struct {
        int code;
        const char *text;
    } rows[] = {
        {200, "cannot connect"},           {201, "timed out"},
        {202, "generic error"},            {203, "write error"},
        {JV_ERROR_END_OF_FILE, "end of file"},
        {205, "unsupported operation"},    {206, "resource is busy"},
        {207, "item not found"},           {208, "internal error"},
        {209, "invalid syntax"},           {210, "unable to resolve host"},
        {211, "server returned an error"}, {212, "bad handle"},
        {213, "wakeup requested"},         {JV_ERROR_INCOMPLETE, "operation incomplete"},
        {215, "identifier mismatch"},      {216, "untrusted root ca"},
        {217, "no addresses in family"},   {218, "temporary failure"},
        {219, "permanent failure"},        {220, "self-signed certificate"},
        {221, "certificate expired"},
        {222, "unknown error"},            {223, "unknown error"},
        {JV_ERROR_COUNT, "unknown error"}, {-1, "unknown error"},
        {2, "unknown error"},              {INT_MAX, "unknown error"},
    };
    for (const auto &row : rows) {
        EXPECT_STREQ(jv_error_string(row.code), row.text) << row.code;
    }
    EXPECT_EQ(JV_ERROR_INCOMPLETE, 214);
    EXPECT_EQ(JV_ERROR_COUNT, 224);
}

// Each fail-mode case runs in a freshly executed child, since the mode is decided once per
// process at its first allocation.
class JvMallocFailModeTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(JvMallocFailModeTest, PresentAtFirstAllocationFailsEveryAllocation)
{
    EXPECT_EXIT(
        {
            setenv("JVMALLOC_FAILMODE", "", 1);  // presence counts, not the value
            void *earlier = jv_realloc(nullptr, 16);  // realloc never decides the mode
            if (earlier == nullptr) _exit(10);
            memset(earlier, 'x', 16);
            if (jv_malloc(1) != nullptr) _exit(11);
            if (jv_calloc(2, 8) != nullptr) _exit(12);
            if (jv_cmalloc(8) != nullptr) _exit(13);
            if (jv_malloc(1) != nullptr) _exit(14);
            if (jv_strdup("library operations fail too") != nullptr) _exit(15);
            unsetenv("JVMALLOC_FAILMODE");  // read only once
            if (jv_malloc(1) != nullptr) _exit(16);
            char *grown = static_cast<char *>(jv_realloc(earlier, 1 << 20));
            if (grown == nullptr || grown[15] != 'x') _exit(17);
            jv_free(grown);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "^JVMALLOC_FAILMODE enabled!\n$");
}

TEST_F(JvMallocFailModeTest, SetAfterFirstAllocationChangesNothing)
{
    EXPECT_EXIT(
        {
            unsetenv("JVMALLOC_FAILMODE");
            void *first = jv_malloc(1);
            if (first == nullptr) _exit(10);
            setenv("JVMALLOC_FAILMODE", "1", 1);
            void *second = jv_calloc(1, 1);
            if (second == nullptr) _exit(11);
            jv_free(first);
            jv_free(second);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

TEST(JvMallocTest, ReallocToZeroKeepsABlock)
{
    char *p = static_cast<char *>(jv_malloc(8));
    ASSERT_NE(p, nullptr);
    p[0] = 'k';
    p = static_cast<char *>(jv_realloc(p, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 'k');
    jv_free(p);
    jv_free(nullptr);
    unsigned char *z = static_cast<unsigned char *>(jv_cmalloc(64));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; i++) EXPECT_EQ(z[i], 0);
    jv_free(z);
    EXPECT_EQ(jv_mallocfail_unwind_stacktrace(), 0);
}

TEST(JvConvertTest, RoundHalfAwayFromZero)
{
    const struct {
        double in;
        long out;
    } rows[] = {{2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-0.4, 0}, {0.5, 1}, {-0.5, -1}, {0.0, 0},
                {1e9 + 0.5, 1000000001}};
    for (const auto &row : rows) {
        EXPECT_EQ(jv_convert_long_from_double_round(row.in), row.out) << row.in;
        EXPECT_EQ(jv_convert_i64_from_double_round(row.in), row.out) << row.in;
    }
    EXPECT_EQ(jv_convert_i64_from_double_round(4e15 + 0.5), INT64_C(4000000000000001));
}

// Values a 64-bit integer cannot hold saturate instead of hitting an undefined cast (the
// sanitizer build would stop on one); NaN gives 0.
TEST(JvConvertTest, RoundSaturatesOutOfRangeAndNan)
{
    const double two63 = 9223372036854775808.0;
    const struct {
        double in;
        int64_t out;
    } rows[] = {
        {std::nan(""), 0},
        {-std::nan(""), 0},
        {HUGE_VAL, INT64_MAX},
        {-HUGE_VAL, INT64_MIN},
        {two63, INT64_MAX},
        {-two63, INT64_MIN},
        {1e300, INT64_MAX},
        {-1e300, INT64_MIN},
        // The largest doubles below 2^63 in magnitude are still exact.
        {std::nextafter(two63, 0.0), INT64_C(9223372036854774784)},
        {-std::nextafter(two63, 0.0), -INT64_C(9223372036854774784)},
        {2.5, 3},
        {-2.5, -3},
        {2.4999, 2},
        {-0.4, 0},
    };
    static_assert(sizeof(long) == sizeof(int64_t), "LP64 expected");
    for (const auto &row : rows) {
        EXPECT_EQ(jv_convert_i64_from_double_round(row.in), row.out) << row.in;
        EXPECT_EQ(jv_convert_long_from_double_round(row.in), row.out) << row.in;
    }
}

TEST(JvConvertTest, SizeConversionsClampAndReport)
{
    int i = 0;
    EXPECT_EQ(jv_convert_int_from_size_t_and_limit(&i, 0x80000000u), 1);
    EXPECT_EQ(i, INT_MAX);
    EXPECT_EQ(jv_convert_int_from_size_t_and_limit(&i, 2147483647u), 0);
    EXPECT_EQ(i, INT_MAX);
    EXPECT_EQ(jv_convert_int_from_size_t_and_limit(&i, 7), 0);
    EXPECT_EQ(i, 7);
    EXPECT_NE(jv_convert_int_from_size_t(&i, 0x80000001u), 0);
    EXPECT_EQ(i, static_cast<int>(0x80000001u));
    EXPECT_EQ(jv_convert_int_from_size_t(&i, 42), 0);
    EXPECT_EQ(i, 42);
    unsigned u = 0;
    EXPECT_EQ(jv_convert_uint_from_size_t_and_limit(&u, SIZE_MAX), 1);
    EXPECT_EQ(u, UINT_MAX);
    EXPECT_EQ(jv_convert_uint_from_size_t_and_limit(&u, UINT_MAX), 0);
    EXPECT_EQ(u, UINT_MAX);

    EXPECT_EQ(jv_sizet_multiply_and_limit(0, SIZE_MAX), 0u);
    EXPECT_EQ(jv_sizet_multiply_and_limit(SIZE_MAX, 0), 0u);
    EXPECT_EQ(jv_sizet_multiply_and_limit(3, 5), 15u);
    EXPECT_EQ(jv_sizet_multiply_and_limit(SIZE_MAX / 2 + 1, 2), SIZE_MAX);
    EXPECT_EQ(jv_sizet_multiply_and_limit(SIZE_MAX / 2, 2), SIZE_MAX - 1);

    EXPECT_EQ(jv_limit_max_unsigned_int(), UINT_MAX);
    EXPECT_EQ(jv_limit_max_unsigned_long(), ULONG_MAX);
    EXPECT_EQ(jv_limit_max_size_t(), SIZE_MAX);

    const char *s = "abc";
    const unsigned char *us = nullptr;
    jv_convert_custr_from_cstr(&us, s);
    EXPECT_EQ(static_cast<const void *>(us), static_cast<const void *>(s));
    const char *back = nullptr;
    jv_convert_cstr_from_custr(&back, us);
    EXPECT_EQ(back, s);
}

TEST(JvMutexTest, RecursiveAndExcludesOtherThreads)
{
    jvmutex *m = jv_mutex_create();
    ASSERT_NE(m, nullptr);
    jv_mutex_lock(m);
    jv_mutex_lock(m);  // the owner may lock again
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        jv_mutex_lock(m);
        acquired = true;
        jv_mutex_unlock(m);
    });
    jv_mutex_unlock(m);
    // Still held once: the other thread must stay out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired);
    jv_mutex_unlock(m);
    other.join();
    EXPECT_TRUE(acquired);
    jv_mutex_destroy(m);
}

TEST(JvMutexTest, SerialisesAReadModifyWrite)
{
    jvmutex *m = jv_mutex_create();
    ASSERT_NE(m, nullptr);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                jv_mutex_lock(m);
                long v = counter;
                counter = v + 1;
                jv_mutex_unlock(m);
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(counter, 80000);
    jv_mutex_destroy(m);
}

TEST(JvMutexDeathTest, UnlockByNonOwnerStops)
{
    EXPECT_DEATH(
        {
            jvmutex *m = jv_mutex_create();
            jv_mutex_lock(m);
            std::thread([m] { jv_mutex_unlock(m); }).join();
        },
        "jvmutex\\.c:[0-9]+: Assertion `rc == 0' failed\\.");
}

TEST(JvAssertDeathTest, PreconditionPrintsLineAndAborts)
{
    EXPECT_EXIT(jv_endswith(nullptr, "x"), ::testing::KilledBySignal(SIGABRT),
                "jvstring\\.c:[0-9]+: Assertion `string != NULL' failed\\.\n");
    EXPECT_DEATH(jv_mutex_lock(nullptr), "Assertion `jvmutex != NULL' failed");
}

TEST(JvStdioTest, PrintsToStandardErrorAndCounts)
{
    testing::internal::CaptureStderr();
    int n = jv_stdio_printf_stderr("%s=%d\n", "answer", 42);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, 10);
    EXPECT_EQ(err, "answer=42\n");
}

TEST(JvExportTest, InterfaceExportedHelpersHidden)
{
    EXPECT_EQ(jv_all_dll_delayloadinitialize(), 1);
    jv_all_dll_donothing();
    for (const char *name : {"jv_malloc", "jv_free", "jv_error_string", "jv_mutex_lock",
                             "jv_log_macro_format", "jv_base64_decode", "jv_format",
                             "jv_stdio_printf_stderr", "jv_all_dll_donothing"}) {
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
    }
    // Internal helpers shared between modules stay inside the library.
    for (const char *name : {"jv_assert_fail", "jv_assert_fail_short"}) {
        EXPECT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name;
    }
}

}  // namespace
