#pragma once
// A started agent on doubles and a manual clock for the backend tests: requests go through the
// real dispatcher under the GUI stand-in's user id, the backend double's configuration handler
// is the real one. The test thread is the agent's thread.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/settings/SettingsManager.h"
#include "ostraservice/core/UiIpcServer.h"
#include "ostraservice/core/tests/AgentTestSupport.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

namespace agenttest {

struct BackendRig : ClockRig {
    // `start`: the agent marks itself ready for backend results, as the service's start does.
    explicit BackendRig(bool start = true, std::shared_ptr<DoublesFactory> doubles = std::make_shared<DoublesFactory>())
        : ClockRig(std::move(doubles)) {
        if (start) started = agent->start();
    }
    ~BackendRig() {
        if (agent) agent->uiIpcServer().transport().stop();
    }
    // One request through the dispatcher, as the client `userId` sent it.
    bool send(const std::string& key, const std::string& body, const std::string& userId = "agent-clock-gui") {
        const nlohmann::json request =
            nlohmann::json::parse("{\"" + key + "\":" + body + ",\"sentFromUserId\":\"" + userId + "\"}");
        const std::string raw = request.dump();
        agent->uiIpcServer().transport().addUserId(userId, false);
        agent->uiIpcServer().transport().rememberSenderUser(userId, 0);  // its client runs as root
        return processUiRequestJson({agent.get()}, agent->uiIpcServer().transport(), userId, false, request,
                                    std::vector<uint8_t>(raw.begin(), raw.end()));
    }
    // What the client received since this helper last read it, up to a marker sent now (a
    // site-flag notice no test otherwise sends, numbered), so that "nothing else arrived" can
    // be told.
    std::vector<std::string> guiTextsUntilMarker(RecordingIpcClient& client) {
        const std::string marker = "test-marker-" + std::to_string(++markers);
        agent->notifySiteFlagUpdated(marker, "", false, false, {});
        std::vector<std::string> texts;
        std::size_t& consumed = consumedByClient[&client];
        for (std::size_t n = consumed + 1;; ++n) {
            const auto got = client.waitFor(n);
            if (got.size() < n) break;  // timed out: the test fails on what it has
            const std::string& text = got[n - 1].text;
            if (text.find(marker) != std::string::npos) {
                consumed = n;
                return texts;
            }
            if (text.find("test-marker-") == std::string::npos) texts.push_back(text);
        }
        texts.push_back("<marker never arrived>");
        return texts;
    }
    std::vector<std::string> guiTexts() { return guiTextsUntilMarker(*gui); }
    bool started = false;
    int markers = 0;
    std::map<const RecordingIpcClient*, std::size_t> consumedByClient;
};

inline void writeText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

inline std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace agenttest
