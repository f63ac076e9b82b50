// An update check in a process of its own, for the tests between users: starts one check of
// the update-channel handler and prints every log line (and "started", "ended") on its
// output until its standard input closes. A data folder written "shared:<folder>" stands for
// this user's folder below that shared update folder ("refused: <why>" and exit 3 when it
// cannot be had); "available" is printed when the check has the update.
//   ostragui_vorn2_check_probe <server url> <data folder> <root certificate>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/logging/HLXLogLine.h"
#include "ostragui/services/UpdateFolder.h"
#include "ostragui/services/Vorn2UpdateHandler.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    QCoreApplication app(argc, argv);
    jv::logging::setTaggedLogCallback([](JV::LogLevel, const std::string& category, const std::string& message) {
        std::printf("%s: %s\n", category.c_str(), message.c_str());
        std::fflush(stdout);
    });
    Vorn2UpdateEnvironment environment;
    environment.serverUrl = argv[1];
    const std::string data = argv[2];
    if (data.rfind("shared:", 0) == 0) {
        std::string problem;
        environment.updateBasePath = userUpdateFolder(data.substr(7), problem);
        if (environment.updateBasePath.empty()) {
            std::printf("refused: %s\n", problem.c_str());
            return 3;
        }
        std::printf("folder: %s\n", environment.updateBasePath.c_str());
    } else {
        environment.updateBasePath = data + "/";
    }
    environment.kytRootCertificate = argv[3];
    environment.channelName = "chanA";
    environment.userAgent = "Velmora/3.0";
    environment.provisioningHost = "localhost";
    int result = 0;
    {
        Vorn2UpdateHandler handler(environment, false);
        QObject::connect(&handler, &Vorn2UpdateHandler::isActiveChanged, [](bool active) {
            std::printf("%s\n", active ? "active" : "ended");
            std::fflush(stdout);
        });
        QObject::connect(&handler, &Vorn2UpdateHandler::updateAvailable, [] {
            std::printf("available\n");
            std::fflush(stdout);
        });
        result = handler.checkUpdates() ? 0 : 1;
        std::printf("started\n");
        std::fflush(stdout);
        QSocketNotifier input(0, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char byte;
            if (::read(0, &byte, 1) <= 0) app.quit();
        });
        app.exec();
    }
    jv::logging::setTaggedLogCallback(nullptr);
    return result;
}
