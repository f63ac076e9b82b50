// VelmoraUninstaller (jvvpnuninstall): removes the product; the exit code is its answer.
#include <vector>

#include "newInstaller/uninstall/UninstallerEntry.h"
#include "platform/Text.h"

int main(int argc, char** argv) {
    std::vector<std::u16string> elements;
    for (int i = 1; i < argc; ++i) elements.push_back(plat::toUtf16(argv[i]));
    return yp::uninstallerMain(elements);
}
