// The signer check against signatures made by the openssl command line: a test root, an
// intermediate, the maker's certificate under it, an impostor with the maker's name under the
// same root, another publisher, and a signer under a root nobody trusts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "common/tests/CryptoTestSupport.h"
#include "common/tests/SignatureTestSupport.h"
#include "common/winutil/WinSignature.h"
#include "common/winutil/WinStrings.h"
#include "platform/StateRoot.h"
#include "platform/UniqueFd.h"

using namespace winutil;
using cryptotest::run;
using cryptotest::testPath;
using signaturetest::installInStore;
using signaturetest::makeCert;
using signaturetest::sign;

namespace {

struct Pki {
    std::string root, intermediate, maker, impostor, other, strangerRoot, stranger;
};

// Returns the full path under the test directory, which the caller signs, damages or hands to the
// checker. The file starts out unsigned.
std::string makeFile(const std::string& name, const std::string& content) {
    const std::string path = testPath(name);
    cryptotest::writeFile(path, content);
    return path;
}

// The checker takes UTF-16 paths, while the test helpers and the shell commands work with UTF-8.
std::u16string wide(const std::string& path) { return utf8ToWideString(path); }

class WinSignatureTest : public ::testing::Test {
protected:
    // Issuers are made before the certificates that name them in the third argument, so the order
    // of these calls matters. Three certificates share the common name Corvalt Corporation but
    // hang under different issuers, which lets the tests tell a check of the name from a check of
    // the chain and the pinned key.
    void SetUp() override {
        makeCert("root", "/CN=Test Root", "", true);
        makeCert("inter", "/CN=Test Code Signing CA", "root", true);
        makeCert("maker", "/O=Corvalt/CN=Corvalt Corporation", "inter", false);
        makeCert("impostor", "/CN=Corvalt Corporation", "root", false);
        makeCert("other", "/CN=Other Publisher", "root", false);
        makeCert("strangerRoot", "/CN=Stranger Root", "", true);
        makeCert("stranger", "/CN=Corvalt Corporation", "strangerRoot", false);
        // Of the two roots only this one is installed. The intermediate goes into no store either,
        // so a signature by the maker has to carry it to reach the root.
        installInStore(kRootStore, "root.pem", cryptotest::readFile(testPath("root.crt")));
        // Pins the maker's own certificate. The impostor and the other publisher chain to the same
        // root but are not pinned, which separates WrongSigner from InvalidSignature below.
        installInStore(kTrustedPublisherStore, "maker.pem", cryptotest::readFile(testPath("maker.crt")));
    }
};

}  // namespace

TEST_F(WinSignatureTest, ResultsForSignersAndFiles) {
    // The explicit length keeps the bytes after the NUL: 15 before it, the NUL itself and 10 after
    // it make 26. Without it the string would end at 15 bytes and the files would hold no NUL.
    const std::string content("installer bytes\0with a NUL", 26);
    const std::string byMaker = makeFile("byMaker.exe", content);
    sign(byMaker, "maker", "inter");
    const std::string byImpostor = makeFile("byImpostor.exe", content);
    sign(byImpostor, "impostor");
    const std::string byOther = makeFile("byOther.exe", content);
    sign(byOther, "other");
    const std::string byStranger = makeFile("byStranger.exe", content);
    sign(byStranger, "stranger");
    const std::string unsignedFile = makeFile("unsigned.exe", content);
    const std::string tampered = makeFile("tampered.exe", content);
    // Signing comes first and the change after it, so the signature belongs to the old content.
    // Flipping the lowest bit of byte 3 turns the "t" of "installer" into "u" and leaves the
    // length as it was.
    sign(tampered, "maker", "inter");
    std::string bytes = cryptotest::readFile(tampered);
    bytes[3] ^= 0x01;
    cryptotest::writeFile(tampered, bytes);
    const std::string badSignature = makeFile("badSignature.exe", content);
    // A signature file that exists but cannot be parsed gives InvalidSignature. NotSigned is for
    // unsigned.exe, which has no such file.
    cryptotest::writeFile(badSignature + ".p7s", "not DER at all");
    const std::string withoutChain = makeFile("withoutChain.exe", content);
    sign(withoutChain, "maker");  // the intermediate is missing from the signature

    // A null expected name accepts any signer whose chain reaches a trusted root, pinned or not.
    // With a name given, both the exact name and a pinned key are required, so the other publisher
    // fails even under its own name.
    const struct {
        std::string file;
        const char16_t* expected;
        SignatureCheckResult result;
    } cases[] = {
        {byMaker, kMakerSignerName, SignatureCheckResult::Success},
        {byMaker, nullptr, SignatureCheckResult::Success},
        {byMaker, u"corvalt corporation", SignatureCheckResult::WrongSigner},  // case-sensitive
        // The maker's name under a trusted root is not enough: the key is not pinned.
        {byImpostor, kMakerSignerName, SignatureCheckResult::WrongSigner},
        {byImpostor, nullptr, SignatureCheckResult::Success},
        {byOther, kMakerSignerName, SignatureCheckResult::WrongSigner},
        {byOther, u"Other Publisher", SignatureCheckResult::WrongSigner},  // named, but not pinned
        {byOther, nullptr, SignatureCheckResult::Success},
        {byStranger, kMakerSignerName, SignatureCheckResult::InvalidSignature},
        {byStranger, nullptr, SignatureCheckResult::InvalidSignature},
        {unsignedFile, kMakerSignerName, SignatureCheckResult::NotSigned},
        {tampered, kMakerSignerName, SignatureCheckResult::InvalidSignature},
        {badSignature, kMakerSignerName, SignatureCheckResult::InvalidSignature},
        {withoutChain, kMakerSignerName, SignatureCheckResult::InvalidSignature},
        {testPath("missing.exe"), kMakerSignerName, SignatureCheckResult::InvalidSignature},
    };
    for (const auto& c : cases) {
        // The null test comes before the conversion because a string cannot be built from a null
        // pointer; such cases show as "any" in the trace.
        SCOPED_TRACE(c.file + " expecting " + (c.expected ? wideToUtf8String(c.expected) : std::string("any")));
        EXPECT_EQ(checkFileSignature(wide(c.file), c.expected), c.result);
    }
    // The shorthand has to agree with the table rows that pass kMakerSignerName for the same two
    // files.
    EXPECT_EQ(checkCorvaltSignature(wide(byMaker)), SignatureCheckResult::Success);
    EXPECT_EQ(checkCorvaltSignature(wide(byImpostor)), SignatureCheckResult::WrongSigner);

    // Paths written with backslashes reach the same file.
    std::u16string backslashed = wide(byMaker);
    // Changes a copy, so byMaker keeps its slashes. Both the file and its signature must still be
    // found through the rewritten path.
    for (auto& c : backslashed)
        if (c == u'/') c = u'\\';
    EXPECT_EQ(checkCorvaltSignature(backslashed), SignatureCheckResult::Success);
}

// Shows that the pin is looked up separately from the chain: the same signed file goes from
// WrongSigner to Success as only the content of the publisher store changes.
TEST_F(WinSignatureTest, PinnedPublicKeyAndMissingPins) {
    const std::string file = makeFile("pinned.exe", "payload");
    sign(file, "maker", "inter");
    const std::string folder = certificateStorePath(kTrustedPublisherStore);
    ASSERT_EQ(::unlink((folder + "/maker.pem").c_str()), 0);
    // The chain still ends at the installed root, so losing the pin gives WrongSigner and not
    // InvalidSignature.
    EXPECT_EQ(checkCorvaltSignature(wide(file)), SignatureCheckResult::WrongSigner);

    // A bare public key pins as well as the certificate.
    const auto key = run("openssl x509 -in '" + testPath("maker.crt") + "' -noout -pubkey");
    // Stops here if openssl failed, since its output would otherwise be installed as a pin and the
    // next check would fail for a misleading reason.
    ASSERT_EQ(key.exitCode, 0);
    // The certificate was unlinked above and is not put back, so the Success that follows rests on
    // this key file.
    installInStore(kTrustedPublisherStore, "maker-key.pem", key.output);
    EXPECT_EQ(checkCorvaltSignature(wide(file)), SignatureCheckResult::Success);
}

// A program that carries its signature inside: checked wherever it is copied, and it still
// runs; a changed byte, a wrong signer, bytes smuggled into or after the signature fail.
TEST_F(WinSignatureTest, SignatureInsideTheProgram) {
    // Copies a real executable, because the test runs a signed copy at the end. The check inside
    // is EXPECT and not ASSERT, as a fatal assertion can only be used in a function that returns
    // void.
    const auto program = [&](const std::string& name) {
        const std::string path = testPath(name);
        EXPECT_EQ(run("cp /bin/true '" + path + "'").exitCode, 0);
        return path;
    };
    const std::string byMaker = program("inside-maker");
    // The signed file is laid out as the program, the DER signature, a four-byte length and the
    // magic text. The offsets below depend on this order.
    signaturetest::signEmbedded(byMaker, "maker", "inter");
    const std::string copied = testPath("copied/inside-maker");
    // Only the program is copied, with no signature file beside it, so the copy can pass only
    // through what it carries inside.
    ASSERT_EQ(run("mkdir -p '" + testPath("copied") + "' && cp '" + byMaker + "' '" + copied + "'").exitCode, 0);
    const std::string byImpostor = program("inside-impostor");
    signaturetest::signEmbedded(byImpostor, "impostor");
    const std::string byStranger = program("inside-stranger");
    signaturetest::signEmbedded(byStranger, "stranger");
    const std::string bytes = cryptotest::readFile(byMaker);
    // The length field takes 4 bytes, and the 1 taken off is the NUL that sizeof counts at the end
    // of the magic text but the file does not hold.
    const std::size_t trailer = 4 + sizeof kEmbeddedSignatureMagic - 1;
    // What remains of the signed file after the original program and the trailer are taken off is
    // the DER. This holds because byMaker began as an exact copy of /bin/true.
    const std::size_t derLength = bytes.size() - cryptotest::readFile("/bin/true").size() - trailer;
    // Writes altered bytes under a new name, so byMaker stays intact for its own cases. These
    // variants are checked but not run.
    const auto variant = [&](const std::string& name, const std::string& content) {
        const std::string path = testPath(name);
        cryptotest::writeFile(path, content);
        return path;
    };
    std::string flipped = bytes;
    // Byte 100 lies in the program part, so the signature and its trailer stay readable and only
    // the signed content differs.
    flipped[100] ^= 0x01;
    std::string flippedSignature = bytes;
    // The last DER byte sits at size - trailer - 1, so this is the one before it. The length and
    // magic are untouched: the signature is still found and then fails.
    flippedSignature[bytes.size() - trailer - 2] ^= 0x01;
    // Bytes inside the signature's place after its DER: the length field covers them.
    std::string smuggled = bytes.substr(0, bytes.size() - trailer) + "echo smuggled";
    // 13 is the length of "echo smuggled". With a DER of 1000 bytes n would be 1013, written below
    // as 00 00 03 F5.
    const std::size_t n = derLength + 13;
    // The length is stored with its most significant byte first. The braces build a string of
    // exactly four characters, so zero bytes in it are kept.
    smuggled += std::string({char(n >> 24), char(n >> 16), char(n >> 8), char(n)}) + kEmbeddedSignatureMagic;
    std::string tooLong = bytes;
    // Overwrites the top byte of the length field, which then claims at least 0x7F000000 bytes,
    // far more than the file holds.
    tooLong[bytes.size() - trailer] = char(0x7f);

    // The results split on whether a signature can be located. Bytes after the magic, a length
    // beyond the file or a magic with nothing before it leave none to find, so NotSigned; one that
    // is found but does not verify gives InvalidSignature.
    const struct {
        std::string file;
        SignatureCheckResult result;
    } cases[] = {
        {byMaker, SignatureCheckResult::Success},
        {copied, SignatureCheckResult::Success},
        {byImpostor, SignatureCheckResult::WrongSigner},
        {byStranger, SignatureCheckResult::InvalidSignature},
        {variant("inside-flipped", flipped), SignatureCheckResult::InvalidSignature},
        {variant("inside-flipped-signature", flippedSignature), SignatureCheckResult::InvalidSignature},
        {variant("inside-smuggled", smuggled), SignatureCheckResult::InvalidSignature},
        {variant("inside-appended", bytes + "more"), SignatureCheckResult::NotSigned},
        {variant("inside-too-long", tooLong), SignatureCheckResult::NotSigned},
        {variant("inside-marker-only", kEmbeddedSignatureMagic), SignatureCheckResult::NotSigned},
        {program("inside-unsigned"), SignatureCheckResult::NotSigned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(checkCorvaltSignature(wide(c.file)), c.result);
        // The same file is checked again through an open descriptor, which must give the same
        // answer as the check by path.
        const plat::UniqueFd fd(::open(c.file.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        EXPECT_EQ(checkOpenFileSignature(fd.get(), wide(c.file), kMakerSignerName), c.result);
    }
    // The signed program still runs as it is.
    EXPECT_EQ(run("'" + copied + "'").exitCode, 0);
    // A detached signature beside it is the one checked.
    cryptotest::writeFile(byMaker + ".p7s", "not DER at all");
    // The good signature inside does not rescue the file once a detached one is present. This step
    // stays last, because the bad file beside byMaker would turn its Success case above into a
    // failure.
    EXPECT_EQ(checkCorvaltSignature(wide(byMaker)), SignatureCheckResult::InvalidSignature);
}

TEST_F(WinSignatureTest, StoresOthersCanWriteAreRefused) {
    const std::string file = makeFile("store.exe", "payload");
    sign(file, "maker", "inter");
    // Establishes that the file passes with the stores as installed, so each later failure comes
    // from the mode or link changed just before it.
    ASSERT_EQ(checkCorvaltSignature(wide(file)), SignatureCheckResult::Success);

    const std::string roots = certificateStorePath(kRootStore);
    cryptotest::LogCapture log;
    // Anyone may now write the root certificate, so it is not used. Without it the chain has no
    // trusted end, hence InvalidSignature.
    ASSERT_EQ(::chmod((roots + "/root.pem").c_str(), 0666), 0);
    EXPECT_EQ(checkCorvaltSignature(wide(file)), SignatureCheckResult::InvalidSignature);
    EXPECT_TRUE(log.has("Certificate store file refused")) << log.all();
    // The file's mode is put back before the directory's is loosened, so that each refusal is seen
    // alone.
    ASSERT_EQ(::chmod((roots + "/root.pem").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(roots.c_str(), 0777), 0);
    EXPECT_EQ(checkCorvaltSignature(wide(file)), SignatureCheckResult::InvalidSignature);
    // The earlier message has "file" in the middle and does not contain this text, so it cannot
    // satisfy this check.
    EXPECT_TRUE(log.has("Certificate store refused")) << log.all();
    ASSERT_EQ(::chmod(roots.c_str(), 0755), 0);

    const std::string pins = certificateStorePath(kTrustedPublisherStore);
    ASSERT_EQ(::chmod(pins.c_str(), 0777), 0);
    // A refused publisher store counts as one without pins: the chain still verifies, and the
    // result is WrongSigner.
    EXPECT_EQ(checkCorvaltSignature(wide(file)), SignatureCheckResult::WrongSigner);
    ASSERT_EQ(::chmod(pins.c_str(), 0755), 0);

    // A link in the store is not followed.
    ASSERT_EQ(::unlink((roots + "/root.pem").c_str()), 0);
    // The link points at the genuine root certificate, so its content would be accepted; being a
    // link is what gets it refused.
    ASSERT_EQ(::symlink(testPath("root.crt").c_str(), (roots + "/root.pem").c_str()), 0);
    EXPECT_EQ(checkCorvaltSignature(wide(file)), SignatureCheckResult::InvalidSignature);
}

TEST(WinSignatureNames, EveryResultHasItsName) {
    // Values outside the known results, negative ones included, get the same name as 4 and do not
    // fail.
    const struct {
        int value;
        const char16_t* name;
    } cases[] = {
        {0, u"Success"},     {1, u"NotSigned"},    {2, u"InvalidSignature"}, {3, u"WrongSigner"},
        {4, u"UnknownError"}, {-1, u"UnknownError"}, {99, u"UnknownError"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::u16string(signatureCheckResultName(c.value)), c.name) << c.value;
    // Backslashes become slashes, and the suffix is added after the whole name, so ".exe" stays.
    EXPECT_EQ(signatureFilePath(u"C:\\dir\\file.exe"), "C:/dir/file.exe.p7s");
    EXPECT_EQ(certificateStorePath("Root"), plat::statePath("Certificates/LocalMachine/Root"));
}
