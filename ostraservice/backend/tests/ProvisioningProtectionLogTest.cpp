// The protection-log requests against the test backend through prov_probe: switching on
// (twice quickly, while on, before a stop is answered, while the tunnel connects; each time
// the answer reaches the GUI that asked), incremental data and its merge,
// deleting, restoring from the settings, and another user's wishes. The answers go to a file;
// the log (at its most detailed) never holds a page the user visited.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ostraservice/backend/tests/TestBackend.h"

using backendtest::linesStartingWith;

namespace {

constexpr const char* kConfigPath = "/hlx-prov/0/a/protection-log-config";
// The config path begins with this string too, which is why dataPaths() matches it together with
// the "?" of the query.
constexpr const char* kDataPath = "/hlx-prov/0/a/protection-log";

// Each test drives prov_probe as a separate command against one test backend, then judges it from
// three sides: the requests the backend recorded, the probe's printed output and the answers file.
class ProvisioningProtectionLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_unique<backendtest::TestBackend>(httptest::testDir("backend"));
        probe = std::make_unique<backendtest::Probe>("probe");
        responses = httptest::testDir("work") + "/responses.txt";
        // The backend's configuration switches the log on.
        ASSERT_TRUE(backend->control(
            "/state", {{"config",
                        {{"result", "ok"},
                         {"config", {{"prot-log", true}, {"prot-log-duration", 30}}},
                         {"sites", nlohmann::json::array()},
                         {"groups", nlohmann::json::array()}}}}));
    }

    // Every run in a test gets the same answers path, so a test that runs the probe more than once
    // has to skip the lines it counted before. The pieces are joined as they are, so arguments
    // must already be quoted for the shell.
    jvtest::CommandResult run(const std::string& arguments) const {
        return probe->run(backendtest::probeArguments(*backend, true) + "--verbose --responses '" + responses + "' " +
                          arguments);
    }

    // (listener, body) of each configuration request, in order.
    std::vector<std::string> configRequests() const {
        // Listener and body are joined with one space, as in `api {"enabled":"on"}`, so that one
        // comparison checks both the order of the requests and the route each one took.
        std::vector<std::string> found;
        for (const nlohmann::json& request : backend->requestsTo(kConfigPath))
            found.push_back(request["listener"].get<std::string>() + " " + request["body"].get<std::string>());
        return found;
    }
    std::vector<std::string> dataPaths() const {
        std::vector<std::string> found;
        for (const nlohmann::json& request : backend->requests()) {
            const std::string path = request["path"];
            // rfind with position 0 is a prefix test. The "?" keeps out /protection-log-config,
            // where a "-" follows the same prefix.
            if (path.rfind(std::string(kDataPath) + "?", 0) == 0) found.push_back(path);
        }
        return found;
    }
    std::vector<std::string> answers() const {
        std::vector<std::string> lines;
        std::istringstream text(httptest::readText(responses));
        std::string line;
        while (std::getline(text, line)) lines.push_back(line);
        return lines;
    }

    std::unique_ptr<backendtest::TestBackend> backend;
    std::unique_ptr<backendtest::Probe> probe;
    std::string responses;
};

// Commands run after the configuration download that switches the log on.
std::string afterConfig(const std::string& commands) { return "download-config-forced wait " + commands; }

// All cases share one backend and one answers file, so each case measures only what was added
// since its own start.
TEST_F(ProvisioningProtectionLogTest, SwitchOnSequences) {
    struct Case {
        const char* name;
        const char* commands;
        std::vector<std::string> sent;  // configuration requests: listener and body
        const char* logLine;
    };
    // A restart shows up as an off followed by an on. In the third case the requests are the first
    // on, the off of plog-off, then the restart's own off and on: four in all. In the last case
    // the wish first goes out through the api listener, and after the connect the off and on go
    // through the gateway.
    const std::vector<Case> cases = {
        {"two quick switch-ons", "plog-on a1 plog-on a1 wait",
         {"api {\"enabled\":\"on\"}", "api {\"enabled\":\"on\"}"}, "Ignoring old response"},
        {"on while on restarts", "plog-on a1 wait plog-on a1 wait",
         {"api {\"enabled\":\"on\"}", "api {\"enabled\":\"off\"}", "api {\"enabled\":\"on\"}"}, "sending restart"},
        {"a new log asked for before the stop's answer", "plog-on a1 wait plog-off a1 plog-on a1 wait",
         {"api {\"enabled\":\"on\"}", "api {\"enabled\":\"off\"}", "api {\"enabled\":\"off\"}",
          "api {\"enabled\":\"on\"}"},
         "sending restart"},
        {"a wish while connecting is sent again once connected", "connecting plog-on a1 wait connect wait",
         {"api {\"enabled\":\"on\"}", "gateway {\"enabled\":\"off\"}", "gateway {\"enabled\":\"on\"}"},
         "tracking already ended, restarting"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(backend->control("/clear", nlohmann::json::object()));
        // Counted after the clear and cut off again below, so the comparison holds only this
        // case's requests whatever the clear leaves behind.
        const size_t before = configRequests().size();
        // The backend's clear does not concern the probe's answers file, so its older lines are
        // counted here and dropped later.
        const size_t answersBefore = answers().size();
        const jvtest::CommandResult result = run(afterConfig(c.commands));
        ASSERT_EQ(result.exitCode, 0) << c.name << result.output;
        std::vector<std::string> sent = configRequests();
        sent.erase(sent.begin(), sent.begin() + before);
        EXPECT_EQ(sent, c.sent) << c.name;
        EXPECT_NE(result.output.find(c.logLine), std::string::npos) << c.name;
        // Comparing with a whole one-element list checks the value and also that the line is
        // printed exactly once.
        EXPECT_EQ(linesStartingWith(result.output, "prot-log-enabled="), std::vector<std::string>{"prot-log-enabled=1"})
            << c.name << result.output;
        const std::vector<std::string> setting = linesStartingWith(result.output, "prot-log-setting=");
        ASSERT_EQ(setting.size(), 1u);
        // Only the enabled field is looked for, since the stored setting may carry other fields,
        // such as times that differ from run to run.
        EXPECT_NE(setting[0].find("\"enabled\":\"on\""), std::string::npos) << c.name << setting[0];
        // The running log's answer goes to the GUI that asked for it, and its records are
        // fetched for that user.
        std::vector<std::string> lines = answers();
        lines.erase(lines.begin(), lines.begin() + answersBefore);
        std::string lastConfig, lastData;
        // Keeps the last line of each kind, with every line that is not a config answer counting
        // as data. Answers to the earlier steps of a sequence are therefore not judged, only the
        // state it ends in.
        for (const std::string& line : lines) (line.rfind("config ", 0) == 0 ? lastConfig : lastData) = line;
        // The prefix includes the opening brace, so an answer with an empty body, like the one
        // another user gets, does not pass.
        EXPECT_EQ(0u, lastConfig.rfind("config ipc-a1 {", 0)) << c.name << ": " << lastConfig;
        EXPECT_NE(lastConfig.find("\"enabled\":\"on\""), std::string::npos) << c.name << ": " << lastConfig;
        EXPECT_EQ(0u, lastData.rfind("data ipc-a1 {", 0)) << c.name << ": " << lastData;
    }
}

TEST_F(ProvisioningProtectionLogTest, IncrementsMergeByPageAndNoPageReachesTheLog) {
    // The keys under a tracker are positions in the referers list of the same reply: "0" here
    // means page P.
    const nlohmann::json first = nlohmann::json::parse(
        R"({"next":5,"referers":["https://secret.example/P"],"trackingBlocks":{"T":{"0":[2,100,200]}}})");
    // Here Q comes first, so P is now position 1. A merge that went by position instead of by page
    // would add P's numbers to the wrong entry.
    const nlohmann::json second = nlohmann::json::parse(
        R"({"next":9,"referers":["https://secret.example/Q","https://secret.example/P"],"trackingBlocks":{"T":{"1":[3,50,300]}}})");
    // Two bodies are scripted for one path; the test counts on the first fetch getting the first
    // and the second fetch the other.
    ASSERT_TRUE(backend->control("/script", {{"path", kDataPath}, {"body", first}}));
    ASSERT_TRUE(backend->control("/script", {{"path", kDataPath}, {"body", second}}));
    // On (the full fetch), then the GUI's first status call restores and fetches since 5.
    const jvtest::CommandResult result = run(afterConfig("plog-on a1 wait plog-status a1 wait plog-delete a1 wait"));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The second fetch continues from the "next":5 of the first reply. The delete adds no fetch of
    // its own, so there are exactly two.
    EXPECT_EQ(dataPaths(), (std::vector<std::string>{std::string(kDataPath) + "?maxCount=3000",
                                                     std::string(kDataPath) + "?maxCount=3000&since=5"}));
    // The host name is part of both pages, so one search of the verbose output covers them. The
    // answers file does hold the pages, as the GUI needs them.
    EXPECT_EQ(result.output.find("secret.example"), std::string::npos) << "a visited page reached the log";

    nlohmann::json merged;
    std::vector<std::string> data;
    // "data ipc-a1 " is 12 characters long, so what remains is the JSON body alone.
    for (const std::string& line : answers())
        if (line.rfind("data ipc-a1 ", 0) == 0) data.push_back(line.substr(12));
    // Switching on, the status call and the delete each lead to a data answer; the check also
    // keeps the index size() - 2 valid.
    ASSERT_GE(data.size(), 3u);
    merged = nlohmann::json::parse(data[data.size() - 2]);  // before the delete
    // Page P's entries are combined: 2 + 3 = 5, the smaller of 100 and 50, the larger of 200 and
    // 300. P keeps position 0 from the first reply.
    EXPECT_EQ(merged["trackingBlocks"]["T"], nlohmann::json::parse(R"({"0":[5,50,300]})"));
    // Known pages keep their positions and Q is appended, so keys that were already handed out
    // stay valid.
    EXPECT_EQ(merged["referers"], nlohmann::json::parse(R"(["https://secret.example/P","https://secret.example/Q"])"));
    EXPECT_EQ(merged["next"], 9);
    // The delete answers the cleared log, its cursor at now.
    const nlohmann::json cleared = nlohmann::json::parse(data.back());
    EXPECT_EQ(cleared["referers"], nlohmann::json::array());
    EXPECT_EQ(cleared["trackingBlocks"], nlohmann::json::object());
    // The bound lies far above the scripted cursors 5 and 9, so a cursor left over from the merged
    // log would fail.
    EXPECT_GT(cleared["next"].get<int64_t>(), 1700000000);
    EXPECT_EQ(configRequests().back(), "api {\"delete\":\"true\"}");
}

TEST_F(ProvisioningProtectionLogTest, AnotherUsersStatusCallGetsEmptyAnswersAndSendsNothing) {
    const jvtest::CommandResult result = run(afterConfig("plog-on a1 wait plog-status b2 wait plog-delete b2 wait"));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(dataPaths().size(), 1u);            // only the fetch after switching on
    EXPECT_EQ(configRequests().size(), 1u);       // no delete for b2
    std::vector<std::string> toB2;
    for (const std::string& line : answers())
        if (line.find(" ipc-b2 ") != std::string::npos) toB2.push_back(line);
    // The bodies after the trailing space are empty. The exact comparison also shows that the
    // status and delete calls together give b2 just these two lines and nothing of a1's log.
    EXPECT_EQ(toB2, (std::vector<std::string>{"config ipc-b2 ", "data ipc-b2 "}));
    EXPECT_NE(result.output.find("Cached active user not the current user"), std::string::npos);
}

// A stored log the service has not yet shown any GUI (it was restarted): the GUI that stops it
// gets the answer.
TEST_F(ProvisioningProtectionLogTest, AStopOfAStoredLogIsAnsweredToTheGuiThatAsked) {
    // Both stored times lie far ahead, unlike the 1 in the expiry test below, so the stored log
    // still counts as running when the stop arrives.
    const jvtest::CommandResult result = run(
        "--set-string ProtLogUserId=a1 "
        "--set-string 'ProtLogConfig={\"enabled\":\"on\",\"logExp\":4102444800,\"logEnd\":4102444800}' " +
        afterConfig("plog-off a1 wait"));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // back() on an empty vector is undefined, so the test has to end here if no request was made.
    ASSERT_FALSE(configRequests().empty());
    EXPECT_EQ(configRequests().back(), "api {\"enabled\":\"off\"}");
    std::vector<std::string> configAnswers;
    for (const std::string& line : answers())
        if (line.rfind("config ", 0) == 0) configAnswers.push_back(line);
    // Exactly one config answer: restoring the stored log must not produce an answer of its own
    // before the stop's.
    ASSERT_EQ(configAnswers.size(), 1u) << result.output;
    EXPECT_EQ(configAnswers[0].rfind("config ipc-a1 {", 0), 0u) << configAnswers[0];
    EXPECT_NE(configAnswers[0].find("\"enabled\":\"off\""), std::string::npos) << configAnswers[0];
}

// With both times at 1 the stored log is long past its end, so the status call must drop it even
// though it is stored as "on".
TEST_F(ProvisioningProtectionLogTest, AnExpiredStoredLogIsCleared) {
    const jvtest::CommandResult result = run(
        "--set-string ProtLogUserId=a1 --set-string 'ProtLogConfig={\"enabled\":\"on\",\"logExp\":1,\"logEnd\":1}' " +
        afterConfig("plog-status a1 wait"));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Protection log expired, clearing"), std::string::npos) << result.output;
    // An emptied setting still prints its line with nothing after the "=", so the comparison tells
    // it from a line that is absent.
    EXPECT_EQ(linesStartingWith(result.output, "prot-log-setting="), std::vector<std::string>{"prot-log-setting="});
    EXPECT_EQ(linesStartingWith(result.output, "prot-log-enabled="), std::vector<std::string>{"prot-log-enabled=0"});
}

}  // namespace
