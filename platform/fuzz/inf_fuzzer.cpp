// Driver package descriptions from outside: any text through the INF reader and what the
// device layers ask of it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/devices/InfFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::devices::InfFile inf;
    if (!inf.parse(std::string(reinterpret_cast<const char*>(data), size))) return 0;
    inf.classGuid();
    inf.driverVersion();
    for (const auto& model : inf.models()) {
        plat::devices::InfService service;
        inf.service(model.installSection, service);
    }
    plat::devices::InfService service;
    inf.service("DefaultInstall.NTamd64", service);
    inf.sourceFiles();
    return 0;
}
