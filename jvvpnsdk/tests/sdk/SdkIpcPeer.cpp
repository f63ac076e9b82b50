// A second process for the SDK's IPC tests.
//   sdk_ipc_peer echo <channel>   serves a request channel in root's folder until standard
//                                 input closes; prints "ready" once it listens. Answers each
//                                 transfer with its bytes; "rc7" gives the result 7, "whoami"
//                                 the sender's channel name.
//   sdk_ipc_peer push <channel> <kind> <text>   one transfer to a callback channel; prints
//                                 the result ("" for empty text).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Text.h"
#include "platform/ipc/JvIpc.h"

namespace {

int echo(int kind, const void* data, uint32_t length, plat::JvIpcMessageHandle message, void*) {
    const std::string text(static_cast<const char*>(data ? data : ""), length);
    if (text == "rc7") return 7;
    if (text == "whoami") {
        const char16_t* sender = plat::JvIPC_MessageGetSenderChannel(message);
        const std::string name = sender ? plat::toUtf8(sender) : std::string("<none>");
        plat::JvIPC_MessageSetResponse(message, name.data(), static_cast<uint32_t>(name.size()));
        return 0;
    }
    if (kind == 4) plat::JvIPC_MessageSetResponse(message, data, length);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "echo") == 0) {
        plat::JvIpcServerHandle server = nullptr;
        const int result = plat::JvIPC_RunServer(&server, u"default", plat::toUtf16(argv[2]).c_str(),
                                                 plat::JVIPC_MODE_REQUEST_CHANNEL, &echo, nullptr, 0);
        if (result != 0) {
            std::printf("failed %d\n", result);
            return 1;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        char buffer[64];
        while (::read(0, buffer, sizeof buffer) > 0) {
        }
        plat::JvIPC_StopServer(server);
        return 0;
    }
    if (argc >= 5 && std::strcmp(argv[1], "push") == 0) {
        const std::string text = argv[4];
        const int result = plat::JvIPC_Send(u"default", plat::toUtf16(argv[2]).c_str(), plat::JVIPC_TARGET_LOCAL,
                                            std::atoi(argv[3]), text.data(), static_cast<uint32_t>(text.size()),
                                            nullptr, nullptr);
        std::printf("%d\n", result);
        return 0;
    }
    std::fprintf(stderr, "usage: sdk_ipc_peer echo <channel> | push <channel> <kind> <text>\n");
    return 2;
}
