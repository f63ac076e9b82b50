// A service under the service host for the service control tests: reports START_PENDING,
// then RUNNING, and STOPPED after a stop control.
//   platform_test_service <service name>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/Text.h"
#include "platform/service/ServiceHost.h"

using namespace plat;

namespace {

std::mutex lock;
std::condition_variable changed;
bool stopRequested = false;
SERVICE_STATUS_HANDLE statusHandle = nullptr;

void report(DWORD state) {
    SERVICE_STATUS status{0x10, state, state == 4 ? SERVICE_ACCEPT_STOP : 0u, 0, 0, 0, 0};
    SetServiceStatus(statusHandle, &status);
}

DWORD handler(DWORD control, DWORD, LPVOID, LPVOID) {
    if (control != SERVICE_CONTROL_STOP) return 0;
    std::lock_guard<std::mutex> guard(lock);
    stopRequested = true;
    changed.notify_all();
    return 0;
}

void serviceMain(DWORD, LPWSTR*) {
    statusHandle = RegisterServiceCtrlHandlerExW(nullptr, handler, nullptr);
    report(2);
    report(4);
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [] { return stopRequested; });
    guard.unlock();
    report(3);
    report(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: platform_test_service <service name>\n");
        return 2;
    }
    // A control namespace of its own, so parallel tests never share a socket.
    setServiceHostIdentity(argv[1], "platformtest-" + std::to_string(::getpid()));
    std::u16string name = toUtf16(argv[1]);
    SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
