// The verifier against signatures the openssl tool makes and manifests sha256sum writes;
// for files, its verdict must equal `openssl cms -verify`'s, for packages `sha256sum -c`'s
// plus the rules on unlisted files and links.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/kyt/Kyt.h"
#include "platform/kyt/tests/KytSigning.h"

namespace {

// Gives each test its own folder under /tmp holding a fresh copy of the signing PKI, so tests can
// damage files without affecting one another.
class KytTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kyttestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        pki_ = std::make_unique<kyttest::SigningPki>(dir_);
        ASSERT_TRUE(pki_->ok());
    }
    void TearDown() override { jvtest::runCommand("rm -rf " + dir_); }

    static void write(const std::string& path, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before a shell command or the verifier reads it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Kyt_Validate's result with `root` as the root; details into `details`.
    int validate(const std::string& root, const std::string& path, std::string* details = nullptr) {
        KytHandle handle = 0;
        int opened = Kyt_Open(root.c_str(), &handle);
        // Negated to keep failures of Kyt_Open apart from those of Kyt_Validate: an unreadable
        // root comes back as -2, an unreadable signature as 5.
        if (opened != KYT_OK) return -opened;
        int result = Kyt_Validate(handle, path.c_str(), 0);
        // Copied before Kyt_Close, which frees the text the pointer refers to.
        if (details) *details = Kyt_GetLastErrorDetails(handle);
        Kyt_Close(handle);
        return result;
    }
    // A package folder: a.bin, sub/b.txt, signed.
    std::string makePackage(const std::string& name) {
        const std::string folder = dir_ + "/" + name;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns a string.
        EXPECT_TRUE(kyttest::SigningPki::run("mkdir -p " + folder + "/sub"));
        write(folder + "/a.bin", std::string(5000, 'a') + "\x01\x02");
        write(folder + "/sub/b.txt", "second file\n");
        EXPECT_TRUE(pki_->signPackage(folder));
        return folder;
    }

    std::string dir_;
    std::unique_ptr<kyttest::SigningPki> pki_;
};

TEST_F(KytTest, FileSignaturesAgreeWithOpenssl) {
    struct Case {
        const char* name;
        const char* signer;
        bool flipByte;
        bool otherRoot;
        int expected;
    } cases[] = {
        {"signed", "signer", false, false, KYT_OK},
        {"flipped byte", "signer", true, false, KYT_E_SIGNATURE_INVALID},
        {"signer of another root", "other-signer", false, false, KYT_E_SIGNATURE_INVALID},
        {"checked against another root", "signer", false, true, KYT_E_SIGNATURE_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_ + "/setup-" + std::to_string(&c - cases) + ".bin";
        write(file, std::string(70000, 'x') + "end");
        ASSERT_TRUE(pki_->signFile(file, c.signer));
        // Overwrites the byte at offset 100, an 'x', with 'y'. conv=notrunc keeps the other bytes,
        // so the file stays 70003 bytes long and only its content differs from what was signed.
        if (c.flipByte) ASSERT_TRUE(kyttest::SigningPki::run("printf 'y' | dd of=" + file + " bs=1 seek=100 conv=notrunc"));
        const std::string root = c.otherRoot ? pki_->otherRoot() : pki_->root();
        EXPECT_EQ(validate(root, file), c.expected);
        // The openssl tool judges the same file and root, so a wrong expectation in the table
        // shows up as a disagreement between the two.
        EXPECT_EQ(pki_->opensslVerifies(file, root), c.expected == KYT_OK);
    }
}

TEST_F(KytTest, FileWithoutOrWithDamagedSignatureFails) {
    const std::string file = dir_ + "/f.bin";
    write(file, "payload");
    // The steps build on one another: first no .p7s at all, then one that does not decode, then
    // one that decodes but carries its own content.
    EXPECT_EQ(validate(pki_->root(), file), KYT_E_SIGNATURE_READ);
    write(file + ".p7s", "not DER at all");
    EXPECT_EQ(validate(pki_->root(), file), KYT_E_SIGNATURE_FORMAT);
    // An attached (non-detached) signature is not a signature over the file beside it.
    ASSERT_TRUE(kyttest::SigningPki::run("openssl cms -sign -nodetach -binary -outform DER -in " + file + " -signer " +
                                         dir_ + "/signer.pem -inkey " + dir_ + "/signer.key -out " + file + ".p7s"));
    EXPECT_EQ(validate(pki_->root(), file), KYT_E_SIGNATURE_FORMAT);
    EXPECT_EQ(validate(pki_->root(), dir_ + "/absent.bin"), KYT_E_PATH);
}

TEST_F(KytTest, PackagesAgreeWithSha256sumAndRefuseExtrasAndLinks) {
    struct Case {
        const char* name;
        const char* change;  // shell command run inside the signed package
        int expected;
        // sha256sum -c looks only at the files the manifest names, so it passes the extra file and
        // the unlisted link that the verifier refuses. For the link replacing a.bin it follows the
        // link and finds other content.
        bool sha256sumPasses;
    } cases[] = {
        {"intact", "true", KYT_OK, true},
        {"changed byte", "printf 'z' | dd of=a.bin bs=1 seek=10 conv=notrunc", KYT_E_CHANGED, false},
        {"missing file", "rm sub/b.txt", KYT_E_MISSING, false},
        {"extra file", "echo extra > sub/new.txt", KYT_E_UNLISTED, true},
        {"link replacing a file", "rm a.bin && ln -s /etc/hostname a.bin", KYT_E_LINK, false},
        {"link to a folder", "ln -s /etc linked", KYT_E_LINK, true},
        {"manifest edited", "sed -i 's/^./0/' kyt.manifest", KYT_E_SIGNATURE_INVALID, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = makePackage("pkg" + std::to_string(&c - cases));
        ASSERT_TRUE(kyttest::SigningPki::run("cd " + folder + " && " + c.change));
        std::string details;
        EXPECT_EQ(validate(pki_->root(), folder, &details), c.expected) << details;
        // Details must be empty on success and filled on failure.
        EXPECT_EQ(c.expected == KYT_OK, details.empty());
        // The edited manifest is decided by its signature before any digest is compared, so
        // sha256sum's verdict is not checked for it.
        if (c.expected != KYT_E_SIGNATURE_INVALID)
            EXPECT_EQ(kyttest::SigningPki::run("cd " + folder + " && sha256sum -c --quiet kyt.manifest"),
                      c.sha256sumPasses);
    }
}

TEST_F(KytTest, PackageSignedUnderAnotherRootOrAsALinkFails) {
    const std::string folder = makePackage("pkg");
    EXPECT_EQ(validate(pki_->otherRoot(), folder), KYT_E_SIGNATURE_INVALID);
    // Signing again replaces both manifest files, so the folder's content stays the same and only
    // the signer changes between these checks.
    ASSERT_TRUE(pki_->signPackage(folder, "other-signer"));
    EXPECT_EQ(validate(pki_->root(), folder), KYT_E_SIGNATURE_INVALID);
    ASSERT_TRUE(pki_->signPackage(folder));
    EXPECT_EQ(validate(pki_->root(), folder), KYT_OK);
    ASSERT_TRUE(kyttest::SigningPki::run("ln -s " + folder + " " + dir_ + "/pkglink"));
    // The folder behind the link has just passed, so the refusal can come only from the link
    // itself.
    EXPECT_EQ(validate(pki_->root(), dir_ + "/pkglink"), KYT_E_LINK);
}

TEST_F(KytTest, SignedManifestNamingUnsafePathsIsRefused) {
    const std::string folder = makePackage("pkg");
    const std::string digest = std::string(64, '0');
    // The digest is well-formed hex, so it is the rest of each line that gets refused. With a
    // single blank, position 65 holds 'a' instead of a blank or '*'. In the last case "./a.bin" is
    // reduced to "a.bin" and repeats the first line.
    const std::string lines[] = {digest + "  ../outside", digest + "  /etc/passwd", digest + "  sub/../a.bin",
                                 digest + "  sub//b.txt", "\\" + digest + "  a\\nb", digest + " a.bin",
                                 digest + "  a.bin\n" + digest + "  ./a.bin"};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        write(folder + "/kyt.manifest", line + "\n");
        // Each manifest is validly signed; otherwise the test would stop at
        // KYT_E_SIGNATURE_INVALID and never reach the parser.
        ASSERT_TRUE(pki_->signFile(folder + "/kyt.manifest"));
        std::string details;
        EXPECT_EQ(validate(pki_->root(), folder, &details), KYT_E_MANIFEST) << details;
    }
}

TEST_F(KytTest, RootMustBeARegularCertificateFile) {
    KytHandle handle = 0;
    EXPECT_EQ(Kyt_Open((dir_ + "/absent.pem").c_str(), &handle), KYT_E_ROOT_READ);
    ASSERT_TRUE(kyttest::SigningPki::run("ln -s " + pki_->root() + " " + dir_ + "/rootlink.pem"));
    EXPECT_EQ(Kyt_Open((dir_ + "/rootlink.pem").c_str(), &handle), KYT_E_ROOT_READ);
    write(dir_ + "/garbage.pem", "no certificate here");
    EXPECT_EQ(Kyt_Open((dir_ + "/garbage.pem").c_str(), &handle), KYT_E_ROOT_FORMAT);
    // Still 0 after the failed opens, which is also what let the same variable be passed each
    // time.
    EXPECT_EQ(handle, 0u);
    EXPECT_STREQ(Kyt_ErrorAsString(KYT_E_ROOT_FORMAT), "root certificate file holds no certificate");
    // The same root in DER works like the PEM one.
    ASSERT_TRUE(kyttest::SigningPki::run("openssl x509 -in " + pki_->root() + " -outform DER -out " + dir_ + "/root.der"));
    const std::string file = dir_ + "/f.bin";
    write(file, "payload");
    ASSERT_TRUE(pki_->signFile(file));
    EXPECT_EQ(validate(dir_ + "/root.der", file), KYT_OK);
}

}  // namespace
