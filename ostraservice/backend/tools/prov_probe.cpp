// prov_probe: one provisioning manager driven from the command line against a backend.
//
//   prov_probe [--api URL] [--ca FILE] [--gateway URL] [--cert FILE --key FILE]
//              [--credentials-state N] [--connected | --disconnected] [--user-agent TEXT]
//              [--language TAG] [--no-device-id] [--set-string KEY=VALUE]... [--manual-clock]
//              [--ipsec-supported] [--responses FILE] [--verbose] COMMAND...
//
// Set-up: --cert/--key are stored as client.crt/client.key first; then beginSetup and
// finalizeSetup with the URL, the CAs of --ca, the user agent and the language.
// Commands run in order on the manager's thread (and the probe waits for the last one to
// finish before it ends); results go to standard output:
//   upload-config [REV]   the handler's upload (a new revision when REV is absent)
//   download-config       a download; download-config-forced a forced one
//   toggle                a protection toggle (the upload follows 2000 ms later)
//   credentials           createCredentialsRequest
//   status                a client-status request
//   renew-check           checkCertRenewal
//   health                a connection health check
//   ipsec                 requestIpSecCertificateIfNeeded
//   plog-on U, plog-off U the protection log switched for user U (GUI user "ipc-U")
//   plog-status U, plog-status-forced U, plog-delete U   the GUI's other protection-log wishes
//   dl ID URL, dl-force ID URL   a cached download (path <--dl-out>/<ID>.png; the bytes go
//                         to <--dl-out>/<ID>.bin); dl-wait waits for its outcome (60 s at most)
//                         and prints "dl-active=<downloads not yet ended>"
//   connecting            the tunnel is connecting (connect/disconnect end it); each of the
//                         three tells the manager of the change
// --responses FILE gets the protection-log answers ("config <gui user> <json>", "data ...");
// --verbose logs at the most detailed level.
//   connect, disconnect   the tunnel state the manager sees
//   wait                  runs tasks until the queue is idle and no toggle waits (120 s at most)
//   advance MS            moves the manual clock (--manual-clock: time stands still otherwise)
//   sleep MS              runs tasks for MS milliseconds
// Output lines: "finalize=<error>", "queued=<0|1>", "update error=E kind=K status=S",
// "message id=... reason=...", "idle=<0|1>"; at the end "uploaded=<revision>",
// "api-address=<address>", "sites=<count>", "credentials-state=<n>", "backend-now=<s>", "ipsec-info=<usage>",
// "prot-log-enabled=<0|1>", "prot-log-setting=<stored configuration>".
#include "platform/Registry.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/backend/HLXBackendConfigHandler.h"
#include "ostraservice/backend/HLXCachedDownloader.h"
#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/backend/tests/BackendDoubles.h"
#include "ostraservice/core/OstraAgentInterfaces.h"

namespace {

// Each result line goes out in one stdio call: the log writes to standard output from other threads.
template <typename... Parts>
void printLine(const Parts&... parts) {
    std::ostringstream line;
    (line << ... << parts) << '\n';
    const std::string text = line.str();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class PrintingObserver : public IProvisioningManagerObserver {
public:
    std::string responsesFile;
    void provisioningUpdate(OstraError error, int kind, int status, const std::string&, const std::string&,
                            const std::string&) override {
        printLine("update error=", error, " kind=", kind, " status=", status);
    }
    void onMOTDOrBackendAPIFailWithTextExplanation(const std::string& id, const std::string& reason,
                                                   const std::string& title, const std::string& message,
                                                   const std::string&, const std::string&) override {
        printLine("message id=", id, " reason=", reason, " title=", title, " text=", message);
    }
    void protectionLogConfigResponse(const std::string& account, const std::string& body) override {
        respond("config " + account + " " + body);
    }
    void protectionLogDataResponse(const std::string& account, const std::string& body) override {
        respond("data " + account + " " + body);
    }
    void respond(const std::string& line) const {
        if (responsesFile.empty()) return;
        std::ofstream(responsesFile, std::ios::app) << line << "\n";
    }
    void onConnectionHealthCheckRequestCompleted(bool healthy) override {
        printLine("health=", (healthy ? 1 : 0));
    }
};

// Prints each download outcome ("dl-completed id=I size=N setting=S", "dl-failed id=I
// retry=R reason=N") and writes the bytes beside the target path.
class DownloadPrinter : public IHLXCachedDownloaderObserver {
public:
    HLXCachedDownloader* downloader = nullptr;
    std::string folder;
    int outcomes = 0;
    void downloadCompleted(const std::string& id, const std::string& url, const std::string&,
                           const std::vector<uint8_t>& data) override {
        ++outcomes;
        if (!folder.empty()) std::ofstream(folder + "/" + id + ".bin", std::ios::binary).write(
            reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        const std::string setting =
            SettingsManager::instance().getStringValue(HLXCachedDownloader::settingNameOf(url));
        printLine("dl-completed id=", id, " size=", data.size(), " setting=", setting);
    }
    void downloadFailed(const std::string& id, const std::string&, const std::string&, bool retry) override {
        ++outcomes;
        printLine("dl-failed id=", id, " retry=", retry, " reason=", downloader->lastFailureReason());
    }
};

bool removeMachineGuid() {
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Cryptography", 0,
                            plat::KEY_SET_VALUE | plat::KEY_WOW64_64KEY, &key) != 0)
        return true;  // nothing to remove
    plat::RegDeleteValueW(key, u"MachineGuid");
    plat::RegCloseKey(key);
    return true;
}

int usage() {
    std::cerr << "usage: prov_probe [--api URL] [--ca FILE] [--gateway URL] [--cert FILE --key FILE]\n"
                 "       [--credentials-state N] [--connected|--disconnected] [--user-agent T] [--language L]\n"
                 "       [--no-device-id] [--set-string KEY=VALUE]... [--manual-clock] [--ipsec-supported]\n"
                 "       COMMAND...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string api, caFile, gateway, certFile, keyFile, userAgent = "prov_probe/1.0", language;
    int credentialsState = -1;
    bool connected = false;
    bool noDeviceId = false;
    bool manualClock = false;
    bool ipSecSupported = false;
    bool verbose = false;
    std::string responsesFile;
    std::string downloadFolder;
    std::vector<std::string> commands;
    std::vector<std::string> settingsToSet;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string number;
        if (arg == "--api") {
            if (!value(api)) return usage();
        } else if (arg == "--ca") {
            if (!value(caFile)) return usage();
        } else if (arg == "--gateway") {
            if (!value(gateway)) return usage();
        } else if (arg == "--cert") {
            if (!value(certFile)) return usage();
        } else if (arg == "--key") {
            if (!value(keyFile)) return usage();
        } else if (arg == "--user-agent") {
            if (!value(userAgent)) return usage();
        } else if (arg == "--language") {
            if (!value(language)) return usage();
        } else if (arg == "--credentials-state") {
            if (!value(number)) return usage();
            credentialsState = std::atoi(number.c_str());
        } else if (arg == "--connected") {
            connected = true;
        } else if (arg == "--disconnected") {
            connected = false;
        } else if (arg == "--set-string") {
            if (!value(number) || number.find('=') == std::string::npos) return usage();
            settingsToSet.push_back(number);
        } else if (arg == "--manual-clock") {
            manualClock = true;
        } else if (arg == "--no-device-id") {
            noDeviceId = true;
        } else if (arg == "--ipsec-supported") {
            ipSecSupported = true;
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--dl-out") {
            if (!value(downloadFolder)) return usage();
        } else if (arg == "--responses") {
            if (!value(responsesFile)) return usage();
        } else if (arg.rfind("--", 0) == 0) {
            return usage();
        } else {
            commands.push_back(arg);
        }
    }
    if (noDeviceId) removeMachineGuid();
    if (ipSecSupported) SettingsManager::instance().setBoolValue("OverrideIsIpSecSupported", true);
    if (verbose) jv::logging::setLogLevel(6);
    for (const std::string& assignment : settingsToSet) {
        const std::size_t eq = assignment.find('=');
        SettingsManager::instance().setStringValue(assignment.substr(0, eq), assignment.substr(eq + 1));
    }

    std::shared_ptr<HLX::ManualTaskClock> manual;
    if (manualClock) {
        const int64_t wallTicks = std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::system_clock::now().time_since_epoch()).count() * 10;
        manual = std::make_shared<HLX::ManualTaskClock>(wallTicks, 0);
    }
    std::shared_ptr<HLX::TaskClock> clock = manual ? std::static_pointer_cast<HLX::TaskClock>(manual)
                                                   : HLX::systemTaskClock();
    auto scheduler = std::make_shared<HLX::TaskScheduler>(clock);
    backendtest::FakeServiceState state;
    state.connected = connected;
    PrintingObserver observer;
    observer.responsesFile = responsesFile;
    ProvisioningManager::Options options;
    options.gatewayBase = gateway;
    options.clock = clock;
    auto manager = std::make_unique<ProvisioningManager>(&state, &observer, scheduler, options);

    if (!certFile.empty() && !keyFile.empty()) {
        SettingsManager& settings = SettingsManager::instance();
        const std::string key = readFile(keyFile);
        const bool keyStored = settings.storeEncryptedPrivateKey(
            manager->credentialFilePath(SettingsManager::privateKeyFileName()),
            SettingsManager::encryptWithBuiltInKey(std::vector<uint8_t>(key.begin(), key.end())));
        if (!keyStored || !manager->saveClientCertificate(readFile(certFile))) {
            std::cerr << "prov_probe: could not store the client credentials" << std::endl;
            return 1;
        }
    }
    manager->beginSetup();
    ProvisioningSetupData setup;
    setup.clientUserAgent = userAgent;
    setup.language = language;
    setup.backendUrl = api;
    if (!caFile.empty()) setup.caCertificates = readFile(caFile);
    const int32_t finalized = manager->finalizeSetup(setup);
    printLine("finalize=", finalized);
    if (credentialsState >= 0) manager->setCredentialsState(credentialsState);

    const auto idle = [&] {
        return !manager->requestQueue().currentRequest() && !manager->isHealthCheckActive() &&
               !scheduler->containsTask(HLXBackendConfigHandler::kSettingsToggleTaskName);
    };
    const auto pumpFor = [&](std::chrono::milliseconds span, bool untilIdle) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            scheduler->runDueTasks(false);
            if (untilIdle && idle()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return idle();
    };

    HLXBackendConfigHandler& handler = manager->backendConfigHandler();
    DownloadPrinter downloads;
    downloads.folder = downloadFolder;
    std::unique_ptr<HLXCachedDownloader> downloader;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string& command = commands[i];
        const bool hasArgument = i + 1 < commands.size() && commands[i + 1].find_first_not_of("0123456789abcdef-{}") ==
                                                                 std::string::npos;
        if (command == "upload-config") {
            std::string revision;
            if (hasArgument) revision = commands[++i];
            const bool queued = handler.updateServerConfig(revision, false);
            printLine("queued=", queued);
        } else if (command == "download-config" || command == "download-config-forced") {
            const bool queued = manager->downloadConfig(command == "download-config-forced");
            printLine("queued=", queued);
        } else if (command == "credentials") {
            const bool queued = manager->createCredentialsRequest();
            printLine("queued=", queued);
        } else if (command == "status") {
            const bool queued = manager->createStatusRequest("probe-user", false);
            printLine("queued=", queued);
        } else if (command == "renew-check") {
            const bool queued = manager->checkCertRenewal();
            printLine("renewal=", queued);
        } else if (command == "health") {
            const bool sent = manager->sendConnectionHealthCheckRequest();
            printLine("health-sent=", sent);
        } else if (command == "ipsec") {
            manager->requestIpSecCertificateIfNeeded();
        } else if (command == "toggle") {
            handler.trackingProtectionChanged();
        } else if (command == "connect" || command == "disconnect" || command == "connecting") {
            state.connected = command == "connect";
            state.connecting = command == "connecting";
            manager->handleConnectionStateChange();
        } else if (command.rfind("plog-", 0) == 0 && i + 1 < commands.size()) {
            const std::string user = commands[++i];
            const ProtectionLog::ClientInfo client{"ipc-" + user, user};
            if (command == "plog-on" || command == "plog-off")
                manager->createProtectionLogConfigRequest(client, command == "plog-on", false, false);
            else if (command == "plog-status" || command == "plog-status-forced")
                manager->getProtectionLogStatus(client, command == "plog-status-forced");
            else if (command == "plog-delete")
                manager->clearProtectionLogData(client);
            else
                return usage();
        } else if (command == "wait") {
            const bool wasIdle = pumpFor(std::chrono::seconds(120), true);
            printLine("idle=", wasIdle);
        } else if (command == "advance" && hasArgument && manual) {
            manual->advance(std::atoi(commands[++i].c_str()));
            scheduler->runDueTasks(false);
            if (downloader) printLine("dl-outcomes=", downloads.outcomes);
        } else if ((command == "dl" || command == "dl-force") && i + 2 < commands.size()) {
            const std::string id = commands[++i];
            const std::string url = commands[++i];
            if (!downloader) {
                downloader = std::make_unique<HLXCachedDownloader>(scheduler, &downloads, clock);
                downloads.downloader = downloader.get();
            }
            const bool accepted =
                downloader->downloadFile(id, url, userAgent, downloadFolder + "/" + id + ".png", command == "dl-force");
            printLine("dl-accepted=", accepted);
        } else if (command == "dl-wait") {
            const int before = downloads.outcomes;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (downloads.outcomes == before && std::chrono::steady_clock::now() < end) {
                scheduler->runDueTasks(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (downloader) printLine("dl-active=", downloader->activeDownloadCount());
        } else if (command == "sleep" && hasArgument) {
            pumpFor(std::chrono::milliseconds(std::atoi(commands[++i].c_str())), false);
        } else {
            std::cerr << "prov_probe: unknown command " << command << std::endl;
            return 2;
        }
    }
    // What the last command started finishes before the results are read.
    pumpFor(std::chrono::seconds(120), true);
    const std::string uploaded = SettingsManager::instance().getUploadedConfigRevision();
    const std::string apiAddress = SettingsManager::instance().getApiAddress();
    printLine("uploaded=", uploaded);
    printLine("api-address=", apiAddress);
    printLine("sites=", manager->getSites().size());
    printLine("credentials-state=", manager->credentialsState());
    const int64_t backendNow = manager->getComputedBackendNow();
    printLine("backend-now=", backendNow);
    const std::string ipSecInfo = manager->ipSecCertificateInfo();
    printLine("ipsec-info=", ipSecInfo);
    const bool protectionLogOn = manager->isProtectionLogEnabled();
    printLine("prot-log-enabled=", protectionLogOn);
    const std::string protectionLogSetting = SettingsManager::instance().getStringValue("ProtLogConfig");
    printLine("prot-log-setting=", protectionLogSetting);
    downloader.reset();
    manager.reset();
    return 0;
}
