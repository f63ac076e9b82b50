// e2e_ipc_client: a UI client of the running service for the end-to-end run and the
// service's tests. It names the service's request channel as the service does (the
// customization beside it, the namespace given, the installation path the service recorded
// in its settings), runs
// a callback channel of its own, prints everything the service sends to it and runs the
// steps given on the command line in order:
//   send JSON          a one-way request (kind 1); "sentFromUserId" is added
//   ask JSON           a request waiting for its reply (kind 4); prints "reply: <bytes>"
//   wait TEXT [SECS]   waits (default 60 s) until a message after the last one waited for
//                      contains TEXT; exit 3 on time-out
//   sleep MS
//   run COMMAND        runs COMMAND through /bin/sh (the run's own checks between steps);
//                      a non-zero exit ends the client with exit 5
//   decode TEXT        decodes a keyed identifier (OpenVPN peer information) with the
//                      constants the service reads; prints "decoded: tag=N digest=HEX",
//                      exit 6 when it does not decode
// Output: "notification: <json>" (kind 2), "raw: <json>" (kind 3), "sent: <result>",
// "waited: <ms> ms for TEXT" (from the last send to the matching message).
// Threads: main runs the steps; the IPC library's connection thread records arrivals.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/logging/HLXNamespace.h"
#include "common/logging/HLXLogLine.h"
#include "common/customization/HLXCustomizationConfig.h"
#include "common/device/HLXKeyedIdForm.h"
#include "common/settings/SettingsManager.h"
#include "platform/Text.h"
#include "platform/ipc/JvIpc.h"

namespace {

struct Arrivals {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> messages;
};

Arrivals arrivals;

int onArrival(int kind, const void* data, uint32_t length, plat::JvIpcMessageHandle, void*) {
    const std::string text(static_cast<const char*>(data), length);
    std::lock_guard<std::mutex> lock(arrivals.mutex);
    std::printf("%s: %s\n", kind == 3 ? "raw" : "notification", text.c_str());
    std::fflush(stdout);
    arrivals.messages.push_back(text);
    arrivals.changed.notify_all();
    return 0;
}

int fail(const std::string& what) {
    std::printf("error: %s\n", what.c_str());
    std::fflush(stdout);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "--namespace") {
        std::fprintf(stderr, "usage: e2e_ipc_client --namespace NS [send JSON|ask JSON|wait TEXT [SECS]|sleep MS|run CMD|decode TEXT]...\n");
        return 2;
    }
    jv::logging::setLogCallback([](JV::LogLevel, const std::string&) {});
    HLXNamespace::instance().setName(argv[2]);
    if (!HLXCustomizationConfig::loadCustomizationData(false)) return fail("no customization beside the program");
    // Read only: the service's settings are its own.
    const std::string hash = SettingsManager::readOnlyInstance().getApplicationPathHash();
    if (hash.empty()) return fail("no installation path recorded");
    const std::u16string ns = plat::toUtf16(HLXNamespace::instance().name(getDefaultIpcNamespace()));
    const std::u16string channel = plat::toUtf16(hash + "channel-ui-request");

    plat::JvIpcServerHandle server = nullptr;
    const int started = plat::JvIPC_RunServer(&server, ns.c_str(), nullptr, plat::JVIPC_MODE_CALLBACK_CHANNEL,
                                              &onArrival, nullptr, 0);
    if (started != 0) return fail("callback channel: " + std::to_string(started));
    const std::string self = plat::toUtf8(plat::JvIPC_ServerGetChannel(server));

    int exitCode = 0;
    std::size_t seen = 0;  // messages before this index were matched by an earlier wait
    auto lastSend = std::chrono::steady_clock::now();
    for (int i = 3; i < argc && exitCode == 0; ++i) {
        const std::string step = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : std::string();
        if (step == "send" || step == "ask") {
            ++i;
            nlohmann::json request = nlohmann::json::parse(value, nullptr, false);
            if (!request.is_object()) {
                exitCode = fail("not a JSON object: " + value);
                break;
            }
            request["sentFromUserId"] = self;
            lastSend = std::chrono::steady_clock::now();
            const std::string bytes = request.dump();
            plat::JvIpcMessageHandle reply = nullptr;
            plat::JvIpcSendOptions options;
            options.timeoutMs = 30000;
            const int result = plat::JvIPC_Send(ns.c_str(), channel.c_str(), plat::JVIPC_TARGET_LOCAL,
                                                step == "ask" ? 4 : 1, bytes.data(),
                                                static_cast<uint32_t>(bytes.size()), &reply, &options);
            std::string answer;
            if (reply) {
                uint32_t length = 0;
                if (const void* data = plat::JvIPC_MessageGetData(reply, &length)) {
                    answer.assign(static_cast<const char*>(data), length);
                }
                plat::JvIPC_DeleteMessage(reply);
            }
            std::lock_guard<std::mutex> lock(arrivals.mutex);
            std::printf("sent: %d\n", result);
            if (step == "ask") std::printf("reply: %s\n", answer.c_str());
            std::fflush(stdout);
            if (result != 0) exitCode = 4;
        } else if (step == "wait") {
            ++i;
            int seconds = 60;
            if (i + 1 < argc && std::string(argv[i + 1]).find_first_not_of("0123456789") == std::string::npos) {
                seconds = std::atoi(argv[++i]);
            }
            std::unique_lock<std::mutex> lock(arrivals.mutex);
            const bool found = arrivals.changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
                for (std::size_t at = seen; at < arrivals.messages.size(); ++at) {
                    if (arrivals.messages[at].find(value) != std::string::npos) {
                        seen = at + 1;
                        return true;
                    }
                }
                return false;
            });
            if (!found) {
                std::printf("timeout waiting for %s\n", value.c_str());
                std::fflush(stdout);
                exitCode = 3;
            } else {
                const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - lastSend);
                std::printf("waited: %lld ms for %s\n", static_cast<long long>(waited.count()), value.c_str());
                std::fflush(stdout);
            }
        } else if (step == "run") {
            ++i;
            std::fflush(stdout);
            const int status = std::system(value.c_str());
            if (status != 0) {
                std::printf("error: step failed: %s\n", value.c_str());
                std::fflush(stdout);
                exitCode = 5;
            }
        } else if (step == "decode") {
            ++i;
            const auto constants = HLXKeyedIdForm::configured(SettingsManager::readOnlyInstance());
            const auto decoded = constants ? HLXKeyedIdForm::decode(value, *constants) : std::nullopt;
            if (!decoded) {
                std::printf("error: does not decode: %s\n", value.c_str());
                exitCode = 6;
            } else {
                std::string digest;
                char hex[3];
                for (const uint8_t byte : decoded->digest) {
                    std::snprintf(hex, sizeof hex, "%02x", byte);
                    digest += hex;
                }
                std::printf("decoded: tag=%d digest=%s\n", decoded->tag, digest.c_str());
            }
            std::fflush(stdout);
        } else if (step == "sleep") {
            ++i;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(value.c_str())));
        } else {
            exitCode = fail("unknown step " + step);
        }
    }
    plat::JvIPC_StopServer(server);
    return exitCode;
}
