// The device identifiers: sources and tags, the keyed form decoded with the configured
// constants (sha256sum as the oracle of its digest), caches, fallbacks, and the keyed form's
// own layout.
#include "ostraservice/core/HLXDeviceInfoProvider.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/device/HLXKeyedIdForm.h"
#include "common/settings/SettingsManager.h"
#include "common/tests/CryptoTestSupport.h"
#include "common/text/HLXStringUtils.h"
#include "platform/Registry.h"
#include "platform/StateRoot.h"
#include "platform/Wmi.h"
#include "platform/testsupport/ProcessRoot.h"

// The settings singletons stay with the root they were first made in (their credentials
// folder and store): a later test in its own root would find that root gone.
JV_TEST_SUITE_SHARES_PROCESS_ROOT(DeviceInfoProviderTest);
JV_TEST_SUITE_SHARES_PROCESS_ROOT(KeyedIdFormTest);

namespace {

namespace Form = HLXKeyedIdForm;

// Each line is a class name followed by Property=value. Opening the stream truncates the file, so
// a call replaces the whole table of earlier tests, and the temporary stream is closed at the end
// of the statement, before a provider reads it. The folder has to exist first, as the stream does
// not create it.
void writeWmiTable(const std::string& text) {
    plat::makeDirectories(plat::statePath("Wmi"));
    std::ofstream(plat::wmiTablePath()) << text;
}

// printf '%s' adds no newline, which would otherwise change the digest. The text stands in single
// quotes in the shell command, so it must not contain one. The cut keeps the 64 hex digits and
// drops the file name column.
std::string sha256sum(const std::string& text) {
    std::string out = cryptotest::run("printf '%s' '" + text + "' | sha256sum | cut -c1-64").output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string hexOf(const std::array<uint8_t, 32>& digest) {
    return cryptotest::hexOf(std::vector<uint8_t>(digest.begin(), digest.end()));
}

// The volume serial source is left at its default, so a session id without a WMI value falls back
// to the machine's real volume serial number. The registry entry is the fallback of the random id.
HLXDeviceInfoProvider::Sources testSources() {
    HLXDeviceInfoProvider::Sources sources;
    sources.sessionClass = u"Win32_TestProduct";
    sources.sessionProperty = u"UUID";
    sources.randomClass = u"Win32_TestOs";
    sources.randomProperty = u"SerialNumber";
    sources.registryPath = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\TestVendor\\Ids";
    sources.registryValue = u"RandomId";
    return sources;
}

// The settings are read again on each call, so a test that changes the constants decodes with its
// own. When they are refused, the failure is recorded and the defaults merely let the helper
// return something.
Form::Constants configuredConstants() {
    const auto constants = Form::configured(SettingsManager::readOnlyInstance());
    EXPECT_TRUE(constants.has_value());
    return constants.value_or(Form::defaults());
}

// The tag and digest hex of a keyed text, decoded with the configured constants.
struct Opened {
    // -1 marks a text that did not decode. It has to differ from 0, which is a real tag: the one
    // used when no source had a value.
    int tag = -1;
    std::string digest;
};
Opened open(const std::string& keyed) {
    const auto decoded = Form::decode(keyed, configuredConstants());
    if (!decoded) return Opened();
    return Opened{decoded->tag, hexOf(decoded->digest)};
}

void writeRegistryText(plat::HKEY hive, const std::u16string& key, const std::u16string& name,
                       const std::u16string& value) {
    plat::HKEY opened = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(hive, key.c_str(), 0, nullptr, 0, plat::KEY_SET_VALUE | plat::KEY_WOW64_64KEY,
                                    nullptr, &opened, nullptr),
              0);
    // The size is in bytes and includes the terminator: "reg-hklm" has 8 characters, so (8 + 1) *
    // 2 = 18 bytes are written.
    ASSERT_EQ(plat::RegSetValueExW(opened, name.c_str(), 0, plat::REG_SZ,
                                   reinterpret_cast<const plat::BYTE*>(value.c_str()),
                                   static_cast<plat::DWORD>((value.size() + 1) * sizeof(char16_t))),
              0);
    plat::RegCloseKey(opened);
}

// The three flags of the id getters are, in order: return the keyed form, allow the built-in
// fallback, and use the cache. The digest inside the keyed form is taken over the id followed
// directly by the key.
TEST(DeviceInfoProviderTest, KeyedSessionIdFromWmiDecodesToTagOneAndTheSaltedDigest) {
    writeWmiTable("Win32_TestProduct UUID=4C4C4544-0042-3510-8052-B4C04F564433\n");
    HLXDeviceInfoProvider provider(testSources());
    const std::string first = provider.getSessionId(true, true, true);
    const std::string second = provider.getSessionId(true, true, true);
    ASSERT_EQ(first.size(), Form::kTextSize);
    EXPECT_NE(first, second);  // a fresh pad every time
    const std::string key = configuredConstants().key;
    for (const std::string& keyed : {first, second}) {
        const Opened opened = open(keyed);
        EXPECT_EQ(opened.tag, HLXDeviceInfoProvider::kTagSessionWmi);
        EXPECT_EQ(opened.digest, sha256sum("4C4C4544-0042-3510-8052-B4C04F564433" + key));
    }
    EXPECT_EQ(provider.getSessionId(false, false, true), "4C4C4544-0042-3510-8052-B4C04F564433");
}

TEST(DeviceInfoProviderTest, ConstantsComeFromTheRootOwnedSettings) {
    SettingsManager& settings = SettingsManager::instance();
    // The suite's root is shared: the other tests expect the built-in constants again.
    struct Forget {
        // A destructor does the clean-up so that it also runs when an ASSERT leaves the test
        // early. It matters after a normal run as well, because the last row of the loop below
        // leaves a malformed addend behind.
        ~Forget() {
            for (const char* key : {Form::kKeySetting, Form::kMarkerSetting, Form::kTailSetting, Form::kAddendSetting})
                SettingsManager::instance().remove(key);
        }
    } forget;
    settings.setStringValue(Form::kKeySetting, "ZZ4Nc8Rt1Lz6Hy3Bv9Qk2Xd5");
    settings.setStringValue(Form::kMarkerSetting, "0102");
    settings.setStringValue(Form::kTailSetting, "aabbcc");
    settings.setStringValue(Form::kAddendSetting, "7");
    writeWmiTable("Win32_TestProduct UUID=ID-1\n");
    HLXDeviceInfoProvider provider(testSources());
    const std::string keyed = provider.getSessionId(true, false, false);
    const auto decoded = Form::decode(keyed, configuredConstants());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(hexOf(decoded->digest), sha256sum("ID-1ZZ4Nc8Rt1Lz6Hy3Bv9Qk2Xd5"));
    EXPECT_EQ(cryptotest::hexOf(std::vector<uint8_t>(decoded->tail.begin(), decoded->tail.end())), "aabbcc");
    // The shared defaults do not open it.
    EXPECT_FALSE(Form::decode(keyed, Form::defaults()));

    // A malformed constant is refused: no keyed form, an error line.
    struct Bad {
        const char* setting;
        const char* value;
    };
    // The malformed values are a key of 5 characters where the good one has 24, a marker of one
    // byte instead of two, a tail that is not hex, and addends just outside 0 to 255 on either
    // side.
    for (const Bad& bad : {Bad{Form::kKeySetting, "short"}, Bad{Form::kMarkerSetting, "01"},
                           Bad{Form::kTailSetting, "xxyyzz"}, Bad{Form::kAddendSetting, "256"},
                           Bad{Form::kAddendSetting, "-1"}}) {
        // The full good set is written before the one bad value, so the refusal can only be due to
        // that setting and not to the bad value of the row before.
        SettingsManager::instance().setStringValue(Form::kKeySetting, "ZZ4Nc8Rt1Lz6Hy3Bv9Qk2Xd5");
        SettingsManager::instance().setStringValue(Form::kMarkerSetting, "0102");
        SettingsManager::instance().setStringValue(Form::kTailSetting, "aabbcc");
        SettingsManager::instance().setStringValue(Form::kAddendSetting, "7");
        SettingsManager::instance().setStringValue(bad.setting, bad.value);
        cryptotest::LogCapture log;
        // A refused constant yields an empty text; the built-in constants are not used in its
        // place, which would hide the bad setting.
        EXPECT_EQ(HLXDeviceInfoProvider::keyedForm("ID-1", 1), "") << bad.setting << "=" << bad.value;
        EXPECT_TRUE(log.has(std::string("2: HLXKeyedIdForm::configured: Refusing ") + bad.setting)) << log.all();
    }
}

// The tag records where the value came from: 1 and 3 for WMI, 2 for the volume serial number, 4
// for the registry. WMI is asked first, and the other source is used only when WMI has no
// non-empty value.
TEST(DeviceInfoProviderTest, SourcesAndTags) {
    const std::string volume = HLXStringUtils::wideToUtf8(HLXDeviceInfoProvider::volumeSerialNumber());
    ASSERT_FALSE(volume.empty());
    // Both hives hold the same path and value name with different texts, so the id that comes back
    // tells which hive was read.
    writeRegistryText(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE\\TestVendor\\Ids", u"RandomId", u"reg-hklm");
    writeRegistryText(plat::HKEY_CURRENT_USER, u"SOFTWARE\\TestVendor\\Ids", u"RandomId", u"reg-hkcu");
    struct Case {
        const char* name;
        std::string wmiTable;
        std::u16string registryPath;
        std::string sessionValue;
        int sessionTag;
        std::string randomValue;
        int randomTag;
    };
    // In the third row the empty first object is skipped and the second one supplies S2. Its
    // registry path has no hive in front and is read from the local machine, as "reg-hklm" shows.
    const std::vector<Case> cases = {
        {"both from WMI", "Win32_TestProduct UUID=S1\nWin32_TestOs SerialNumber=R1\n",
         u"HKEY_LOCAL_MACHINE\\SOFTWARE\\TestVendor\\Ids", "S1", 1, "R1", 3},
        {"objects without the property", "Win32_TestProduct Other=x\nWin32_TestOs Other=y\n",
         u"HKEY_LOCAL_MACHINE\\SOFTWARE\\TestVendor\\Ids", volume, 2, "reg-hklm", 4},
        {"empty values, then a value", "Win32_TestProduct UUID=\nWin32_TestProduct UUID=S2\nWin32_TestOs SerialNumber=\n",
         u"SOFTWARE\\TestVendor\\Ids", "S2", 1, "reg-hklm", 4},
        {"unknown classes, current user", "", u"HKEY_CURRENT_USER\\SOFTWARE\\TestVendor\\Ids", volume, 2,
         "reg-hkcu", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWmiTable(c.wmiTable);
        HLXDeviceInfoProvider::Sources sources = testSources();
        sources.registryPath = c.registryPath;
        // A new provider for each row, and the cache flag off in the calls, keep the values of one
        // table from answering for the next.
        HLXDeviceInfoProvider provider(sources);
        EXPECT_EQ(provider.getSessionId(false, false, false), c.sessionValue);
        EXPECT_EQ(open(provider.getSessionId(true, false, false)).tag, c.sessionTag);
        EXPECT_EQ(provider.getRandomId(false, false, false), c.randomValue);
        const Opened random = open(provider.getRandomId(true, false, false));
        EXPECT_EQ(random.tag, c.randomTag);
        EXPECT_EQ(random.digest, sha256sum(c.randomValue + configuredConstants().key));
    }
}

TEST(DeviceInfoProviderTest, AllSourcesEmpty) {
    writeWmiTable("Win32_TestProduct Other=1\nWin32_TestOs Other=1\n");
    HLXDeviceInfoProvider::Sources sources = testSources();
    sources.registryPath = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\NoSuchVendor";
    // The volume serial number has to be replaced by an empty one, because the real one is not
    // empty and would otherwise supply the session id.
    sources.volumeSerial = [] { return std::u16string(); };
    HLXDeviceInfoProvider provider(sources);

    // With the fallback flag off, having no value gives an empty string even when the keyed form
    // is asked for, not a keyed form of nothing.
    EXPECT_EQ(provider.getSessionId(true, false, true), "");
    EXPECT_EQ(provider.getRandomId(false, false, true), "");
    const std::string key = configuredConstants().key;
    // The fallback comes back in keyed form even when the plain id was asked for, so both passes
    // decode it. Its digest covers a fixed text plus the key, a different text for each of the two
    // ids, and tag 0 tells it from a real source.
    for (const bool keyed : {true, false}) {
        const Opened session = open(provider.getSessionId(keyed, true, true));
        EXPECT_EQ(session.tag, 0);
        EXPECT_EQ(session.digest, sha256sum("a0a1a2" + key));
        const Opened random = open(provider.getRandomId(keyed, true, true));
        EXPECT_EQ(random.tag, 0);
        EXPECT_EQ(random.digest, sha256sum("b0b1b2" + key));
    }
    // Nothing was cached: a source that appears later is used.
    writeWmiTable("Win32_TestProduct UUID=LATE\n");
    EXPECT_EQ(provider.getSessionId(false, true, true), "LATE");
}

TEST(DeviceInfoProviderTest, CacheKeepsTheFirstValueAndItsTag) {
    writeWmiTable("Win32_TestProduct UUID=FIRST\n");
    HLXDeviceInfoProvider provider(testSources());
    const std::string first = provider.getSessionId(true, true, true);
    writeWmiTable("Win32_TestProduct UUID=SECOND\n");
    const std::string cached = provider.getSessionId(true, true, true);
    // The texts differ although the id is the same: the cache keeps the value and its tag, and the
    // keyed form is built anew with a fresh pad on each call.
    EXPECT_NE(first, cached);
    EXPECT_EQ(open(cached).digest, sha256sum("FIRST" + configuredConstants().key));
    EXPECT_EQ(open(cached).tag, 1);
    // Without the cache the source is asked again (and the new value cached).
    EXPECT_EQ(provider.getSessionId(false, true, false), "SECOND");
    // This call may use the cache. Had the uncached call before it not replaced the stored value,
    // FIRST would come back here.
    EXPECT_EQ(provider.getSessionId(false, true, true), "SECOND");
}

TEST(DeviceInfoProviderTest, ConcurrentCallersShareOneCache) {
    writeWmiTable("Win32_TestProduct UUID=SHARED\nWin32_TestOs SerialNumber=R\n");
    HLXDeviceInfoProvider provider(testSources());
    constexpr int kThreads = 8;
    // The outer vector gets its full size before the threads start, and each thread appends only
    // to its own element, so the results need no lock. The provider is the one object the threads
    // share.
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&provider, &results, t] {
            for (int i = 0; i < 20; ++i) {
                results[t].push_back(provider.getSessionId(false, true, true));
                results[t].push_back(provider.getRandomId(false, true, true));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Each pass appends the session id and then the random id, so even positions must hold SHARED
    // and odd ones R.
    for (const auto& list : results)
        for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], i % 2 ? "R" : "SHARED");
}

// The text is 8 pad bytes followed by 38 masked bytes, all in hex: one for the tag, two for the
// marker, 32 for the digest and three for the tail. That makes 16 + 76 = 92 characters.
TEST(KeyedIdFormTest, LayoutAndPadWalk) {
    Form::Constants constants = Form::defaults();
    constants.addend = 3;
    const std::array<uint8_t, Form::kPadSize> pad = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    const std::string text = Form::encode("abc", 2, pad, constants);
    ASSERT_EQ(text.size(), 92u);
    EXPECT_EQ(text.substr(0, 16), "0011223344556677");
    // Byte 0 (the tag) uses the last pad byte, byte 7 the first, byte 8 the last again.
    const auto byteAt = [&](std::size_t i) { return std::stoi(text.substr(16 + 2 * i, 2), nullptr, 16); };
    // The mask is pad byte plus addend, cut to 8 bits: 0x77 + 3 = 0x7a, and the tag 2 becomes 2 ^
    // 0x7a = 0x78. For byte i the pad byte is pad[7 - i % 8].
    EXPECT_EQ(byteAt(0), 2 ^ ((0x77 + 3) & 0xff));
    EXPECT_EQ(byteAt(1), constants.marker[0] ^ ((0x66 + 3) & 0xff));
    const std::string digest = sha256sum("abc" + constants.key);
    // The tag and the marker take bytes 0 to 2, so byte 7 holds digest byte 4, which is found at
    // hex position 8 of the digest text.
    EXPECT_EQ(byteAt(7), std::stoi(digest.substr(8, 2), nullptr, 16) ^ ((0x00 + 3) & 0xff));
    EXPECT_EQ(byteAt(8), std::stoi(digest.substr(10, 2), nullptr, 16) ^ ((0x77 + 3) & 0xff));
    // Wrap of pad + addend beyond 255.
    constants.addend = 0xff;
    const std::string wrapped = Form::encode("abc", 2, pad, constants);
    // 0x77 + 0xff is 0x176, which is cut to 0x76, so the tag byte becomes 2 ^ 0x76 = 0x74.
    // Decoding has to cut the sum in the same way to get the tag and digest back.
    EXPECT_EQ(std::stoi(wrapped.substr(16, 2), nullptr, 16), 2 ^ ((0x77 + 0xff) & 0xff));
    const auto decoded = Form::decode(wrapped, constants);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->tag, 2);
    EXPECT_EQ(hexOf(decoded->digest), digest);

    // The refused texts are an empty one, one a character short, one a character long, and one of
    // the right length whose pad does not start with hex digits.
    for (const std::string& bad : {std::string(), wrapped.substr(1), wrapped + "0", "zz" + wrapped.substr(2)})
        EXPECT_FALSE(Form::decode(bad, constants)) << bad;
}

}  // namespace
