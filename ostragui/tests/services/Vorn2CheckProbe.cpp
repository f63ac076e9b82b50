// An update check in a process of its own, for the tests between users: starts one check of
// the update-channel handler and prints every log line (and "started", "ended") on its
// output until its standard input closes.
//   ostragui_vorn2_check_probe <server url> <data folder> <root certificate>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/logging/HLXLogLine.h"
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
    environment.updateBasePath = std::string(argv[2]) + "/";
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
