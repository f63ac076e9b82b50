// The SDK against the IPC stand-in it is built on, in the same run:
//   a status pushed to the SDK's response channel, dispatched to an (empty) status callback,
//   against the same bytes pushed to a bare callback server with an empty receive function;
//   a setter's round trip (setKillswitchEnabled) against a raw JvIPC_Send of its bytes to
//   the same stand-in service.
// Targets: the dispatch at most 1.5x the bare push, the setter at most 1.3x the raw send.
// Runs under a state root of its own; the stand-in service is a request server in this
// process that accepts everything.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "bench/support/RatioReporter.h"
#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/messages/HLXIpcRequestBuilders.h"
#include "jvvpnsdk/sdk/JVVpnImpl.h"
#include "jvvpnsdk/sdk/JVVpnIpcManager.h"
#include "jvvpnsdk/tests/sdk/probe/NullStatusCallback.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/ipc/JvIpc.h"

namespace {

using namespace JVVpnSDK;

// Counts what it hears; nothing else.
class EmptyStatusCallback : public sdkprobe::NullStatusCallback {
public:
    std::atomic<long> calls{0};
    void onVpnByteCountChange(std::int64_t) override { ++calls; }
};

int acceptAll(int, const void*, uint32_t, plat::JvIpcMessageHandle, void*) { return 0; }

struct Setup {
    std::u16string ns;
    std::u16string requestChannel;
    std::u16string sdkChannel;
    std::u16string bareChannel;
    std::string statuses[2];
    std::string setterBytes;
    EmptyStatusCallback callback;
};
Setup* setup = nullptr;
// The bare server lives in a namespace of its own, so the SDK's response server stays the
// one callback server of the SDK's namespace.
const std::u16string kBareNamespace = u"sdkbench";

std::string status(int bytes) {
    return R"({"current_service_status":{"automatic_site_selection_enabled":false,"browsing_protection_enabled":true,)"
           R"("browsing_protection_https_mode":0,"bypass_apps":["t1_/usr/bin/curl"],"bypass_supported":true,)"
           R"("bytes_transferred":)" + std::to_string(bytes) +
           R"(,"connect_at_startup_enabled":false,"current_vpn_protocol":1,"killswitch_enabled":false,)"
           R"("lowered_protection_enabled":false,"protection_statistics":{"harmful_sites":3,"tracking_attempts":4},)"
           R"("reboot_required":false,"selected_site":{"id":""},"state":4005,"supported_vpn_protocols":[1,3],)"
           R"("tracking_protection_enabled":true,"tracking_protection_https_mode":0}})";
}

void push(const std::u16string& ns, const std::u16string& channel, const std::string& bytes) {
    plat::JvIpcSendOptions options;
    if (plat::JvIPC_Send(ns.c_str(), channel.c_str(), plat::JVIPC_TARGET_LOCAL, 2, bytes.data(),
                         static_cast<uint32_t>(bytes.size()), nullptr, &options) != 0) {
        std::fprintf(stderr, "push failed\n");
        std::exit(3);
    }
}

void BM_PushedStatusThroughDispatch(benchmark::State& state) {
    long i = 0;
    for (auto _ : state) push(setup->ns, setup->sdkChannel, setup->statuses[i++ & 1]);
    if (setup->callback.calls < i) state.SkipWithError("a status was not dispatched");
}

void BM_PushedStatusToEmptyCallback(benchmark::State& state) {
    long i = 0;
    for (auto _ : state) push(kBareNamespace, setup->bareChannel, setup->statuses[i++ & 1]);
}

void BM_SetterRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        if (!JVVpn::instance().setKillswitchEnabled(true)) state.SkipWithError("refused");
    }
}

// The options the SDK sends with: its response server named as the sender, the connection
// kept for the next send.
void BM_RawSendOfSetterBytes(benchmark::State& state) {
    plat::JvIpcSendOptions options;
    options.senderServer = 0;  // the only callback server in the SDK's namespace: the SDK's
    for (auto _ : state) {
        plat::JvIpcMessageHandle reply = nullptr;
        if (plat::JvIPC_Send(setup->ns.c_str(), setup->requestChannel.c_str(), plat::JVIPC_TARGET_LOCAL, 1,
                             setup->setterBytes.data(), static_cast<uint32_t>(setup->setterBytes.size()), &reply,
                             &options) != 0) {
            state.SkipWithError("raw send failed");
        }
        plat::JvIPC_DeleteMessage(reply);
    }
}

BENCHMARK(BM_PushedStatusThroughDispatch)->Repetitions(5);
BENCHMARK(BM_PushedStatusToEmptyCallback)->Repetitions(5);
BENCHMARK(BM_SetterRoundTrip)->Repetitions(5);
BENCHMARK(BM_RawSendOfSetterBytes)->Repetitions(5);

bool setAppPath(const std::u16string& folder) {
    plat::HKEY key = nullptr;
    if (plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, u"Software\\Corvalt\\Velmora", 0, nullptr, 0,
                              plat::KEY_ALL_ACCESS | plat::KEY_WOW64_32KEY, nullptr, &key, nullptr) != 0) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const plat::BYTE*>(folder.c_str());
    const bool set = plat::RegSetValueExW(key, u"AppPath", 0, plat::REG_SZ, bytes,
                                          static_cast<plat::DWORD>((folder.size() + 1) * sizeof(char16_t))) == 0;
    plat::RegCloseKey(key);
    return set;
}

}  // namespace

int main(int argc, char** argv) {
    char root[] = "/tmp/sdk-bench.XXXXXX";
    if (!::mkdtemp(root)) return 2;
    ::setenv("JV_STATE_ROOT", root, 1);
    static Setup state;
    setup = &state;
    if (!setAppPath(u"/opt/velmora")) return 2;
    JVVpnIpcManager& ipc = JVVpnIpcManager::instance();
    if (!ipc.getRequestChannelName()) return 2;
    state.ns = ipc.getIpcNamespace();
    state.requestChannel = plat::toUtf16(ipc.requestChannelName());
    plat::JvIpcServerHandle service = nullptr;
    plat::JvIpcServerHandle bare = nullptr;
    if (plat::JvIPC_RunServer(&service, state.ns.c_str(), state.requestChannel.c_str(), plat::JVIPC_MODE_REQUEST_CHANNEL,
                              acceptAll, nullptr, 0) != 0 ||
        plat::JvIPC_RunServer(&bare, kBareNamespace.c_str(), nullptr, plat::JVIPC_MODE_CALLBACK_CHANNEL, acceptAll, nullptr,
                              0) != 0) {
        std::fprintf(stderr, "cannot start the stand-in servers\n");
        return 2;
    }
    state.bareChannel = plat::JvIPC_ServerGetChannel(bare);
    JVVpn& vpn = JVVpn::instance();
    vpn.registerStatusCallback(state.callback);
    if (!vpn.initialize("Bench/1.0", nullptr, nullptr, nullptr)) return 2;
    state.sdkChannel = plat::toUtf16(ipc.responseChannelName());
    state.statuses[0] = status(1000);
    state.statuses[1] = status(2000);
    JVVpnIpcData* request = JVVpnIpcData::createUiRequest();
    if (!buildSetKillswitchRequest(*request, true)) return 2;
    unsigned int length = 0;
    const unsigned char* bytes = request->getData(length);
    state.setterBytes.assign(reinterpret_cast<const char*>(bytes), length);
    delete request;

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_PushedStatusThroughDispatch/repeats:5", "BM_PushedStatusToEmptyCallback/repeats:5",
                             "status dispatch vs bare push (target ratio >= 0.67)"},
                            {"BM_SetterRoundTrip/repeats:5", "BM_RawSendOfSetterBytes/repeats:5",
                             "setter round trip vs raw send (target ratio >= 0.77)"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    vpn.unregisterStatusCallback(state.callback);
    vpn.uninitialize();
    plat::JvIPC_StopServer(bare);
    plat::JvIPC_StopServer(service);
    std::string cleanup = std::string("rm -rf ") + root;
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
