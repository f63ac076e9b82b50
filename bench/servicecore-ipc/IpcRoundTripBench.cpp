// Round trips over the service's request channel against a bare Unix-socket ping-pong of the
// same bytes, in the same run:
//   kind 4: a get_networks-sized request, a 1 KiB reply (the direct-response path);
//   kind 1: a one-way request, answered by the library's 12-byte result.
// Both go through IPCManager with the client check on (this program's folder is the
// application folder, so it is admitted once and then found in the table).
// Targets: median round trip at most 1.5x the bare one, and at least 10,000 requests per second.
// Runs under a state root of its own.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "ostraservice/core/IPCManager.h"
#include "ostraservice/core/IpcTransportInterfaces.h"
#include "platform/Text.h"
#include "platform/ipc/JvIpc.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 20000;
constexpr std::size_t kReplySize = 1024;
const std::string kKind4Request = R"({"get_networks":{},"sentFromUserId":"c1"})";
const std::string kKind1Request = R"({"get_status":{"is_foreground":false,"is_periodic":true},"sentFromUserId":"c1"})";

struct Result {
    double medianUs = 0;
    double perSecond = 0;
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Ours and the bare peer take turns, one operation each, so that whatever else runs on the
// machine weighs on both alike.
template <typename Ours, typename Bare>
std::pair<Result, Result> measurePair(Ours ours, Bare bare) {
    for (int i = 0; i < 500; ++i) {  // warm up: connections, admission, caches
        ours();
        bare();
    }
    std::vector<double> oursUs, bareUs;
    oursUs.reserve(kRounds);
    bareUs.reserve(kRounds);
    Clock::duration oursTotal{}, bareTotal{};
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        bare();
        const auto t2 = Clock::now();
        oursTotal += t1 - t0;
        bareTotal += t2 - t1;
        oursUs.push_back(micros(t1 - t0));
        bareUs.push_back(micros(t2 - t1));
    }
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const auto rate = [](Clock::duration total) { return kRounds / std::chrono::duration<double>(total).count(); };
    return {{median(oursUs), rate(oursTotal)}, {median(bareUs), rate(bareTotal)}};
}

bool readAll(int fd, void* buffer, std::size_t size) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The bare peer: a connected Unix stream pair and a thread that reads the request and writes
// the answer.
class BarePeer {
public:
    BarePeer(const std::string& request, std::size_t answerSize) : request_(request), answer_(answerSize) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) std::exit(2);
        thread_ = std::thread([this, answerSize] {
            std::vector<char> in(request_.size());
            const std::vector<char> out(answerSize, 'r');
            while (readAll(fds_[1], in.data(), in.size())) {
                if (::write(fds_[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) break;
            }
        });
    }
    ~BarePeer() {
        ::shutdown(fds_[0], SHUT_RDWR);
        thread_.join();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    void roundTrip() {
        if (::write(fds_[0], request_.data(), request_.size()) != static_cast<ssize_t>(request_.size())) std::exit(3);
        if (!readAll(fds_[0], answer_.data(), answer_.size())) std::exit(4);
    }

private:
    std::string request_;
    std::vector<char> answer_;
    int fds_[2] = {-1, -1};
    std::thread thread_;
};

class Service : public IClientIpcRequestObserver, public IDirectIpcResponseProvider {
public:
    void requestReceived(const std::vector<uint8_t>&, bool, const std::string&) override { ++received; }
    void clientFailedToReceiveResponse(std::shared_ptr<ServiceIpcResponse>, const std::string&) override {}
    bool provideDirectResponse(const std::vector<uint8_t>&, std::vector<uint8_t>& response) override {
        response.assign(kReplySize, 'r');
        return true;
    }
    std::atomic<long> received{0};
};

// The rate counts every operation, stalls of a busy machine included; the bare peer's rate
// of the same run shows how much of a shortfall is the machine's.
void report(const char* what, const Result& ours, const Result& theirs, bool& ok) {
    const double ratio = ours.medianUs / theirs.medianUs;
    const bool pass = ratio <= 1.5 && ours.perSecond >= 10000;
    ok = ok && pass;
    std::printf("%-26s median %.1f us (bare %.1f us), ratio %.2f (target <= 1.5); %.0f req/s (bare %.0f; target >= "
                "10000): %s\n",
                what, ours.medianUs, theirs.medianUs, ratio, ours.perSecond, theirs.perSecond, pass ? "met" : "MISSED");
}

}  // namespace

int main() {
    char root[] = "/tmp/jvbench.XXXXXX";
    if (!::mkdtemp(root)) return 2;
    ::setenv("JV_STATE_ROOT", root, 1);
    jv::logging::setLogLevel(2);
    bool ok = true;
    {
        Service service;
        IPCManager manager;
        if (!manager.initChannel()) return 5;
        manager.setRequestObserver(&service);
        manager.setDirectResponseProvider(&service);
        const std::u16string channel = plat::toUtf16(manager.channelName());
        plat::JvIpcSendOptions options;

        BarePeer bare4(kKind4Request, kReplySize);
        const auto [kind4, bareKind4] = measurePair(
            [&] {
                plat::JvIpcMessageHandle reply = nullptr;
                if (plat::JvIPC_Send(u"default", channel.c_str(), plat::JVIPC_TARGET_LOCAL, 4, kKind4Request.data(),
                                     static_cast<uint32_t>(kKind4Request.size()), &reply, &options) != 0) {
                    std::exit(6);
                }
                uint32_t length = 0;
                plat::JvIPC_MessageGetData(reply, &length);
                if (length != kReplySize) std::exit(7);
                plat::JvIPC_DeleteMessage(reply);
            },
            [&] { bare4.roundTrip(); });
        BarePeer bare1(kKind1Request, 12);
        const auto [kind1, bareKind1] = measurePair(
            [&] {
                if (plat::JvIPC_Send(u"default", channel.c_str(), plat::JVIPC_TARGET_LOCAL, 1, kKind1Request.data(),
                                     static_cast<uint32_t>(kKind1Request.size()), nullptr, &options) != 0) {
                    std::exit(8);
                }
            },
            [&] { bare1.roundTrip(); });
        report("kind 4 round trip (1 KiB)", kind4, bareKind4, ok);
        report("kind 1 send", kind1, bareKind1, ok);
        manager.setDirectResponseProvider(nullptr);
    }
    std::filesystem::remove_all(root);
    return ok ? 0 : 1;
}
