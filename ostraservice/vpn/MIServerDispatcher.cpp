// The management-interface message dispatcher: what MIServerImpl does with each line
// OpenVPN sends. Runs on the client's receive thread with the server's mutex held.
#include "common/logging/HLXLogLine.h"
#include "common/text/HLXStringUtils.h"
#include "ostraservice/vpn/MIServerImpl.h"

namespace {

// OstraError codes the dispatcher reports.
constexpr int kErrorTapCannotBeUsed = 106;
constexpr int kErrorTunTapIoAborted = 111;
constexpr int kErrorNetshFailed = 113;
constexpr int kErrorStateError = 123;
constexpr int kErrorDriverDisabled = 124;

using HLXStringUtils::endsWith;
using HLXStringUtils::startsWith;
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

void MIServerImpl::processMessage(const std::string& line) {
    HLXLogLine(JV::LogLevel::Debug, "MIServerImpl::processMessage") << line;
    const bool notification = !line.empty() && line[0] == '>' && contains(line, ":");
    if (!notification) {
        handleResponse(line);
        return;
    }
    if (startsWith(line, ">STATE:")) {
        handleState(line.substr(7));
    } else if (startsWith(line, ">HOLD:")) {
        if (inSleep_ && postponeHoldInSleep_) {
            HLXLogLine(JV::LogLevel::Info, "MIServerImpl::processMessage") << "System in sleep state, postpone hold release";
            pendingHold_ = line;
        } else {
            releaseHold();
            handleHoldMessage(line);
        }
    } else if (startsWith(line, ">INFO:")) {
        handleInfo();
    } else if (startsWith(line, ">NEED-OK:")) {
        // Nothing the service answers.
    } else if (startsWith(line, ">REMOTE:")) {
        handleRemote(line);
    } else if (startsWith(line, ">BYTECOUNT:")) {
        handleByteCount(line.substr(11));
    } else if (startsWith(line, ">PASSWORD:")) {
        handlePassword();
    } else if (startsWith(line, ">FATAL:")) {
        handleFatal(line.substr(7));
    }
}

void MIServerImpl::handleState(const std::string& text) {
    const VPNState state(text, processId_);
    if (!state.valid) return;  // logged by VPNState; a line without its time is dropped
    if (state.description == "ERROR") {
        HLXLogLine(JV::LogLevel::Debug, "MIServerImpl::processMessage")
            << "Error reported at state change to state:" << state.state;
        postError(kErrorStateError);
        return;
    }
    if (state.state == "CONNECTED" && remoteCommand_.isUdp()) remoteCommand_.clearRemoteAcceptedCounters();
    postToObserver([state](IManagementInterfaceObserver& observer) { observer.VPNStateChanged(state); });
}

void MIServerImpl::handleInfo() {
    clearQueue(false);
    if (stopRequested_) {
        HLXLogLine(JV::LogLevel::Info, "MIServerImpl::processMessage") << "VPN must be stopped at info state";
        stopVPN();
        stopRequested_ = false;
    }
}

void MIServerImpl::handleByteCount(const std::string& text) {
    const auto parts = HLXStringUtils::split(text, ",");
    if (parts.size() != 2) return;
    int64_t bytesIn = 0, bytesOut = 0;
    if (!parseManagementInt64(parts[0], bytesIn) || !parseManagementInt64(parts[1], bytesOut)) {
        HLXLogLine(JV::LogLevel::Warning, "MIServerImpl::processMessage") << "Byte counts are not numbers";
        return;
    }
    postToObserver([bytesIn, bytesOut](IManagementInterfaceObserver& observer) {
        observer.byteCountChanged(bytesIn, bytesOut);
    });
}

void MIServerImpl::handlePassword() {
    // The pass phrase goes only to the peer; it is never logged.
    enqueueCommand(std::make_shared<OpenVpnCommand>("password \"Private Key\" " + settings_.getHashedMachineGuid(), 0));
}

void MIServerImpl::handleFatal(const std::string& text) {
    constexpr const char* tag = "MIServerImpl::processMessage";
    const bool expected = contains(text, "TUN/TAP I/O operation aborted") ||
                          contains(text, "could not read Private Key username/password/ok/string") ||
                          contains(text, "No usable connection profiles are present");
    HLXLogLine(expected ? JV::LogLevel::Info : JV::LogLevel::Error, tag) << text;
    auto report = [this, tag](const char* logText, int code) {
        if (logText) HLXLogLine(JV::LogLevel::Error, tag) << logText;
        postError(code);
    };
    if (startsWith(text, "There are no TAP-Windows adapters on this system.")) {
        report(nullptr, kErrorTapCannotBeUsed);
    } else if (startsWith(text, "Cannot allocate TUN/TAP dev dynamically")) {
        report("'sudo kextload tun.kest' not executed? OpenVpn is running without admin rights?", kErrorTapCannotBeUsed);
    } else if (startsWith(text, "TAP-Windows adapter") && endsWith(text, "not found")) {
        report("TAP driver not found", kErrorTapCannotBeUsed);
    } else if (startsWith(text, "There are no TAP-Windows nor Wintun adapters on this system")) {
        report("Wintun driver not found", kErrorTapCannotBeUsed);
    } else if (startsWith(text, "Failed to open wintun adapter")) {
        report("Wintun driver may be disabled", kErrorDriverDisabled);
    } else if (startsWith(text, "CreateFile failed on TAP device") && endsWith(text, "(errno=2)")) {
        report("TAP driver may be disabled", kErrorDriverDisabled);
    } else if (contains(text, "--dev-node")) {
        report(nullptr, kErrorTapCannotBeUsed);
    } else if (startsWith(text, "Error: private key password verification failed")) {
        report(nullptr, kErrorTapCannotBeUsed);
    } else if (startsWith(text, "TUN/TAP I/O operation aborted, exiting") ||
               startsWith(text, "TUN/TAP I/O operation aborted, restarting")) {
        report(nullptr, kErrorTunTapIoAborted);
    } else if (startsWith(text, "NETSH:")) {
        report(text.c_str(), kErrorNetshFailed);
    }
}

void MIServerImpl::handleRemote(const std::string& line) {
    constexpr const char* tag = "MIServerImpl::handleRemote";
    bool allowed = true;
    // A prompt that does not parse (a port that is not a number, too few fields) is still
    // answered: OpenVPN would wait for ever otherwise.
    if (remoteCommand_.processResponse(line)) {
        remoteCommand_.countRemote();
        allowed = remoteCommand_.isAllowedToConnectWithCurrentProtocol();
    }
    if (allowed) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "accept remote";
        enqueueCommand(std::make_shared<OpenVpnCommand>("remote ACCEPT", 0));
    } else {
        HLXLogLine(JV::LogLevel::Info, tag)
            << "Not allowed to connect, skip, curr protocol is:" << (remoteCommand_.isUdp() ? "udp" : "tcp");
        HLXLogLine(JV::LogLevel::Debug, tag) << "skip remote";
        enqueueCommand(std::make_shared<OpenVpnCommand>("remote SKIP", 0));
    }
}

void MIServerImpl::handleResponse(const std::string& line) {
    if (startsWith(line, "SUCCESS:")) {
        if (current_) commandCompleted();
    } else if (startsWith(line, "ERROR:") || startsWith(line, "END")) {
        commandCompleted();
    } else if (startsWith(line, "network_change ret:")) {
        handleNetworkChangeResponse(line);
        commandCompleted();
    } else if (startsWith(line, "change_routes ret:")) {
        handleChangeRoutesResponse(line);
        commandCompleted();
    } else {
        if (current_) current_->processResponse(line);
        commandCompleted();
    }
}

void MIServerImpl::handleNetworkChangeResponse(const std::string& line) {
    constexpr const char* tag = "MIServerImpl::processMessage";
    HLXLogLine(JV::LogLevel::Debug, tag) << "Network change handled";
    const auto separator = line.find(": ");
    if (separator == std::string::npos) {
        HLXLogLine(JV::LogLevel::Info, tag) << "network_change ret val not available";
    } else {
        std::string value = line.substr(separator + 2);
        while (!value.empty() && value.front() == '\'') value.erase(0, 1);
        while (!value.empty() && value.back() == '\'') value.pop_back();
        int result = 0;
        if (parseManagementInt(value, result)) {
            HLXLogLine(JV::LogLevel::Info, tag) << "network_change ret:" << result;
        } else {
            HLXLogLine(JV::LogLevel::Warning, tag) << "network_change ret val is not a number";
        }
    }
    // The value is only logged: the answer itself says the change was handled.
    postToObserver([](IManagementInterfaceObserver& observer) { observer.networkChangeHandled(); });
}

void MIServerImpl::handleChangeRoutesResponse(const std::string& line) {
    constexpr const char* tag = "MIServerImpl::processMessage";
    HLXLogLine(JV::LogLevel::Debug, tag) << "Change Routes handled";
    const auto parts = HLXStringUtils::split(line.substr(line.find(':') + 1), ",");
    if (parts.size() != 3) return;
    int result = 0;
    uint32_t second = 0, third = 0;
    std::string first = parts[0];
    while (!first.empty() && first.front() == ' ') first.erase(0, 1);
    if (!parseManagementInt(first, result) || !parseManagementUint32(parts[1], second) ||
        !parseManagementUint32(parts[2], third)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "change_routes values are not numbers";
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "change_routes, ret:" << result;
    postToObserver([result, second, third](IManagementInterfaceObserver& observer) {
        observer.changeRoutesHandled(result, second, third);
    });
}
