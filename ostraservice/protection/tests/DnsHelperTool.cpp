// A stand-in for the service around the DNS helper: one long-lived process that takes one
// step per line on standard input and answers "ok <step>" (or "failed <step>") on standard
// output, so a test can run the helper as the service would and kill it mid-way.
//
//   register GUID NAME     pair an adapter GUID with a link in the interface map
//   setting KEY VALUE      store a text setting
//   start                  construct the helper and initialize it (the service's start)
//   metric                 enableMetricBasedDnsLeakPrevention
//   change GUID            changeDnsSettings; failed when the change is not in effect
//   restore                restoreDnsSettings
//   crash GUID             changeDnsSettings, then SIGKILL to itself
//   quit
#include <csignal>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/protection/HLXDnsHelper.h"
#include "platform/InterfaceMap.h"

int main() {
    // Standard output carries the replies only.
    jv::logging::setLogLevel(6);
    jv::logging::setLogCallback([](JV::LogLevel level, const std::string& message) {
        std::cerr << static_cast<int>(level) << ": " << message << std::endl;
    });
    std::unique_ptr<HLXDnsHelper> helper;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string step, first, second;
        words >> step >> first >> second;
        bool ok = true;
        if (step == "register") {
            ok = plat::registerInterface(first, second);
        } else if (step == "setting") {
            SettingsManager::instance().setStringValue(first, second);
        } else if (step == "start") {
            helper = std::make_unique<HLXDnsHelper>();
            helper->initialize();
        } else if (step == "metric" && helper) {
            ok = helper->enableMetricBasedDnsLeakPrevention();
        } else if ((step == "change" || step == "crash") && helper) {
            helper->changeDnsSettings(first);
            if (step == "crash") std::raise(SIGKILL);
            ok = helper->changeInEffect();
        } else if (step == "restore" && helper) {
            ok = helper->restoreDnsSettings();
        } else if (step == "quit") {
            std::cout << "ok quit" << std::endl;
            return 0;
        } else {
            ok = false;
        }
        std::cout << (ok ? "ok " : "failed ") << step << std::endl;
    }
    return 0;
}
