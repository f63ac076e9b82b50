#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Handles.h"
#include "platform/OsVersion.h"
#include "platform/Text.h"
#include "platform/tests/TestProcess.h"

using namespace plat;
using plattest::EnvVar;

TEST(OsVersion, DefaultIsWindows10Build19045On64Bit) {
    RTL_OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_EQ(RtlGetVersion(reinterpret_cast<RTL_OSVERSIONINFOW*>(&info)), STATUS_SUCCESS);
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(info.dwBuildNumber, 19045u);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.szCSDVersion[0], 0);
    EXPECT_EQ(info.wServicePackMajor, 0);
    EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);
    BOOL wow64 = FALSE;
    EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64) << "the programs are 32-bit on a 64-bit OS";
}

TEST(OsVersion, EnvironmentSetsTheVersion) {
    const struct {
        const char* text;
        DWORD major, minor, build, servicePack;
        const char* csd;
    } cases[] = {
        {"10.0.19042", 10, 0, 19042, 0, ""},
        {"10.0.17134", 10, 0, 17134, 0, ""},
        {"6.1.7601.1", 6, 1, 7601, 1, "Service Pack 1"},
        {"garbage", 10, 0, 19045, 0, ""},
        {"10.0", 10, 0, 19045, 0, ""},
    };
    for (const auto& c : cases) {
        EnvVar v("JV_OS_VERSION", c.text);
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        ASSERT_TRUE(GetVersionExW(&info));
        EXPECT_EQ(info.dwMajorVersion, c.major) << c.text;
        EXPECT_EQ(info.dwMinorVersion, c.minor) << c.text;
        EXPECT_EQ(info.dwBuildNumber, c.build) << c.text;
        EXPECT_EQ(osVersion().servicePackMajor, c.servicePack) << c.text;
        EXPECT_EQ(toUtf8(info.szCSDVersion), c.csd) << c.text;
    }
}

TEST(OsVersion, Wow64FollowsOsAndProgramBitness) {
    {
        EnvVar v("JV_OS_64BIT", "0");
        EXPECT_FALSE(isWow64());
    }
    setProcessIs64Bit(true);
    EXPECT_FALSE(isWow64());
    setProcessIs64Bit(false);
    EXPECT_TRUE(isWow64());
    OsVersionInfo old;
    old.major = 6;
    old.minor = 3;
    old.build = 9600;
    testhooks::setOsVersion(old);
    EXPECT_EQ(osVersion().build, 9600u);
    testhooks::setOsVersion(std::nullopt);
    EXPECT_EQ(osVersion().build, 19045u);
}

TEST(OsVersion, BadSizesAreRefused) {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = 12;
    EXPECT_EQ(RtlGetVersion(&info), STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(GetVersionExW(&info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(IsWow64Process(GetCurrentProcess(), nullptr));
}
