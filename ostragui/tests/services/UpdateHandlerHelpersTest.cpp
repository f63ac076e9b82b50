// The helpers every update mechanism shares: the version information file in both forms,
// the operating-system gate and the per-version settings keys.
#include <gtest/gtest.h>

#include <string>

#include "common/logging/HLXLogLine.h"
#include "ostragui/services/IUpdateHandler.h"

namespace {

// Pins down the pure helpers behind an update decision: reading the version file, judging the
// operating system, splitting version lists and building settings keys. The fixture gathers every
// tagged log message into log_, one per line, and the tests look for expected fragments with
// logged(), because a refusal is told apart by its message as well as by its return value. The
// table-driven tests empty log_ before each row, so a message left by an earlier row cannot
// satisfy a later one.
class UpdateHandlerHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        jv::logging::setTaggedLogCallback(
            [this](JV::LogLevel, const std::string&, const std::string& message) { log_ += message + "\n"; });
    }
    // The callback captures this fixture, so it has to be unhooked before the fixture is
    // destroyed; a later log call would otherwise write into a dead log_.
    void TearDown() override { jv::logging::setTaggedLogCallback(nullptr); }
    bool logged(const std::string& text) const { return log_.find(text) != std::string::npos; }
    std::string log_;
};

TEST_F(UpdateHandlerHelpersTest, VersionFileInBothForms) {
    UpdateVersionConfig config;
    // A leftover entry that parsing must discard: the size of 2 below shows that the list is
    // replaced, not appended to.
    config.excludedOsVersions.push_back(HLXVersionInfo(1, 2, 3));
    ASSERT_TRUE(IUpdateHandler::parseVersionConfig(
        R"({"version":"3.4.5.6","min-os-version":"10.0.17763","excluded-os-versions":"10.0.18362, 10.0.18363"})",
        config));
    EXPECT_EQ(config.version.toString(), "3.4.5.6");
    EXPECT_EQ(config.minOsVersion.toString(), "10.0.17763");
    ASSERT_EQ(config.excludedOsVersions.size(), 2u);
    EXPECT_EQ(config.excludedOsVersions[0].toString(), "10.0.18362");
    EXPECT_EQ(config.excludedOsVersions[1].toString(), "10.0.18363");

    // A null version or message means that the row leaves that point unchecked.
    struct Case {
        const char* text;
        bool ok;
        const char* version;
        const char* message;
    } cases[] = {
        {"3.4.5.6\nsecond line\n", true, "3.4.5.6", nullptr},
        {"  2.0  \r\n", true, "2.0.0", nullptr},
        {"{}", false, nullptr, "Missing version from update info"},
        {R"({"version":""})", false, nullptr, "Missing version from update info"},
        {R"({"version":7})", false, nullptr, "Missing version from update info"},
        {R"({"version":"abc"})", false, nullptr, "Invalid app version:abc"},
        {"[1,2]", false, nullptr, "Invalid app version:"},
        {R"({"version":"1.2","min-os-version":"junk"})", true, "1.2.0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UpdateVersionConfig parsed;
        // Preset to a value no row expects, so the 6.1.0 checked below must come from the parse
        // itself, even when it fails or the minimum is unreadable, as with "junk".
        parsed.minOsVersion = HLXVersionInfo(9, 9, 9);
        log_.clear();
        EXPECT_EQ(IUpdateHandler::parseVersionConfig(c.text, parsed), c.ok);
        if (c.version) EXPECT_EQ(parsed.version.toString(), c.version);
        if (c.message) EXPECT_TRUE(logged(c.message)) << log_;
        EXPECT_EQ(parsed.minOsVersion.toString(), "6.1.0");
        EXPECT_TRUE(parsed.excludedOsVersions.empty());
    }
}

TEST_F(UpdateHandlerHelpersTest, OsGate) {
    const std::vector<HLXVersionInfo> none;
    const std::vector<HLXVersionInfo> excluded{HLXVersionInfo(10, 0, 18362), HLXVersionInfo(10, 0, 18363)};
    struct Case {
        HLXVersionInfo current, minimum;
        std::vector<HLXVersionInfo> excluded;
        bool supported;
        const char* message;
    } cases[] = {
        {{10, 0, 18362}, {10, 0, 17763}, excluded, false, "Current OS version is not supported:10.0.18362 non-allowed:10.0.18362"},
        {{10, 0, 19045}, {10, 0, 17763}, excluded, true, nullptr},
        {{10, 0, 17134}, {10, 0, 17763}, excluded, false, "Current OS version is too old:10.0.17134 required:10.0.17763"},
        {{6, 1, 7601}, {6, 1, 0}, none, true, nullptr},
        {{6, 0, 6002}, {6, 1, 0}, none, false, "Current OS version is too old:6.0.6002 required:6.1.0"},
        {{10, 0, 22631}, {6, 1, 0}, {HLXVersionInfo(10, 0, 0)}, false, "non-allowed:10.0.0"},
        {{6, 3, 9600}, {6, 1, 0}, {HLXVersionInfo(10, 0, 0)}, true, nullptr},
        {{6, 3, 9600}, {6, 1, 0}, {HLXVersionInfo(0, 0, 0)}, false, "non-allowed:0.0.0"},
        {{0, 0, 0}, {10, 0, 0}, {HLXVersionInfo(0, 0, 0)}, true, nullptr},
        {{10, 0, 1, 5}, {10, 0, 1, 7}, none, false, "too old"},
        {{10, 0, 1}, {10, 0, 1, 7}, none, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current.toString() + " min " + c.minimum.toString());
        log_.clear();
        EXPECT_EQ(IUpdateHandler::isCurrentOSSupported(c.current, c.minimum, c.excluded), c.supported);
        if (c.message) EXPECT_TRUE(logged(c.message)) << log_;
    }
}

TEST_F(UpdateHandlerHelpersTest, VersionListAndSettingsKeys) {
    std::vector<HLXVersionInfo> list;
    // One unreadable entry does not fail the list: x is logged and skipped, and 1.2 is filled up
    // to 1.2.0.
    EXPECT_TRUE(HLXVersionInfo::parseVersionList(" 1.2 ,x, 3.4.5.6", list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].toString(), "1.2.0");
    EXPECT_EQ(list[1].toString(), "3.4.5.6");
    EXPECT_TRUE(logged("invalid version:x"));
    // With no readable entry at all the result is false.
    EXPECT_FALSE(HLXVersionInfo::parseVersionList("a,,b", list));
    // The dots of the version become underscores in the key.
    EXPECT_EQ(IUpdateHandler::getUpdateAttemptsKey("vorn2", "3.4.5.6"), "UpdateAttempts_vorn2_3_4_5_6");
    EXPECT_EQ(IUpdateHandler::getUpdateAttemptTimeKey("vorn2", "3.4.5.6"), "UpdateAttemptTime_vorn2_3_4_5_6");
    // No customization here: the running version is the default 9.9.9.9.
    EXPECT_EQ(IUpdateHandler::getUpdateAttemptsKey("vorn2", ""), "UpdateAttempts_vorn2_9_9_9_9");
}

}  // namespace
