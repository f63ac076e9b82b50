// The transport on its own: the channel's name and namespace, the receive path by kind, the
// direct-response path and the user-id table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/logging/HLXNamespace.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/core/IPCManager.h"
#include "ostraservice/core/IpcTransportInterfaces.h"
#include "ostraservice/core/UiIpcServer.h"
#include "ostraservice/core/tests/ServiceCoreTestSupport.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"

namespace {

class Recorder : public IClientIpcRequestObserver, public IDirectIpcResponseProvider {
public:
    void requestReceived(const std::vector<uint8_t>& request, bool isAdmin, const std::string& userId) override {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(std::string(request.begin(), request.end()) + "|" + (isAdmin ? "admin" : "user") + "|" +
                           userId);
    }
    void clientFailedToReceiveResponse(std::shared_ptr<ServiceIpcResponse>, const std::string& userId) override {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(userId);
        failed.notify_all();
    }
    // Whether `count` failures were reported within 30 s.
    bool waitForFailures(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return failed.wait_for(lock, std::chrono::seconds(30), [&] { return failures.size() >= count; });
    }
    bool provideDirectResponse(const std::vector<uint8_t>& request, std::vector<uint8_t>& response) override {
        const std::string text(request.begin(), request.end());
        if (text == "refuse") return false;
        if (text != "empty") response.assign({'o', 'k'});
        return true;
    }
    std::mutex mutex;
    std::condition_variable failed;
    std::vector<std::string> requests;
    std::vector<std::string> failures;
};

std::string sendTo(const std::string& channel, int kind, const std::string& data, int* result = nullptr) {
    plat::JvIpcMessageHandle reply = nullptr;
    const int code = plat::JvIPC_Send(u"default", plat::toUtf16(channel).c_str(), plat::JVIPC_TARGET_LOCAL, kind,
                                      data.data(), static_cast<uint32_t>(data.size()), &reply, nullptr);
    if (result) *result = code;
    uint32_t length = 0;
    const void* bytes = reply ? plat::JvIPC_MessageGetData(reply, &length) : nullptr;
    std::string text = bytes ? std::string(static_cast<const char*>(bytes), length) : std::string();
    plat::JvIPC_DeleteMessage(reply);
    return text;
}

// The request channel is the SHA-256 (as sha256sum writes it) of the application folder
// text followed by "channel-ui-request", in the namespace "default".
TEST(IPCManagerTest, ChannelIsNamedByTheApplicationPathHash) {
    coretest::LogCapture log;
    IPCManager manager;
    ASSERT_TRUE(manager.initChannel());
    const std::string folder = SettingsManager::instance().applicationFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(std::string::npos, folder.find('\''));
    const jvtest::CommandResult sum = jvtest::runCommand("printf '%s' '" + folder + "' | sha256sum");
    ASSERT_EQ(0, sum.exitCode);
    const std::string expected = sum.output.substr(0, 64) + "channel-ui-request";
    EXPECT_EQ(SettingsManager::instance().getApplicationPathHash() + "channel-ui-request", expected);
    EXPECT_EQ(expected, manager.channelName());
    EXPECT_TRUE(log.contains("IPCManager::initChannel: " + expected + " initialized"));
    struct stat st {};
    EXPECT_EQ(0, ::lstat(plat::statePath("run/ipc/0/default/" + expected).c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    // The namespace is worked out once, and again after a stop.
    EXPECT_EQ(u"default", getIpcChannelNamespace());
    EXPECT_EQ(1u, log.count("getIpcChannelNamespace: using namespace:default"));
    manager.stop();
    EXPECT_EQ(u"default", getIpcChannelNamespace());
    EXPECT_EQ(2u, log.count("getIpcChannelNamespace: using namespace:default"));
    EXPECT_NE(0, ::lstat(plat::statePath("run/ipc/0/default/" + expected).c_str(), &st));
}

// The namespace given with --namespace names the channel's folder.
TEST(IPCManagerTest, NamespaceFromTheCommandLine) {
    coretest::LogCapture log;
    HLXNamespace::instance().setName("second");
    IPCManager manager;
    ASSERT_TRUE(manager.initChannel());
    EXPECT_EQ(u"second", getIpcChannelNamespace());
    EXPECT_TRUE(log.contains("getIpcChannelNamespace: using namespace:second"));
    struct stat st {};
    EXPECT_EQ(0, ::lstat(plat::statePath("run/ipc/0/second/" + manager.channelName()).c_str(), &st));
}

// Executable paths are taken in their resolved form, except one with a part that ends in a
// blank, which stays as given.
TEST(IPCManagerTest, LongPathForm) {
    coretest::LogCapture log;
    const std::string root = plat::stateRoot();
    plat::makeDirectories(root + "/real/dir");
    ASSERT_EQ(0, ::symlink((root + "/real").c_str(), (root + "/alias").c_str()));
    char resolved[PATH_MAX];
    ASSERT_NE(nullptr, ::realpath((root + "/real/dir").c_str(), resolved));
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {root + "/alias/dir", resolved},
        {root + "/alias /dir", root + "/alias /dir"},
        {root + "/missing/x (deleted)", root + "/missing/x (deleted)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, IPCManager::tryConvertToLongPath(plat::toUtf16(c.in).c_str()));
    EXPECT_EQ("", IPCManager::tryConvertToLongPath(nullptr));
    EXPECT_TRUE(log.contains("Unsafe path part:alias , full path:" + root + "/alias /dir"));
}

TEST(IPCManagerTest, ReceivePathByKind) {
    coretest::LogCapture log;
    Recorder recorder;
    IPCManager manager;
    ASSERT_TRUE(manager.initChannel());
    manager.setRequestObserver(&recorder);
    manager.setDirectResponseProvider(&recorder);
    const std::string channel = manager.channelName();

    struct Case {
        int kind;
        std::string data;
        std::string reply;
        const char* logLine;  // null: none expected
    } cases[] = {
        {4, "ask", "ok", "Response size in bytes:2"},
        {4, "empty", "", "No response data provided"},
        {4, "refuse", "", "Could not handle direct response"},
        {2, "n", "", "IPCManager::handleReceivedIpcData: Not supported"},
        {3, "n", "", "IPCManager::handleReceivedIpcData: Not supported"},
        {7, "n", "", "IPCManager::handleReceivedIpcData: Unknown type7"},
        {1, "one-way", "", "Callback channel name not passed by sender"},
    };
    for (const Case& c : cases) {
        int result = -1;
        EXPECT_EQ(c.reply, sendTo(channel, c.kind, c.data, &result)) << c.kind << c.data;
        EXPECT_EQ(0, result);  // failures of the service's own handling are not the client's
        if (c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
        }
    }
    // Only the one-way request reached the observer, from root, without a callback channel.
    std::lock_guard<std::mutex> lock(recorder.mutex);
    ASSERT_EQ(1u, recorder.requests.size());
    EXPECT_EQ("one-way|admin|hlxnocb", recorder.requests[0]);

    manager.setDirectResponseProvider(nullptr);
}

TEST(IPCManagerTest, UserIdTable) {
    Recorder recorder;
    IPCManager manager;
    manager.setRequestObserver(&recorder);
    EXPECT_FALSE(manager.addUserId("", true));
    EXPECT_FALSE(manager.addUserId("hlxnocb", true));
    EXPECT_TRUE(manager.addUserId("gone-client", true));
    EXPECT_FALSE(manager.addUserId("gone-client", false));
    EXPECT_EQ(1u, manager.removeUserId("gone-client"));
    EXPECT_EQ(0u, manager.removeUserId("gone-client"));
    // With no user ids nothing is sent and nothing fails.
    manager.sendPublicResponse({'{', '}'});
    // A recorded client that does not listen is swept by the liveness check.
    EXPECT_TRUE(manager.addUserId("gone-client", false));
    EXPECT_FALSE(manager.isUIChannelActive());
    EXPECT_EQ(0, manager.connectedClientCount());
    EXPECT_TRUE(manager.addUserId("gone-client", false));  // it was removed by the sweep
}

// A send that fails tells the observer, on the sender thread, with the id it was for.
TEST(IPCManagerTest, FailedSendIsReportedWithItsUserId) {
    coretest::LogCapture log;
    Recorder recorder;
    {
        IPCManager manager;
        manager.setRequestObserver(&recorder);
        manager.addUserId("absent-a", false);
        manager.addUserId("absent-b", true);
        manager.sendPrivateResponse({'x'});
        // The failure is logged before the observer hears of it: wait for the observer.
        ASSERT_TRUE(recorder.waitForFailures(2));
        EXPECT_TRUE(log.contains("channel: absent-b, err 2"));
    }  // the sender thread is joined here
    std::lock_guard<std::mutex> lock(recorder.mutex);
    EXPECT_EQ((std::vector<std::string>{"absent-a", "absent-b"}), recorder.failures);
    EXPECT_TRUE(log.contains("IPCSender::~IPCSender: IPC send worker thread exited"));
}

// A second start on a channel that is already served fails and leaves the first one running
// under the server, so destroying the server still ends it.
TEST(IPCManagerTest, FailedSecondInitKeepsTheRunningChannel) {
    coretest::LogCapture log;
    coretest::SchedulerThread loop;
    std::string channel;
    {
        UiIpcServer server(&loop.scheduler);
        ASSERT_TRUE(server.init(nullptr));
        channel = server.transport().channelName();
        EXPECT_FALSE(server.init(nullptr));
        EXPECT_TRUE(log.contains("failed to init channel:" + channel + ", err:" + std::to_string(plat::ERROR_ALREADY_EXISTS)));
        int result = -1;
        sendTo(channel, 4, "ask", &result);
        EXPECT_EQ(0, result);  // still served
    }
    loop.drain();
    int result = 0;
    sendTo(channel, 4, "ask", &result);
    EXPECT_EQ(static_cast<int>(plat::ERROR_FILE_NOT_FOUND), result);
}

}  // namespace
