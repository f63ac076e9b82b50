// Customization data: the line format, deciphering against the openssl command line, and
// the whole road from an enciphered file beside the program to the accessors (in a child
// program, because a process keeps the first map it loads).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/customization/JVVpnCustomization.h"
#include "common/logging/HLXNamespace.h"
#include "common/text/HLXStringUtils.h"
#include "common/tests/CryptoTestSupport.h"
#include "common/tests/ProgramFolderTestSupport.h"
#include "common/util/HLXUtils.h"
#include "platform/StateRoot.h"

namespace {

namespace C = HLXCustomizationConfig;
using Map = std::map<std::string, std::string>;

std::string hexOfText(const std::string& text) { return cryptotest::hexOf(cryptotest::bytesOf(text)); }

// Writes each UTF-16 unit as four hex digits, high byte first, so 'c' becomes 0063. Printed this
// way, a unit outside ASCII or a line end cannot disturb the one-line-per-value output of the
// child program.
std::string hexOfWide(const std::u16string& text) {
    std::string hex;
    for (const char16_t unit : text) hex += HLXUtils::toHexString({static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit)});
    return hex;
}

// These two words are also the spelling the override test writes into its customization text, so a
// printed flag can be compared directly with the configured word.
const char* yesNo(bool value) { return value ? "true" : "false"; }

// Every accessor as text, by name.
Map accessorValues() {
    std::vector<uint8_t> ca;
    const bool caOk = C::caData(ca);
    return {
        {"appName", C::appName()},
        {"autoLaunchAppName", C::autoLaunchAppName()},
        {"sdkCompanyName", C::sdkCompanyName()},
        {"sdkProductName", C::sdkProductName()},
        {"conflictingProductSdkCompanyName", C::conflictingProductSdkCompanyName()},
        {"conflictingProductSdkProductName", C::conflictingProductSdkProductName()},
        {"dnsAddressForLeakPrevention", C::dnsAddressForLeakPrevention()},
        {"dnsLeakPreventionMode", C::dnsLeakPreventionMode()},
        {"ipv6Behavior", C::ipv6Behavior()},
        {"userAgentPrefix", C::userAgentPrefix()},
        {"version", C::version()},
        {"openVpnTapDriverName", C::openVpnTapDriverName()},
        {"openVpnTunnelingDriverName", C::openVpnTunnelingDriverName()},
        {"wfpCalloutDriverName", C::wfpCalloutDriverName()},
        {"wfpCalloutBindV4", C::wfpCalloutBindV4()},
        {"wfpCalloutBindV6", C::wfpCalloutBindV6()},
        {"wfpCalloutConnectV4", C::wfpCalloutConnectV4()},
        {"wfpCalloutConnectV6", C::wfpCalloutConnectV6()},
        {"userAgentAppName", C::userAgentAppName()},
        {"vorn2UpdateDownloadUrl", C::vorn2UpdateDownloadUrl()},
        {"vorn2UpdateChannelName", C::vorn2UpdateChannelName()},
        {"updateDownloadUrl", C::updateDownloadUrl()},
        {"appUserModelId", C::appUserModelId()},
        {"valueU1", hexOfWide(C::valueU1())},
        {"valueT1", hexOfWide(C::valueT1())},
        {"valueU2", hexOfWide(C::valueU2())},
        {"valueT2", hexOfWide(C::valueT2())},
        {"valueU3", hexOfWide(C::valueU3())},
        {"valueT3", hexOfWide(C::valueT3())},
        {"browsingProtectionHttpsModeDefault", std::to_string(C::browsingProtectionHttpsModeDefault())},
        {"trackingProtectionHttpsModeDefault", std::to_string(C::trackingProtectionHttpsModeDefault())},
        {"browsingProtectionEnabledByDefault", yesNo(C::browsingProtectionEnabledByDefault())},
        {"trackingProtectionEnabledByDefault", yesNo(C::trackingProtectionEnabledByDefault())},
        {"allowProvisioningUrlOverride", yesNo(C::allowProvisioningUrlOverride())},
        {"ipSecSupported", yesNo(C::ipSecSupported())},
        {"useIpSecByDefault", yesNo(C::useIpSecByDefault())},
        {"useKillSwitchByDefault", yesNo(C::useKillSwitchByDefault())},
        {"openVpn64Supported", yesNo(C::openVpn64Supported())},
        {"openVpnPeerIdEnabled", yesNo(C::openVpnPeerIdEnabled())},
        {"reportVpnConnectivityIssues", yesNo(C::reportVpnConnectivityIssues())},
        {"wintunSupported", yesNo(C::wintunSupported())},
        {"setDefaultRouteFlag", yesNo(C::setDefaultRouteFlag())},
        {"useDnsAddressInLeakPrevention", yesNo(C::useDnsAddressInLeakPrevention())},
        {"isWindowsClientAuthorizationEnabled", yesNo(C::isWindowsClientAuthorizationEnabled())},
        {"isPlatformClientBuild", yesNo(C::isPlatformClientBuild())},
        {"provisionHost", C::provisionHost()},
        {"userAgentProduct", C::userAgentProduct()},
        {"ipsecConnectionName", C::ipsecConnectionName()},
        {"getDefaultIpcNamespace", getDefaultIpcNamespace()},
        {"productRegistryKeyPath", C::productRegistryKeyPath(false)},
        {"productRegistryKeyPathWithoutRoot", C::productRegistryKeyPath(true)},
        {"programDataFolder", HLXStringUtils::wideToUtf8(C::programDataFolder())},
        {"isOsVersionSupportedForIpSec", yesNo(C::isOsVersionSupportedForIpSec())},
        {"caData", caOk ? cryptotest::hexOf(ca) : "<none>"},
    };
}

// The values with no customization data at all (state root as the test's).
Map builtInValues() {
    // The data folder depends on the state root, so the expected path is built from the root of
    // the running test. The comparison holds only while the child program works under the same
    // root.
    const std::string root = plat::stateRoot();
    return {
        {"appName", ""},
        {"autoLaunchAppName", ""},
        {"sdkCompanyName", "Corvalt"},
        {"sdkProductName", "Velmora"},
        {"conflictingProductSdkCompanyName", ""},
        {"conflictingProductSdkProductName", ""},
        {"dnsAddressForLeakPrevention", ""},
        {"dnsLeakPreventionMode", ""},
        {"ipv6Behavior", "0"},
        {"userAgentPrefix", ""},
        {"version", "9.9.9.9"},
        {"openVpnTapDriverName", ""},
        {"openVpnTunnelingDriverName", "jvvelmorawintun"},
        {"wfpCalloutDriverName", "jvvelmorawfpcallout"},
        {"wfpCalloutBindV4", ""},
        {"wfpCalloutBindV6", ""},
        {"wfpCalloutConnectV4", ""},
        {"wfpCalloutConnectV6", ""},
        {"userAgentAppName", "app"},
        {"vorn2UpdateDownloadUrl", ""},
        {"vorn2UpdateChannelName", ""},
        {"updateDownloadUrl", ""},
        {"appUserModelId", "Corvalt."},
        {"valueU1", ""},
        {"valueT1", ""},
        {"valueU2", ""},
        {"valueT2", ""},
        {"valueU3", ""},
        {"valueT3", ""},
        {"browsingProtectionHttpsModeDefault", "0"},
        {"trackingProtectionHttpsModeDefault", "0"},
        {"browsingProtectionEnabledByDefault", "true"},
        {"trackingProtectionEnabledByDefault", "true"},
        {"allowProvisioningUrlOverride", "false"},
        {"ipSecSupported", "false"},
        {"useIpSecByDefault", "false"},
        {"useKillSwitchByDefault", "false"},
        {"openVpn64Supported", "true"},
        {"openVpnPeerIdEnabled", "false"},
        {"reportVpnConnectivityIssues", "true"},
        {"wintunSupported", "true"},
        {"setDefaultRouteFlag", "false"},
        {"useDnsAddressInLeakPrevention", "false"},
        {"isWindowsClientAuthorizationEnabled", "true"},
        {"isPlatformClientBuild", "false"},
        {"provisionHost", ""},
        {"userAgentProduct", ""},
        {"ipsecConnectionName", " IPsec Connection"},
        {"getDefaultIpcNamespace", "default"},
        {"productRegistryKeyPath", "HKEY_LOCAL_MACHINE\\Software\\Corvalt\\Velmora\\"},
        {"productRegistryKeyPathWithoutRoot", "Software\\Corvalt\\Velmora\\"},
        {"programDataFolder", root + "/ProgramData/Corvalt/Velmora"},
        {"isOsVersionSupportedForIpSec", "true"},  // the platform's Windows 10 model
        {"caData", "<none>"},
    };
}

// The openssl command line takes key and IV as hex text, while the library keeps them as raw
// bytes.
std::string keyHex(const HLXCrypto::AesKeyMaterial& material) { return cryptotest::hexOf(material.key); }
std::string ivHex(const HLXCrypto::AesKeyMaterial& material) { return cryptotest::hexOf(material.iv); }

// Lays an enciphered customization text (and optionally CA data) beside a program copy.
struct CustomizedProgram {
    // The folder belongs to this object, so the enciphered files and the program copy are reached
    // through it for as long as a test may start another child.
    programtest::ProgramFolder program;

    explicit CustomizedProgram(const std::string& name) : program(name) {}

    // The readable text is written first under a different name, and only the enciphered result
    // gets the name the loader looks for. The ASSERT returns from this helper alone, so after a
    // failure the calling test still goes on to its own checks.
    void writeCustomization(const std::string& text, const HLXCrypto::AesKeyMaterial& material) {
        const std::string plain = program.path("customization.txt");
        cryptotest::writeFile(plain, text);
        ASSERT_TRUE(programtest::opensslEncrypt(plain, program.path(JVVpnCustomization::kCustomizationFileName),
                                                keyHex(material), ivHex(material)));
    }

    // Works like the customization writer but with its own file name and its own key pair, since
    // CA data and text are enciphered separately.
    void writeCa(const std::string& text, const HLXCrypto::AesKeyMaterial& material) {
        const std::string plain = program.path("ca.txt");
        cryptotest::writeFile(plain, text);
        ASSERT_TRUE(programtest::opensslEncrypt(plain, program.path(JVVpnCustomization::kCaFileName),
                                                keyHex(material), ivHex(material)));
    }

    // The child's two load results and accessor values.
    Map run(const std::string& environment = "") const {
        // The child test carries the DISABLED_ prefix, so an ordinary run skips it and it has to
        // be started by name. Each call starts a new process and therefore a new load, which lets
        // one test change key files or the environment between runs.
        const auto result = program.runTest("CustomizationChild.DISABLED_LoadTwiceAndPrint", environment);
        // EXPECT is needed here because a Google Test ASSERT cannot be used in a function that
        // returns a value. The child's whole output is attached, since its own failure messages
        // would otherwise be lost.
        EXPECT_EQ(0, result.exitCode) << result.output;
        return programtest::markedValues(result.output);
    }
};

// Removes the key files a test laid under the state root when it ends.
struct KeyFilesRemover {
    // A destructor also runs when an ASSERT leaves the test early. Without it a key file would
    // stay under the state root and replace the default keys in later tests. Removing a file that
    // was not written fails harmlessly, so the results are ignored.
    ~KeyFilesRemover() {
        std::remove(C::customizationKeyFilePath().c_str());
        std::remove(C::caKeyFilePath().c_str());
    }
};

// Walks the expected names only, so additional names in the actual map go unnoticed here. A caller
// that wants an exact match must compare the sizes as well.
void expectValues(const Map& expected, const Map& actual) {
    for (const auto& [name, value] : expected) {
        const auto found = actual.find(name);
        // The iterator must be checked before it is read. This leaves the helper at the first
        // missing name, so the names after it are not compared in that run.
        ASSERT_NE(found, actual.end()) << name;
        EXPECT_EQ(value, found->second) << name;
    }
}

}  // namespace

// Run by the tests below inside a program copy: loads twice and prints what it got.
TEST(CustomizationChild, DISABLED_LoadTwiceAndPrint) {
    // The namespace has to be set before the accessors run, because the registry key and data
    // folder contain it. When the variable is absent the namespace is left as the process has it.
    if (const char* ns = std::getenv("JV_TEST_NAMESPACE")) HLXNamespace::instance().setName(ns);
    // Both results are kept and printed: the second call shows what a process reports once the
    // first attempt is behind it, for success as well as for failure.
    const bool first = C::loadCustomizationData(true);
    const bool second = C::loadCustomizationData(true);
    std::cout << programtest::kMarker << "load1=" << yesNo(first) << "\n";
    std::cout << programtest::kMarker << "load2=" << yesNo(second) << "\n";
    // Each value takes one marked line in the form name=value, so the parent can tell it from the
    // test framework's own output. CA data and wide strings arrive here already as hex, since a
    // PEM text with its line ends would break this form.
    for (const auto& [name, value] : accessorValues()) std::cout << programtest::kMarker << name << "=" << value << "\n";
}

TEST(HLXCustomizationConfigTest, KeyValueTextFollowsTheLineRules) {
    // The text is a std::string because some cases contain NUL characters. Those are built with an
    // explicit length, as a plain literal would be cut at the first NUL.
    struct Case {
        const char* what;
        std::string text;
        Map expected;
    };
    // In the first case "b=x=y" splits at the first '=' and gives b the value "x=y", "=z" is
    // dropped for its empty key, and "c" is stored with an empty value. The position of a NUL
    // matters: at a line start it is skipped, so "k=v\n\0m=w" yields both keys, but after a key it
    // stops the parse, so "k=v\0m=w" yields k alone.
    const std::vector<Case> cases = {
        {"CR LF lines, '=' in values, empty key, no '=', empty line, no final line end",
         "a=1\r\nb=x=y\r\n=z\r\nc\r\n\r\nd=last",
         {{"a", "1"}, {"b", "x=y"}, {"c", ""}, {"d", "last"}}},
        {"last line ended by a lone CR", "k=v\r", {{"k", "v"}}},
        {"CR inside a line is dropped", "k=a\rb\n", {{"k", "ab"}}},
        {"leading NULs are skipped", std::string("\0\0k=v", 5), {{"k", "v"}}},
        {"NUL after a key ends the text", std::string("k=v\0m=w", 7), {{"k", "v"}}},
        {"NUL with an empty value still stores the key", std::string("x=\0y=1", 6), {{"x", ""}}},
        {"NUL at a line start is skipped", std::string("k=v\n\0m=w", 8), {{"k", "v"}, {"m", "w"}}},
        {"blanks are kept", " key = value \t\n", {{" key ", " value \t"}}},
        {"a later line wins", "a=1\na=2\n", {{"a", "2"}}},
        {"no comment syntax", "#c=1\n", {{"#c", "1"}}},
        {"only empty keys", "=x\n\n=\n", {}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        Map parsed;
        // The parser reports success even for empty text or lines without a usable key. An empty
        // map is turned down later, by the load, as the "nopair" case of the failed load test
        // shows.
        EXPECT_TRUE(HLXUtils::parseKeyValueText(c.text, parsed)) << c.what;
        EXPECT_EQ(c.expected, parsed) << c.what;
    }
}

TEST(HLXCustomizationConfigTest, DecryptBlobReadsWhatOpensslEnciphered) {
    const auto material = C::defaultCustomizationKeyMaterial();
    const std::string plainPath = cryptotest::testPath("plain.txt");
    const std::string cipherPath = cryptotest::testPath("cipher.bin");
    const std::string text = "SdkProductName=Velmora\nVersion=1.0\n";
    cryptotest::writeFile(plainPath, text);
    // The cipher text comes from the openssl program and not from the project's own code, so an
    // error made alike in enciphering and deciphering could not hide here.
    ASSERT_TRUE(programtest::opensslEncrypt(plainPath, cipherPath, keyHex(material), ivHex(material)));
    const std::vector<uint8_t> cipher = cryptotest::bytesOf(cryptotest::readFile(cipherPath));
    ASSERT_EQ(48u, cipher.size());  // 35 bytes padded to whole blocks

    std::vector<uint8_t> plain;
    ASSERT_TRUE(C::decryptBlob(cipher, plain, material.key, material.iv));
    // The exact comparison also proves that the padding is taken off: 48 cipher bytes must give
    // back 35 bytes of text, without the 13 bytes that filled the last block.
    EXPECT_EQ(text, std::string(plain.begin(), plain.end()));

    // The CA pair has the same key and IV lengths as the right one, so the refusal must come from
    // the deciphering itself and not from a length check.
    const auto other = C::defaultCaKeyMaterial();
    EXPECT_FALSE(C::decryptBlob(cipher, plain, other.key, other.iv)) << "wrong key";
    // Forty bytes are two and a half blocks of 16. The key is the right one here, so the length
    // alone makes the call fail.
    EXPECT_FALSE(C::decryptBlob(std::vector<uint8_t>(cipher.begin(), cipher.begin() + 40), plain, material.key,
                                material.iv))
        << "not whole blocks";
    EXPECT_FALSE(C::decryptBlob({}, plain, material.key, material.iv)) << "nothing";
}

TEST(HLXCustomizationConfigTest, HttpsModesAreExactWords) {
    // Any text other than the exact words gives 0, the same number as ServerDefault, so a misspelt
    // mode cannot be told from a deliberate one. "Enabled " with a trailing blank matters because
    // the line parser keeps blanks, and "1" is no mode although it counts as true for the flags.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"ServerDefault", 0}, {"Enabled", 1}, {"Disabled", 2}, {"enabled", 0},
        {"DISABLED", 0},      {"Enabled ", 0}, {"", 0},        {"1", 0},
    };
    for (const auto& [text, mode] : cases) EXPECT_EQ(mode, C::httpsModeFromText(text)) << text;
}

TEST(HLXCustomizationConfigTest, KeyMaterialDefaultsAreTwoDistinctPairs) {
    const auto text = C::defaultCustomizationKeyMaterial();
    const auto ca = C::defaultCaKeyMaterial();
    // Sixteen bytes make an AES-128 key, and the IV is one AES block. The tests that write key
    // files use the same sizes.
    EXPECT_EQ(16u, text.key.size());
    EXPECT_EQ(16u, text.iv.size());
    EXPECT_EQ(16u, ca.key.size());
    EXPECT_EQ(16u, ca.iv.size());
    // Only the keys are compared, not the IVs. The deciphering test relies on this difference when
    // it uses the CA pair as the wrong key.
    EXPECT_NE(text.key, ca.key);
    EXPECT_NE(text.key, HLXCrypto::defaultKeyMaterial().key) << "kept apart from the settings key";
    // Both key files lie under the state root and not beside the program, so all program copies of
    // a test run share them.
    EXPECT_EQ(plat::statePath("crypto/customization.key"), C::customizationKeyFilePath());
    EXPECT_EQ(plat::statePath("crypto/customization-ca.key"), C::caKeyFilePath());
}

TEST(HLXCustomizationConfigTest, EncipheredTextIsServedWithTheBuiltInDefaultsFilledIn) {
    CustomizedProgram program("served");
    // The text mixes accepted values with near misses. " SdkCompanyName" leaves the company at
    // Corvalt, "disabled" in lower case leaves the tracking mode at 0, the empty IPv6Behavior
    // falls back to "0", and the last line has no line end but must still be read.
    const std::string text =
        "VelmoraAppName=Velmora VPN\r\n"
        "SdkProductName=Nordvale\r\n"
        " SdkCompanyName=Spaced\r\n"  // not the company key: the key keeps its blank
        "ProvisionHost=api.velmora.test\r\n"
        "UserAgentPrefix=VelmoraVPN\r\n"
        "Version=5.6.7.8\r\n"
        "BrowsingProtectionHTTPSModeDefault=Enabled\r\n"
        "TrackingProtectionHTTPSModeDefault=disabled\r\n"
        "IpSecSupported=TRUE\r\n"
        "UseKillSwitchByDefault=1\r\n"
        "WintunSupported=0\r\n"
        "IPv6Behavior=\r\n"
        "UserAgentAppName=myjvhlxapp\r\n"
        "U1=caf\xc3\xa9\r\n"
        "WfpCalloutBindV4=a=b";
    program.writeCustomization(text, C::defaultCustomizationKeyMaterial());
    const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIBfake\n-----END CERTIFICATE-----\n";
    program.writeCa(pem, C::defaultCaKeyMaterial());

    // Starting from the built-in values and replacing only what the text changes also checks that
    // keys absent from the text, or not accepted, keep their defaults.
    Map expected = builtInValues();
    expected["load1"] = "true";
    expected["load2"] = "true";
    expected["appName"] = "Velmora VPN";
    expected["sdkProductName"] = "Nordvale";
    expected["userAgentPrefix"] = "VelmoraVPN";
    expected["version"] = "5.6.7.8";
    expected["browsingProtectionHttpsModeDefault"] = "1";
    // "TRUE" is not accepted as true, because the flags compare the exact lower-case word or "1".
    expected["ipSecSupported"] = "false";
    expected["useKillSwitchByDefault"] = "true";
    expected["wintunSupported"] = "false";
    expected["userAgentAppName"] = "myjvhlxapp";
    expected["isPlatformClientBuild"] = "true";
    expected["getDefaultIpcNamespace"] = "hlx";
    // The two UTF-8 bytes of the accented letter become two units, c3 and a9. Decoding them would
    // have given the single unit 00e9.
    expected["valueU1"] = "006300610066" "00c3" "00a9";  // byte by byte, not decoded
    expected["wfpCalloutBindV4"] = "a=b";
    expected["appUserModelId"] = "Corvalt.VelmoraVPN";
    // The file holds a bare host name, and the accessor puts the https scheme in front of it.
    expected["provisionHost"] = "https://api.velmora.test";
    expected["userAgentProduct"] = "VelmoraVPN/5.6.7.8";
    expected["ipsecConnectionName"] = "Velmora VPN IPsec Connection";
    // A changed product name reaches the derived places too: both forms of the registry path and
    // the data folder move from Velmora to Nordvale, while the company part stays at its default.
    expected["productRegistryKeyPath"] = "HKEY_LOCAL_MACHINE\\Software\\Corvalt\\Nordvale\\";
    expected["productRegistryKeyPathWithoutRoot"] = "Software\\Corvalt\\Nordvale\\";
    expected["programDataFolder"] = plat::stateRoot() + "/ProgramData/Corvalt/Nordvale";
    // The CA bytes must come back unchanged, line ends included. They are compared as hex because
    // the child prints them that way.
    expected["caData"] = hexOfText(pem);
    const Map actual = program.run();
    expectValues(expected, actual);
    // The name-by-name check cannot see additional values, so the sizes are compared as well. An
    // accessor added to the printed map therefore needs an entry in the built-in values too, or
    // this line fails.
    EXPECT_EQ(expected.size(), actual.size());

    // The namespace qualifies the registry key and the data folder.
    const Map beta = program.run("JV_TEST_NAMESPACE=beta");
    // A namespace puts NS and its name between company and product, giving
    // Corvalt\\NS\\beta\\Nordvale in the registry path and the same order in the folder path.
    EXPECT_EQ("HKEY_LOCAL_MACHINE\\Software\\Corvalt\\NS\\beta\\Nordvale\\", beta.at("productRegistryKeyPath"));
    EXPECT_EQ(plat::stateRoot() + "/ProgramData/Corvalt/NS/beta/Nordvale", beta.at("programDataFolder"));
    // The name "default" adds no NS part, so the path equals the one from the run without a
    // namespace.
    const Map standard = program.run("JV_TEST_NAMESPACE=default");
    EXPECT_EQ("Software\\Corvalt\\Nordvale\\", standard.at("productRegistryKeyPathWithoutRoot"));
}

TEST(HLXCustomizationConfigTest, ProvisionHostIsMissingNotABareScheme) {
    // With no host the address is missing whatever the override switch says.
    for (const char* overrideAllowed : {"true", "false"}) {
        // Each pass gets a folder name of its own, so the two program copies do not share their
        // files.
        CustomizedProgram program(std::string("nohost-") + overrideAllowed);
        program.writeCustomization(std::string("AllowProvisioningUrlOverride=") + overrideAllowed + "\nProvisionHost=\n",
                                   C::defaultCustomizationKeyMaterial());
        const Map actual = program.run();
        EXPECT_EQ("true", actual.at("load1"));
        // Together with the load result this proves the text was really read, so the empty address
        // below comes from the empty host and not from missing data.
        EXPECT_EQ(overrideAllowed, actual.at("allowProvisioningUrlOverride"));
        EXPECT_EQ("", actual.at("provisionHost")) << overrideAllowed;
    }
}

TEST(HLXCustomizationConfigTest, KeyFilesReplaceTheConfiguredDefaults) {
    // Declared before the program, so it is destroyed last and the key files outlive the folder of
    // the program that reads them.
    const KeyFilesRemover cleanup;
    CustomizedProgram program("keyfiles");
    const HLXCrypto::AesKeyMaterial own{cryptotest::patternBytes(16, 1), cryptotest::patternBytes(16, 2)};
    const HLXCrypto::AesKeyMaterial ownCa{cryptotest::patternBytes(16, 3), cryptotest::patternBytes(16, 4)};
    // Both files are written once and stay as they are for the two runs below. Only the key files
    // change in between, so they alone account for the different results.
    program.writeCustomization("SdkCompanyName=Keyed\n", own);
    program.writeCa("ca bytes", ownCa);

    // Under the defaults the data is unreadable.
    Map actual = program.run();
    // Data that cannot be deciphered acts like absent data: the load fails, the company falls back
    // to its built-in value and no CA bytes are given out.
    EXPECT_EQ("false", actual.at("load1"));
    EXPECT_EQ("Corvalt", actual.at("sdkCompanyName"));
    EXPECT_EQ("<none>", actual.at("caData"));

    programtest::writeKeyFile(C::customizationKeyFilePath(), keyHex(own), ivHex(own));
    programtest::writeKeyFile(C::caKeyFilePath(), keyHex(ownCa), ivHex(ownCa));
    // A new child is needed to see the key files, because a process keeps the first map it loads.
    actual = program.run();
    EXPECT_EQ("true", actual.at("load1"));
    EXPECT_EQ("Keyed", actual.at("sdkCompanyName"));
    EXPECT_EQ(hexOfText("ca bytes"), actual.at("caData"));
}

TEST(HLXCustomizationConfigTest, UnsafeKeyFileIsRefusedNotBypassed) {
    const KeyFilesRemover cleanup;
    CustomizedProgram program("unsafe");
    // Enciphered under the defaults, but a key file others may read is there: nothing loads.
    program.writeCustomization("SdkCompanyName=Unsafe\n", C::defaultCustomizationKeyMaterial());
    // The key file holds the very keys the data was enciphered with, so its contents cannot be the
    // reason for a failure. Only the file mode 0644, which lets group and others read it, is left
    // as the cause.
    const auto defaults = C::defaultCustomizationKeyMaterial();
    programtest::writeKeyFile(C::customizationKeyFilePath(), keyHex(defaults), ivHex(defaults), 0644);
    const Map actual = program.run();
    // The default keys would have opened this data, so a failed load also proves that a refused
    // key file does not lead back to them.
    EXPECT_EQ("false", actual.at("load1"));
    EXPECT_EQ("Corvalt", actual.at("sdkCompanyName"));
}

TEST(HLXCustomizationConfigTest, FailedLoadIsReportedAgainOnTheSecondCall) {
    struct Case {
        const char* name;
        std::string text;  // empty: no file at all
    };
    // "nofile" has nothing to open. "nopair" deciphers well, but its lines are an empty key, an
    // empty line and another empty key, so no entry is left and the load counts as failed.
    for (const Case& c : {Case{"nofile", ""}, Case{"nopair", "=no key\n\n=\n"}}) {
        CustomizedProgram program(c.name);
        if (!c.text.empty()) program.writeCustomization(c.text, C::defaultCustomizationKeyMaterial());
        // A failed load must leave the accessors usable, so they are compared with the full set of
        // built-in values and not just with the two load results.
        Map expected = builtInValues();
        expected["load1"] = "false";
        expected["load2"] = "false";
        expectValues(expected, program.run());
    }
    // In this process too: no customization file lies beside the test program.
    EXPECT_FALSE(C::loadCustomizationData(true));
    EXPECT_FALSE(C::loadCustomizationData(true));
    EXPECT_EQ("Velmora", C::sdkProductName());
    // The vector starts with three bytes so that the check for emptiness means something: a failed
    // call has to clear what the caller passed in, not merely leave it alone.
    std::vector<uint8_t> ca = {1, 2, 3};
    EXPECT_FALSE(C::caData(ca));
    EXPECT_TRUE(ca.empty());
}

TEST(HLXCustomizationConfigTest, BoolValuesAreExactlyTrueOrOne) {
    CustomizedProgram program("bools");
    // Some keys are spelt differently from their accessors: IsOpenVpnPeerIdEnabled feeds
    // openVpnPeerIdEnabled and SetDefaultRoute feeds setDefaultRouteFlag. A search for the
    // accessor name alone will miss them.
    program.writeCustomization(
        "IsOpenVpnPeerIdEnabled=1\nSetDefaultRoute=True\nUseDnsAddressInLeakPrevention=yes\n"
        "ReportVpnConnectivityIssues=0\nIsOpenVpn64Supported=\nUseIpSecByDefault=true\n",
        C::defaultCustomizationKeyMaterial());
    const Map actual = program.run();
    EXPECT_EQ("true", actual.at("openVpnPeerIdEnabled"));
    EXPECT_EQ("false", actual.at("setDefaultRouteFlag"));
    EXPECT_EQ("false", actual.at("useDnsAddressInLeakPrevention"));
    // This flag is true by default, so false here shows that "0" really was read and overrode the
    // default.
    EXPECT_EQ("false", actual.at("reportVpnConnectivityIssues"));
    // An empty value counts as not set and not as false. The default of this flag is true, which
    // makes the difference visible.
    EXPECT_EQ("true", actual.at("openVpn64Supported")) << "empty value: the default";
    EXPECT_EQ("true", actual.at("useIpSecByDefault"));
}
