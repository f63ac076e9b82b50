// Client admission against real processes: copies of the test client in folders the check
// judges, a replaced executable, another user, and the failure report in the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/customization/JVVpnCustomization.h"
#include "common/settings/SettingsManager.h"
#include "common/tests/ProgramFolderTestSupport.h"
#include "common/text/HLXStringUtils.h"
#include "ostraservice/core/IPCManager.h"
#include "ostraservice/core/IpcTransportInterfaces.h"
#include "ostraservice/core/UiIpcServer.h"
#include "ostraservice/core/tests/ServiceCoreTestSupport.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/testsupport/Eventually.h"

namespace {

namespace fs = std::filesystem;
using coretest::ClientRun;
using coretest::runClient;

const char* const kReadyForEvent = R"({"client_ready_for_event":"e","sentFromUserId":"c1"})";

std::string canonical(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

void placeClient(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(JV_TEST_IPC_CLIENT, path, fs::copy_options::overwrite_existing);
    ::chmod(path.c_str(), 0755);
}

class ClientAdmissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Another user must reach the client copies and the channel folders.
        ::chmod(plat::stateRoot().c_str(), 0755);
        clients = canonical(plat::stateRoot()) + "/clients";
        placeClient(clients + "/allowed/client");
        placeClient(clients + "/allowed/sub/client");
        placeClient(clients + "/Allowed/client");
        placeClient(clients + "/elsewhere/client");
        placeClient(clients + "/allowed\\client");  // one file in clients/, its name holds a backslash
        fs::create_symlink(clients + "/elsewhere/client", clients + "/allowed/link");
        for (const char* folder : {"", "/allowed", "/allowed/sub", "/Allowed", "/elsewhere"}) {
            ::chmod((clients + folder).c_str(), 0755);
        }
        SettingsManager::instance().setStringListValue("AllowedClientPaths", {clients + "/allowed"});
        server = std::make_unique<UiIpcServer>(&loop.scheduler);
        ASSERT_TRUE(server->init(&agent));
        channel = server->transport().channelName();
    }
    void TearDown() override {
        loop.drain();
        server.reset();
        rejectionLinesEarlier += log.count(kRejectionLine);
    }
    std::string command(const std::string& client, const std::string& data, const std::string& extra = "") {
        return "'" + client + "' --channel " + channel + " --data '" + data + "' " + extra;
    }
    std::string expectedFailureData(const std::string& exe) {
        const auto allowed = SettingsManager::readOnlyInstance().getAllowedClientPaths();
        return "failuretype:3, data:p1:'" + HLXStringUtils::join(",", allowed) + "' p2:'" + exe + "'";
    }

    // The rejection line is written once per process, by whichever test rejects first.
    static constexpr const char* kRejectionLine = "Unauthorized client tried to access service";
    static inline std::size_t rejectionLinesEarlier = 0;

    coretest::LogCapture log;
    coretest::RecordingObserver agent;
    coretest::SchedulerThread loop;
    std::unique_ptr<UiIpcServer> server;
    std::string channel;
    std::string clients;
};

// Only an executable right inside an allowed folder, as the kernel names it, gets in.
TEST_F(ClientAdmissionTest, AdmissionTable) {
    const struct {
        const char* client;
        const char* result;
        const char* calls;
    } rows[] = {
        {"/allowed/client", "0", "uiReadyForEvent(hlxnocb,e)"},
        {"/allowed/sub/client", "1", ""},  // a subfolder is another folder
        {"/Allowed/client", "1", ""},      // Linux folders differ by case
        {"/allowed/link", "1", ""},        // the link's target lies elsewhere
        {"/elsewhere/client", "1", ""},
        {"/allowed\\client", "1", ""},   // would pass if the backslash were taken for a separator
    };
    for (const auto& row : rows) {
        const ClientRun run = runClient(command(clients + row.client, kReadyForEvent, "--kind 1"));
        EXPECT_EQ(row.result, run.result) << row.client << "\n" << run.output;
        loop.drain();
        EXPECT_EQ(row.calls, agent.take()) << row.client;
    }
    EXPECT_EQ(1u, rejectionLinesEarlier + log.count(kRejectionLine));
}

TEST_F(ClientAdmissionTest, GetNetworksFromTheAllowedFolderAndAReportForACopyElsewhere) {
    const std::string request = R"({"get_networks":{},"sentFromUserId":"c1"})";
    const ClientRun allowed = runClient(command(clients + "/allowed/client", request, "--kind 4"));
    EXPECT_EQ("0", allowed.result);
    EXPECT_EQ(0u, allowed.reply.rfind(R"({"networkinfo_list":{"networkinfolist":[)", 0)) << allowed.reply;

    const int64_t before = static_cast<int64_t>(::time(nullptr));
    const ClientRun elsewhere = runClient(command(clients + "/elsewhere/client", request, "--kind 4"));
    EXPECT_EQ("1", elsewhere.result);
    EXPECT_EQ("", elsewhere.reply);
    SettingsManager& settings = SettingsManager::readOnlyInstance();
    EXPECT_EQ(expectedFailureData(clients + "/elsewhere/client"), settings.getStringValue("ClientAuthFailureData"));
    const int64_t reported = settings.getLongLongValue("ClientAuthFailureTime");
    EXPECT_LE(before, reported);
    EXPECT_GE(static_cast<int64_t>(::time(nullptr)), reported);
}

// Failure reports: the first always, then at most one per 3601 s.
TEST_F(ClientAdmissionTest, FailureReportsAreRateLimited) {
    // Read on the receive threads.
    std::atomic<int64_t> now{17000000000000000LL};  // 100-ns ticks
    server->transport().setClockForTesting([&now] { return now.load(); });
    SettingsManager& settings = SettingsManager::instance();
    const int64_t minute = 600000000LL;
    const struct {
        int64_t advance;
        bool written;
    } steps[] = {{0, true}, {10 * minute, false}, {50 * minute, false}, {61 * minute, true}, {minute, false}};
    int64_t lastWritten = 0;
    for (const auto& step : steps) {
        now += step.advance;
        settings.setStringValue("ClientAuthFailureData", "untouched");
        EXPECT_EQ("1", runClient(command(clients + "/elsewhere/client", kReadyForEvent)).result);
        if (step.written) lastWritten = now / 10000000;
        EXPECT_EQ(step.written ? expectedFailureData(clients + "/elsewhere/client") : "untouched",
                  settings.getStringValue("ClientAuthFailureData"));
        EXPECT_EQ(lastWritten, settings.getLongLongValue("ClientAuthFailureTime"));
    }
}

// An executable replaced while its process runs is no longer what lies in the folder.
TEST_F(ClientAdmissionTest, ReplacedExecutableIsRefused) {
    const std::string exe = clients + "/allowed/replaced";
    const std::string go = clients + "/go";
    placeClient(exe);
    const std::string ready = clients + "/ready";
    FILE* pipe = ::popen((command(exe, kReadyForEvent, "--ready " + ready + " --wait-for " + go) + " 2>&1").c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    // The process runs the old file once it says so (when it never does, the test goes on to
    // let it go and fails).
    EXPECT_TRUE(jvtest::eventually([&] {
        struct stat st {};
        return ::stat(ready.c_str(), &st) == 0;
    }, std::chrono::seconds(60), std::chrono::milliseconds(2))) << "the client never said it runs";
    fs::remove(exe);
    placeClient(exe);
    std::FILE* flag = std::fopen(go.c_str(), "w");
    ASSERT_NE(nullptr, flag);
    std::fclose(flag);
    std::string output;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
    EXPECT_NE(std::string::npos, output.find("@@ result=1")) << output;
    EXPECT_EQ(expectedFailureData(exe + " (deleted)"),
              SettingsManager::readOnlyInstance().getStringValue("ClientAuthFailureData"));
    // The new executable at the same path is admitted.
    const ClientRun again = runClient(command(exe, kReadyForEvent));
    EXPECT_EQ("0", again.result) << again.output;
}

// The process that connected is judged, not the program its pid runs later. A connection
// handed to a child while the connecting process starts an allowed program is closed at the
// child's first transfer; the connecting process itself, once it ran another program (an
// allowed one, or a refused one after being admitted), is refused.
TEST_F(ClientAdmissionTest, ConnectionOfAProcessThatRanExecIsRefused) {
    const struct {
        const char* connects;
        const char* becomes;
        const char* writer;
        const char* first;
        const char* passed;  // -5: closed without an answer
    } rows[] = {{"/elsewhere/client", "/allowed/client", "child", "1", "-5"},
                {"/elsewhere/client", "/allowed/client", "self", "1", "1"},
                {"/allowed/client", "/elsewhere/client", "child", "0", "-5"},
                {"/allowed/client", "/elsewhere/client", "self", "0", "1"}};
    for (const auto& row : rows) {
        const std::string go = clients + "/go-" + std::to_string(&row - rows);
        const std::string trace = std::string(row.connects) + " becomes " + row.becomes + ", " + row.writer + " writes";
        const ClientRun run = runClient(command(clients + row.connects, kReadyForEvent,
                                                "--exec-with-connection '" + clients + row.becomes + "' --writer " +
                                                    row.writer + " --go " + go));
        const auto values = programtest::markedValues(run.output);
        ASSERT_EQ(1u, values.count("passed")) << trace << "\n" << run.output;
        EXPECT_EQ(row.first, values.at("first")) << trace;
        EXPECT_EQ(row.passed, values.at("passed")) << trace;
        loop.drain();
        EXPECT_EQ(std::string(row.first) == "0" ? "uiReadyForEvent(hlxnocb,e)" : "", agent.take()) << trace;
    }
    EXPECT_EQ(2u, log.count("Client process runs another program than when it connected"));
}

// An admitted process is checked once and remembered until its exit is reported.
TEST_F(ClientAdmissionTest, AdmittedProcessIsRememberedUntilItExits) {
    const std::u16string target = plat::toUtf16(channel);
    const std::string data = R"({"get_site_list":{},"sentFromUserId":"c1"})";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(0, plat::JvIPC_Send(u"default", target.c_str(), plat::JVIPC_TARGET_LOCAL, 1, data.data(),
                                      static_cast<uint32_t>(data.size()), nullptr, nullptr));
    }
    EXPECT_EQ(1u, log.count("Lookup entry found for proc:" + std::to_string(::getpid()) + ", is allowed:yes"));
    EXPECT_EQ(1u, log.count("Exe path:"));

    const ClientRun run = runClient(command(clients + "/allowed/client", data));
    EXPECT_EQ("0", run.result);
    ASSERT_FALSE(run.pid.empty());
    EXPECT_TRUE(log.waitFor("ProcessTerminationWaitCallback: Monitored process has exited, proc id:" + run.pid));
}

// A user id is a callback channel of the sender's own: a name in another user's folder is
// not, whoever claims it.
TEST_F(ClientAdmissionTest, CallbackChannelMustBeTheSendersOwn) {
    plat::JvIpcServerHandle rootChannel = nullptr;
    ASSERT_EQ(0, plat::JvIPC_RunServer(&rootChannel, u"default", u"c1", plat::JVIPC_MODE_CALLBACK_CHANNEL,
                                       [](int, const void*, uint32_t, plat::JvIpcMessageHandle, void*) { return 0; },
                                       nullptr, 0));
    const std::string client = clients + "/allowed/client";
    const std::string asNobody = "setpriv --reuid 65534 --regid 65534 --clear-groups ";
    const struct {
        std::string prefix;
        std::string extra;
        const char* calls;
    } rows[] = {
        {asNobody, "--claim c1", "uiReadyForEvent(hlxnocb,e)"},          // root's channel
        {asNobody, "--claim nobody-own", "uiReadyForEvent(hlxnocb,e)"},  // no such channel
        {asNobody, "--callback c3", "uiReadyForEvent(c3,e)"},            // its own
        {"", "--callback c2", "uiReadyForEvent(c2,e)"},                  // root's own
        {asNobody, "--claim c2", "uiReadyForEvent(hlxnocb,e)"},
    };
    for (const auto& row : rows) {
        const ClientRun run = runClient(row.prefix + command(client, kReadyForEvent, row.extra));
        EXPECT_EQ("0", run.result) << row.prefix << row.extra << "\n" << run.output;
        loop.drain();
        EXPECT_EQ(row.calls, agent.take()) << row.prefix << row.extra;
    }
    loop.runOnLoop([&] { EXPECT_FALSE(server->transport().addUserId("c3", false)); });  // recorded
    plat::JvIPC_StopServer(rootChannel);
}

// A protection log holds its account's browsing: only a client running as that account's
// user (its id is his SID, in any letter case) or as root may read, clear or switch it.
TEST_F(ClientAdmissionTest, AProtectionLogAnswersOnlyItsOwnUserOrRoot) {
    const std::string client = clients + "/allowed/client";
    const std::string asNobody = "setpriv --reuid 65534 --regid 65534 --clear-groups ";
    const std::string nobodys = plat::toUtf8(plat::sidForUid(65534));
    const std::string others = plat::toUtf8(plat::sidForUid(1));
    std::string lower = nobodys;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto request = [](const std::string& key, const std::string& account, const std::string& rest) {
        return "{\"" + key + "\":{\"userAccountId\":\"" + account + "\"" + rest + "},\"sentFromUserId\":\"p\"}";
    };
    const struct {
        std::string prefix;
        std::string extra;
        std::string key;
        std::string account;
        std::string rest;
        std::string calls;
    } rows[] = {
        {asNobody, "--callback p1", "request_protection_log", nobodys, "", "requestProtectionLog(" + nobodys + ")"},
        {asNobody, "--callback p1", "request_protection_log", lower, "", "requestProtectionLog(" + lower + ")"},
        {asNobody, "--callback p1", "request_protection_log", others, "", ""},
        {asNobody, "--callback p1", "get_protection_log_status", "S-1-5-18", ",\"forced\":true", ""},
        {asNobody, "--callback p1", "update_protection_log_config", others, ",\"clear\":true,\"enabled\":false", ""},
        {asNobody, "", "update_protection_log_config", nobodys, ",\"clear\":true", ""},  // no channel: unknown
        {asNobody, "--claim p2", "request_protection_log", nobodys, "", ""},  // root's channel, not his
        {"", "--callback p2", "update_protection_log_config", nobodys, ",\"enabled\":true",
         "updateProtectionLogConfig(" + nobodys + ",1)"},
    };
    for (const auto& row : rows) {
        const ClientRun run = runClient(row.prefix + command(client, request(row.key, row.account, row.rest), row.extra));
        EXPECT_EQ("0", run.result) << row.prefix << row.extra << "\n" << run.output;
        loop.drain();
        EXPECT_EQ(row.calls, agent.take()) << row.prefix << row.extra << " " << row.key << " " << row.account;
    }
    EXPECT_EQ(5u, log.count("Ignored: not the sender's account:"));
}

// ---- with the check switched off by the customization (a program copy that carries it)

TEST(ClientAdmissionChild, DISABLED_CheckOff) {
    coretest::LogCapture log;
    coretest::RecordingObserver agent;
    coretest::SchedulerThread loop;
    UiIpcServer server(&loop.scheduler);
    ASSERT_TRUE(server.init(&agent));
    const ClientRun run = runClient("'" + std::string(std::getenv("JV_TEST_CLIENT_PATH")) + "' --channel " +
                                    server.transport().channelName() + " --data '" + kReadyForEvent + "'");
    loop.drain();
    std::cout << programtest::kMarker << "result=" << run.result << "\n";
    std::cout << programtest::kMarker << "calls=" << agent.take() << "\n";
    std::cout << programtest::kMarker << "opened=" << (log.contains("Exe path:") ? "yes" : "no") << "\n";
}

TEST(ClientAdmissionCheckOffTest, AnyProcessIsAdmittedAndNoneOpened) {
    ::chmod(plat::stateRoot().c_str(), 0755);
    programtest::ProgramFolder program("checkoff");
    const std::string plain = program.path("customization.plain");
    {
        std::FILE* file = std::fopen(plain.c_str(), "w");
        ASSERT_NE(nullptr, file);
        std::fputs("IsWindowsClientAuthorizationEnabled=false\nSdkProductName=Velmora\n", file);
        std::fclose(file);
    }
    const auto& key = HLXCustomizationConfig::defaultCustomizationKeyMaterial();
    ASSERT_TRUE(programtest::opensslEncrypt(plain, program.path(JVVpnCustomization::kCustomizationFileName),
                                            cryptotest::hexOf(key.key), cryptotest::hexOf(key.iv)));
    const std::string elsewhere = canonical(plat::stateRoot()) + "/clients/elsewhere/client";
    placeClient(elsewhere);
    const auto result = program.runTest("ClientAdmissionChild.DISABLED_CheckOff", "JV_TEST_CLIENT_PATH='" + elsewhere + "'");
    const auto values = programtest::markedValues(result.output);
    ASSERT_EQ(1u, values.count("result")) << result.output;
    EXPECT_EQ("0", values.at("result"));
    EXPECT_EQ("uiReadyForEvent(hlxnocb,e)", values.at("calls"));
    EXPECT_EQ("no", values.at("opened"));
}

}  // namespace
