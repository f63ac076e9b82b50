// Reboot-time file operations and global atoms, and jvreboot carrying them out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/RebootOps.h"
#include "platform/Registry.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

using plat::BYTE;
using plat::DWORD;

const std::string kJvreg = JV_TEST_JVREG;
const std::string kJvreboot = JV_TEST_JVREBOOT;

// The list as jvreg prints it, read back by python3 into a JSON list of its strings.
std::string pendingListSeenByPython() {
    // The whole python program stands between single quotes for the shell, so it can use only
    // double quotes itself. It takes what follows the first colon as comma-separated hex, decodes
    // it as UTF-16LE and splits it at the NULs; the last piece is dropped because it lies after
    // the final NUL. One delete of /srv/old, stored as the name and three NULs, thus reads as the
    // name and two empty strings.
    return jvtest::runCommand(
               kJvreg + " get 'HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager' "
                        "PendingFileRenameOperations | python3 -c '"
                        "import sys, json\n"
                        "text = sys.stdin.read().strip()\n"
                        "kind, _, data = text.partition(\":\")\n"
                        "raw = bytes.fromhex(data.replace(\",\", \"\"))\n"
                        "print(json.dumps(raw.decode(\"utf-16-le\").split(\"\\0\")[:-1]))'")
        .output;
}

// Stores the units as they stand, with no terminator added, so a test can write malformed lists. A
// failing ASSERT here leaves this helper only, not the test that called it.
void setRawList(const std::u16string& units) {
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, plat::kSessionManagerKey, 0, nullptr, 0,
                                    plat::KEY_ALL_ACCESS | plat::KEY_WOW64_64KEY, nullptr, &key, nullptr),
              0);
    // The size is in bytes, two for each UTF-16 unit: 13 units go in as 26 bytes. Each call
    // replaces the value, so one case leaves nothing for the next.
    plat::RegSetValueExW(key, plat::kPendingRenamesValue, 0, plat::REG_MULTI_SZ,
                         reinterpret_cast<const BYTE*>(units.data()), static_cast<DWORD>(units.size() * 2));
    plat::RegCloseKey(key);
}

TEST(RebootOps, DelayedOperationsAppendPairsInWindowsForm) {
    ASSERT_TRUE(plat::MoveFileExW(u"/srv/old", nullptr, plat::MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(plat::MoveFileExW(u"/srv/a", u"/srv/b", plat::MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(pendingListSeenByPython(), "[\"\\\\??\\\\/srv/old\", \"\", \"\\\\??\\\\/srv/a\", \"\\\\??\\\\/srv/b\", \"\"]\n");

    // The refused call must leave the list as it was, hence two pairs after it. The override is
    // lifted before setRawList has to write under HKLM.
    plat::testhooks::setElevated(false);
    EXPECT_FALSE(plat::MoveFileExW(u"/srv/c", nullptr, plat::MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    plat::testhooks::setElevated(std::nullopt);
    EXPECT_EQ(plat::pendingFileRenameOperations().size(), 2u);

    struct Case {
        const char* what;
        std::u16string units;
        std::size_t pairs;
        std::u16string lastTarget;
    };
    const Case cases[] = {
        {"terminated", std::u16string(u"\\??\\/a\0\0\0", 9), 1, u""},
        {"no final NUL", std::u16string(u"\\??\\/a\0\\??\\/b", 13), 1, u"\\??\\/b"},
        {"source only, unterminated", std::u16string(u"\\??\\/a", 6), 1, u""},
        {"empty", std::u16string(u"\0", 1), 0, u""},
    };
    for (const Case& c : cases) {
        setRawList(c.units);
        const auto pairs = plat::pendingFileRenameOperations();
        ASSERT_EQ(pairs.size(), c.pairs) << c.what;
        // back() on an empty vector is undefined, and the last case has no pairs.
        if (!pairs.empty()) EXPECT_EQ(pairs.back().second, c.lastTarget) << c.what;
    }
}

TEST(RebootOps, ImmediateMovesKeepAnExistingTarget) {
    const std::string a = plat::statePath("a"), b = plat::statePath("b");
    // The temporary stream closes at the end of the statement, so the byte is in the file before
    // the move.
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    EXPECT_FALSE(plat::MoveFileExW(plat::toUtf16(a).c_str(), plat::toUtf16(b).c_str(), plat::MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(plat::MoveFileExW(plat::toUtf16(a).c_str(), plat::toUtf16(b).c_str(),
                                  plat::MOVEFILE_REPLACE_EXISTING | plat::MOVEFILE_WRITE_THROUGH));
    std::ifstream in(b);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "a");
}

TEST(RebootOps, GlobalAtomsAreRootsFiles) {
    const char16_t* name = u"VL-584E49E3-1369-413B-BAAD-6E54785A0C78";
    EXPECT_EQ(plat::GlobalFindAtomW(name), 0);
    const plat::ATOM atom = plat::GlobalAddAtomW(name);
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(plat::GlobalAddAtomW(name), atom);
    EXPECT_EQ(plat::GlobalFindAtomW(name), atom);
    EXPECT_NE(plat::GlobalAddAtomW(u"other"), atom);
    struct stat st{};
    ASSERT_EQ(::stat(plat::statePath("run/atoms").c_str(), &st), 0);
    // The mask drops the file type bits. With 0755 other users can list and look up atoms, but
    // only the owner can add or remove them.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // Names that are empty, hold a slash or a control character, or step up a folder are refused
    // with 0 instead of becoming a file.
    for (const char16_t* bad : {u"", u"a/b", u"..", u"x\n"}) EXPECT_EQ(plat::GlobalAddAtomW(bad), 0);
    plat::testhooks::setElevated(false);
    EXPECT_EQ(plat::GlobalAddAtomW(u"low"), 0);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    plat::testhooks::setElevated(std::nullopt);
    // One delete is enough although the name was added twice: the adds are not counted.
    EXPECT_EQ(plat::GlobalDeleteAtom(atom), 0);
    EXPECT_EQ(plat::GlobalFindAtomW(name), 0);
}

// A mount point cannot go while mounted: scheduled for the reboot, gone after it.
TEST(RebootOps, JvrebootRemovesABusyFolderAfterItsUnmount) {
    // The first run only starts this same test again in a child under unshare -m, which has a
    // mount namespace of its own, so the tmpfs does not show up in the caller's. The variable
    // marks the child; without it each child would start another one.
    if (std::getenv("JV_REBOOT_MOUNT_NS") == nullptr) {
        EXPECT_TRUE(jvtest::childTestPasses("RebootOps.JvrebootRemovesABusyFolderAfterItsUnmount",
                                            "JV_REBOOT_MOUNT_NS=1 unshare -m"));
        return;
    }
    const std::string mountPoint = plat::statePath("busy");
    ASSERT_TRUE(plat::makeDirectories(mountPoint));
    ASSERT_EQ(jvtest::runCommand("mount -t tmpfs jvtest '" + mountPoint + "'").exitCode, 0);
    // Shows that the folder cannot go now. errno is checked at once, before another call can
    // change it.
    ASSERT_NE(::rmdir(mountPoint.c_str()), 0);
    EXPECT_EQ(errno, EBUSY);
    ASSERT_TRUE(plat::MoveFileExW(plat::toUtf16(mountPoint).c_str(), nullptr, plat::MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_NE(plat::GlobalAddAtomW(u"VL-584E49E3-1369-413B-BAAD-6E54785A0C78"), 0);
    EXPECT_EQ(pendingListSeenByPython(), "[\"\\\\??\\\\" + mountPoint + "\", \"\", \"\"]\n");

    // The unmount has to come first: jvreboot would meet the same EBUSY on a folder that is still
    // mounted.
    ASSERT_EQ(jvtest::runCommand("umount '" + mountPoint + "'").exitCode, 0);
    EXPECT_EQ(jvtest::runCommand(kJvreboot).exitCode, 0);
    struct stat st{};
    EXPECT_NE(::stat(mountPoint.c_str(), &st), 0);
    EXPECT_TRUE(plat::pendingFileRenameOperations().empty());
    EXPECT_EQ(plat::GlobalFindAtomW(u"VL-584E49E3-1369-413B-BAAD-6E54785A0C78"), 0);
    EXPECT_EQ(jvtest::runCommand("ls -A '" + plat::statePath("run/atoms") + "'").output, "");
}

// An uninstaller removing the product folder and then the company folder holding it schedules
// the product's entries twice: their second delete finds them gone with the first, which is
// no failure. A path that no earlier delete removed is still reported.
TEST(RebootOps, JvrebootTakesATreeScheduledTwiceOnceAndStillReportsAMissingPath) {
    const std::string company = plat::statePath("Program Files/Corvalt");
    const std::string product = company + "/Velmora";
    ASSERT_TRUE(plat::makeDirectories(product + "/bin"));
    ASSERT_TRUE(plat::makeDirectories(company + "/Shared"));
    for (const std::string& file : {product + "/bin/app", product + "/readme", company + "/Shared/data"})
        std::ofstream(file) << "x";
    // Each tree as the uninstaller lists it: what a folder holds before the folder.
    const std::vector<std::string> productTree = {product + "/bin/app", product + "/bin", product + "/readme", product};
    std::vector<std::string> companyTree = productTree;
    companyTree.insert(companyTree.end(), {company + "/Shared/data", company + "/Shared", company});

    struct Case {
        const char* what;
        std::vector<std::string> scheduled;
        int exitCode;
        std::string output;
    };
    const std::string never = plat::statePath("never-there");
    const Case cases[] = {
        {"the product tree, then the company tree", companyTree, 0, ""},
        {"a path nothing removed", {never}, 1, "jvreboot: " + never + ": No such file or directory\n"},
    };
    bool first = true;
    for (const Case& c : cases) {
        std::vector<std::string> list = c.scheduled;
        // The first list is the 4 product entries followed by the 7 of the company tree, which
        // begin with the same 4. Entries 5 to 8 therefore name paths already deleted, and the run
        // must still end with 0 and print nothing.
        if (first) list.insert(list.begin(), productTree.begin(), productTree.end());
        first = false;
        for (const std::string& path : list)
            ASSERT_TRUE(plat::MoveFileExW(plat::toUtf16(path).c_str(), nullptr, plat::MOVEFILE_DELAY_UNTIL_REBOOT));
        const auto run = jvtest::runCommand(kJvreboot + " 2>&1");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(run.output, c.output) << c.what;
        // Holds for the failed run too: an entry that could not be carried out is dropped, not
        // kept for the next boot.
        EXPECT_TRUE(plat::pendingFileRenameOperations().empty()) << c.what;
    }
    struct stat st{};
    EXPECT_NE(::stat(company.c_str(), &st), 0) << "the company folder is gone";
}

// The list may name entries below a user's own folder, where he can put a link of his own
// before the boot: root's delete or move then stops at that link and touches nothing it points
// at. A link root owns is followed as before.
TEST(RebootOps, JvrebootFollowsNoLinkAUserPutOnTheWay) {
    ASSERT_EQ(::geteuid(), 0u) << "this test plants links as another user";
    const std::string users = plat::statePath("Users");
    const std::string his = users + "/nobody/AppData";
    ASSERT_TRUE(plat::makeDirectories(his));
    // Only the last folder is handed over, to 65534, the usual uid of nobody; its parents stay
    // root's.
    ASSERT_EQ(::chown(his.c_str(), 65534, 65534), 0);
    const std::string outside = plat::statePath("outside");
    const std::string rootSide = plat::statePath("root-side");
    ASSERT_TRUE(plat::makeDirectories(outside));
    ASSERT_TRUE(plat::makeDirectories(rootSide));
    for (const std::string& file : {outside + "/x", outside + "/y", rootSide + "/z"}) std::ofstream(file) << "x";
    const std::string hisLink = his + "/Velmora";
    ASSERT_EQ(::symlink(outside.c_str(), hisLink.c_str()), 0);
    // lchown changes the link itself; chown would follow it and give away the outside folder.
    ASSERT_EQ(::lchown(hisLink.c_str(), 65534, 65534), 0);
    const std::string rootLink = plat::statePath("root-link");
    ASSERT_EQ(::symlink(rootSide.c_str(), rootLink.c_str()), 0);

    const std::string moved = plat::statePath("moved-y");
    ASSERT_TRUE(plat::MoveFileExW(plat::toUtf16(hisLink + "/x").c_str(), nullptr, plat::MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(plat::MoveFileExW(plat::toUtf16(hisLink + "/y").c_str(), plat::toUtf16(moved).c_str(),
                                  plat::MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(plat::MoveFileExW(plat::toUtf16(rootLink + "/z").c_str(), nullptr, plat::MOVEFILE_DELAY_UNTIL_REBOOT));
    const auto run = jvtest::runCommand(kJvreboot + " 2>&1");
    EXPECT_EQ(run.exitCode, 1);
    const std::string refused = ": " + std::string(std::strerror(ELOOP)) + "\n";
    // Both refusals name the source path, also for the move, and the third entry is still carried
    // out after them.
    EXPECT_EQ(run.output, "jvreboot: " + hisLink + "/x" + refused + "jvreboot: " + hisLink + "/y" + refused);
    struct stat st {};
    EXPECT_EQ(::stat((outside + "/x").c_str(), &st), 0) << "deleted through the user's link";
    EXPECT_EQ(::stat((outside + "/y").c_str(), &st), 0) << "moved through the user's link";
    EXPECT_NE(::stat(moved.c_str(), &st), 0);
    EXPECT_NE(::stat((rootSide + "/z").c_str(), &st), 0) << "root's own link is followed";
    EXPECT_TRUE(plat::pendingFileRenameOperations().empty());
}

}  // namespace
