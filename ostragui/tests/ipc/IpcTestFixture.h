#pragma once
// The IPC tests' fixture: a QCoreApplication on the test's main thread (the GUI thread), the
// SDK's fake service as a second process with its request record, the SDK initialised
// against it (where the test target defines JV_TEST_FAKE_SERVICE), and waits that process
// events until a condition holds. Main thread only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTest>

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "platform/StateRoot.h"

namespace ipctest {

inline QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "ostragui_ipc_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Waits by processing events; false when the condition still fails after a minute (a guard
// against a hang, not a timing assumption).
template <typename Condition>
bool waitFor(Condition condition) {
    return QTest::qWaitFor(condition, 60000);
}

#ifdef JV_TEST_FAKE_SERVICE
class FakeServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        ASSERT_TRUE(sdktest::setAppPath("/opt/velmora"));
    }
    void TearDown() override {
        JVVpnSDK::JVVpn::instance().uninitialize();
        if (service) {
            std::ofstream(controlPath) << "quit\n";
            service->finish();
        }
    }
    void startService(const std::string& script = "{}") {
        logPath = plat::stateRoot() + "/requests.jsonl";
        const std::string scriptPath = plat::stateRoot() + "/script.json";
        controlPath = plat::stateRoot() + "/control";
        std::ofstream(scriptPath) << script;
        ::mkfifo(controlPath.c_str(), 0600);
        service.reset(new sdktest::Child(
            {JV_TEST_FAKE_SERVICE, "--log", logPath, "--script", scriptPath, "--control", controlPath}));
        ASSERT_EQ(0u, service->readLine().rfind("ready ", 0));
    }
    void startServiceAndSdk(const std::string& script = "{}") {
        startService(script);
        ASSERT_TRUE(JVVpnSDK::JVVpn::instance().initialize("ostragui-test", "en", nullptr, nullptr));
    }
    void control(const std::string& line) { std::ofstream(controlPath) << line << "\n"; }
    // The service's record: one object per request, in arrival order.
    std::vector<nlohmann::json> records() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(logPath);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
        }
        return out;
    }
    // The requests recorded whose key is `key`.
    std::vector<nlohmann::json> requestsWith(const std::string& key) const {
        std::vector<nlohmann::json> out;
        for (const nlohmann::json& r : records()) {
            if (r.contains("request") && r["request"].is_object() && r["request"].contains(key)) out.push_back(r["request"]);
        }
        return out;
    }

    std::unique_ptr<sdktest::Child> service;
    std::string logPath;
    std::string controlPath;
};
#endif

}  // namespace ipctest
