// A service under the service host for the setup tests. Every stop control it gets adds a
// line to the count file. "prompt" stops at once; "lingering" reports STOP_PENDING and stops
// only once the release file exists; "starting" stays START_PENDING until the release file
// exists.
//   setup_test_service <service name> prompt|lingering|starting <count file> [<release file>]
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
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
std::string mode;
std::string countFile;
std::string releaseFile;

void report(DWORD state) {
    SERVICE_STATUS status{0x10, state, state == 4 ? SERVICE_ACCEPT_STOP : 0u, 0, 0, 0, 0};
    SetServiceStatus(statusHandle, &status);
}

DWORD handler(DWORD control, DWORD, LPVOID, LPVOID) {
    if (control != SERVICE_CONTROL_STOP) return 0;
    std::lock_guard<std::mutex> guard(lock);
    std::ofstream(countFile, std::ios::app) << "stop\n";
    stopRequested = true;
    changed.notify_all();
    return 0;
}

void serviceMain(DWORD, LPWSTR*) {
    statusHandle = RegisterServiceCtrlHandlerExW(nullptr, handler, nullptr);
    report(2);
    if (mode == "starting")
        while (::access(releaseFile.c_str(), F_OK) != 0) ::usleep(20000);
    report(4);
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [] { return stopRequested; });
    guard.unlock();
    report(3);
    if (mode == "lingering")
        while (::access(releaseFile.c_str(), F_OK) != 0) ::usleep(20000);
    report(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: setup_test_service <service name> prompt|lingering|starting <count file> [<release>]\n");
        return 2;
    }
    mode = argv[2];
    countFile = argv[3];
    if (argc > 4) releaseFile = argv[4];
    setServiceHostIdentity(argv[1], "setuptest-" + std::to_string(::getpid()));
    std::u16string name = toUtf16(argv[1]);
    SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
