/*
 * Pins down the Windows-style error layer: the last error belongs to one thread, and errno values
 * and Win32 codes convert to fixed numbers.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/WinTypes.h"

TEST(WinTypes, LastErrorIsPerThread) {
    plat::SetLastError(plat::ERROR_MORE_DATA);
    // Starts at 1 so that the 0 expected below can only come from the new thread's own read.
    plat::DWORD seenByOther = 1;
    std::thread([&] {
        seenByOther = plat::GetLastError();
        plat::SetLastError(plat::ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_MORE_DATA);
}

TEST(WinTypes, ErrnoMapsToWindowsCodes) {
    const struct { int err; plat::DWORD code; } cases[] = {
        {0, 0}, {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {EBADF, 6},
        {EINVAL, 87}, {EEXIST, 183}, {ENOTEMPTY, 145}, {ETIMEDOUT, 1460}, {EXDEV, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::win32ErrorFromErrno(c.err), c.code) << c.err;
}

TEST(WinTypes, HresultFromWin32) {
    EXPECT_EQ(plat::HRESULT_FROM_WIN32(0), plat::S_OK);
    // 87 is 0x57, placed in the low 16 bits under 0x8007.
    EXPECT_EQ(static_cast<std::uint32_t>(plat::HRESULT_FROM_WIN32(87)), 0x80070057u);
    EXPECT_EQ(plat::HRESULT_FROM_WIN32(87), plat::E_INVALIDARG);
}
