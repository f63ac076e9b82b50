#include "common/device/CommonHelpers.h"
#include "common/device/HLXDeviceInfoHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tests/CryptoTestSupport.h"
#include "common/text/HLXStringUtils.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

const char16_t* const kCryptographyKey = u"Software\\Microsoft\\Cryptography";

// Writes MachineGuid in the 64-bit view as REG_SZ text with its terminator.
void setMachineGuid(const std::u16string& text) {
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, kCryptographyKey, 0, nullptr, 0,
                                    plat::KEY_SET_VALUE | plat::KEY_WOW64_64KEY, nullptr, &key, nullptr),
              0);
    const auto bytes = static_cast<plat::DWORD>((text.size() + 1) * sizeof(char16_t));
    ASSERT_EQ(plat::RegSetValueExW(key, u"MachineGuid", 0, plat::REG_SZ,
                                   reinterpret_cast<const plat::BYTE*>(text.c_str()), bytes),
              0);
    plat::RegCloseKey(key);
}

std::string machineIdAsGuid() {
    std::string id = cryptotest::run("tr -d '\\n' < /etc/machine-id").output;
    if (id.size() != 32) return std::string();
    return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
           id.substr(20);
}

TEST(HLXDeviceInfoHelpersTest, SeededGuidComesFromMachineId) {
    const std::string expected = machineIdAsGuid();
    if (expected.empty()) GTEST_SKIP() << "no 32-digit /etc/machine-id here";
    bool fromCache = true;
    EXPECT_EQ(HLXDeviceInfoHelpers::getMachineGuid(fromCache), expected);
    EXPECT_FALSE(fromCache);
}

TEST(HLXDeviceInfoHelpersTest, ValueLengths) {
    const std::u16string guid = u"0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        std::u16string stored;
        std::string expected;
        const char* log;  // expected warning, or null for none
    };
    const std::vector<Case> cases = {
        {guid, HLXStringUtils::wideToUtf8(guid), nullptr},
        {guid + u"-and-more-text", HLXStringUtils::wideToUtf8(guid), nullptr},
        {guid.substr(0, 35), "", "Invalid guid in registry, read len:72"},
        {std::u16string(254, u'a'), std::string(36, 'a'), nullptr},
        {std::u16string(255, u'a'), "", nullptr},  // does not fit the buffer
        {u"", "", "Invalid guid in registry, read len:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stored length " + std::to_string(c.stored.size()));
        setMachineGuid(c.stored);
        cryptotest::LogCapture log;
        bool fromCache = true;
        EXPECT_EQ(HLXDeviceInfoHelpers::getMachineGuid(fromCache), c.expected);
        EXPECT_FALSE(fromCache);
        if (c.log)
            EXPECT_TRUE(log.has(std::string("3: HLXDeviceInfoHelpers::readGuidFromRegistry: ") + c.log)) << log.all();
        else
            EXPECT_EQ(log.all(), "");
    }
}

TEST(HLXDeviceInfoHelpersTest, MissingKeyOrValueIsEmptyWithoutLog) {
    cryptotest::LogCapture log;
    EXPECT_EQ(HLXDeviceInfoHelpers::readGuidFromRegistry(u"Software\\NoSuchKey", u"MachineGuid"), u"");
    EXPECT_EQ(HLXDeviceInfoHelpers::readGuidFromRegistry(kCryptographyKey, u"NoSuchValue"), u"");
    EXPECT_EQ(log.all(), "");
}

TEST(HLXDeviceInfoHelpersTest, ModulePathAndFolder) {
    const std::string exe = plat::modulePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(CommonHelpers::getCurrentModulePath(false), exe);
    const std::string folder = CommonHelpers::getCurrentModulePath(true);
    EXPECT_EQ(folder, jvtest::programFolder());
    EXPECT_NE(folder.back(), '/');
}

}  // namespace
