#include <gtest/gtest.h>

#include "platform/Guid.h"

TEST(PlatformGuid, NewGuidsCarryVersion4AndTheRfcVariant) {
    for (int i = 0; i < 100; ++i) {
        plat::GUID g{};
        ASSERT_EQ(plat::CoCreateGuid(&g), plat::S_OK);
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] >> 6, 2);
    }
    EXPECT_EQ(plat::CoCreateGuid(nullptr), plat::E_INVALIDARG);
}

TEST(PlatformGuid, TextIsAllocatedForTheCallerAndFreed) {
    const plat::GUID g{0xa1b2c3d4u, 0x0e0f, 0x1011, {0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}};
    plat::RPC_WSTR text = nullptr;
    ASSERT_EQ(plat::UuidToStringW(&g, &text), plat::RPC_S_OK);
    EXPECT_EQ(std::u16string(text), u"a1b2c3d4-0e0f-1011-1213-141516171819");
    EXPECT_EQ(plat::RpcStringFreeW(&text), plat::RPC_S_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(plat::UuidToStringW(&g, nullptr), plat::RPC_S_INVALID_ARG);
}
