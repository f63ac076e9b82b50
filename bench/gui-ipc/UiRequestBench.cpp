// A GUI UI request from the GUI thread until its `received` arrives back on the GUI thread
// (through the IPC worker thread and the SDK) against a raw JvIPC_Send of the same bytes to
// the same service, in the same run. Target: the UI request within 2x the raw send.
// The service is the SDK's fake service, under a state root of the benchmark's own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/RatioReporter.h"
#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/JVVpnIpcData.h"
#include "jvvpnsdk/JVVpnPrivate.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "ostragui/ipc/IPCManagerGui.h"
#include "platform/Text.h"
#include "platform/ipc/JvIpc.h"

namespace {

std::string gChannel;
QByteArray gRequest;

void BM_UiRequestToReceived(benchmark::State& state) {
    IPCManagerGui* manager = getIpcManagerGui();
    for (auto _ : state) {
        QExplicitlySharedDataPointer<IPCResponse> response = manager->sendRequest(gRequest, 1);
        bool done = false;
        QObject::connect(response.data(), &IPCResponse::received, [&done] { done = true; });
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (response->errorCode() != 0) state.SkipWithError("request failed");
    }
}
BENCHMARK(BM_UiRequestToReceived)->UseRealTime();

void BM_RawSend(benchmark::State& state) {
    const std::u16string channel = plat::toUtf16(gChannel);
    for (auto _ : state) {
        const int rc = plat::JvIPC_Send(u"default", channel.c_str(), plat::JVIPC_TARGET_LOCAL, 1, gRequest.constData(),
                                        static_cast<uint32_t>(gRequest.size()), nullptr, nullptr);
        if (rc != 0) state.SkipWithError("send failed");
    }
}
BENCHMARK(BM_RawSend)->UseRealTime();

// The raw send as the SDK makes it: on a kept connection, naming this process's callback
// server as the sender's channel.
plat::JvIpcServerHandle gCallbackServer = nullptr;
int ignoreTransfer(int, const void*, uint32_t, plat::JvIpcMessageHandle, void*) { return 0; }

void BM_RawSendAsTheSdkDoes(benchmark::State& state) {
    const std::u16string channel = plat::toUtf16(gChannel);
    plat::JvIpcSendOptions options;
    options.senderServer = plat::JvIPC_ServerId(gCallbackServer);
    for (auto _ : state) {
        plat::JvIpcMessageHandle message = plat::JvIPC_CreateMessage();
        const int rc = plat::JvIPC_SendMessage(u"default", channel.c_str(), 0, 1, gRequest.constData(),
                                               static_cast<uint32_t>(gRequest.size()), message, &options);
        plat::JvIPC_DeleteMessage(message);
        if (rc != 0) state.SkipWithError("send failed");
    }
}
BENCHMARK(BM_RawSendAsTheSdkDoes)->UseRealTime();

// The SDK's raw request on the calling thread: where the time goes between the two above.
void BM_SdkSendRequest(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<JVVpnSDK::JVVpnIpcData> reply(JVVpnSDK::JVVpnPrivate::instance().sendRequest(
            reinterpret_cast<const std::uint8_t*>(gRequest.constData()), static_cast<std::uint32_t>(gRequest.size())));
        if (!reply || reply->errorCode() != 0) state.SkipWithError("request failed");
    }
}
BENCHMARK(BM_SdkSendRequest)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    char root[] = "/tmp/jvbench.XXXXXX";
    if (!::mkdtemp(root)) return 2;
    ::setenv("JV_STATE_ROOT", root, 1);
    int code = 0;
    {
        if (!sdktest::setAppPath("/opt/velmora")) return 2;
        const std::string log = std::string(root) + "/requests.jsonl";
        sdktest::Child service({JV_BENCH_FAKE_SERVICE, "--log", log});
        const std::string ready = service.readLine();
        if (ready.rfind("ready ", 0) != 0) return 2;
        gChannel = ready.substr(6);
        QCoreApplication app(argc, argv);
        if (!JVVpnSDK::JVVpn::instance().initialize("ostragui-bench", "en", nullptr, nullptr)) return 2;
        gRequest = QByteArray(R"({"get_site_list":"get_site_list","sentFromUserId":")") +
                   JVVpnSDK::JVVpnPrivate::instance().getClientIpcId() + "\"}";
        if (plat::JvIPC_RunServer(&gCallbackServer, u"default", nullptr, 2, &ignoreTransfer, nullptr, 0) != 0) return 2;
        benchmark::Initialize(&argc, argv);
        RatioReporter reporter({{"BM_UiRequestToReceived", "BM_RawSend", "UI request vs raw send (target >= 0.5)"},
                                {"BM_UiRequestToReceived", "BM_RawSendAsTheSdkDoes",
                                 "UI request vs raw send as the SDK makes it (target >= 0.5)"},
                                {"BM_UiRequestToReceived", "BM_SdkSendRequest", "UI request vs the SDK's own call"}});
        benchmark::RunSpecifiedBenchmarks(&reporter);
        plat::JvIPC_StopServer(gCallbackServer);
        JVVpnSDK::JVVpn::instance().uninitialize();
        code = 0;
    }
    std::filesystem::remove_all(root);
    return code;
}
