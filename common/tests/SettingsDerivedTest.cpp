// Derived settings: backend address and CA set (built-in or given by the client), the
// Accept-Language and User-Agent texts, the OpenVPN program, the IPsec names and switches,
// the OS decisions and the allowed clients. Decisions a process makes once run in child
// programs; openssl is the oracle of the client values' encipherment.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/crypto/HLXCrypto.h"
#include "common/customization/HLXCustomizationConfig.h"
#include "common/customization/JVVpnCustomization.h"
#include "common/device/HLXClientDataKey.h"
#include "common/settings/SettingsManager.h"
#include "common/tests/DeviceTestSupport.h"
#include "platform/OsVersion.h"
#include "platform/testsupport/ProcessRoot.h"

// The settings singletons stay with the root they were first made in: a read-only instance
// made in a later test's root would not see what the read-write one stores.
JV_TEST_SUITE_SHARES_PROCESS_ROOT(SettingsDerivedTest);

namespace {

using devicetest::ChildRun;
using devicetest::sh;

// The child prints flags as this text and the parent compares the text, so both sides depend on
// exactly "yes" and "no".
const char* yesNo(bool value) { return value ? "yes" : "no"; }

// Prints one name=value pair on a line of its own behind the marker, and the parent finds it again
// as run.values.at(name). A value with line breaks would not fit on that line, so the CA texts go
// through hexOf first.
void mark(const std::string& name, const std::string& value) {
    std::cout << programtest::kMarker << name << "=" << value << "\n";
}

std::string hexOf(const std::string& text) { return cryptotest::hexOf(cryptotest::bytesOf(text)); }

// Sets or removes (null) a setting of the read-write instance.
void setText(const char* key, const char* value) {
    // Null and empty are different cases here: null removes the key, so the getter falls back on
    // its default, while "" stores a present but empty text. getAcceptLanguage refuses the empty
    // one and accepts the absent one without a word.
    if (value) {
        SettingsManager::instance().setStringValue(key, value);
    } else {
        SettingsManager::instance().remove(key);
    }
}

// The three states are needed because a present override wins even when it is false. With
// OpenVpn64Supported, -1 leaves the answer to the customization, 0 switches the 64-bit choice off
// and 1 switches it on.
void setBool(const char* key, int value) {  // -1: absent
    if (value < 0) {
        SettingsManager::instance().remove(key);
    } else {
        SettingsManager::instance().setBoolValue(key, value != 0);
    }
}

// A program copy with enciphered customization and CA data beside it.
struct CustomizedProgram {
    programtest::ProgramFolder program;

    // Each text is written in plain as "<target>.plain" and then enciphered by openssl into the
    // name the program looks for, under that file's own default key material. An empty `ca` writes
    // no CA file at all, which is how a test gets the "Invalid configuration" answer of getCas.
    CustomizedProgram(const std::string& name, const std::string& customization, const std::string& ca)
        : program(name) {
        const auto write = [this](const std::string& text, const char* target, const HLXCrypto::AesKeyMaterial& m) {
            const std::string plain = program.path(std::string(target) + ".plain");
            cryptotest::writeFile(plain, text);
            EXPECT_TRUE(programtest::opensslEncrypt(plain, program.path(target), cryptotest::hexOf(m.key),
                                                    cryptotest::hexOf(m.iv)));
        };
        write(customization, JVVpnCustomization::kCustomizationFileName,
              HLXCustomizationConfig::defaultCustomizationKeyMaterial());
        if (!ca.empty()) write(ca, JVVpnCustomization::kCaFileName, HLXCustomizationConfig::defaultCaKeyMaterial());
    }

    // Asks for a fresh state root on each call, because the scenario stores client values and a
    // later case must not start with those of an earlier one. `environment` holds shell-style
    // assignments, and they decide which steps of the scenario run.
    ChildRun backend(const std::string& environment) const {
        const std::string root = devicetest::freshRoot("backend");
        ChildRun run = devicetest::runChild(program, "DerivedChild.DISABLED_Backend", root, environment);
        EXPECT_EQ(0, run.exitCode) << run.output;
        return run;
    }
};

// The tests compare this only as text. It is placed between single quotes in the child's
// environment assignment, so it must not contain a single quote itself.
const char* const kCaPem = "-----BEGIN CERTIFICATE-----\nTUlJQ0FERA==\n-----END CERTIFICATE-----\n";

}  // namespace

// ---------------------------------------------------------------- child scenarios

// The backend values: built-in first, then what a client stores (JV_TEST_CLIENT_URL,
// JV_TEST_CLIENT_CAS), then an undecipherable stored address (JV_TEST_GARBAGE=1).
TEST(DerivedChild, DISABLED_Backend) {
    // The parent looks for lines of level 5, so the log level has to be raised before the first
    // settings call.
    jv::logging::setLogLevel(6);
    SettingsManager& settings = SettingsManager::instance();
    // Stored before the first read of the address, so that api0 shows whether a client value that
    // is already there gets used. The result of the store is not reported.
    if (const char* stored = std::getenv("JV_TEST_PRESTORED_URL")) settings.storeBackendUrlFromClient(stored);
    // These two reads come before the JV_TEST_CLIENT_ values are stored and give the built-in
    // answers. As api1 is read from the same instance and differs, the test also shows that
    // getApiAddress does not hold on to its first answer.
    mark("api0", settings.getApiAddress());
    mark("cas0", hexOf(settings.getCas()));
    if (const char* url = std::getenv("JV_TEST_CLIENT_URL")) {
        mark("storedUrl", yesNo(settings.storeBackendUrlFromClient(url)));
        // The raw bytes must be read here, since the garbage step further down overwrites the same
        // key.
        mark("storedUrlBytes", cryptotest::hexOf(settings.getByteArrayValue("ServiceInitData1")));
        mark("api1", settings.getApiAddress());
        // The same store through the read-only instance has to answer "no" and log a refusal that
        // names ServiceInitData1.
        mark("storedUrlReadOnly", yesNo(SettingsManager::readOnlyInstance().storeBackendUrlFromClient(url)));
    }
    if (const char* cas = std::getenv("JV_TEST_CLIENT_CAS")) {
        mark("storedCas", yesNo(settings.storeBackendCasFromClient(cas)));
        mark("cas1", hexOf(settings.getCas()));
    }
    if (std::getenv("JV_TEST_GARBAGE")) {
        // Three bytes before a closing zero cannot be a whole 16-byte cipher block, so deciphering
        // fails whatever the key is. The address then has to come from the customization again.
        settings.setByteArrayValue("ServiceInitData1", {0x01, 0x02, 0x03, 0x00});
        mark("api2", settings.getApiAddress());
    }
    mark("ua", settings.getUserAgent("VelmoraGui/1.2"));
}

// The decisions a process makes once: app bypass and high-DPI scaling. JV_TEST_HIGH_DPI
// stores "HighDpiScalingEnabled" first.
TEST(DerivedChild, DISABLED_OsDecisions) {
    jv::logging::setLogLevel(6);
    SettingsManager& settings = SettingsManager::instance();
    // The setting must be in the store before the first isHighDpiScalingEnabled call, because that
    // call settles the answer for the rest of the process.
    if (const char* highDpi = std::getenv("JV_TEST_HIGH_DPI")) settings.setBoolValue("HighDpiScalingEnabled",
                                                                                  std::string(highDpi) == "true");
    mark("bypass", yesNo(SettingsManager::isSupportedOsForVpnBypassFeature()));
    mark("highDpi", yesNo(settings.isHighDpiScalingEnabled()));
    // Later answers stay those of the first call, whatever changes.
    settings.setBoolValue("HighDpiScalingEnabled", !settings.isHighDpiScalingEnabled());
    // The line above stored the opposite of the first answer. A getter that read the store again
    // would now contradict highDpi: after "yes" the stored value is false, and "yes" is still
    // expected.
    mark("highDpiAgain", yesNo(settings.isHighDpiScalingEnabled()));
}

// ---------------------------------------------------------------- backend address and CAs

TEST(SettingsDerivedTest, ClientGivenBackendAddressAndCasWhenTheCustomizationAllowsThem) {
    const CustomizedProgram program("backend-allowed",
                                    "AllowProvisioningUrlOverride=true\nProvisionHost=api.velmora.test\n"
                                    "UserAgentPrefix=VelmoraSvc\nVersion=2.5.0.1\n",
                                    "built-in CA text");
    struct Case {
        const char* given;
        const char* address;
    };
    const Case cases[] = {
        {"backend.velmora.test", "https://backend.velmora.test"},
        {"https://other.velmora.test/api", "https://other.velmora.test/api"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const ChildRun run = program.backend(std::string("JV_TEST_CLIENT_URL='") + c.given +
                                             "' JV_TEST_GARBAGE=1 JV_TEST_CLIENT_CAS='" + kCaPem + "'");
        EXPECT_EQ("https://api.velmora.test", run.values.at("api0"));
        EXPECT_EQ(hexOf("built-in CA text"), run.values.at("cas0"));
        EXPECT_EQ("yes", run.values.at("storedUrl"));
        EXPECT_EQ(c.address, run.values.at("api1"));
        EXPECT_TRUE(run.logged("SettingsManager::getApiAddress: Using backend API address from client:" +
                               std::string(c.address)))
            << run.output;
        // Stored: AES-128-CBC under the client-data key material, then one zero byte.
        const auto material = HLXClientDataKey::defaultKeyMaterial();
        // printf '%s' adds no line end, which would otherwise be enciphered too and change the
        // result. od and tr turn the bytes into one run of hex digits. For the 20 characters of
        // "backend.velmora.test" padding gives 32 bytes, so 64 digits, and the stored value has
        // two more for the zero byte.
        const std::string oracle = sh("printf '%s' '" + std::string(c.given) + "' | openssl enc -aes-128-cbc -K " +
                                      cryptotest::hexOf(material.key) + " -iv " + cryptotest::hexOf(material.iv) +
                                      " | od -An -tx1 | tr -d ' \\n'");
        EXPECT_EQ(oracle + "00", run.values.at("storedUrlBytes"));
        EXPECT_EQ("no", run.values.at("storedUrlReadOnly"));
        EXPECT_TRUE(run.logged("SettingsManager::setByteArrayValue: Failure! Attempt to write settings in readonly "
                               "mode: ServiceInitData1"))
            << run.output;
        // The CA text is compared in hex, so a lost or changed line end in the PEM text would
        // show.
        EXPECT_EQ("yes", run.values.at("storedCas"));
        EXPECT_EQ(hexOf(kCaPem), run.values.at("cas1"));
        EXPECT_TRUE(run.logged("SettingsManager::getCas: Using CAs from client")) << run.output;
        // What cannot be deciphered falls back to the built-in address.
        EXPECT_EQ("https://api.velmora.test", run.values.at("api2"));
        EXPECT_TRUE(run.logged("5: SettingsManager::getBackendUrlOverride: Could not extract data")) << run.output;
        EXPECT_EQ("VelmoraGui/1.2 VelmoraSvc/2.5.0.1 OS-Version/10.0.19045.0", run.values.at("ua"));
    }
}

// Leaving AllowProvisioningUrlOverride out of the customization is what forbids client values. The
// address is stored before the first read and the CA text after it, and neither may come back from
// the getters; whether the stores themselves succeeded is not checked.
TEST(SettingsDerivedTest, StoredClientValuesAreIgnoredWhenTheCustomizationForbidsThem) {
    const CustomizedProgram program("backend-forbidden", "ProvisionHost=api.velmora.test\n", "");
    const ChildRun run = program.backend("JV_TEST_PRESTORED_URL=evil.example.test JV_TEST_CLIENT_CAS='x'");
    EXPECT_EQ("https://api.velmora.test", run.values.at("api0"));
    // The program has no CA file beside it, so the built-in CA set is empty and an error of level
    // 1 is logged.
    EXPECT_EQ("", run.values.at("cas0"));
    EXPECT_TRUE(run.logged("1: SettingsManager::getCas: Invalid configuration")) << run.output;
    EXPECT_EQ("", run.values.at("cas1"));
    // Without a user-agent prefix only the blank between the parts stays.
    EXPECT_EQ("VelmoraGui/1.2  OS-Version/10.0.19045.0", run.values.at("ua"));
}

// ---------------------------------------------------------------- request headers

TEST(SettingsDerivedTest, AcceptLanguageFromTheLanguageSetting) {
    struct Case {
        const char* stored;  // null: absent
        const char* header;
        bool refused;
    };
    // Underscores become hyphens, so "zh-Hant_TW" gives "zh-Hant-TW", followed by English at half
    // weight. The text goes into a request header, where CR LF would begin another header line and
    // a comma or semicolon would change the list, so values with such characters are replaced by
    // "en" as a whole rather than repaired.
    const Case cases[] = {
        {"pt_BR", "pt-BR;q=1.0, en;q=0.5", false},
        {"fi_FI", "fi-FI;q=1.0, en;q=0.5", false},
        {"zh-Hant_TW", "zh-Hant-TW;q=1.0, en;q=0.5", false},
        {nullptr, "en;q=1.0, en;q=0.5", false},
        {"de\r\nX-Injected: 1", "en;q=1.0, en;q=0.5", true},
        {"fr\n", "en;q=1.0, en;q=0.5", true},
        {"sv\tSE", "en;q=1.0, en;q=0.5", true},
        {"nl\x7f", "en;q=1.0, en;q=0.5", true},
        {"en;q=0.9, *", "en;q=1.0, en;q=0.5", true},
        {"", "en;q=1.0, en;q=0.5", true},
    };
    for (const Case& c : cases) {
        // The label is in hex because several rows hold control characters that would garble the
        // trace.
        SCOPED_TRACE(c.stored ? hexOf(c.stored) : "absent");
        setText("Language", c.stored);
        // Made after the setting is written, so the lines searched below come from
        // getAcceptLanguage alone.
        cryptotest::LogCapture log;
        // The argument true forces a new read of the setting. With false the header of the
        // previous row would come back from the cache.
        EXPECT_EQ(c.header, SettingsManager::getAcceptLanguage(true));
        EXPECT_EQ(c.refused, log.has("3: SettingsManager::getAcceptLanguage: Language setting refused")) << log.all();
        EXPECT_TRUE(log.has(std::string("5: SettingsManager::getAcceptLanguage: ") + c.header)) << log.all();
    }
}

// Storing a new language does not drop the cached header: after "fi_FI" is written, a call with
// false still gives the "pt-BR" text, and only a call with true picks up the change. Code that
// changes the language has to refresh explicitly.
TEST(SettingsDerivedTest, AcceptLanguageIsCachedUntilRefreshed) {
    setText("Language", "pt_BR");
    EXPECT_EQ("pt-BR;q=1.0, en;q=0.5", SettingsManager::getAcceptLanguage(true));
    setText("Language", "fi_FI");
    EXPECT_EQ("pt-BR;q=1.0, en;q=0.5", SettingsManager::getAcceptLanguage(false));
    EXPECT_EQ("fi-FI;q=1.0, en;q=0.5", SettingsManager::getAcceptLanguage(true));

    // Readers and refreshers on several threads always see one whole text.
    std::atomic<bool> wrong{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 200; ++i) {
                // Threads 0 and 2 refresh on every tenth round, 20 times each, and threads 1 and 3
                // only read. Refreshes therefore overlap with reads and with each other.
                const std::string text = SettingsManager::getAcceptLanguage(t % 2 == 0 && i % 10 == 0);
                // The setting only ever alternates between these two languages while the threads
                // run, so a third text would mean a torn or half-built header.
                if (text != "pt-BR;q=1.0, en;q=0.5" && text != "fi-FI;q=1.0, en;q=0.5") wrong = true;
            }
        });
    }
    for (int i = 0; i < 50; ++i) setText("Language", i % 2 ? "pt_BR" : "fi_FI");
    // The threads write to `wrong` by reference, so they must be joined before it is read and
    // before it goes out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(wrong.load());
}

TEST(SettingsDerivedTest, UserAgentCarriesTheOsVersion) {
    // Taken from the same customization that getUserAgent uses, so the test holds whatever product
    // text this program has and checks only the order of the parts and the version at the end.
    const std::string product = HLXCustomizationConfig::userAgentProduct();
    struct Case {
        plat::OsVersionInfo os;
        const char* tail;
    };
    const Case cases[] = {
        {{10, 0, 19042, 0, 0, true}, " OS-Version/10.0.19042.0"},
        {{6, 3, 9600, 0, 0, true}, " OS-Version/6.3.9600.0"},
    };
    for (const Case& c : cases) {
        plat::testhooks::setOsVersion(c.os);
        EXPECT_EQ("Velmora/3.0 " + product + c.tail, SettingsManager::instance().getUserAgent("Velmora/3.0"));
    }
    // Drops the override, so that later tests in this process do not run under Windows 6.3.
    plat::testhooks::setOsVersion(std::nullopt);
}

// ---------------------------------------------------------------- OpenVPN and IPsec

TEST(SettingsDerivedTest, OpenVpnIsTheDistributionsProgram) {
    SettingsManager& settings = SettingsManager::instance();
    struct Case {
        bool is64BitOs;
        int setting;  // OpenVpn64Supported: -1 absent
        bool logs64;
    };
    // The path is the same in every row, so the log line is what tells the choice apart. A stored
    // setting wins over the customization on a 64-bit system, but on a 32-bit one even a stored
    // true changes nothing.
    const Case cases[] = {
        {true, -1, HLXCustomizationConfig::openVpn64Supported()},
        {true, 1, true},
        {true, 0, false},
        {false, 1, false},  // 32-bit Windows: no 64-bit choice at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.is64BitOs ? "64" : "32") + "-bit, setting " + std::to_string(c.setting));
        plat::OsVersionInfo os;
        os.is64BitOs = c.is64BitOs;
        plat::testhooks::setOsVersion(os);
        setBool("OpenVpn64Supported", c.setting);
        cryptotest::LogCapture log;
        EXPECT_EQ("/usr/sbin/openvpn", settings.getOpenVpnAbsolutePath());
        EXPECT_EQ(c.logs64, log.has("5: SettingsManager::getOpenVpnAbsolutePath: Using 64-bit OpenVPN")) << log.all();
    }
    plat::testhooks::setOsVersion(std::nullopt);
}

// The built-in name has to be read before the override is stored, as the override stays in place
// for the rest of the test.
TEST(SettingsDerivedTest, IpSecRootCaNameAndTrustedRootsAddress) {
    SettingsManager& settings = SettingsManager::instance();
    EXPECT_EQ("ISRG Root X1", settings.ipsecServerCertRootCaFriendlyName());
    setText("OverrideIpSecServerCertRootCaFriendlyName", "Other Root");
    {
        cryptotest::LogCapture log;
        EXPECT_EQ("Other Root", settings.ipsecServerCertRootCaFriendlyName());
        EXPECT_TRUE(log.has("3: SettingsManager::ipsecServerCertRootCaFriendlyName: Using ipsec root ca friendlyname "
                            "override:Other Root"));
    }
    const std::string url = settings.ipsecTrustedRootsUpdateUrl();
    // Only the length and the scheme of the address are pinned here, so a new address of another
    // length needs a new number.
    EXPECT_EQ(40u, url.size());
    EXPECT_EQ(0u, url.find("https://"));
    setBool("DisableIpSecTrustedRootsUpdate", 1);
    cryptotest::LogCapture log;
    EXPECT_EQ("", settings.ipsecTrustedRootsUpdateUrl());
    EXPECT_TRUE(log.has("3: SettingsManager::ipsecTrustedRootsUpdateUrl: ipsec trusted roots update disabled"));
}

TEST(SettingsDerivedTest, IpSecSwitchesFollowTheirOverrides) {
    SettingsManager& settings = SettingsManager::instance();
    struct Case {
        int supportedOverride;  // -1 absent
        int defaultOverride;
        bool supported;
        bool byDefault;
    };
    // With both overrides absent the customization decides and no "override" line may appear. With
    // them present each getter returns the stored value and logs it, also when that value is the
    // one the customization would have given.
    const Case cases[] = {
        {-1, -1, HLXCustomizationConfig::ipSecSupported(), HLXCustomizationConfig::useIpSecByDefault()},
        {1, 1, true, true},
        {0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.supportedOverride) + "/" + std::to_string(c.defaultOverride));
        setBool("OverrideIsIpSecSupported", c.supportedOverride);
        setBool("OverrideUseIpSecAsDefault", c.defaultOverride);
        cryptotest::LogCapture log;
        EXPECT_EQ(c.supported, settings.isIpSecSupported());
        EXPECT_EQ(c.byDefault, settings.useIpSecAsDefaultProtocol());
        EXPECT_EQ(c.supportedOverride >= 0,
                  log.has(std::string("4: SettingsManager::isIpSecSupported: Using ipsec supported override:") +
                          (c.supported ? "yes" : "no")));
        EXPECT_EQ(c.defaultOverride >= 0,
                  log.has(std::string("4: SettingsManager::useIpSecAsDefaultProtocol: Using ipsec protocol by default "
                                      "override:") +
                          (c.byDefault ? "yes" : "no")));
    }
    EXPECT_EQ(HLXCustomizationConfig::isWindowsClientAuthorizationEnabled(), settings.isClientAuthorizationEnabled());
}

// ---------------------------------------------------------------- OS decisions

TEST(SettingsDerivedTest, AppBypassNeedsBuild19042OfA64BitWindows) {
    // One program copy serves every row, but each row starts a new child under a fresh root,
    // because both decisions are fixed at their first call in a process.
    const programtest::ProgramFolder program("os-decisions");
    struct Case {
        const char* environment;
        const char* bypass;
        const char* highDpi;
    };
    // The version counts before the build: 10.1.10000 and 11.0.100 qualify although their build
    // numbers are below 19042. High-DPI scaling is on for the Windows 10 rows and off for 6.3
    // unless HighDpiScalingEnabled is stored, which wins in both directions.
    const Case cases[] = {
        {"JV_OS_VERSION=10.0.19041", "no", "yes"},
        {"JV_OS_VERSION=10.0.19042", "yes", "yes"},
        {"JV_OS_VERSION=10.1.10000", "yes", "yes"},
        {"JV_OS_VERSION=10.0.22000", "yes", "yes"},
        {"JV_OS_VERSION=11.0.100", "yes", "yes"},
        {"JV_OS_VERSION=10.0.19045 JV_OS_64BIT=0", "no", "yes"},
        {"JV_OS_VERSION=6.3.9600", "no", "no"},
        {"JV_OS_VERSION=6.3.9600 JV_TEST_HIGH_DPI=true", "no", "yes"},
        {"JV_OS_VERSION=10.0.19045 JV_TEST_HIGH_DPI=false", "yes", "no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        const ChildRun run = devicetest::runChild(program, "DerivedChild.DISABLED_OsDecisions",
                                                  devicetest::freshRoot("os"), c.environment);
        ASSERT_EQ(0, run.exitCode) << run.output;
        EXPECT_EQ(c.bypass, run.values.at("bypass"));
        EXPECT_EQ(c.highDpi, run.values.at("highDpi"));
        EXPECT_EQ(c.highDpi, run.values.at("highDpiAgain"));
    }
}

// ---------------------------------------------------------------- allowed clients and adapters

TEST(SettingsDerivedTest, AllowedClientPathsStartWithTheApplicationFolder) {
    SettingsManager& settings = SettingsManager::instance();
    const std::string app = settings.applicationFolder();
    ASSERT_FALSE(app.empty());
    struct Case {
        std::vector<std::string> stored;
        std::vector<std::string> expected;
    };
    // Slashes become backslashes and a closing backslash is added, so "C:/Tools/bin/" gives
    // "C:\\Tools\\bin\\". The application folder is put in front only when the list does not name
    // it yet; in the third row it is already there, is not repeated and keeps its place at the
    // end.
    const std::vector<Case> cases = {
        {{}, {app}},
        {{"C:\\Tools"}, {app, "C:\\Tools\\"}},
        {{"C:/Tools/bin/", app}, {"C:\\Tools\\bin\\", app}},
    };
    for (const Case& c : cases) {
        settings.setStringListValue("AllowedClientPaths", c.stored);
        EXPECT_EQ(c.expected, settings.getAllowedClientPaths());
    }
}

TEST(SettingsDerivedTest, WhiteListedVirtualInterfacesBeginWithTheBuiltInOnes) {
    SettingsManager& settings = SettingsManager::instance();
    const std::vector<std::string> builtIn = {"ROOT\\VMS_MP", "ROOT\\IANSMINIPORT"};
    EXPECT_EQ(builtIn, settings.getWhiteListedVirtualInterfaces());
    // The stored names are deliberately not in alphabetical order, which shows that they follow
    // the built-in ones as stored and are not sorted.
    settings.setStringListValue("WhiteListedVirtualInterfaces", {"ROOT\\B", "ROOT\\A"});
    EXPECT_EQ((std::vector<std::string>{"ROOT\\VMS_MP", "ROOT\\IANSMINIPORT", "ROOT\\B", "ROOT\\A"}),
              settings.getWhiteListedVirtualInterfaces());
    EXPECT_TRUE(settings.isOpenVpnServerNameValidationEnabled());
    // With no name override stored, the caller's server name comes back unchanged.
    EXPECT_EQ("server.velmora.test", settings.getOpenVpnServerValidationName("server.velmora.test"));
}
