// Taking over a tree of another user before it is deleted: root becomes owner with full
// access, links are never followed, and without CAP_CHOWN nothing changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "jvtl/Exception.h"
#include "newInstaller/install-common/AccessControl.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"
#include "platform/testsupport/SwapOnOpen.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

std::string ownerAndMode(const std::string& path) {
    return jvtest::runCommand("stat -c '%U %a' '" + path + "'").output;
}

// A tree of nobody's with mode 000, a link inside to a file outside and one to a folder outside.
std::string makeNobodysTree() {
    const std::string root = plat::statePath("tree");
    fs::create_directories(root + "/sub");
    std::ofstream(root + "/sub/file") << "x";
    std::ofstream(plat::statePath("outside-file")) << "y";
    fs::create_directories(plat::statePath("outside-dir"));
    fs::create_symlink(plat::statePath("outside-file"), root + "/sub/link");
    fs::create_directory_symlink(plat::statePath("outside-dir"), root + "/dirlink");
    for (const std::string& p : {plat::statePath("outside-file"), plat::statePath("outside-dir")}) {
        EXPECT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
        EXPECT_EQ(::chmod(p.c_str(), 0640), 0);
    }
    for (const std::string& p : {root + "/sub/link", root + "/dirlink"})
        EXPECT_EQ(::lchown(p.c_str(), kNobody, kNobody), 0);
    for (const std::string& p : {root + "/sub/file", root + "/sub", root}) {
        EXPECT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
        EXPECT_EQ(::chmod(p.c_str(), 0), 0);
    }
    return root;
}

void takeOver(const std::string& root) {
    auto sid = yp::getAdministratorSid();
    const yp::Acl acl = yp::getACL(sid.get());
    auto token = yp::getProcessToken();
    yp::takeOwnershipRecursive(plat::toUtf16(root), sid.get(), acl, *token);
}

TEST(AccessControl, NobodysTreeIsTakenOverAndLinksAreNeverFollowed) {
    const std::string root = makeNobodysTree();
    takeOver(root);
    const struct {
        std::string path;
        const char* expected;
    } cases[] = {
        {root, "root 700\n"},
        {root + "/sub", "root 700\n"},
        {root + "/sub/file", "root 600\n"},
        {plat::statePath("outside-file"), "nobody 640\n"},
        {plat::statePath("outside-dir"), "nobody 640\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(ownerAndMode(c.path), c.expected) << c.path;
    // The links themselves belong to root now; they still point where they did.
    for (const std::string& link : {root + "/sub/link", root + "/dirlink"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << link;
    }
    EXPECT_EQ(fs::read_symlink(root + "/sub/link"), plat::statePath("outside-file"));

    // A folder that already grants access: taken again without change; a missing one: a warning only.
    takeOver(root);
    EXPECT_EQ(ownerAndMode(root), "root 700\n");
    takeOver(plat::statePath("missing"));
}

// Root takes over a user's folder while he swaps it for a link to another user's files, or
// finds it a link of his already: what the link leads to keeps its owners and modes.
TEST(AccessControl, UsersLinkToAnotherUsersFilesIsNeverFollowed) {
    const uid_t other = 1000;
    const struct {
        const char* name;
        bool swapInWalk;
    } cases[] = {
        {"swap", true},
        {"link", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = plat::statePath(std::string("walk-") + c.name);
        fs::create_directories(base);
        const auto f = jvtest::makeUserFolderInWalk(base, base + "/outside", kNobody, other);
        const std::string before = jvtest::ownersAndModes(f.outside);
        if (c.swapInWalk) {
            jvtest::SwapFolderOnOpen swap(f.folder + "/etc", f.folder, f.aside, f.outside, kNobody);
            ASSERT_EQ(swap.error(), "");
            takeOver(f.folder);
            ASSERT_TRUE(swap.swapped());
            // The walk went on in the real folder.
            for (const std::string& file : {f.aside + "/etc/precious20", f.aside + "/etc/sub/deep"})
                EXPECT_EQ(ownerAndMode(file), "root 600\n") << file;
            EXPECT_EQ(ownerAndMode(f.aside + "/etc/sub"), "root 700\n");
        } else {
            ASSERT_TRUE(jvtest::swapFolderForLink(f.folder, f.aside, f.outside, kNobody));
            takeOver(f.folder);
            struct stat st {};
            ASSERT_EQ(::lstat(f.folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 0u);  // the link itself, as any link in a tree
        }
        EXPECT_EQ(jvtest::ownersAndModes(f.outside), before);
    }
}

TEST(AccessControl, WithoutTheOwnershipCapabilityNothingChanges) {
    const std::string root = makeNobodysTree();
    const auto run = jvtest::runCommand("capsh --drop=cap_chown -- -c \"" +
                                        jvtest::childTestCommand("AccessControlChild.*") + "\" 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
    for (const std::string& p : {root, root + "/sub", root + "/sub/file"}) EXPECT_EQ(ownerAndMode(p), "nobody 0\n") << p;
    EXPECT_EQ(ownerAndMode(plat::statePath("outside-file")), "nobody 640\n");
}

// Run by the test above in a process without CAP_CHOWN.
TEST(AccessControlChild, DISABLED_TakeOverWithoutCapability) {
    auto token = yp::getProcessToken();
    try {
        yp::setPrivilege(*token, true);
        ADD_FAILURE() << "the privilege was enabled";
    } catch (const jv::BaseException& e) {
        EXPECT_NE(std::string(e.what()).find("Reason: The token does not have the specified privilege., Function: yp::setPrivilege"),
                  std::string::npos) << e.what();
    }
    takeOver(plat::statePath("tree"));
}

TEST(AccessControl, OnlyTheAdministratorsListIsMade) {
    EXPECT_THROW(yp::getACL(u"S-1-5-18"), jv::BaseException);
    EXPECT_THROW(yp::getACL(nullptr), jv::BaseException);
    auto sid = yp::getAdministratorSid();
    EXPECT_EQ(std::u16string(sid.get()), u"S-1-5-32-544");
    EXPECT_NE(yp::getACL(sid.get()).list, nullptr);
}

}  // namespace
