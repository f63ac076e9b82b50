// Which recorded installation folders may be removed: judged by what they are on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "newInstaller/install-common/InstallationFolder.h"
#include "platform/KnownFolders.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

TEST(InstallationFolder, ProtectedFoldersStayAndAnOrdinaryOneGoes) {
    ASSERT_TRUE(plat::prepareStateRoot());
    const std::string programs = plat::knownFolderPath(plat::KnownFolder::ProgramFilesX86);
    const std::string keep = programs + "/Corvalt/Velmora";
    const std::string old = programs + "/Corvalt/Old";
    fs::create_directories(keep + "/sub");
    fs::create_directories(old + "/x64");
    const std::string otherDesktop = plat::knownFolderPath(plat::KnownFolder::Desktop, 65534);
    // A link with an unrelated name that leads to the installation to keep, so comparing path
    // texts would not be enough to protect it.
    fs::create_symlink(keep, plat::statePath("link-to-new"));
    // The files make a wrong removal visible and give the right one a folder with content to
    // clear.
    std::ofstream(keep + "/Velmora") << "program";
    std::ofstream(old + "/x64/drivelift64") << "tool";

    // Several of these are the kept installation reached another way: with a closing slash, from
    // inside, through the link, or from the parent that holds it. A missing folder and an empty
    // path are refused as well, not counted as already removed.
    const std::string refused[] = {
        "/",
        plat::stateRoot(),
        plat::statePath("Windows"),
        programs,
        plat::knownFolderPath(plat::KnownFolder::CommonDesktop),
        fs::path(otherDesktop).parent_path().string(),
        otherDesktop,
        plat::statePath("ProgramData/Microsoft/Windows"),  // above the start menu, not made yet
        keep,
        keep + "/",
        keep + "/sub",
        plat::statePath("link-to-new"),
        programs + "/Corvalt",  // holds the new installation
        old + "/missing",
        "",
    };
    for (const std::string& folder : refused) {
        // The answer is the reason as text, and an empty one means the folder may go.
        EXPECT_NE(whyFolderIsProtected(plat::toUtf16(folder), plat::toUtf16(keep)), "") << folder;
        // The removal really runs for each entry, root included, so it must refuse by itself and
        // not count on callers asking for the reason first.
        EXPECT_FALSE(removeInstallationFolder(plat::toUtf16(folder), plat::toUtf16(keep))) << folder;
    }
    EXPECT_TRUE(fs::exists(keep + "/Velmora"));
    EXPECT_TRUE(fs::exists(keep + "/sub"));
    EXPECT_TRUE(fs::exists(otherDesktop));

    // The installation folders themselves have no system role: their programs may be run and ended.
    EXPECT_EQ(whyFolderIsSystemFolder(plat::toUtf16(keep)), "");
    EXPECT_NE(whyFolderIsSystemFolder(u"/"), "");
    EXPECT_NE(whyFolderIsSystemFolder(plat::toUtf16(keep + "/Velmora")), "");  // a file
    // Lying beside the kept installation, under the same parent, does not protect a folder.
    EXPECT_EQ(whyFolderIsProtected(plat::toUtf16(old), plat::toUtf16(keep)), "");
    EXPECT_TRUE(removeInstallationFolder(plat::toUtf16(old), plat::toUtf16(keep)));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(keep + "/Velmora"));
}

}  // namespace
