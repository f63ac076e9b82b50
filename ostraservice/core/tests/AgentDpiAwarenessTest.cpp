// The GUI's qt.conf follows the scaling setting. The agent reads the file beside its program
// and acts only for the platform client, which the customization decides: each case runs a
// copy of this program from a folder holding qt.conf and (for the platform client) a
// customization naming "jvhlx". Oracles: cmp against the expected twin, python3's
// configparser, stat for an untouched file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/customization/JVVpnCustomization.h"
#include "common/tests/ProgramFolderTestSupport.h"
#include "ostraservice/core/tests/AgentBackendTestSupport.h"
#include "platform/testsupport/ProcessRoot.h"

// The settings singletons stay with the root they were first made in (their credentials
// folder and store): a later test in its own root would find that root gone.
JV_TEST_SUITE_SHARES_PROCESS_ROOT(AgentDpiAwarenessTest);

namespace {

constexpr const char* kCrLfFile = "[Paths]\r\nPrefix = .\r\n[Platforms]\r\nWindowsArguments = dpiawareness=0\r\n";
constexpr const char* kCrLfWanted = "[Paths]\r\nPrefix = .\r\n[Platforms]\r\nWindowsArguments = dpiawareness=2\r\n";
constexpr const char* kLfFile = "[Paths]\nPrefix = .\n[Platforms]\nWindowsArguments = dpiawareness=0\n";
constexpr const char* kLfWanted = "[Paths]\nPrefix = .\n[Platforms]\nWindowsArguments = dpiawareness=2\n";

std::string run(const std::string& command) { return jvtest::runCommand(command).output; }

struct DpiFolder {
    explicit DpiFolder(const std::string& name, bool platformClient) : program(name) {
        const std::string plain = program.path("customization.txt");
        cryptotest::writeFile(plain, platformClient ? "UserAgentAppName=jvhlx-test\n" : "UserAgentAppName=other\n");
        const HLXCrypto::AesKeyMaterial material = HLXCustomizationConfig::defaultCustomizationKeyMaterial();
        programtest::opensslEncrypt(plain, program.path(JVVpnCustomization::kCustomizationFileName),
                                    cryptotest::hexOf(material.key), cryptotest::hexOf(material.iv));
    }
    std::string conf() const { return program.path("qt.conf"); }
    std::map<std::string, std::string> runAgent(bool scaling, bool limitFileSize = false) const {
        std::string environment = std::string("JV_DPI_SCALING=") + (scaling ? "1" : "0");
        if (limitFileSize) environment += " JV_DPI_LIMIT_FSIZE=1";
        // The settings remember the folder of the program that ran first; this one is another.
        SettingsManager::instance().remove("AppPath");
        const auto result = program.runTest("AgentDpiChild.DISABLED_HandleDpiAwareness", environment);
        auto values = programtest::markedValues(result.output);
        values["output"] = result.output;
        return values;
    }
    programtest::ProgramFolder program;
};

}  // namespace

// The child: an agent built from this program's folder does its start-up step once.
TEST(AgentDpiChild, DISABLED_HandleDpiAwareness) {
    SettingsManager::instance().setBoolValue("HighDpiScalingEnabled", std::string(std::getenv("JV_DPI_SCALING")) == "1");
    agenttest::ClockRig rig;
    if (std::getenv("JV_DPI_LIMIT_FSIZE")) {
        // A full disk: any write past a few bytes fails (EFBIG instead of the signal).
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    rig.agent->handleDpiAwareness();
    std::cout << programtest::kMarker << "platform=" << rig.priv().isPlatformClient() << "\n";
    std::cout << programtest::kMarker << "correct=" << rig.log.contains("File content already correct") << "\n";
    std::cout << programtest::kMarker << "writeFailed=" << rig.log.contains("Failed to write data:") << "\n";
    std::cout << programtest::kMarker << "missing=" << rig.log.contains("File does not exist:") << "\n";
}

// The CR LF file gets "2" with scaling on (byte for byte the expected twin, and configparser
// reads it), its mode kept; run again it is already right and stays the same file.
TEST(AgentDpiAwarenessTest, CrLfFileFollowsTheSetting) {
    DpiFolder folder("dpi-crlf", true);
    agenttest::writeText(folder.conf(), kCrLfFile);
    ::chmod(folder.conf().c_str(), 0640);
    const std::string twin = folder.program.path("wanted.conf");
    agenttest::writeText(twin, kCrLfWanted);

    auto values = folder.runAgent(true);
    ASSERT_EQ("1", values["platform"]) << values["output"];
    EXPECT_EQ(0, jvtest::runCommand("cmp '" + folder.conf() + "' '" + twin + "'").exitCode);
    EXPECT_EQ("dpiawareness=2",
              run("python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.optionxform=str; "
                  "c.read(sys.argv[1]); sys.stdout.write(c['Platforms']['WindowsArguments'])\" '" +
                  folder.conf() + "'"));
    EXPECT_EQ("640", run("stat -c %a '" + folder.conf() + "' | tr -d '\\n'"));
    EXPECT_EQ("", run("ls '" + folder.program.folder() + "' | grep 'qt.conf.' || true"));

    // Dated back: a rewrite would show in the modification time without waiting for the clock.
    run("touch -d @1000000000 '" + folder.conf() + "'");
    const std::string before = run("stat -c %i:%Y '" + folder.conf() + "'");
    values = folder.runAgent(true);
    EXPECT_EQ("1", values["correct"]) << values["output"];
    EXPECT_EQ(before, run("stat -c %i:%Y '" + folder.conf() + "'"));
}

// Scaling off turns "2" into "0"; an LF file keeps its LF lines; a file without the key line
// is left as it is; a missing file is not created.
TEST(AgentDpiAwarenessTest, OtherFilesTable) {
    struct Case {
        const char* label;
        const char* content;  // null: no file
        bool scaling;
        const char* expected;
    };
    const Case cases[] = {
        {"CR LF, scaling off", kCrLfWanted, false, kCrLfFile},
        {"LF file", kLfFile, true, kLfWanted},
        {"LF without final line end", "[Platforms]\nWindowsArguments = dpiawareness=0", true,
         "[Platforms]\nWindowsArguments = dpiawareness=2"},
        {"two key lines", "WindowsArguments = dpiawareness=0\r\nx\r\nWindowsArguments = dpiawareness=1\r\n", true,
         "WindowsArguments = dpiawareness=2\r\nx\r\nWindowsArguments = dpiawareness=2\r\n"},
        {"no key line", "[Paths]\r\nPrefix = .\r\n", true, "[Paths]\r\nPrefix = .\r\n"},
        {"missing", nullptr, true, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        DpiFolder folder("dpi-" + std::to_string(n++), true);
        if (c.content) agenttest::writeText(folder.conf(), c.content);
        const auto values = folder.runAgent(c.scaling);
        ASSERT_EQ("1", values.at("platform")) << c.label << values.at("output");
        if (!c.expected) {
            EXPECT_FALSE(std::filesystem::exists(folder.conf())) << c.label;
            EXPECT_EQ("1", values.at("missing")) << c.label << values.at("output");
            continue;
        }
        const std::string twin = folder.program.path("wanted.conf");
        agenttest::writeText(twin, c.expected);
        EXPECT_EQ(0, jvtest::runCommand("cmp '" + folder.conf() + "' '" + twin + "'").exitCode)
            << c.label << run("od -c '" + folder.conf() + "'") << values.at("output");
    }
}

// Not the platform client: the file is not touched.
TEST(AgentDpiAwarenessTest, OtherVariantLeavesTheFile) {
    DpiFolder folder("dpi-other", false);
    agenttest::writeText(folder.conf(), kCrLfFile);
    run("touch -d @1000000000 '" + folder.conf() + "'");  // dated back: a write would show
    const std::string before = run("stat -c %i:%Y:%s '" + folder.conf() + "'");
    const auto values = folder.runAgent(true);
    ASSERT_EQ("0", values.at("platform")) << values.at("output");
    EXPECT_EQ(before, run("stat -c %i:%Y:%s '" + folder.conf() + "'"));
}

// A write that fails (file-size limit) leaves the original whole and no temporary file.
TEST(AgentDpiAwarenessTest, FailedWriteKeepsTheOriginal) {
    DpiFolder folder("dpi-full", true);
    agenttest::writeText(folder.conf(), kCrLfFile);
    const std::string original = folder.program.path("original.conf");
    agenttest::writeText(original, kCrLfFile);
    const auto values = folder.runAgent(true, true);
    ASSERT_EQ("1", values.at("platform")) << values.at("output");
    EXPECT_EQ("1", values.at("writeFailed")) << values.at("output");
    EXPECT_EQ(0, jvtest::runCommand("cmp '" + folder.conf() + "' '" + original + "'").exitCode);
    EXPECT_EQ("", run("ls '" + folder.program.folder() + "' | grep 'qt.conf.' || true"));
}
