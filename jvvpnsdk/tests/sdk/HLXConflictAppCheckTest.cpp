// The conflicting-product check against registry values set with the real jvreg, in a copy of
// this test program that carries a customization naming the other product.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/customization/JVVpnCustomization.h"
#include "common/tests/ProgramFolderTestSupport.h"
#include "jvvpnsdk/sdk/JVVpnImpl.h"
#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"

namespace {

// Run as a child in the program copy: prints the two answers and the check's log lines.
TEST(ConflictChild, DISABLED_Answer) {
    JVVpnSDK::JVVpnImpl& core = JVVpnSDK::JVVpnImpl::instance();
    std::string lines;
    JVVpnLog::setLogSink([&lines](int, const char* tag, const char* message) {
        if (std::string(tag) == "HLXConflictCheck") lines += std::string(message) + "|";
    });
    const bool active = core.isConflictingVpnAppActive();
    const bool installed = core.isConflictingVpnAppInstalled();
    std::printf("%sactive=%d\n%sinstalled=%d\n%slog=%s\n", programtest::kMarker, active ? 1 : 0,
                programtest::kMarker, installed ? 1 : 0, programtest::kMarker, lines.c_str());
}

std::map<std::string, std::string> answer(const programtest::ProgramFolder& program) {
    const cryptotest::CommandResult result = program.runTest("ConflictChild.DISABLED_Answer");
    EXPECT_EQ(0, result.exitCode) << result.output;
    return programtest::markedValues(result.output);
}

bool jvreg(const std::string& arguments) {
    return jvtest::runCommand(std::string(JV_TEST_JVREG) + " --view 32 " + arguments + " >/dev/null").exitCode == 0;
}

TEST(ConflictCheck, NotConfigured) {
    const programtest::ProgramFolder program("plain");
    const auto values = answer(program);
    EXPECT_EQ("0", values.at("active"));
    EXPECT_EQ("0", values.at("installed"));
    EXPECT_EQ("Conflict product check not configured|Settings of conflicting product not available|"
              "Conflict product check not configured|Settings of conflicting product not available|",
              values.at("log"));
}

TEST(ConflictCheck, StateAndSubscriptionTable) {
    programtest::ProgramFolder program("customized");
    const std::string plain = program.path("customization.txt");
    cryptotest::writeFile(plain, "ConflictingProductSdkCompanyName=Othercorp\nConflictingProductSdkProductName=Rival\n");
    const HLXCrypto::AesKeyMaterial key = HLXCustomizationConfig::defaultCustomizationKeyMaterial();
    ASSERT_TRUE(programtest::opensslEncrypt(plain, program.path(JVVpnCustomization::kCustomizationFileName),
                                            cryptotest::hexOf(key.key), cryptotest::hexOf(key.iv)));
    const std::string rival = "'HKLM\\Software\\Othercorp\\Rival'";
    // No settings of the other product at all.
    auto values = answer(program);
    EXPECT_EQ("0", values.at("active"));
    EXPECT_EQ("0", values.at("installed"));
    struct Case {
        const char* state;            // null: no value
        const char* subscription;     // null: no value
        const char* active;
        const char* installed;
    } cases[] = {
        {"connected", "5", "1", "1"},  {"connecting", "0", "1", "0"}, {"Connected", nullptr, "0", "0"},
        {"off", "1", "0", "1"},        {"error_occurred", "0", "0", "0"}, {nullptr, "5", "0", "1"},
    };
    for (const Case& c : cases) {
        jvreg("delete " + rival + " CurrentVpnState");
        jvreg("delete " + rival + " SubscriptionCreated");
        if (c.state) ASSERT_TRUE(jvreg("set " + rival + " CurrentVpnState sz " + c.state));
        if (c.subscription) ASSERT_TRUE(jvreg("set " + rival + " SubscriptionCreated qword " + c.subscription));
        values = answer(program);
        EXPECT_EQ(c.active, values["active"]) << (c.state ? c.state : "none");
        EXPECT_EQ(c.installed, values["installed"]) << (c.subscription ? c.subscription : "none");
        if (c.state) {
            EXPECT_EQ(0u, values["log"].find(std::string("Conflicting product is in state:") + c.state)) << values["log"];
        }
    }
}

}  // namespace
