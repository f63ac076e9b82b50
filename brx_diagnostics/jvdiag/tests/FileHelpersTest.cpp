// Paths, deletes, temporary folders and folders of users, on real files and the platform's
// registry, reboot list and mount namespaces.
#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/system/Folders.h"
#include "common/winutil/Win32Registry.h"
#include "platform/KnownFolders.h"
#include "platform/RebootOps.h"
#include "platform/Registry.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/Handles.h"
#include "platform/testsupport/PauseAtSyscall.h"
#include "platform/testsupport/SelfProgram.h"
#include "platform/testsupport/SwapOnOpen.h"

using namespace jvdiag;
using plat::toUtf16;
using plat::toUtf8;

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void touch(const std::string& path) { std::ofstream(path) << "x"; }

std::string freshFolder(const std::string& name) {
    const std::string path = plat::statePath(name);
    ::mkdir(path.c_str(), 0755);
    return path;
}

bool pendingDelete(const std::string& path) {
    for (const auto& [source, target] : plat::pendingFileRenameOperations()) {
        if (source == u"\\??\\" + toUtf16(path) && target.empty()) return true;
    }
    return false;
}

}  // namespace

TEST(FileHelpers, JoinAndSplitPaths) {
    EXPECT_EQ(joinPath(u"/a/", u"b"), u"/a/b");
    EXPECT_EQ(joinPath(u"/a", u"b"), u"/a/b");
    EXPECT_EQ(joinPath(u"", u"b"), u"b");
    EXPECT_EQ(joinPath(u"/a/", u""), u"/a");

    struct Case {
        std::u16string path;
        bool ok;
        std::u16string folder, name;
    };
    const Case cases[] = {
        {u"/a/b.zip", true, u"/a", u"b.zip"},
        {u"/a/b/", true, u"/a", u"b"},
        {u"b.zip", true, u"", u"b.zip"},
        {u"/x", false, u"", u""},   // the only separator is the first character
        {u"/", false, u"", u""},    // a lone separator
        {u"", false, u"", u""},
        {u"/a//", false, u"", u""}, // still ends in a separator
    };
    for (const Case& c : cases) {
        std::u16string folder = u"unchanged";
        std::u16string name = u"unchanged";
        EXPECT_EQ(splitPath(c.path, folder, name), c.ok) << toUtf8(c.path);
        EXPECT_EQ(folder, c.ok ? c.folder : u"unchanged") << toUtf8(c.path);
        EXPECT_EQ(name, c.ok ? c.name : u"unchanged") << toUtf8(c.path);
    }
}

TEST(FileHelpers, DeleteFolderTreeRemovesLinksWithoutEnteringThem) {
    const std::string outside = freshFolder("outside");
    touch(outside + "/keep.txt");
    const std::string tree = freshFolder("tree");
    ::mkdir((tree + "/sub").c_str(), 0755);
    touch(tree + "/sub/readonly.txt");
    ::chmod((tree + "/sub/readonly.txt").c_str(), 0444);
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (tree + "/sub/filelink").c_str()), 0);

    EXPECT_TRUE(fileExists(toUtf16(tree + "/link")));
    EXPECT_TRUE(isRegularFile(toUtf16(tree + "/sub/readonly.txt")));
    EXPECT_FALSE(isRegularFile(toUtf16(tree + "/sub")));
    EXPECT_FALSE(deleteFile(toUtf16(tree + "/sub"), false));  // a folder is no file
    EXPECT_FALSE(deleteFile(toUtf16(tree + "/missing"), false));

    EXPECT_TRUE(deleteFolderTree(toUtf16(tree), false));
    EXPECT_FALSE(exists(tree));
    EXPECT_TRUE(exists(outside + "/keep.txt"));  // the links' targets stay

    // A link given as the folder itself is removed, its target kept.
    const std::string link = plat::statePath("toplink");
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    EXPECT_TRUE(deleteFolderTree(toUtf16(link), false));
    EXPECT_FALSE(exists(link));
    EXPECT_TRUE(exists(outside + "/keep.txt"));

    EXPECT_FALSE(deleteFolderTree(u"", false));
    EXPECT_FALSE(deleteFolderTree(toUtf16(outside + "/keep.txt"), false));
}

// Everything but the kept program and the folders on the way to it goes; a link to the
// program's folder is removed like any other entry, never entered.
TEST(FileHelpers, DeleteFolderTreeKeepingLeavesOnlyTheKeptFileAndItsWay) {
    const std::string tree = freshFolder("keeping");
    for (const char* folder : {"/a", "/a/b", "/a/other", "/c"}) ::mkdir((tree + folder).c_str(), 0755);
    for (const char* file : {"/top.txt", "/a/b/program", "/a/b/beside", "/a/other/x", "/c/y"}) touch(tree + file);
    ASSERT_EQ(::chmod((tree + "/a/b/program").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((tree + "/a/b").c_str(), (tree + "/a/link").c_str()), 0);

    EXPECT_TRUE(deleteFolderTreeKeeping(toUtf16(tree), toUtf16(tree + "/a/b/program")));
    EXPECT_EQ(jvtest::ownersAndModes(tree), "/a 0 755\n/a/b 0 755\n/a/b/program 0 755\n");
    EXPECT_TRUE(deleteFolderTree(toUtf16(tree), false));
    EXPECT_FALSE(exists(tree));
}

// Root empties a user's folder while he swaps it for a link to another user's files, or finds
// it a link of his already: what the link leads to keeps its files, owners and modes.
TEST(FileHelpers, DeleteFolderTreeOfAUserNeverFollowsHisLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for the users' files and fanotify";
    const uid_t user = 65534, other = 1000;
    const struct {
        const char* name;
        bool swapInWalk;
    } cases[] = {
        {"swap", true},
        {"link", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = freshFolder(std::string("walk-") + c.name);
        const auto f = jvtest::makeUserFolderInWalk(base, base + "/outside", user, other);
        const std::string before = jvtest::ownersAndModes(f.outside);
        if (c.swapInWalk) {
            jvtest::SwapFolderOnOpen swap(f.folder + "/etc", f.folder, f.aside, f.outside, user);
            ASSERT_EQ(swap.error(), "");
            // The folder's own name holds the link at the end: it is not removed this time.
            EXPECT_FALSE(deleteFolderTree(toUtf16(f.folder), false));
            ASSERT_TRUE(swap.swapped());
            EXPECT_EQ(jvtest::ownersAndModes(f.aside), "");  // the real tree went
        } else {
            ASSERT_TRUE(jvtest::swapFolderForLink(f.folder, f.aside, f.outside, user));
        }
        // As the uninstaller's second try: the link goes, what it leads to stays.
        EXPECT_TRUE(deleteFolderTree(toUtf16(f.folder), true));
        EXPECT_FALSE(exists(f.folder));
        EXPECT_FALSE(pendingDelete(f.folder));
        EXPECT_EQ(jvtest::ownersAndModes(f.outside), before);
    }
}

// Root deletes a read-only file in a user's folder (the event-log export's target) while the
// user swaps it for a link to another user's file at the very moment its mode is made
// writable: the other file keeps its mode, and only the link goes.
TEST(FileHelpers, DeleteFileChangesNoModeThroughALinkPutInItsPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for the users' files";
    const uid_t user = 65534, other = 1000;
    const std::string base = freshFolder("modeswap");
    const std::string folder = base + "/export", file = folder + "/Application.evtx";
    const std::string victim = base + "/precious", aside = base + "/aside";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
    touch(file);
    ASSERT_EQ(::chown(file.c_str(), user, user), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    touch(victim);
    ASSERT_EQ(::chown(victim.c_str(), other, other), 0);
    ASSERT_EQ(::chmod(victim.c_str(), 0444), 0);

    std::vector<long> modeChanges = {SYS_fchmod, SYS_fchmodat};
#ifdef SYS_chmod
    modeChanges.push_back(SYS_chmod);
#endif
#ifdef SYS_fchmodat2
    modeChanges.push_back(SYS_fchmodat2);
#endif
    const jvtest::PausedRun run = jvtest::runPausingAtSyscall(
        [&] { return deleteFile(toUtf16(file), false) ? 0 : 1; }, modeChanges,
        [&] { jvtest::swapFolderForLink(file, aside, victim, user); });
    ASSERT_EQ(run.error, "");
    ASSERT_TRUE(run.paused);  // the read-only mode was cleared first
    EXPECT_EQ(run.exitCode, 0);
    struct stat st {};
    ASSERT_EQ(::lstat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(st.st_uid, other);
    EXPECT_FALSE(exists(file));
    EXPECT_TRUE(exists(aside));
}

// A read-only file with a second name elsewhere (a hard link a user made to another's file,
// where the kernel allows it) goes from this folder; the file under its other name keeps its mode.
TEST(FileHelpers, DeleteFileLeavesTheModeOfAFileWithAnotherName) {
    const std::string base = freshFolder("hardlinked");
    const std::string file = base + "/Application.evtx", other = base + "/precious";
    touch(other);
    ASSERT_EQ(::chmod(other.c_str(), 0444), 0);
    ASSERT_EQ(::link(other.c_str(), file.c_str()), 0);

    EXPECT_TRUE(deleteFile(toUtf16(file), false));
    EXPECT_FALSE(exists(file));
    struct stat st {};
    ASSERT_EQ(::lstat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(st.st_nlink, 1u);
}

// Child side: a busy mount point inside the tree cannot go now, so it is scheduled.
TEST(FileHelpersChild, DISABLED_BusyMountPointIsScheduled) {
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const std::string tree = freshFolder("busy");
    ::mkdir((tree + "/mnt").c_str(), 0755);
    ASSERT_EQ(::mount("tmpfs", (tree + "/mnt").c_str(), "tmpfs", 0, nullptr), 0);
    touch(tree + "/mnt/inside.txt");
    touch(tree + "/plain.txt");

    EXPECT_FALSE(deleteFolderTree(toUtf16(tree), false));
    EXPECT_TRUE(deleteFolderTree(toUtf16(tree), true));
    EXPECT_FALSE(exists(tree + "/plain.txt"));
    EXPECT_FALSE(exists(tree + "/mnt/inside.txt"));
    EXPECT_TRUE(pendingDelete(tree + "/mnt"));
    EXPECT_TRUE(pendingDelete(tree));
}

TEST(FileHelpers, BusyMountPointIsScheduledForTheReboot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace and the reboot list";
    EXPECT_TRUE(jvtest::childTestPasses("FileHelpersChild.DISABLED_BusyMountPointIsScheduled", "unshare -m"));
}

// The calling thread alone refused renames with flags, as NFS and FUSE refuse them.
bool refuseRenameFlagsOnThisThread() {
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A finished file takes a free name and never one that is taken, also where the file system
// cannot rename without replacing.
TEST(FileHelpers, RenameWithoutReplacingTakesOnlyAFreeName) {
    const std::string folder = freshFolder("rename");
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "file system without the flag" : "file system with the flag");
        ::system(("rm -rf '" + folder + "'/*").c_str());
        std::ofstream(folder + "/.new.tmp") << "new";
        std::ofstream(folder + "/taken.zip") << "old";
        ::mkdir((folder + "/folder.zip").c_str(), 0755);
        std::vector<std::pair<bool, int>> results;
        std::thread([&] {
            if (refused) ASSERT_TRUE(refuseRenameFlagsOnThisThread());
            if (refused) ASSERT_NE(::renameat2(AT_FDCWD, "/a", AT_FDCWD, "/b", RENAME_NOREPLACE), 0);
            for (const char* name : {"taken.zip", "folder.zip", "free.zip"}) {
                errno = 0;
                const bool named = renameWithoutReplacing(toUtf16(folder + "/.new.tmp"), toUtf16(folder + "/" + name));
                results.emplace_back(named, named ? 0 : errno);
            }
        }).join();
        EXPECT_EQ(results, (std::vector<std::pair<bool, int>>{{false, EEXIST}, {false, EEXIST}, {true, 0}}));
        std::string text;
        std::ifstream(folder + "/taken.zip") >> text;
        EXPECT_EQ(text, "old");
        text.clear();
        std::ifstream(folder + "/free.zip") >> text;
        EXPECT_EQ(text, "new");
        EXPECT_FALSE(exists(folder + "/.new.tmp"));
        EXPECT_FALSE(exists(folder + "/folder.zip/.new.tmp"));
    }
}

TEST(FileHelpers, UniqueTempFolderTakesTheNextNumber) {
    const std::string base = freshFolder("temp");
    EXPECT_EQ(createUniqueTempFolder(u"", nullptr), u"");
    // Take every name of this tick and the next few for n = 0, so the helper must move on.
    const unsigned long ticks = static_cast<plat::DWORD>(plat::GetTickCount64());
    for (unsigned long t = ticks; t < ticks + 2000; ++t) {
        ::mkdir((base + "/jv" + std::to_string(t) + "0.tmp").c_str(), 0755);
    }
    const std::u16string made = createUniqueTempFolder(toUtf16(base), nullptr);
    ASSERT_FALSE(made.empty());
    std::u16string folder, name;
    ASSERT_TRUE(splitPath(made, folder, name));
    EXPECT_EQ(toUtf8(folder), base);
    EXPECT_TRUE(name.size() > 6 && name.compare(0, 2, u"jv") == 0 && name.compare(name.size() - 4, 4, u".tmp") == 0);
    EXPECT_NE(name.substr(name.size() - 5), u"0.tmp");  // n = 0 was taken
    struct stat st {};
    EXPECT_EQ(::stat(toUtf8(made).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(createUniqueTempFolder(toUtf16(base + "/missing/below"), nullptr), u"");
}

TEST(FileHelpers, ProtectedFolderIsRootsAndReadableByAll) {
    const ProtectedFolderSecurity security = protectedFolderSecurity();
    ASSERT_NE(security.attributes(), nullptr);
    EXPECT_EQ(security.attributes()->bInheritHandle, 0);
    const std::u16string made = createUniqueTempFolder(toUtf16(freshFolder("protected")), security.attributes());
    ASSERT_FALSE(made.empty());
    struct stat st {};
    ASSERT_EQ(::stat(toUtf8(made).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    if (::geteuid() == 0) EXPECT_EQ(st.st_uid, 0u);
}

TEST(FileHelpers, DesktopOfAnotherUserFromHisProfile) {
    const uid_t uid = 4321;
    ASSERT_TRUE(plat::ensureUserProfile(uid));
    const std::u16string sid = plat::sidForUid(uid);
    Win32Registry users;
    users.setRootKey(plat::HKEY_USERS);
    ASSERT_TRUE(users.createKeyPath(sid + u"\\Software\\Corvalt"));
    const std::string desktop = toUtf8(knownFolderPath(10, sid));
    EXPECT_EQ(desktop, plat::knownFolderPath(plat::KnownFolder::Desktop, uid, false));
    EXPECT_EQ(desktop.rfind(plat::statePath("Users/"), 0), 0u) << desktop;
    EXPECT_EQ(desktop.substr(desktop.size() - 8), "/Desktop");
    EXPECT_EQ(knownFolderPath(10, u"S-1-5-21-1-2-3-99999"), u"");

    std::u16string profile = u"%USERPROFILE%/x";
    profilePathOfSid(profile, u"S-1-5-21-1-2-3-99999");
    EXPECT_EQ(profile, u"");
    EXPECT_EQ(sysnativeFolder(), joinPath(windowsFolder(), u"Sysnative"));
    EXPECT_FALSE(tempFolder().empty());
    EXPECT_EQ(tempFolder().back(), u'/');
    std::u16string text = u"%JV_DIAG_TEST_VAR%/x";
    ::setenv("JV_DIAG_TEST_VAR", "/v", 1);
    expandEnvironment(text);
    ::unsetenv("JV_DIAG_TEST_VAR");
    EXPECT_EQ(text, u"/v/x");
}
