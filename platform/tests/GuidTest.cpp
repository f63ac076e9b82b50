/*
 * Checks that GUIDs are created, printed and parsed as the Windows calls do it, including their
 * answers to null pointers. Printing gives lower-case text without braces, while parsing demands
 * the braces and takes either case, so a printed text cannot be parsed back as it stands.
 */
#include <gtest/gtest.h>

#include "platform/Guid.h"

TEST(PlatformGuid, NewGuidsCarryVersion4AndTheRfcVariant) {
    for (int i = 0; i < 100; ++i) {
        plat::GUID g{};
        ASSERT_EQ(plat::CoCreateGuid(&g), plat::S_OK);
        // The version is the top four bits of Data3, the variant the top two of Data4[0] (binary
        // 10). Unset random bits could match by chance, hence the hundred rounds.
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] >> 6, 2);
    }
    EXPECT_EQ(plat::CoCreateGuid(nullptr), plat::E_INVALIDARG);
}

TEST(PlatformGuid, TextIsAllocatedForTheCallerAndFreed) {
    // Data3 and the first bytes of Data4 run on (1011, 1213), so a swapped byte or misplaced dash
    // shows in the text.
    const plat::GUID g{0xa1b2c3d4u, 0x0e0f, 0x1011, {0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}};
    plat::RPC_WSTR text = nullptr;
    ASSERT_EQ(plat::UuidToStringW(&g, &text), plat::RPC_S_OK);
    EXPECT_EQ(std::u16string(text), u"a1b2c3d4-0e0f-1011-1213-141516171819");
    EXPECT_EQ(plat::RpcStringFreeW(&text), plat::RPC_S_OK);
    // Freeing also clears the caller's pointer.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(plat::UuidToStringW(&g, nullptr), plat::RPC_S_INVALID_ARG);
}

// The registry form parses back to the GUID that prints as it; anything else is refused and
// leaves a zero GUID.
TEST(PlatformGuid, ClsidTextParsesOnlyTheBracedForm) {
    struct Row {
        const char16_t* text;
        bool ok;
    };
    const Row rows[] = {
        {u"{a1b2c3d4-0e0f-1011-1213-141516171819}", true},
        {u"{A1B2C3D4-0E0F-1011-1213-141516171819}", true},
        {u"a1b2c3d4-0e0f-1011-1213-141516171819", false},
        {u"{a1b2c3d4-0e0f-1011-1213-14151617181}", false},
        {u"{a1b2c3d4-0e0f-1011-1213-1415161718190}", false},
        {u"{a1b2c3d4+0e0f-1011-1213-141516171819}", false},
        {u"{a1b2c3d4-0e0f-1011-1213-14151617181g}", false},
        {u"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text)));
        plat::GUID g{};
        // Starts nonzero, so a refused text is seen to clear the GUID and not merely leave it
        // alone.
        g.Data1 = 7;
        EXPECT_EQ(row.ok ? plat::S_OK : plat::CO_E_CLASSSTRING, plat::CLSIDFromString(row.text, &g));
        if (!row.ok) {
            EXPECT_EQ(0u, g.Data1);
            continue;
        }
        plat::RPC_WSTR text = nullptr;
        ASSERT_EQ(plat::RPC_S_OK, plat::UuidToStringW(&g, &text));
        EXPECT_EQ(u"a1b2c3d4-0e0f-1011-1213-141516171819", std::u16string(text));
        plat::RpcStringFreeW(&text);
    }
    EXPECT_EQ(plat::E_INVALIDARG, plat::CLSIDFromString(u"{a1b2c3d4-0e0f-1011-1213-141516171819}", nullptr));
}
