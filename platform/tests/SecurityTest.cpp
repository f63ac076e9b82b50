/*
 * Checks how Windows security terms are mapped to Unix ones: SIDs to uids, elevation, integrity
 * and session to the running user, and SDDL texts to an owner and mode bits. The tests need root,
 * because they hand files to another uid and start children under it. Access is judged twice, by
 * stat and by a child that really runs as nobody. Environment variables and test hooks replace the
 * detected answers for a while and have to be undone before the real ones are checked again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/tests/TestProcess.h"

using namespace plat;
using plattest::EnvVar;

namespace {

// Also the first owner of the objects below, so a change of owner to root is visible.
constexpr long kNobody = 65534;

// Whether nobody may do `op` ("-r", "-w", "-x") on a path, asked of test(1).
bool nobodyMay(const char* op, const std::string& path) {
    // A child is needed because this process runs as root, which may read and write regardless of
    // the mode bits.
    return plattest::run({"/usr/bin/test", op, path}, {}, kNobody).exitCode == 0;
}

}  // namespace

TEST(Security, SidsForUidsAndBack) {
    // Root gets the well-known SID of the local system account instead of one built from its uid.
    EXPECT_EQ(toUtf8(sidForUid(0)), "S-1-5-18");
    const std::string user = toUtf8(sidForUid(1000));
    EXPECT_EQ(user.rfind("S-1-5-21-", 0), 0u);
    // The last part of a user's SID is the uid in decimal.
    EXPECT_EQ(user.substr(user.rfind('-')), "-1000");
    EXPECT_EQ(sidForUid(1000), sidForUid(1000)) << "stable";
    EXPECT_EQ(uidForSid(sidForUid(1000)), std::optional<uid_t>(1000));
    EXPECT_EQ(uidForSid(u"s-1-5-18"), std::optional<uid_t>(0));
    EXPECT_EQ(uidForSid(upcase16(sidForUid(65534))), std::optional<uid_t>(65534));
    // Cuts off the four digits of 1000 but keeps the dash before them. The texts below then end in
    // letters, in 0 (root has its own SID), in nothing, or in 99999999999, which does not fit a
    // 32-bit uid; the other two have a foreign prefix or are a well-known SID with no uid here.
    const std::u16string prefix = sidForUid(1000).substr(0, sidForUid(1000).size() - 4);
    for (const std::u16string& bad : {prefix + u"abc", prefix + u"0", prefix, std::u16string(u"S-1-5-21-1-2-3-1000"),
                                      std::u16string(u"S-1-5-20"), prefix + u"99999999999"})
        EXPECT_EQ(uidForSid(bad), std::nullopt) << toUtf8(bad);
    EXPECT_EQ(currentUserSid(), sidForUid(::geteuid()));
}

TEST(Security, ElevationIntegrityAndSessionOfRoot) {
    // The expectations that follow hold for root only, so the test stops here for other users.
    ASSERT_EQ(::geteuid(), 0u);
    EXPECT_TRUE(isElevated());
    EXPECT_TRUE(isMemberOfBuiltinGroup(DOMAIN_ALIAS_RID_ADMINS));
    EXPECT_EQ(integrityLevelRid(), SECURITY_MANDATORY_SYSTEM_RID);
    EXPECT_EQ(currentSessionId(), 0u);
    // Starts at a value that is not expected, so the 0 below must have been written by the call.
    DWORD session = 99;
    EXPECT_TRUE(ProcessIdToSessionId(static_cast<DWORD>(::getpid()), &session));
    EXPECT_EQ(session, 0u);
    // Far above the largest pid Linux hands out, so no such process exists.
    EXPECT_FALSE(ProcessIdToSessionId(0x7FFFFFF0, &session));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    {
        // The answer changes although isElevated() was already called above, so it is not
        // remembered from the first call. Membership of the administrators follows it, while that
        // of the users stays.
        EnvVar notElevated("JV_TEST_ELEVATED", "0");
        EXPECT_FALSE(isElevated());
        EXPECT_FALSE(isMemberOfBuiltinGroup(DOMAIN_ALIAS_RID_ADMINS));
        EXPECT_TRUE(isMemberOfBuiltinGroup(DOMAIN_ALIAS_RID_USERS));
    }
    {
        EnvVar low("JV_TEST_INTEGRITY", "low");
        EXPECT_EQ(integrityLevelRid(), SECURITY_MANDATORY_LOW_RID);
    }
    {
        EnvVar sessionVar("JV_SESSION_ID", "3");
        EXPECT_EQ(currentSessionId(), 3u);
    }
    testhooks::setElevated(false);
    testhooks::setIntegrityRid(SECURITY_MANDATORY_MEDIUM_RID);
    EXPECT_FALSE(isElevated());
    EXPECT_EQ(integrityLevelRid(), SECURITY_MANDATORY_MEDIUM_RID);
    // An empty optional removes the override. A value left set would reach later tests in the same
    // process.
    testhooks::setElevated(std::nullopt);
    testhooks::setIntegrityRid(std::nullopt);
    EXPECT_TRUE(isElevated());
}

TEST(Security, SddlBecomesOwnerAndMode) {
    // Nobody must be able to pass through the state folder; otherwise the access checks would fail
    // on the path and not on the object's own mode.
    ASSERT_EQ(::chmod(stateRoot().c_str(), 0755), 0);
    // Entries for SY, BA and LA end up in the owner's bits, those for AU, BU and WD in the bits of
    // group and others. GRGX for AU on a folder adds r-x, giving 0755; on a file the execute bit
    // is dropped, giving 0644. GA for WD opens a folder to 0777. In the row with both an allow and
    // a deny for BU the read right is cancelled, which leaves 0600.
    struct Case {
        const char16_t* sddl;
        bool folder;
        unsigned mode;
        bool nobodyReads;
        bool nobodyWrites;
    } cases[] = {
        {u"D:P(A;OICI;GA;;;BA)(A;OICI;GA;;;LA)(A;OICI;GA;;;SY)", true, 0700, false, false},
        {u"D:(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GRGX;;;AU)", true, 0755, true, false},
        {u"D:(A;;GA;;;SY)(A;;GA;;;BA)", true, 0700, false, false},
        {u"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;WD)", true, 0777, true, true},
        {u"D:(A;;GA;;;SY)(A;;GA;;;BA)", false, 0600, false, false},
        {u"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGX;;;AU)", false, 0644, true, false},
        {u"D:(A;;0x1f01ff;;;SY)(A;;FR;;;BU)(D;;FR;;;BU)", false, 0600, false, false},
        {u"O:BAG:SYD:(A;;GA;;;SY)(A;;FRFW;;;AU)", false, 0666, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = statePath("sddl" + std::to_string(n++));
        if (c.folder) {
            ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
        } else {
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0666);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        // Starts out owned by nobody, so the root owner checked below is the work of applySddl().
        ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(kNobody), static_cast<gid_t>(kNobody)), 0);
        ASSERT_EQ(applySddl(path, c.sddl), ERROR_SUCCESS) << toUtf8(c.sddl);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << toUtf8(c.sddl);
        EXPECT_EQ(st.st_uid, 0u) << "administrators' objects belong to root";
        EXPECT_EQ(nobodyMay("-r", path), c.nobodyReads) << toUtf8(c.sddl);
        EXPECT_EQ(nobodyMay("-w", path), c.nobodyWrites) << toUtf8(c.sddl);
    }
}

TEST(Security, SddlWin32ShapeAndErrors) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG size = 0;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        u"D:P(A;OICI;GA;;;BA)(A;OICI;GA;;;LA)(A;OICI;GA;;;SY)", SDDL_REVISION_1, &sd, &size));
    EXPECT_GT(size, 0u);
    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    // In Win32 the returned list lies inside the descriptor, so sd is freed only after the last
    // call that uses dacl.
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_NE(dacl, nullptr);

    const std::string dir = statePath("keys");
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
    EXPECT_EQ(SetNamedSecurityInfoW(toUtf16(dir).c_str(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr),
              ERROR_SUCCESS);
    struct stat st;
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The folder was made with 0777 at most; all three entries of the text count for the owner,
    // hence 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(SetNamedSecurityInfoW(toUtf16(statePath("missing")).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
              ERROR_FILE_NOT_FOUND);
    const std::string link = statePath("link");
    ASSERT_EQ(::symlink(dir.c_str(), link.c_str()), 0);
    EXPECT_EQ(applySecurityDescriptor(link, sd), ERROR_ACCESS_DENIED) << "links are not followed";
    // Path and list are the ones that worked above, so only the object type can cause the error.
    EXPECT_EQ(SetNamedSecurityInfoW(toUtf16(dir).c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr),
              ERROR_INVALID_PARAMETER);
    // LocalFree returns null on success.
    EXPECT_EQ(LocalFree(sd), nullptr);

    // Each text breaks one rule: five fields instead of six, an unknown section letter, an unknown
    // entry type, an unknown right, and a missing closing parenthesis.
    for (const char16_t* bad : {u"D:(A;;GA;;SY)", u"X:(A;;GA;;;SY)", u"D:(Z;;GA;;;SY)", u"D:(A;;QQ;;;SY)", u"D:(A;;GA;;;SY"}) {
        sd = nullptr;
        EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(bad, SDDL_REVISION_1, &sd, nullptr))
            << toUtf8(bad);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:", 2, &sd, nullptr));

    // Without root the owner cannot become root: access denied, the folder unchanged.
    ASSERT_EQ(::chmod(stateRoot().c_str(), 0755), 0);
    const std::string mine = statePath("nobodys");
    ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0);
    ASSERT_EQ(::chown(mine.c_str(), static_cast<uid_t>(kNobody), static_cast<gid_t>(kNobody)), 0);
    // The child prints the error code, and 5 is ERROR_ACCESS_DENIED. Nobody owns this folder and
    // could change its mode, but only a privileged process may give it to root.
    EXPECT_EQ(plattest::run({JV_TEST_CHILD, "apply-sddl", mine, "D:(A;;GA;;;SY)(A;;GA;;;BA)"}, {}, kNobody).out, "5\n");
    ASSERT_EQ(::stat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody));
}
