// Any bytes as a one-way UI request: parsing and dispatching never crash, never let an
// exception out, and call the agent only with what the table reads.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <memory>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/core/UiIpcServer.h"
#include "ostraservice/core/tests/ServiceCoreTestSupport.h"

namespace {

struct Service {
    HLX::TaskScheduler scheduler;  // never run: the requests are handed in directly
    coretest::RecordingObserver agent;
    UiIpcServer server{&scheduler};
};

Service* service = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/jvfuzz.XXXXXX";
    if (!::mkdtemp(root)) std::abort();
    ::setenv("JV_STATE_ROOT", root, 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    jv::logging::setLogLevel(0);
    service = new Service;
    service->server.init(&service->agent);  // registers the agent even when no channel starts
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    service->server.doProcessUIRequestChannel(std::vector<uint8_t>(data, data + size), false, "fuzz-client");
    service->agent.take();
    return 0;
}
