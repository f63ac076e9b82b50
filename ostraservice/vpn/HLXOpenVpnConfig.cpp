#include "ostraservice/vpn/HLXOpenVpnConfig.h"

#include <cctype>

#include "common/logging/HLXLogLine.h"
#include "common/paths/HLXFilePath.h"
#include "common/paths/JVFileUtil.h"
#include "common/text/HLXStringUtils.h"

namespace {

constexpr const char* kCreateTag = "HLXVpnProtocolOpenVpn::createOpenVpnConfig";
constexpr const char* kOverrideTag = "HLXVpnProtocolOpenVpn::handleConfigOverride";

void debugLine(const char* text) { HLXLogLine(JV::LogLevel::Debug, kCreateTag) << text; }

// Non-empty elements of an additional-options list, each logged as it is added.
void appendOptions(std::vector<std::string>& lines, const std::vector<std::string>& options, const char* logText) {
    for (const auto& option : options) {
        if (option.empty()) continue;
        HLXLogLine(JV::LogLevel::Debug, kCreateTag) << logText << option;
        lines.push_back(option);
    }
}

}  // namespace

HLXOpenVpnConfig::HLXOpenVpnConfig(IHLXOpenVpnConfigSettings& settings, IHLXOpenVpnConfigContext& context)
    : settings_(settings), context_(context) {}

bool HLXOpenVpnConfig::isValidServerHost(const std::string& host) {
    if (host.empty()) return false;
    for (const char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':') return false;
    }
    return true;
}

std::string HLXOpenVpnConfig::withoutKeyBlock(const std::string& text, const std::string& separator) {
    std::vector<std::string> kept;
    bool inKey = false;
    for (const auto& line : HLXStringUtils::split(text, separator)) {
        if (line == "</key>") inKey = false;
        if (!inKey) kept.push_back(line);
        if (line == "<key>") {
            inKey = true;
            kept.push_back("[private key not logged]");
        }
    }
    return HLXStringUtils::join(separator, kept);
}

bool HLXOpenVpnConfig::isDhcpPreReleaseNeeded(const HLXOpenVpnConfigState& state) const {
    if (settings_.isOpenVpnDhcpPreReleaseEnabled()) {
        HLXLogLine(JV::LogLevel::Debug, "HLXVpnProtocolOpenVpn::isDhcpPreReleaseNeeded")
            << "Dhcp pre-release enabled via setting";
        return true;
    }
    return state.tapDriverStartFailedDueDhcpIssue || state.openVpnTerminatedAbruptly;
}

int HLXOpenVpnConfig::appendConnectionBlocks(const HLXSiteConfigPriv& site, const HLXOpenVpnConfigState& state,
                                             std::vector<std::string>& lines) const {
    const std::vector<std::string> hosts{site.dns};
    int blocks = 0;
    for (const auto& connection : site.connections) {
        if (connection.udpPort != 0) {
            if (!state.udpAllowed) {
                HLXLogLine(JV::LogLevel::Info, kCreateTag) << "VPN over UDP skipped";
                continue;
            }
            lines.push_back("<connection>");
            if (connection.fragment != 0) lines.push_back("fragment " + std::to_string(connection.fragment));
            for (const auto& host : hosts)
                lines.push_back("remote " + host + " " + std::to_string(connection.udpPort) + " udp");
            lines.push_back("proto udp");
            lines.push_back("explicit-exit-notify 1");
            appendOptions(lines, settings_.getAdditionalOpenVpnUdpConfigs(), "Adding openvpn udp config:");
            lines.push_back("</connection>");
        } else {
            if (!state.tcpAllowed) {
                HLXLogLine(JV::LogLevel::Info, kCreateTag) << "VPN over TCP skipped";
                continue;
            }
            lines.push_back("<connection>");
            for (const auto& host : hosts)
                lines.push_back("remote " + host + " " + std::to_string(connection.tcpPort) + " tcp");
            lines.push_back("proto tcp-client");
            appendOptions(lines, settings_.getAdditionalOpenVpnTcpConfigs(), "Adding openvpn tcp config:");
            lines.push_back("</connection>");
        }
        ++blocks;
    }
    return blocks;
}

bool HLXOpenVpnConfig::createOpenVpnConfig(const HLXSiteConfigPriv& siteRecord, HLXOpenVpnConfigState& state) {
    if (!context_.isVpnOperationsAllowed()) {
        HLXLogLine(JV::LogLevel::Info, kCreateTag) << "Operations not allowed for this protocol";
        return false;
    }
    if (state.starting && !state.configText.empty()) {
        HLXLogLine(JV::LogLevel::Info, kCreateTag) << "Already starting VPN, use current config";
        return true;
    }
    HLXLogLine(JV::LogLevel::Info, kCreateTag) << "";
    const HLXSiteConfigPriv site = siteRecord;

    const std::string driverGuid = settings_.driverGuid();
    if (driverGuid.empty()) {
        HLXLogLine(JV::LogLevel::Warning, kCreateTag) << "Invalid driver GUID in registry:" << driverGuid;
        return false;
    }
    // The host goes into "remote" and "verify-x509-name" lines: a line break or blank in it
    // would let the site list add options of its own.
    if (!isValidServerHost(site.dns)) {
        HLXLogLine(JV::LogLevel::Error, kCreateTag) << "Invalid server host name in site:" << site.id;
        return false;
    }
    const std::string key = settings_.getPrivateKeyAsEncryptedPem();
    if (key.empty()) {
        HLXLogLine(JV::LogLevel::Error, kCreateTag) << "Private key not available";
        return false;
    }

    std::vector<std::string> lines{"<ca>", settings_.getCas(), "</ca>", "<key>", key, "</key>"};
    lines.push_back("cert \"" + settings_.clientCertificatePath() + "\"");
    const int32_t verb = settings_.openVpnVerb();
    lines.push_back(verb >= 1 ? "verb " + std::to_string(verb) : "verb 4");
    lines.push_back("client");
    lines.push_back("dev tun");
    if (settings_.isOpenVpnSuppressTimestampsEnabled()) lines.push_back("suppress-timestamps");
    const std::string devNodeLine = "dev-node " + driverGuid;
    lines.push_back(devNodeLine);
    if (settings_.isOpenVpnDnsRegisterEnabled()) {
        debugLine("Enabling OpenVPN DNS register");
        lines.push_back("register-dns");
    }
    lines.push_back("preresolve");
    if (settings_.isOpenVpnSocketSizeModEnabled()) {
        debugLine("Changing socket buffer sizes");
        lines.push_back("sndbuf 524288");
        lines.push_back("rcvbuf 524288");
    }
    if (settings_.getIPv6Behavior() == "1" && !context_.isIpv6Supported()) {
        debugLine("Enabling netsh ipv6 error ignore");
        lines.push_back("ignore-netsh-ipv6-errors");
    }
    if (settings_.isSetDefaultRoute()) {
        debugLine("Enabling default route modification");
        lines.push_back("route-mod-default");
    }
    const std::string leakMode = settings_.getDnsLeakPreventionMode();
    if (leakMode == "1" || leakMode == "2" || leakMode == "3" || leakMode == "4") {
        debugLine("Enabling OpenVPN DNS leak prevention");
        lines.push_back("block-outside-dns");
    }
    if (settings_.isAllowRecursiveRouting()) {
        debugLine("Enabling allow-recursive-routing");
        lines.push_back("allow-recursive-routing");
    }
    const bool wintun = settings_.isWintunSupported();
    if (!wintun && (state.tapDriverStartFailedDueDhcpIssue || state.tapDriverStartFailedDueGeneralIssue)) {
        debugLine("Enabling tap-sleep");
        lines.push_back("tap-sleep 2");
    }
    if (!wintun && isDhcpPreReleaseNeeded(state)) {
        debugLine("Enabling dhcp-pre-release");
        lines.push_back("dhcp-pre-release");
    }
    const std::string driverName = settings_.currentlySelectedDriverName();
    if (wintun) {
        debugLine("Enabling wintun");
        lines.push_back("windows-driver wintun " + driverName);
    } else {
        debugLine("Enabling tap");
        lines.push_back("windows-driver tap-windows6 " + driverName);
    }
    lines.push_back("route-delay 0 12");
    lines.push_back("push-peer-info");
    if (settings_.openVpnPeerIdEnabled()) {
        HLXLogLine(JV::LogLevel::Info, kCreateTag) << "PeerId feature enabled";
        lines.push_back("setenv UV_HLX peerid:2");
    }
    lines.push_back("setenv UV_HLX_ext \"sessionid:" + context_.getSessionId() + " random:" + context_.getRandomId() +
                    "\"");
    lines.push_back("replay-window 512 15");
    const std::string managementLine = "management 127.0.0.1 " + std::to_string(state.managementPort);
    lines.push_back(managementLine);
    for (const char* fixed : {"management-client", "management-hold", "management-query-remote",
                              "management-query-passwords", "management-log-cache 50000", "nobind", "float",
                              "resolv-retry 20", "server-poll-timeout 10", "persist-key", "mute-replay-warnings",
                              "remote-cert-tls server", "allow-compression no"})
        lines.push_back(fixed);
    lines.push_back(site.cipherFallbackOption);
    lines.push_back("auth-nocache");
    const std::string host = settings_.copyString(site.dns);
    HLXLogLine(JV::LogLevel::Debug, kCreateTag) << "validating openvpn server hostname with:" << host;
    lines.push_back("verify-x509-name " + host + " subjectAltNameDNS");
    appendOptions(lines, settings_.getAdditionalOpenVpnConfigs(), "Adding openvpn config:");
    if (appendConnectionBlocks(site, state, lines) == 0) {
        HLXLogLine(JV::LogLevel::Warning, kCreateTag) << "No connections available";
        return false;
    }
    lines.push_back(std::string());

    state.configText = HLXStringUtils::join("\n", lines);
    handleConfigOverride(state, managementLine, devNodeLine, "\n");
    settings_.setDefaultSite(site.id);
    return true;
}

void HLXOpenVpnConfig::handleConfigOverride(HLXOpenVpnConfigState& state, const std::string& managementLine,
                                            const std::string& devNodeLine, const std::string& separator) {
    const std::string path = settings_.getOpenVpnOverridePath();
    if (path.empty()) return;
    HLXLogLine(JV::LogLevel::Debug, kOverrideTag) << "Trying to use overriden conf from path:" << path;
    if (!HLXFilePath(path).exists()) {
        HLXLogLine(JV::LogLevel::Warning, kOverrideTag) << "Failed to open conf file";
        return;
    }
    const std::vector<uint8_t> bytes = JVFileUtil::readFile(path);
    // Empty lines are dropped: a file with nothing but blank lines leaves the text alone.
    std::vector<std::string> lines;
    for (auto& part : HLXStringUtils::split(std::string(bytes.begin(), bytes.end()), separator)) {
        if (!part.empty()) lines.push_back(std::move(part));
    }
    for (auto& line : lines) {
        if (line.size() > 10 && HLXStringUtils::startsWith(line, "management ")) {
            line = managementLine;
        } else if (line.size() > 7 && HLXStringUtils::startsWith(line, "dev-node")) {
            line = devNodeLine;
        }
    }
    if (lines.empty()) return;
    state.configText = HLXStringUtils::join(separator, lines);
    HLXLogLine(JV::LogLevel::Debug, kOverrideTag) << "Overriden config from file:" << path;
    HLXLogLine(JV::LogLevel::Debug, kOverrideTag) << withoutKeyBlock(state.configText, separator);
}
