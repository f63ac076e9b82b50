// applist_cli and the shared library as the GUI gets them: the installed library's exports,
// the list, a lookup and a logo's pixels against python3's decoding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "AppListFixtures.h"
#include "platform/PackageCatalog.h"
#include "platform/testsupport/RunCommand.h"

namespace {

// The redirections need a shell, so quoting matters: the program path is quoted here, while
// callers quote paths inside args themselves. Error output is dropped unless withStderr merges it
// into the returned text.
std::string cli(const std::string& args, int* rc = nullptr, bool withStderr = false) {
    const auto r = jvtest::runCommand(std::string("'") + JV_APPLIST_CLI + "' " + args + (withStderr ? " 2>&1" : " 2>/dev/null"));
    if (rc) *rc = r.exitCode;
    return r.output;
}

TEST(AppListCli, ListsOnlyPickableAppsAndHandsOutLogoPixels) {
    ::setenv("JV_FLATPAK_INSTALLATIONS", "", 1);
    // The logo must exist before the catalog names it and the program, a separate process, reads
    // both.
    const std::string logos = applisttest::scratchFolder("logos");
    const std::string logo = logos + "/app44.png";
    ASSERT_TRUE(applisttest::writeRgbaPng(logo, 44, 44));
    ASSERT_TRUE(applisttest::pngfixAccepts(logo));
    const std::string normal = "Example.Notes_1.2.0.0_x64__2bcdefghjkmnp";
    // Of these five rows two survive: the framework, the resource package and the built-in
    // vendor's row with an empty display name are dropped. Pub.App gets both names from its family
    // name.
    plat::writePackageCatalog(
        plat::packageCatalogPath(),
        {applisttest::package("Example.Runtime_1.0.0.0_x64__2bcdefghjkmnp", "Runtime", "Example", true),
         applisttest::package("Example.Notes.Lang_1.0.0.0_x64_split.language-de_2bcdefghjkmnp", "Notes (de)",
                              "Example", false, true),
         applisttest::package("Builtin.Thing_1.0.0.0_x64__8wekyb3d8bbwe", "", "Microsoft Corporation"),
         applisttest::package("Pub.App_1.0.0.0_x64__1abcdefghjkmn", "", ""),
         applisttest::package(normal, "Notes", "Example Inc", false, false, logo)});

    int rc = -1;
    // Columns are name, publisher, full name and logo flag, separated by tabs, in catalog order.
    EXPECT_EQ(cli("list", &rc), "Pub.App\t1abcdefghjkmn\tPub.App_1.0.0.0_x64__1abcdefghjkmn\tno\n"
                                "Notes\tExample Inc\t" + normal + "\tyes\n");
    EXPECT_EQ(rc, 0);

    const std::string out = logos + "/pixels.raw";
    // The reply is width, height and byte count: 44 * 44 * 4 = 7744.
    EXPECT_EQ(cli("icon " + normal + " '" + out + "'", &rc), "44 44 7744\n");
    EXPECT_EQ(rc, 0);
    const std::string pixels = applisttest::readAll(out);
    const std::vector<uint8_t> expected = applisttest::pythonPixels(logo);
    // pythonPixels returns an empty vector when python3 fails, so the size is settled before
    // comparing.
    ASSERT_EQ(expected.size(), 7744u);
    EXPECT_EQ(pixels, std::string(expected.begin(), expected.end()));

    // The message goes to the error stream, hence the merged output here.
    EXPECT_EQ(cli("lookup Missing.App_1.0.0.0_x64__1abcdefghjkmn", &rc, true).find("empty package object") !=
                  std::string::npos,
              true);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(cli("lookup " + normal, &rc), "Notes\tExample Inc\t" + normal + "\tyes\n");
}

TEST(AppListCli, TheLibraryExportsOnlyItsTwoClasses) {
    // -D reads the dynamic symbol table, -C demangles, and --defined-only leaves out imported
    // symbols.
    const auto r = jvtest::runCommand(std::string("nm -DC --defined-only '") + JV_APPLIST_LIBRARY + "'");
    ASSERT_EQ(r.exitCode, 0);
    for (const char* name : {"HLXAppListHelper::HLXAppListHelper()", "HLXAppListHelper::getStoreApps()",
                             "HLXAppListHelper::getStoreAppIconData(", "HLXAppListHelper::setLogHandler(",
                             "HLXAppListHelperAppItem::HLXAppListHelperAppItem(HLXAppListHelperAppItem const&)",
                             "HLXAppListHelperAppItem::setHasLogo(bool)", "vtable for HLXAppListHelper"})
        EXPECT_NE(r.output.find(name), std::string::npos) << name;
    // The search is by substring, so an exported function that merely takes a plat:: type would
    // fail too.
    for (const char* name : {"plat::", "HLXLog::", "HLXAppListHelperImpl", "png_"})
        EXPECT_EQ(r.output.find(name), std::string::npos) << name;
}

}  // namespace
