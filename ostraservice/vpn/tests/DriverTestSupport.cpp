#include "DriverTestSupport.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ManagementTestSupport.h"
#include "OpenVpnTestSupport.h"

namespace vpntest {

using namespace std::chrono_literals;

void TestAgent::setVpnState(OstraVpnState newState) {
    state = newState;
    calls.push_back("setVpnState:" + std::to_string(newState));
}
bool TestAgent::startVpn() {
    calls.push_back("startVpn");
    return true;
}
bool TestAgent::tryVpnReconnect(OstraError error) {
    calls.push_back("tryVpnReconnect:" + std::to_string(error));
    return true;
}
bool TestAgent::checkCaptivePortalIfNeeded(bool force) {
    calls.push_back(std::string("captive:") + (force ? "1" : "0"));
    return true;
}
void TestAgent::changeDnsSettings() { calls.push_back("changeDns"); }
bool TestAgent::restoreDnsSettingsIfNeeded() {
    calls.push_back("restoreDns");
    return true;
}
bool TestAgent::doConnectionHealthCheckAsync(int64_t delayMs) {
    calls.push_back("healthCheck:" + std::to_string(delayMs));
    return healthCheckAccepted;
}
void TestAgent::updateTrafficCounters(int64_t received, int64_t sent) {
    calls.push_back("traffic:" + std::to_string(received) + "," + std::to_string(sent));
}
void TestAgent::exitService() { calls.push_back("exitService"); }
void TestAgent::updateCurrentIpAddresses() { calls.push_back("updateAddresses"); }
bool TestAgent::updateVpnBypassFiltering() {
    calls.push_back("updateBypass");
    return true;
}

void TestAgent::routingModified(bool trafficThroughTunnel) {
    std::lock_guard<std::mutex> lock(routingMutex_);
    routing_.push_back(trafficThroughTunnel);
    routingChanged_.notify_all();
}

bool TestAgent::waitForRoutingModified(bool value) {
    std::unique_lock<std::mutex> lock(routingMutex_);
    return routingChanged_.wait_for(lock, 60s, [&] {
        for (bool seen : routing_)
            if (seen == value) return true;
        return false;
    });
}

bool TestAgent::pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!scheduler.runDueTasks(false)) std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::vector<std::string> TestAgent::takeCalls() {
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
}

bool TestAgent::called(const std::string& call) const {
    for (const std::string& seen : calls)
        if (seen == call) return true;
    return false;
}

namespace {
LogCapture& programLog() {
    static LogCapture* capture = new LogCapture();  // never removed, see LogWindow
    return *capture;
}

std::size_t countFrom(std::size_t start, const std::function<bool(const LogCapture::Entry&)>& matches) {
    const std::vector<LogCapture::Entry> lines = programLog().lines();
    std::size_t n = 0;
    for (std::size_t i = start; i < lines.size(); ++i)
        if (matches(lines[i])) ++n;
    return n;
}
}  // namespace

LogWindow::LogWindow() : start_(programLog().lines().size()) {}

std::size_t LogWindow::count(const std::string& text) {
    return countFrom(start_, [&](const LogCapture::Entry& entry) { return entry.text.find(text) != std::string::npos; });
}

std::size_t LogWindow::count(JV::LogLevel level, const std::string& text) {
    return countFrom(start_, [&](const LogCapture::Entry& entry) {
        return entry.level == level && entry.text.find(text) != std::string::npos;
    });
}

RootOnlyFolder::RootOnlyFolder() {
    // /run where programs may run from it, else /var/lib: both root's and 0755 all the way up.
    struct statvfs info {};
    const bool runExecutable = ::statvfs("/run", &info) == 0 && (info.f_flag & ST_NOEXEC) == 0;
    std::string pattern = std::string(runExecutable ? "/run" : "/var/lib") + "/jvtest-vpn.XXXXXX";
    if (::mkdtemp(pattern.data())) {
        path_ = pattern;
        ::chmod(path_.c_str(), 0755);
    }
}

RootOnlyFolder::~RootOnlyFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string installFakeOpenVpn(const std::string& folder, const std::string& script) {
    const std::string program = folder + "/openvpn";
    std::error_code error;
    std::filesystem::copy_file(JV_TEST_FAKE_OPENVPN, program, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) return std::string();
    ::chmod(program.c_str(), 0755);
    if (!writeText(folder + "/behaviour.sh", script)) return std::string();
    return program;
}

}  // namespace vpntest
