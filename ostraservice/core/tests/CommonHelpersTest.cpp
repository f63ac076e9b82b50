// The start-up helpers: OEM audit mode, the UTF-8 locale by OS build, the OpenSSL
// configuration path, and the signer check with its file lock (signatures made by the
// openssl command line, the program run from the lock through execveat).
#include "ostraservice/core/CommonHelpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/settings/HLXSettingsStorage.h"
#include "common/tests/CryptoTestSupport.h"
#include "common/tests/LogTestSupport.h"
#include "common/tests/SignatureTestSupport.h"
#include "common/text/HLXStringUtils.h"
#include "common/winutil/WinSignature.h"
#include "platform/OsVersion.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

using cryptotest::testPath;

constexpr const char* kImageStateKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup\\State";

// The assertions return from this helper only. If the store cannot be opened, the failure is
// recorded but the calling test carries on, so later mismatches in that test may just follow from
// it.
void writeSystemValue(const std::string& key, const std::string& name, const std::string& value) {
    const auto store = HLXSettingsStorage::create(key, HLXSettingsStorage::LocalMachineReadWrite,
                                                  jv::registry::RegistryView::Default);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->setString(name, value));
}

// The result of the removal is not asserted, so a value that is already absent does not fail the
// test here; only a store that cannot be opened does.
void removeSystemValue(const std::string& key, const std::string& name) {
    const auto store = HLXSettingsStorage::create(key, HLXSettingsStorage::LocalMachineReadWrite,
                                                  jv::registry::RegistryView::Default);
    ASSERT_TRUE(store);
    store->remove(name);
}

// Audit mode needs both values to agree. The enabling value must be exactly "1", "true" or "yes":
// "TRUE", "Yes" and "1 " with its trailing blank all count as off. With detection on, an empty
// ImageState is treated like an absent one, and IMAGE_STATE_COMPLETE gives false without a log
// line.
TEST(CommonHelpersTest, AuditModeTable) {
    const std::string productKey = HLXCustomizationConfig::productRegistryKeyPath(false);
    struct Case {
        const char* enabled;     // null: value absent
        const char* imageState;  // null: value absent
        bool expected;
        const char* logLine;     // null: no information line
    };
    const std::vector<Case> cases = {
        {"1", "IMAGE_STATE_UNDEPLOYABLE", true, "Running in audit mode!"},
        {"true", "IMAGE_STATE_SPECIALIZE_RESEAL_TO_AUDIT", true, "Running in audit mode!"},
        {"yes", "IMAGE_STATE_GENERALIZE_RESEAL_TO_OOBE", true, "Running in audit mode!"},
        {"yes", "IMAGE_STATE_COMPLETE", false, nullptr},
        {"1", "", false, "ImageState not found"},
        {"1", nullptr, false, "ImageState not found"},
        {"TRUE", "IMAGE_STATE_UNDEPLOYABLE", false, nullptr},
        {"Yes", "IMAGE_STATE_UNDEPLOYABLE", false, nullptr},
        {"0", "IMAGE_STATE_UNDEPLOYABLE", false, nullptr},
        {"", "IMAGE_STATE_UNDEPLOYABLE", false, nullptr},
        {nullptr, "IMAGE_STATE_UNDEPLOYABLE", false, nullptr},
        {"1 ", "IMAGE_STATE_UNDEPLOYABLE", false, nullptr},
    };
    // Each row writes or removes both values, so its result does not depend on what the row before
    // it left in the registry.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.enabled ? c.enabled : "<absent>") + " / " +
                     (c.imageState ? c.imageState : "<absent>"));
        if (c.enabled) {
            writeSystemValue(productKey, "AuditModeDetectionEnabled", c.enabled);
        } else {
            removeSystemValue(productKey, "AuditModeDetectionEnabled");
        }
        if (c.imageState) {
            writeSystemValue(kImageStateKey, "ImageState", c.imageState);
        } else {
            removeSystemValue(kImageStateKey, "ImageState");
        }
        // The capture starts after the registry writes and is new for each row, so neither the
        // set-up nor an earlier row can supply the expected line.
        cryptotest::LogCapture log;
        EXPECT_EQ(CommonHelpers::isInOEMAuditMode(), c.expected);
        if (c.logLine) {
            EXPECT_TRUE(log.has(std::string("4: CommonHelpers::isInOEMAuditMode: ") + c.logLine)) << log.all();
        } else {
            // The search is for the bare function name, without the "4: " in front, so a line from
            // this function at another level would fail the row too.
            EXPECT_FALSE(log.has("CommonHelpers::isInOEMAuditMode")) << log.all();
        }
    }
}

TEST(CommonHelpersTest, AuditModeWithoutKeys) {
    // Neither the product key nor the image-state key exists in a fresh registry.
    cryptotest::LogCapture log;
    EXPECT_FALSE(CommonHelpers::isInOEMAuditMode());
    EXPECT_TRUE(log.has("4: CommonHelpers::isInOEMAuditMode: Cannot read velmora registry")) << log.all();

    // With the product key present and detection switched on, the call gets past its first check
    // and stops at the image-state key, which is still missing. The different message shows which
    // of the two reads failed.
    writeSystemValue(HLXCustomizationConfig::productRegistryKeyPath(false), "AuditModeDetectionEnabled", "1");
    log.clear();
    EXPECT_FALSE(CommonHelpers::isInOEMAuditMode());
    EXPECT_TRUE(log.has("Cannot read image state storage registry")) << log.all();
}

TEST(CommonHelpersTest, Utf8LocaleFromBuild17134) {
    struct Case {
        uint32_t major, minor, build;
        bool utf8;
    };
    const std::vector<Case> cases = {
        {10, 0, 17133, false}, {10, 0, 17134, true}, {10, 0, 19042, true},
        {6, 3, 9600, false},   {10, 1, 0, true},     {11, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.build));
        // The locale belongs to the whole process. Without this reset, the 6.3.9600 row would
        // still see the C.UTF-8 set by the 10.0.19042 row before it and fail.
        std::setlocale(LC_ALL, "C");
        plat::OsVersionInfo version{};
        version.major = c.major;
        version.minor = c.minor;
        version.build = c.build;
        plat::testhooks::setOsVersion(version);
        EXPECT_TRUE(CommonHelpers::setupServiceProcess());
        // A null locale argument only queries the current setting and changes nothing.
        EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), c.utf8 ? "C.UTF-8" : "C");
    }
    // The version override and the locale both outlive the test body, so they are put back for the
    // tests that run later in the same process.
    plat::testhooks::setOsVersion(std::nullopt);
    std::setlocale(LC_ALL, "C");
}

TEST(CommonHelpersTest, OpenSslConfigurationBesideTheProgram) {
    // The variable is the process's: the openssl runs of later tests must not read a file
    // that is not there.
    logtest::ScopedEnv restored("OPENSSL_CONF", "");
    ::unsetenv("OPENSSL_CONF");
    // The variable was unset just above, so a value found afterwards can only have been put there
    // by this call.
    EXPECT_TRUE(CommonHelpers::setCorrectOpenSslConfPath());
    const std::string folder = jvtest::programFolder();
    ASSERT_FALSE(folder.empty());
    // This has to stop the test, because building a std::string from a null pointer on the next
    // line would be undefined behaviour.
    ASSERT_NE(std::getenv("OPENSSL_CONF"), nullptr);
    EXPECT_EQ(std::string(std::getenv("OPENSSL_CONF")), folder + "/openssl.cnf");
}

class SignedFiles : public ::testing::Test {
protected:
    void SetUp() override { signaturetest::makeMakerPki(); }

    // A copy of a system program, signed by `signer` (empty: unsigned).
    static std::string program(const std::string& name, const std::string& source, const std::string& signer) {
        const std::string path = testPath(name);
        // EXPECT is used because the ASSERT macros need a function that returns void. The paths
        // stand in single quotes in the shell command, so a name passed in must not contain one.
        EXPECT_EQ(cryptotest::run("cp '" + source + "' '" + path + "' && chmod 755 '" + path + "'").exitCode, 0);
        // The signature is a separate file, the path with ".p7s" added. Renaming a program
        // therefore leaves its signature behind, and a test that wants to move both has to rename
        // both.
        if (!signer.empty()) signaturetest::sign(path, signer, signer == "maker" ? "inter" : "");
        return path;
    }
    static std::u16string wide(const std::string& path) { return HLXStringUtils::utf8ToWide(path); }
};

// The return value and isSigned answer different questions. A file that exists gives true even
// when it is unsigned or signed by someone else, and only isSigned tells these apart from a good
// one; false means there was no file to check. A caller has to look at both.
TEST_F(SignedFiles, VerifySignatureResults) {
    struct Case {
        std::string path;
        bool result;
        bool isSigned;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {program("maker.bin", "/bin/echo", "maker"), true, true, nullptr},
        {program("other.bin", "/bin/echo", "other"), true, false, "Signature check res:3, for file:"},
        {program("plain.bin", "/bin/echo", ""), true, false, "Signature check res:1, for file:"},
        {testPath("missing.bin"), false, false, "File does not exist in:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        cryptotest::LogCapture log;
        // The flag starts as the opposite of the expected value, so a row passes only if the
        // function writes it, the missing file included.
        bool isSigned = !c.isSigned;
        EXPECT_EQ(CommonHelpers::verifySignature(wide(c.path), isSigned), c.result);
        EXPECT_EQ(isSigned, c.isSigned);
        if (c.logLine) {
            EXPECT_TRUE(log.has(c.logLine)) << log.all();
        } else {
            EXPECT_FALSE(log.has("Signature check res:")) << log.all();
        }
    }
}

TEST_F(SignedFiles, LockOfAMissingFileIsEmpty) {
    cryptotest::LogCapture log;
    // The flag starts true, so the check below proves that the failing call clears it instead of
    // leaving the caller's value.
    bool isSigned = true;
    const CommonHelpers::FileLock lock = CommonHelpers::verifySignatureTakeFileLock(wide(testPath("none.bin")), isSigned);
    EXPECT_FALSE(lock);
    EXPECT_FALSE(isSigned);
    EXPECT_EQ(CommonHelpers::fileLockDescriptor(lock), -1);
    EXPECT_TRUE(log.has("3: CommonHelpers::verifySignatureTakeFileLock: Couldn't open shared read handle to the file, err:2"))
        << log.all();
}

// Runs the program held by the lock (execveat on the descriptor) and returns its output.
std::string runFromLock(const CommonHelpers::FileLock& lock, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return "<pipe>";
    std::vector<char*> argv;
    // The argument vector needs writable char pointers while args is const. The pointers lead into
    // these copies, so the vector must not be resized and must live until the exec.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    // The lock owns this descriptor, so it must stay held during the run. The child gets its own
    // copy through fork, and the empty path with AT_EMPTY_PATH makes the kernel run the opened
    // file, whatever its name now leads to.
    const int fd = CommonHelpers::fileLockDescriptor(lock);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::syscall(SYS_execveat, fd, "", argv.data(), envp, AT_EMPTY_PATH);
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent's write end had to be closed first: while it stays open, the read loop never sees
    // the end of the output and would block for good.
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    // Waiting comes after the output is drained, since a child blocked on a full pipe would never
    // exit. The status is not examined; a failed exec shows up as empty text.
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

TEST_F(SignedFiles, WhatRunsIsWhatWasCheckedEvenAfterARenameOverThePath) {
    const std::string path = program("openvpn", "/bin/echo", "maker");
    const std::string replacement = program("replacement", "/bin/true", "");

    bool isSigned = false;
    const CommonHelpers::FileLock lock = CommonHelpers::verifySignatureTakeFileLock(wide(path), isSigned);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(isSigned);

    // Someone replaces the checked program after the lock was taken.
    ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0);
    // Only the program was renamed, so the path now pairs the unsigned bytes with the signature
    // file made for the maker's program, and that signature does not match them.
    EXPECT_EQ(winutil::checkCorvaltSignature(wide(path)), winutil::SignatureCheckResult::InvalidSignature);
    // The descriptor still holds the checked bytes: they verify, and they are what runs.
    EXPECT_EQ(winutil::checkOpenFileSignature(CommonHelpers::fileLockDescriptor(lock), wide(path),
                                              winutil::kMakerSignerName),
              winutil::SignatureCheckResult::Success);
    // The first argument is the program's own name, so echo prints just the other two. The
    // replacement is a copy of /bin/true and would print nothing, which makes the two programs
    // easy to tell apart.
    EXPECT_EQ(runFromLock(lock, {"openvpn", "checked", "program"}), "checked program\n");
}

TEST_F(SignedFiles, ContentIsCheckedThroughTheDescriptor) {
    // A file replaced between opening and checking: the check reads what was opened, so an
    // unsigned program put in place is not what gets checked or run.
    const std::string path = program("app", "/bin/echo", "maker");
    // The file is opened directly, not through the lock helper, so that the swap can be placed
    // exactly between the opening and the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string other = program("other", "/bin/true", "other");
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    ASSERT_EQ(std::rename((other + ".p7s").c_str(), (path + ".p7s").c_str()), 0);
    // The signature beside the path now belongs to other bytes: the opened bytes fail it.
    EXPECT_EQ(winutil::checkOpenFileSignature(fd, wide(path), winutil::kMakerSignerName),
              winutil::SignatureCheckResult::InvalidSignature);
    ::close(fd);
}

TEST_F(SignedFiles, ResettingTheLockClosesTheDescriptor) {
    const std::string path = program("held", "/bin/echo", "maker");
    bool isSigned = false;
    CommonHelpers::FileLock lock = CommonHelpers::verifySignatureTakeFileLock(wide(path), isSigned);
    ASSERT_TRUE(lock);
    // The number is kept because the lock cannot supply it after the reset. Nothing may open a
    // file between the reset and the last check, or the system could hand out the same number
    // again and the descriptor would look open.
    const int fd = CommonHelpers::fileLockDescriptor(lock);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    lock.reset();
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

}  // namespace
