/*
 * Checks the Windows system error texts at two levels: the string helpers, and FormatMessageW with
 * its return count, buffer ownership and last error. Code 5 is the known message in both tests and
 * 0xDEAD the code without one.
 */
#include <gtest/gtest.h>

#include "platform/ErrorText.h"
#include "platform/Text.h"

using namespace plat;

TEST(ErrorText, SystemTextsEndWithALineBreak) {
    const struct { DWORD code; const char* text; } cases[] = {
        {2, "The system cannot find the file specified.\r\n"},
        {5, "Access is denied.\r\n"},
        {87, "The parameter is incorrect.\r\n"},
        {234, "More data is available.\r\n"},
        {259, "No more data is available.\r\n"},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(toUtf8(systemMessage(c.code)), c.text) << c.code;
    EXPECT_TRUE(systemMessage(0xDEAD).empty());
    // The helper drops the closing line break; for a code without text it falls back to the number
    // in decimal, 0xDEAD being 57005.
    EXPECT_EQ(errorMessage(5), "Access is denied.");
    EXPECT_EQ(errorMessage(0xDEAD), "Unknown error 57005");
}

TEST(ErrorText, FormatMessageAllocatesOrFillsTheBuffer) {
    LPWSTR allocated = nullptr;
    // With ALLOCATE_BUFFER the buffer argument is really the address of a pointer, hence the cast;
    // the caller owns the result and releases it with LocalFree.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, 5, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
    ASSERT_NE(allocated, nullptr);
    // 17 characters plus the line break's two; the terminator is not counted.
    EXPECT_EQ(n, 19u);
    EXPECT_EQ(toUtf8(std::u16string(allocated, n)), "Access is denied.\r\n");
    LocalFree(allocated);

    char16_t small[8];
    // Eight units cannot hold 19 and a terminator: the call returns 0 instead of a shortened text.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, small, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char16_t buf[128];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, buf, 128, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}
