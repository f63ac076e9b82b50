// The SDK's IPC client against real second processes: the channel name from the registry,
// the synchronous send to an echo server, and the routing of pushed transfers.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/sdk/JVVpnFacadeMutex.h"
#include "jvvpnsdk/sdk/JVVpnIpcManager.h"
#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "platform/ipc/src/IpcMessage.h"

using JVVpnSDK::JVVpnIpcData;
using JVVpnSDK::JVVpnIpcManager;

namespace {

// Appended to a 64-character hash, this completes the name of the request channel: 64 + 18 = 82
// characters. The tests rebuild the name from the two parts to compare it with the SDK's.
constexpr const char* kSuffix = "channel-ui-request";

class IpcManagerTest : public ::testing::Test {
protected:
    // The sink keeps only lines from the two tags the tests ask about, so output from other parts
    // of the SDK cannot satisfy logged(). It captures this fixture, which is why TearDown has to
    // remove it.
    void SetUp() override {
        JVVpnLog::setLogLevel(6);
        JVVpnLog::setLogSink([this](int, const char* tag, const char* message) {
            if (std::string(tag) == "JVVpnIpcManager" || std::string(tag) == "JVVpnRegistryHelper") {
                std::lock_guard<std::mutex> lock(logMutex);  // several threads log at once
                logLines.push_back(message);
            }
        });
    }
    // The manager is one instance shared by the tests, so its handlers and caches would leak into
    // the next one. The sink goes last, so lines logged by stop still find a live fixture.
    void TearDown() override {
        JVVpnIpcManager::instance().stop();
        JVVpnIpcManager::instance().setNotificationHandler(nullptr);
        JVVpnIpcManager::instance().setPrivateHandler(nullptr);
        JVVpnLog::setLogSink(nullptr);
    }
    // Matches a whole line, not a part of it. Lines are kept for the length of a test, so a match
    // may come from any earlier step.
    bool logged(const std::string& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        for (const std::string& l : logLines) {
            if (l == line) return true;
        }
        return false;
    }
    // The stop comes first because the manager caches the name; without it the previous folder's
    // channel would be returned. An empty result means the manager found no name, while the marker
    // text keeps a failed registry write from passing as that expected outcome.
    static std::string channelFor(const std::string& appPath) {
        JVVpnIpcManager::instance().stop();
        if (!sdktest::setAppPath(appPath)) return "<jvreg failed>";
        if (!JVVpnIpcManager::instance().getRequestChannelName()) return std::string();
        return JVVpnIpcManager::instance().requestChannelName();
    }
    // Empty text leaves the payload unset instead of setting one of zero length. The cast lets the
    // tables give message types as plain numbers.
    static std::unique_ptr<JVVpnIpcData> request(int type, const std::string& text) {
        std::unique_ptr<JVVpnIpcData> data(new JVVpnIpcData(static_cast<JVVpnIpcData::MessageType>(type)));
        if (!text.empty()) data->setData(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        return data;
    }
    // The length comes from the message, so no terminator is needed. A null payload and an empty
    // one both read as "".
    static std::string textOf(const JVVpnIpcData& data) {
        unsigned int length = 0;
        const unsigned char* bytes = data.getData(length);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
    }
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

TEST_F(IpcManagerTest, ChannelNameIsTheHashOfTheNormalisedAppPath) {
    const std::string expected = sdktest::sha256sumOf("C:\\Prog\\Velmora\\") + kSuffix;
    ASSERT_EQ(64u + std::string(kSuffix).size(), expected.size());
    struct Case {
        const char* appPath;
    } cases[] = {{"C:/Prog/Velmora"}, {"C:\\Prog\\Velmora\\"}, {"C:/Prog/Velmora/"}, {"C:\\Prog/Velmora"}};
    for (const Case& c : cases) EXPECT_EQ(expected, channelFor(c.appPath)) << c.appPath;
    EXPECT_TRUE(logged("Using request channel:" + expected));
    // stop clears the caches: the next name comes from the registry again.
    EXPECT_EQ(sdktest::sha256sumOf("C:\\Other\\") + kSuffix, channelFor("C:/Other"));
}

TEST_F(IpcManagerTest, LinuxFolderGivesTheServiceChannelName) {
    const std::string folder = "/opt/velmora";
    const std::string sdkName = channelFor(folder);
    const std::string serviceName = SettingsManager::instance().getApplicationPathHash() + kSuffix;
    EXPECT_EQ(sdktest::sha256sumOf("\\opt\\velmora\\") + kSuffix, sdkName);
    // Client and service work out the name separately, the SDK through its own registry read and
    // the service through SettingsManager. If the two normalise a path differently, they no longer
    // meet on one channel.
    EXPECT_EQ(serviceName, sdkName);
}

TEST_F(IpcManagerTest, ValueTooLongOrMissingGivesNoChannel) {
    // 300 characters take 600 bytes as two-byte text, more than the 512-byte buffer holds, so the
    // read fails instead of yielding a cut-off path with a wrong hash.
    EXPECT_EQ("", channelFor(std::string(300, 'x')));
    EXPECT_TRUE(logged("Failed to read value:AppPath, err:234"));
    EXPECT_TRUE(logged("getUniqChannelIdentifier failure!"));
    JVVpnIpcData data;
    const std::string text = "{}";
    data.setData(reinterpret_cast<const unsigned char*>(text.data()), 2);
    // Without a channel name the result is null. A send that fails on a known channel returns an
    // object carrying an error code instead, so callers have to handle both.
    EXPECT_EQ(nullptr, JVVpnIpcManager::instance().sendRequest(data));
    EXPECT_TRUE(logged("IPC, cannot send request due missing channel name"));
}

// 255 characters fill the 512-byte buffer but for the terminator; the text stops at the
// bytes the registry returned.
TEST_F(IpcManagerTest, LongestValueIsReadToItsEnd) {
    const std::string folder(254, 'v');
    EXPECT_EQ(sdktest::sha256sumOf(folder + "\\") + kSuffix, channelFor(folder));
}

TEST_F(IpcManagerTest, SendToEchoServer) {
    const std::string channel = channelFor("/opt/velmora");
    ASSERT_FALSE(channel.empty());
    ASSERT_TRUE(JVVpnIpcManager::instance().initResponseChannel());
    sdktest::Child echo({JV_TEST_IPC_PEER, "echo", channel});
    // Waits for the peer's own line before sending; a request sent earlier could find no listener.
    ASSERT_EQ("ready", echo.readLine());

    // The peer's answer depends on the input: type 4 returns its text, "rc7" sets return code 7,
    // an empty request ends in error 3, and "whoami" returns the response channel name the request
    // carried.
    struct Case {
        int type;
        std::string text;
        int errorCode;
        int returnCode;
        std::string reply;
    } cases[] = {
        {4, "{\"get_networks\":\"x\"}", 0, 0, "{\"get_networks\":\"x\"}"},
        {1, "{\"init\":{}}", 0, 0, ""},
        {1, "rc7", 0, 7, ""},
        {1, "", 3, 0, ""},
        {1, "whoami", 0, 0, JVVpnIpcManager::instance().responseChannelName()},
    };
    for (const Case& c : cases) {
        // The caller owns the returned reply. The temporary request lives until the end of this
        // statement, which covers the synchronous send.
        std::unique_ptr<JVVpnIpcData> reply(JVVpnIpcManager::instance().sendRequest(*request(c.type, c.text)));
        ASSERT_NE(nullptr, reply);
        EXPECT_EQ(JVVpnIpcData::PublicUiResponse, reply->getMessageType()) << c.text;
        EXPECT_EQ(c.errorCode, reply->errorCode()) << c.text;
        EXPECT_EQ(c.returnCode, reply->returnCode()) << c.text;
        EXPECT_EQ(c.reply, textOf(*reply)) << c.text;
        // Success needs both codes to be zero: "rc7" is delivered without error and still counts
        // as failed.
        EXPECT_EQ(c.errorCode == 0 && c.returnCode == 0, reply->isSuccess()) << c.text;
    }
    EXPECT_TRUE(logged("IPC send message failed, err:3"));
    EXPECT_FALSE(JVVpnIpcManager::instance().responseChannelName().empty());

    ASSERT_EQ(0, echo.finish());
    // The peer has exited, but the channel name is still cached, so the send is attempted and its
    // failure comes back in the reply.
    std::unique_ptr<JVVpnIpcData> reply(JVVpnIpcManager::instance().sendRequest(*request(1, "{}")));
    ASSERT_NE(nullptr, reply);
    EXPECT_NE(0, reply->errorCode());
    EXPECT_FALSE(reply->isSuccess());
}

TEST_F(IpcManagerTest, PushedTransfersRouteByKind) {
    struct Seen {
        std::string route;
        int type;
        std::string text;
    };
    std::vector<Seen> seen;
    JVVpnIpcManager& manager = JVVpnIpcManager::instance();
    manager.setNotificationHandler([&](JVVpnIpcData* data) {
        seen.push_back({"core", data->getMessageType(), textOf(*data)});
        // The return value decides the route: true ends it here, false passes the same message on
        // to the private handler.
        return textOf(*data) == "handled";
    });
    manager.setPrivateHandler([&](JVVpnIpcData* data) {
        // The private callbacks run under the facade mutex: another thread cannot take it.
        seen.push_back({"private", data->getMessageType(), textOf(*data)});
    });
    ASSERT_TRUE(manager.initResponseChannel());
    const std::string channel = manager.responseChannelName();
    // Each push is a separate process whose printed result is compared. The prefix goes before the
    // command so that it can run as another user.
    const auto push = [&](int kind, const std::string& text, const std::string& prefix = std::string()) {
        return jvtest::runCommand(prefix + JV_TEST_IPC_PEER + " push " + channel + " " + std::to_string(kind) + " " +
                                  sdktest::quoted(text) + " 2>/dev/null");
    };
    EXPECT_EQ("0\n", push(2, "handled").output);
    EXPECT_EQ("0\n", push(2, "not-mine").output);
    EXPECT_EQ("0\n", push(3, "private").output);
    EXPECT_EQ("0\n", push(1, "kind-one").output);
    EXPECT_EQ("0\n", push(2, "").output);
    // Another user reaches nothing.
    const jvtest::CommandResult nobody = push(2, "from-nobody", "setpriv --reuid 65534 --regid 65534 --clear-groups ");
    EXPECT_NE("0\n", nobody.output);
    // Shows that the channel still serves its own user after the other user's attempt.
    EXPECT_EQ("0\n", push(3, "last").output);

    // The handlers ran under the facade mutex on the receive thread: read under it too.
    std::unique_lock<std::recursive_mutex> facade(JVVpnSDK::facadeMutex());
    // "not-mine" appears twice because the core handler declined it. Kind 1 reaches the private
    // handler as type 3. The empty push is answered with 0 yet leaves no entry, and neither does
    // the other user's.
    const std::vector<Seen> expected = {
        {"core", 2, "handled"},    {"core", 2, "not-mine"}, {"private", 2, "not-mine"},
        {"private", 3, "private"}, {"private", 3, "kind-one"}, {"private", 3, "last"},
    };
    ASSERT_EQ(expected.size(), seen.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].route, seen[i].route) << i;
        EXPECT_EQ(expected[i].type, seen[i].type) << i;
        EXPECT_EQ(expected[i].text, seen[i].text) << i;
    }
    // Handlers need this mutex on the receive thread, so it is not held across stop and the next
    // push.
    facade.unlock();
    // After stop, nothing arrives.
    manager.stop();
    EXPECT_NE("0\n", push(3, "after-stop").output);
    facade.lock();
    EXPECT_EQ(expected.size(), seen.size());
}

}  // namespace

namespace {

// The response server's own check, for a sender the socket's mode would already keep out: a
// transfer from another user is answered with 1 and reaches no handler.
TEST_F(IpcManagerTest, TransferFromAnotherUserIsRefused) {
    int calls = 0;
    JVVpnIpcManager::instance().setPrivateHandler([&](JVVpnIpcData*) { ++calls; });
    struct Case {
        uint32_t uid;
        int result;
        int calls;
    } cases[] = {{65534, 1, 0}, {0, 0, 1}, {static_cast<uint32_t>(::geteuid()), 0, 2}};
    // The count is cumulative: the refused user leaves it at 0, root makes it 1 and the current
    // user 2. The handler is called directly on this thread, so a plain int is enough.
    for (const Case& c : cases) {
        plat::JvIpcMessage message;
        message.uid = c.uid;
        EXPECT_EQ(c.result, JVVpnIpcManager::handleReceivedData(3, "x", 1, &message, &JVVpnIpcManager::instance()))
            << c.uid;
        EXPECT_EQ(c.calls, calls) << c.uid;
    }
    EXPECT_TRUE(logged("handleReceivedData, refused transfer from user:65534"));
}

}  // namespace

namespace {

// The caches are read and cleared from several threads (the poller's first send beside the
// GUI thread's stop): every name seen is the whole name or none.
TEST_F(IpcManagerTest, CachesHoldUnderConcurrentSendAndStop) {
    const std::string expected = channelFor("/opt/velmora");
    ASSERT_FALSE(expected.empty());
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const bool made = JVVpnIpcManager::instance().getRequestChannelName();
                const std::string name = JVVpnIpcManager::instance().requestChannelName();
                // A stop may fall between the two calls, so an empty name is allowed here; a
                // partial or different name is not. Making the name has to succeed every time,
                // since the registry value stays in place.
                if (!made || (!name.empty() && name != expected)) ++wrong;
                if (JVVpnIpcManager::instance().getIpcNamespace() != u"default") ++wrong;
            }
        });
    }
    for (int i = 0; i < 200; ++i) JVVpnIpcManager::instance().stop();
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(0, wrong.load());
}

}  // namespace
