// A UI client for the service core's tests, run as a separate process (often as a copy in a
// folder the admission check judges, or as another user):
//   servicecore_test_client --ns NS --channel NAME [--callback NAME] [--claim NAME]
//                           [--ready PATH] [--wait-for PATH] [--kind K] [--data TEXT]
//                           [--exec-with-connection PROGRAM --writer child|self --go PATH]
//   servicecore_test_client --idle-until PATH
//   servicecore_test_client --send-on-fd FD [--kind K] [--data TEXT]
// --callback runs a callback channel of that name (named in the transfer by the library);
// --claim writes the transfer by hand naming NAME as the sender's channel, whoever owns it;
// --ready creates PATH once running; --wait-for waits until PATH exists before sending.
// Prints "@@ pid=<pid>", "@@ result=<code>" and "@@ reply=<bytes>".
// --exec-with-connection: connects and sends once ("@@ first=<code>"), then runs PROGRAM in
// its own place. --writer child: a child gets the connection and sends on it once PROGRAM runs
// (with --idle-until PATH), then creates PATH. --writer self: PROGRAM gets the connection
// (--send-on-fd) and sends on it. Either prints "@@ passed=<code>".
// --idle-until: waits until PATH exists and ends. --send-on-fd: one transfer on FD.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/ipc/JvIpc.h"
#include "platform/ipc/src/IpcChannelFolder.h"
#include "platform/ipc/src/IpcWire.h"
#include "platform/testsupport/Eventually.h"

namespace {

int quiet(int, const void*, uint32_t, plat::JvIpcMessageHandle, void*) { return 0; }

bool waitForFile(const std::string& path) {
    // Bounded: a test that failed before it made the file must not leave this process behind.
    return jvtest::eventually([&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }, std::chrono::minutes(2), std::chrono::milliseconds(2));
}

plat::UniqueFd connectTo(const std::string& ns, const std::string& channel) {
    plat::UniqueFd folder;
    if (plat::ipc::openChannelFolder(0, ns, false, folder) != 0) return plat::UniqueFd();
    plat::UniqueFd socket;
    plat::ipc::connectChannel(folder.get(), channel, socket);
    return socket;
}

// One transfer and its answer by hand, naming any sender channel.
int exchange(int socket, const std::string& claim, int kind, const std::string& data) {
    const plat::ipc::RequestHeader header{plat::ipc::kRequestMagic, static_cast<uint32_t>(kind), 0,
                                          static_cast<uint32_t>(claim.size()), static_cast<uint32_t>(data.size())};
    if (!plat::ipc::writePieces(socket, &header, sizeof header, claim.data(), claim.size(), data.data(), data.size())) {
        return -4;
    }
    plat::ipc::ResponseHeader response{};
    if (plat::ipc::readExact(socket, &response, sizeof response, 5000) != plat::ipc::ReadStatus::Ok) return -5;
    return response.result;
}

int sendClaiming(const std::string& ns, const std::string& channel, const std::string& claim, int kind,
                 const std::string& data) {
    const plat::UniqueFd socket = connectTo(ns, channel);
    return socket ? exchange(socket.get(), claim, kind, data) : -3;
}

std::string executableOf(pid_t pid) {
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, PATH_MAX);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// This process becomes `program` while the connection it made lives on, written to by a child
// or by `program` itself. Returns only on failure.
int execWithConnection(const std::string& ns, const std::string& channel, int kind, const std::string& data,
                       const std::string& program, bool childWrites, const std::string& go) {
    const plat::UniqueFd socket = connectTo(ns, channel);
    if (!socket) return 4;
    std::printf("@@ first=%d\n", exchange(socket.get(), "", kind, data));
    std::fflush(stdout);
    char resolved[PATH_MAX];
    if (!::realpath(program.c_str(), resolved)) return 5;
    std::vector<std::string> words = {program};
    if (childWrites) {
        const pid_t connecting = ::getpid();
        const pid_t child = ::fork();
        if (child < 0) return 6;
        if (child == 0) {
            const bool runs = jvtest::eventually([&] { return executableOf(connecting) == resolved; },
                                                 std::chrono::minutes(1), std::chrono::milliseconds(1));
            std::printf("@@ passed=%d\n", runs ? exchange(socket.get(), "", kind, data) : -6);
            std::fflush(stdout);
            if (FILE* file = std::fopen(go.c_str(), "w")) std::fclose(file);
            ::_exit(0);
        }
        words.insert(words.end(), {"--idle-until", go});
    } else {
        ::fcntl(socket.get(), F_SETFD, 0);  // kept across the exec
        words.insert(words.end(), {"--send-on-fd", std::to_string(socket.get()), "--kind", std::to_string(kind),
                                   "--data", data});
    }
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return 7;
}

}  // namespace

int main(int argc, char** argv) {
    std::string ns = "default", channel, callback, claim, ready, waitFor, data, execTo, writer, go;
    int sendOnFd = -1;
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
        else if (option == "--exec-with-connection") execTo = value;
        else if (option == "--writer") writer = value;
        else if (option == "--go") go = value;
        else if (option == "--send-on-fd") sendOnFd = std::stoi(value);
        else if (option == "--idle-until") return waitForFile(value) ? 0 : 3;
    }
    if (!execTo.empty()) return execWithConnection(ns, channel, kind, data, execTo, writer == "child", go);
    if (sendOnFd >= 0) {
        std::printf("@@ passed=%d\n", exchange(sendOnFd, "", kind, data));
        return 0;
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
    if (!waitFor.empty() && !waitForFile(waitFor)) {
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
