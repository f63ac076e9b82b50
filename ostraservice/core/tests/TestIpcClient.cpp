// A UI client for the service core's tests, run as a separate process (often as a copy in a
// folder the admission check judges, or as another user):
//   servicecore_test_client --ns NS --channel NAME [--callback NAME] [--claim NAME]
//                           [--ready PATH] [--wait-for PATH] [--kind K] [--data TEXT]
// --callback runs a callback channel of that name (named in the transfer by the library);
// --claim writes the transfer by hand naming NAME as the sender's channel, whoever owns it;
// --ready creates PATH once running; --wait-for waits until PATH exists before sending.
// Prints "@@ pid=<pid>", "@@ result=<code>" and "@@ reply=<bytes>".
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Text.h"
#include "platform/ipc/JvIpc.h"
#include "platform/ipc/src/IpcChannelFolder.h"
#include "platform/ipc/src/IpcWire.h"
#include "platform/testsupport/Eventually.h"

namespace {

int quiet(int, const void*, uint32_t, plat::JvIpcMessageHandle, void*) { return 0; }

// The framing by hand, with any sender name.
int sendClaiming(const std::string& ns, const std::string& channel, const std::string& claim, int kind,
                 const std::string& data) {
    plat::UniqueFd folder;
    if (plat::ipc::openChannelFolder(0, ns, false, folder) != 0) return -2;
    plat::UniqueFd socket;
    if (plat::ipc::connectChannel(folder.get(), channel, socket) != 0) return -3;
    const plat::ipc::RequestHeader header{plat::ipc::kRequestMagic, static_cast<uint32_t>(kind), 0,
                                          static_cast<uint32_t>(claim.size()), static_cast<uint32_t>(data.size())};
    if (!plat::ipc::writePieces(socket.get(), &header, sizeof header, claim.data(), claim.size(), data.data(),
                                data.size())) {
        return -4;
    }
    plat::ipc::ResponseHeader response{};
    if (plat::ipc::readExact(socket.get(), &response, sizeof response, 5000) != plat::ipc::ReadStatus::Ok) return -5;
    return response.result;
}

}  // namespace

int main(int argc, char** argv) {
    std::string ns = "default", channel, callback, claim, ready, waitFor, data;
    int kind = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--ns") ns = value;
        else if (option == "--channel") channel = value;
        else if (option == "--callback") callback = value;
        else if (option == "--claim") claim = value;
        else if (option == "--ready") ready = value;
        else if (option == "--wait-for") waitFor = value;
        else if (option == "--kind") kind = std::stoi(value);
        else if (option == "--data") data = value;
    }
    plat::JvIpcServerHandle server = nullptr;
    if (!callback.empty()) {
        const int rc = plat::JvIPC_RunServer(&server, plat::toUtf16(ns).c_str(), plat::toUtf16(callback).c_str(),
                                             plat::JVIPC_MODE_CALLBACK_CHANNEL, quiet, nullptr, 0);
        if (rc != 0) {
            std::printf("@@ callback-error=%d\n", rc);
            return 2;
        }
    }
    if (!ready.empty()) {
        if (FILE* file = std::fopen(ready.c_str(), "w")) std::fclose(file);
    }
    // Bounded: a test that failed before it made the file must not leave this process behind.
    if (!waitFor.empty() && !jvtest::eventually([&] {
            struct stat st {};
            return ::stat(waitFor.c_str(), &st) == 0;
        }, std::chrono::minutes(2), std::chrono::milliseconds(2))) {
        std::printf("@@ wait-error=%s\n", waitFor.c_str());
        return 3;
    }
    int result;
    std::string reply;
    if (!claim.empty()) {
        result = sendClaiming(ns, channel, claim, kind, data);
    } else {
        plat::JvIpcMessageHandle answer = nullptr;
        plat::JvIpcSendOptions options;
        result = plat::JvIPC_Send(plat::toUtf16(ns).c_str(), plat::toUtf16(channel).c_str(), plat::JVIPC_TARGET_LOCAL,
                                  kind, data.data(), static_cast<uint32_t>(data.size()), &answer, &options);
        if (answer) {
            uint32_t length = 0;
            const void* bytes = plat::JvIPC_MessageGetData(answer, &length);
            if (bytes) reply.assign(static_cast<const char*>(bytes), length);
            plat::JvIPC_DeleteMessage(answer);
        }
    }
    std::printf("@@ pid=%d\n@@ result=%d\n@@ reply=%s\n", static_cast<int>(::getpid()), result, reply.c_str());
    if (server) plat::JvIPC_StopServer(server);
    return 0;
}
