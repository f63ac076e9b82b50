// A stand-in for the service's UI channel, for the SDK's tests (never installed).
//
//   jvvpn_fake_service --log <file> [--script <file>] [--control <fifo>]
//
// Serves the request channel under the name the service gives it (the hash of "AppPath"),
// in the service's namespace, and prints "ready". Each request becomes one JSON line in the
// log: {"kind":..,"uid":..,"sender":..,"request":<the JSON, or its text>}. The script says
// per request key what to answer: {"answers":{"<key>":{"rc":0,"delayMs":0,"reply":"..",
// "hold":false,"push":[[2,"{..}"],..]}}}; "hold" keeps the answer until the control FIFO says
// "release". Notifications go out from the service's own sender thread, never inside request
// handling: those a script's "push" names after the answer, and "<kind> <text>" lines of the
// control FIFO, to the last sender channel seen. "quit" on the FIFO, or the end of standard
// input, stops the service.
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "common/logging/HLXLogLine.h"
#include "common/logging/HLXNamespace.h"
#include "common/customization/HLXCustomizationConfig.h"
#include "common/settings/SettingsManager.h"
#include "platform/Text.h"
#include "platform/ipc/JvIpc.h"

using json = nlohmann::json;

namespace {

struct Push {
    int kind;
    std::string text;
};

struct Service {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Push> pushes;
    bool released = false;
    bool quit = false;
    std::string target;  // the last sender channel
    json script = json::object();
    std::FILE* log = nullptr;
    std::u16string ns;
};

Service service;

std::string keyOf(const json& request) {
    if (!request.is_object()) return std::string();
    for (auto it = request.begin(); it != request.end(); ++it) {
        if (it.key() != "sentFromUserId") return it.key();
    }
    return std::string();
}

int onRequest(int kind, const void* data, uint32_t length, plat::JvIpcMessageHandle message, void*) {
    const std::string text(static_cast<const char*>(data ? data : ""), length);
    const json request = json::parse(text, nullptr, false);
    const char16_t* sender = plat::JvIPC_MessageGetSenderChannel(message);
    const std::string senderText = sender ? plat::toUtf8(sender) : std::string();
    json line = {{"kind", kind},
                 {"uid", plat::JvIPC_MessageGetClientUserId(message)},
                 {"sender", senderText},
                 {"request", request.is_discarded() ? json(text) : request}};
    json answer = json::object();
    {
        std::lock_guard<std::mutex> lock(service.mutex);
        std::fprintf(service.log, "%s\n", line.dump().c_str());
        std::fflush(service.log);
        if (!senderText.empty()) service.target = senderText;
        const std::string key = keyOf(request);
        if (service.script.contains("answers") && service.script["answers"].contains(key)) {
            answer = service.script["answers"][key];
        }
    }
    if (answer.value("delayMs", 0) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.value("delayMs", 0)));
    if (answer.value("hold", false)) {
        std::unique_lock<std::mutex> lock(service.mutex);
        service.changed.wait(lock, [] { return service.released || service.quit; });
    }
    const std::string reply = answer.value("reply", std::string());
    if (!reply.empty()) plat::JvIPC_MessageSetResponse(message, reply.data(), static_cast<uint32_t>(reply.size()));
    if (answer.contains("push")) {
        std::lock_guard<std::mutex> lock(service.mutex);
        for (const json& push : answer["push"]) service.pushes.push_back({push.at(0).get<int>(), push.at(1).get<std::string>()});
        service.changed.notify_all();
    }
    return answer.value("rc", 0);
}

// The sender thread: every notification goes out from here.
void sendLoop() {
    for (;;) {
        Push push;
        std::string target;
        {
            std::unique_lock<std::mutex> lock(service.mutex);
            service.changed.wait(lock, [] { return service.quit || !service.pushes.empty(); });
            if (service.pushes.empty()) return;
            push = service.pushes.front();
            service.pushes.pop_front();
            target = service.target;
        }
        if (target.empty()) continue;
        plat::JvIPC_Send(service.ns.c_str(), plat::toUtf16(target).c_str(), plat::JVIPC_TARGET_LOCAL, push.kind,
                         push.text.data(), static_cast<uint32_t>(push.text.size()), nullptr, nullptr);
    }
}

void controlLoop(const std::string& fifo) {
    // Opened for reading and writing: the FIFO never reports an end between two writers, so
    // no line written while it would be reopened is lost.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    std::FILE* in = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (!in) return;
    char buffer[1 << 16];
    while (std::fgets(buffer, sizeof buffer, in)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        std::lock_guard<std::mutex> lock(service.mutex);
        if (line == "quit") {
            service.quit = true;
        } else if (line == "release") {
            service.released = true;
        } else {
            std::istringstream parts(line);
            int kind = 0;
            parts >> kind;
            std::string text;
            std::getline(parts, text);
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            service.pushes.push_back({kind, text});
        }
        service.changed.notify_all();
        if (service.quit) break;
    }
    std::fclose(in);
}

}  // namespace

int main(int argc, char** argv) {
    std::string logPath, scriptPath, controlPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--log") logPath = argv[i + 1];
        if (option == "--script") scriptPath = argv[i + 1];
        if (option == "--control") controlPath = argv[i + 1];
    }
    if (logPath.empty()) {
        std::fprintf(stderr, "usage: jvvpn_fake_service --log <file> [--script <file>] [--control <fifo>]\n");
        return 2;
    }
    if (!scriptPath.empty()) {
        std::ifstream in(scriptPath);
        service.script = json::parse(in, nullptr, false);
        if (service.script.is_discarded()) {
            std::fprintf(stderr, "bad script\n");
            return 2;
        }
    }
    // Standard output carries only "ready": the settings' log lines go nowhere.
    jv::logging::setLogCallback([](JV::LogLevel, const std::string&) {});
    service.log = std::fopen(logPath.c_str(), "a");
    if (!service.log) return 2;
    HLXCustomizationConfig::loadCustomizationData(false);
    service.ns = plat::toUtf16(HLXNamespace::instance().name(getDefaultIpcNamespace()));
    const std::string channel = SettingsManager::instance().getApplicationPathHash() + "channel-ui-request";
    plat::JvIpcServerHandle server = nullptr;
    const int result = plat::JvIPC_RunServer(&server, service.ns.c_str(), plat::toUtf16(channel).c_str(),
                                             plat::JVIPC_MODE_REQUEST_CHANNEL, &onRequest, nullptr, 0);
    if (result != 0) {
        std::printf("failed %d\n", result);
        return 1;
    }
    std::thread sender(sendLoop);
    std::thread control;
    if (!controlPath.empty()) {
        control = std::thread(controlLoop, controlPath);
        control.detach();  // waits for lines until the process ends
    }
    std::printf("ready %s\n", channel.c_str());
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    {
        std::lock_guard<std::mutex> lock(service.mutex);
        service.quit = true;
        service.changed.notify_all();
    }
    plat::JvIPC_StopServer(server);
    sender.join();
    std::fclose(service.log);
    std::_Exit(0);
}
