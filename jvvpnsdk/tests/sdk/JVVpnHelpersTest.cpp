// The SDK helpers: SHA-256 against coreutils, GUID texts, path normalisation, the sanitising
// rules and the executable version from a real ELF version block (readelf, objcopy).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jvvpnsdk/sdk/JVVpnAppInfoResolver.h"
#include "jvvpnsdk/sdk/JVVpnCryptoHelper.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "platform/StateRoot.h"

using namespace JVVpnSDK;

namespace {

TEST(SdkHelpers, Sha256HexEqualsSha256sum) {
    // The inputs cover no bytes, multi-byte UTF-8 and an embedded NUL; the explicit length 10
    // keeps the text after the NUL, which a plain C string would cut off.
    const std::vector<std::string> inputs = {"", "abc", "C:\\Prog\\Velmora\\", std::string(1000, 'a'),
                                             "\xc3\xa4\xe2\x82\xac", std::string("nul\0inside", 10)};
    // A fixed digest, so this check holds without the external tool that the loop relies on.
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", JVVpnCryptoHelper::sha256Hex(""));
    for (const std::string& input : inputs) {
        EXPECT_EQ(sdktest::sha256sumOf(input), JVVpnCryptoHelper::sha256Hex(input)) << input.size();
    }
}

TEST(SdkHelpers, GuidTextsAndTheClientIdentifier) {
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    const std::string a = newRequestIdentifier();
    const std::string b = newRequestIdentifier();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_NE(a, b);
    // Threads racing to the first call all get the one identifier.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of a vector sized beforehand, so no lock is needed;
    // `i` is captured by value because the loop goes on changing it.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = clientIdentifier(); });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(std::regex_match(seen[0], form)) << seen[0];
    EXPECT_EQ(1u, std::set<std::string>(seen.begin(), seen.end()).size());
    EXPECT_EQ(seen[0], clientIdentifier());
}

// Slashes become backslashes and doubled ones stay doubled. The flag adds a final backslash only
// where none is there, so an empty path becomes a lone one; false does not strip an existing one.
TEST(SdkHelpers, NormalizeFolderPath) {
    struct Case {
        const char* in;
        bool trailing;
        const char* out;
    } cases[] = {{"C:/x", true, "C:\\x\\"}, {"C:\\x\\", true, "C:\\x\\"}, {"", true, "\\"},
                 {"", false, ""},          {"/a/b/", false, "\\a\\b\\"}, {"a//b", true, "a\\\\b\\"}};
    for (const Case& c : cases) EXPECT_EQ(c.out, normalizeFolderPath(c.in, c.trailing)) << c.in;
}

// In a version, digits and dots stay and another character becomes its low byte modulo 10: 'a' is
// 97 and gives 7, '-' is 45 and gives 5. The result is cut at 32 characters.
TEST(SdkHelpers, SanitizeRules) {
    struct VersionCase {
        std::u16string in;
        std::string out;
    } versions[] = {{u"2.69.35.0", "2.69.35.0"},
                    {u"1.2a", "1.27"},
                    {u"1.0-beta", "1.058167"},
                    {std::u16string(40, u'1'), std::string(32, '1')},
                    {u"\u0131.\u012e", "1.."},  // low bytes '1' and '.' are kept
                    {u"", ""}};
    for (const VersionCase& c : versions) EXPECT_EQ(c.out, JVVpnAppInfoResolver::sanitizeVersion(c.in)) << c.out;
    EXPECT_EQ("My_App_", JVVpnAppInfoResolver::sanitizeAppName("My App!"));
    EXPECT_EQ("a-b.c_D9", JVVpnAppInfoResolver::sanitizeAppName("a-b.c_D9"));
    // Replacement works by byte, not by character: this one letter is two bytes in UTF-8 and gives
    // two underscores.
    EXPECT_EQ("__", JVVpnAppInfoResolver::sanitizeAppName("\xc3\xa4"));
    EXPECT_EQ("app", JVVpnAppInfoResolver::appNameFromConfig());
}

// The version as readelf shows the block: file version words at bytes 8-15.
std::string versionFromReadelf(const std::string& file) {
    const std::string dump = jvtest::runCommand("readelf -x .jv_version " + file + " 2>/dev/null").output;
    std::vector<uint8_t> bytes;
    // Skips the address and captures up to four groups of eight hex digits, leaving out the text
    // column that follows them.
    const std::regex row("0x[0-9a-f]+ ((?:[0-9a-f]{8} ?){1,4})");
    for (std::sregex_iterator it(dump.begin(), dump.end(), row), end; it != end; ++it) {
        std::string hex = (*it)[1];
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    // The words read below end at byte 15; a missing section yields no bytes and so an empty text.
    if (bytes.size() < 16) return std::string();
    // Words are little-endian: bytes 45 00 02 00 (hex) give 0x00020045, whose halves print as 2
    // and 69.
    const auto word = [&](std::size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    return std::to_string(word(8) >> 16) + "." + std::to_string(word(8) & 0xFFFF) + "." +
           std::to_string(word(12) >> 16) + "." + std::to_string(word(12) & 0xFFFF);
}

TEST(SdkHelpers, ExecutableVersionFromTheElfBlock) {
    const std::string folder = plat::stateRoot() + "/probe";
    ASSERT_EQ(0, jvtest::runCommand("mkdir -p " + folder).exitCode);
    const std::string probe = JV_TEST_VERSION_PROBE;
    const std::string noSection = folder + "/no-section";
    const std::string badSignature = folder + "/bad-signature";
    ASSERT_EQ(0, jvtest::runCommand("objcopy --remove-section .jv_version " + probe + " " + noSection).exitCode);
    // The replacement section is 52 bytes long, so it is present and long enough; what the program
    // meets is a wrong signature, not a missing block.
    ASSERT_EQ(0, jvtest::runCommand("printf 'XXXX' > " + folder + "/sig && head -c 48 /dev/zero >> " + folder +
                                    "/sig && objcopy --update-section .jv_version=" + folder + "/sig " + probe + " " +
                                    badSignature)
                     .exitCode);
    // Reads the block without the SDK first, so the program's own answer below is compared with a
    // value confirmed independently.
    EXPECT_EQ("2.69.35.0", versionFromReadelf(probe));
    struct Case {
        std::string program;
        std::string version;
    } cases[] = {{probe, "2.69.35.0"}, {noSection, "0.0.0.0"}, {badSignature, "0.0.0.0"}};
    for (const Case& c : cases) EXPECT_EQ(c.version + "\n", jvtest::runCommand(c.program).output) << c.program;
    EXPECT_EQ("", versionFromReadelf(noSection));
}

}  // namespace
