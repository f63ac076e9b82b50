// applist_cli: the store-app list library from the command line, as the GUI sees it.
//   applist_cli list                      one app a line: name<TAB>publisher<TAB>full name<TAB>logo yes|no
//   applist_cli lookup <full name>        that app's line, exit 1 when there is none
//   applist_cli icon <full name> [file]   "<width> <height> <bytes>", the pixels into file; exit 1 when refused
//   applist_cli import-flatpak [dir...]   fills the catalog from Flatpak installations (default: the machine's)
// Log lines the library hands out go to standard error.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "HLXAppListHelper.h"
#include "platform/FlatpakImport.h"
#include "platform/PackageCatalog.h"
#include "platform/Text.h"

namespace {

void printItem(const HLXAppListHelperAppItem& item) {
    std::printf("%s\t%s\t%s\t%s\n", plat::toUtf8(item.getAppName()).c_str(), plat::toUtf8(item.getAppPublisher()).c_str(),
                plat::toUtf8(item.getPackageFullName()).c_str(), item.hasLogo() ? "yes" : "no");
}

int usage() {
    std::fprintf(stderr, "usage: applist_cli list | lookup <full name> | icon <full name> [file] | import-flatpak [dir...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "import-flatpak") {
        std::vector<std::string> dirs(argv + 2, argv + argc);
        if (dirs.empty()) dirs = plat::defaultFlatpakInstallations();
        try {
            const auto packages = plat::importFlatpakInstallations(dirs);
            plat::writePackageCatalog(plat::packageCatalogPath(), packages);
            std::printf("%zu\n", packages.size());
        } catch (const plat::HResultError& e) {
            std::fprintf(stderr, "applist_cli: %s (%d)\n", e.what(), e.code());
            return 1;
        }
        return 0;
    }
    HLXAppListHelper helper;
    helper.setLogHandler([](JV::LogLevel level, const std::u16string& message) {
        std::fprintf(stderr, "%d %s\n", static_cast<int>(level), plat::toUtf8(message).c_str());
    });
    int rc = 0;
    if (command == "list" && argc == 2) {
        for (const auto& item : helper.getStoreApps()) printItem(*item);
    } else if (command == "lookup" && argc == 3) {
        const auto item = helper.getAppDetailsWithPackageName(plat::toUtf16(argv[2]));
        if (item) printItem(*item);
        else rc = 1;
    } else if (command == "icon" && (argc == 3 || argc == 4)) {
        std::vector<uint8_t> pixels;
        int width = 0;
        int height = 0;
        if (helper.getStoreAppIconData(plat::toUtf16(argv[2]), pixels, width, height)) {
            std::printf("%d %d %zu\n", width, height, pixels.size());
            if (argc == 4) {
                FILE* out = std::fopen(argv[3], "wb");
                if (!out || std::fwrite(pixels.data(), 1, pixels.size(), out) != pixels.size()) rc = 1;
                if (out && std::fclose(out) != 0) rc = 1;
            }
        } else {
            rc = 1;
        }
    } else {
        rc = usage();
    }
    helper.setLogHandler(nullptr);
    return rc;
}
