// Private keys, public keys and identities, with the openssl command line as the peer.
#define OPENSSL_SUPPRESS_DEPRECATED  // builds an RSA key with a chosen exponent
#include "common/crypto/HLXIdentity.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/rsa.h>

#include "common/crypto/HLXCrypto.h"
#include "common/crypto/HLXIdentityPrivate.h"
#include "common/crypto/HLXPublicKey.h"
#include "common/tests/CryptoTestSupport.h"

using namespace cryptotest;

namespace {

HLXCertificate loadCertificate(const std::string& path) {
    HLXCertificate cert;
    EXPECT_TRUE(cert.initWithFile(path));
    return cert;
}

HLXPrivateKey loadKey(const std::string& path, const std::string& password = std::string()) {
    HLXPrivateKey key;
    EXPECT_TRUE(key.initWithFile(path, password));
    return key;
}

// The RSA modulus in upper-case hex as openssl prints it ("Modulus=...").
std::string opensslModulus(const std::string& command) {
    std::string out = run(command).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out.substr(out.find('=') + 1);
}

std::string modulusOf(const HLXPublicKey& key) {
    char* hex = BN_bn2hex(RSA_get0_n(key.rsa().get()));
    std::string text(hex);
    OPENSSL_free(hex);
    return text;
}

}  // namespace

TEST(HLXPrivateKey, ReadsPlainAndEncryptedForms) {
    const std::string plain = testPath("plain.key");
    run("openssl genrsa -out '" + plain + "' 2048 2>/dev/null");
    const std::string modulus = opensslModulus("openssl rsa -in '" + plain + "' -noout -modulus");
    ASSERT_FALSE(modulus.empty());
    struct Case {
        const char* name;
        std::string convert;  // openssl command writing the key in this form to stdout
        std::string password;
    } cases[] = {
        {"PKCS#8 plain", "openssl pkey -in '" + plain + "'", ""},
        {"PKCS#8 plain, password ignored", "openssl pkey -in '" + plain + "'", "unused"},
        {"traditional plain", "openssl rsa -traditional -in '" + plain + "'", ""},
        {"PKCS#8 encrypted", "openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:s3cret -in '" + plain + "'", "s3cret"},
        {"traditional encrypted", "openssl rsa -traditional -aes128 -passout pass:s3cret -in '" + plain + "'", "s3cret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult pem = run(c.convert + " 2>/dev/null");
        ASSERT_EQ(0, pem.exitCode);
        HLXPrivateKey key;
        EXPECT_TRUE(key.initWithPem(pem.output, c.password));
        ASSERT_TRUE(key.isInitialized());
        EXPECT_EQ(modulus, modulusOf(key.publicKey()));
    }
}

TEST(HLXPrivateKey, WrongOrMissingPasswordLeavesNoKey) {
    const std::string plain = testPath("plain.key");
    run("openssl genrsa -out '" + plain + "' 2048 2>/dev/null");
    const std::string encrypted =
        run("openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:right -in '" + plain + "'").output;
    for (const char* password : {"wrong", ""}) {
        SCOPED_TRACE(password);
        HLXPrivateKey key = loadKey(plain);
        LogCapture log;
        EXPECT_FALSE(key.initWithPem(encrypted, password));
        EXPECT_FALSE(key.isInitialized());
        EXPECT_TRUE(log.has("2: HLXPrivateKey::initWithPem: Unable to read private key. error:")) << log.all();
    }
}

TEST(HLXPrivateKey, ExportIsEncryptedPkcs8WithTripleDes) {
    const std::string plain = testPath("plain.key");
    run("openssl genrsa -out '" + plain + "' 2048 2>/dev/null");
    const HLXPrivateKey key = loadKey(plain);
    const std::string pem = key.exportPem("export pw");
    ASSERT_EQ(0u, pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----\n"));
    const std::string exported = testPath("exported.key");
    writeFile(exported, pem);
    EXPECT_NE(std::string::npos, run("openssl asn1parse -in '" + exported + "'").output.find(":des-ede3-cbc"));
    // openssl reads it with the password, and only with it.
    EXPECT_EQ(opensslModulus("openssl rsa -in '" + plain + "' -noout -modulus"),
              opensslModulus("openssl rsa -in '" + exported + "' -passin 'pass:export pw' -noout -modulus"));
    EXPECT_NE(0, run("openssl rsa -in '" + exported + "' -passin pass:other -noout 2>/dev/null").exitCode);

    HLXPrivateKey back;
    ASSERT_TRUE(back.initWithPem(pem, "export pw"));
    EXPECT_TRUE(back.publicKey().isEqual(key.publicKey()));
    EXPECT_EQ("", HLXPrivateKey().exportPem("pw"));
}

TEST(HLXPrivateKey, FileThatCannotBeReadKeepsTheKey) {
    const std::string plain = testPath("plain.key");
    run("openssl genrsa -out '" + plain + "' 2048 2>/dev/null");
    HLXPrivateKey key = loadKey(plain);
    LogCapture log;
    EXPECT_FALSE(key.initWithFile(testPath("missing.key"), ""));
    EXPECT_TRUE(log.has("2: HLXPrivateKey::initWithFile: Failed to load private key"));
    EXPECT_TRUE(key.isInitialized());
}

TEST(HLXPublicKey, FromCertificatePrivateKeyAndPem) {
    const CertFiles files = makeSelfSigned("pk", "/CN=pk");
    const HLXCertificate cert = loadCertificate(files.cert);
    const HLXPrivateKey key = loadKey(files.key);
    const HLXPublicKey fromCert = cert.publicKey();
    const HLXPublicKey fromKey = key.publicKey();
    ASSERT_TRUE(fromCert.isInitialized());
    ASSERT_TRUE(fromKey.isInitialized());
    EXPECT_TRUE(fromCert.isEqual(fromKey));
    EXPECT_EQ(opensslModulus("openssl x509 -in '" + files.cert + "' -noout -modulus"), modulusOf(fromCert));

    const std::string opensslPem = run("openssl x509 -in '" + files.cert + "' -noout -pubkey").output;
    EXPECT_EQ(opensslPem, fromCert.exportPem());
    HLXPublicKey fromPem;
    ASSERT_TRUE(fromPem.initWithPem(opensslPem));
    EXPECT_TRUE(fromPem.isEqual(fromCert));
    EXPECT_EQ("", HLXPublicKey().exportPem());
}

TEST(HLXPublicKey, EqualityComparesModulusOnly) {
    const CertFiles files = makeSelfSigned("mod", "/CN=mod");
    const HLXPublicKey original = loadCertificate(files.cert).publicKey();
    // Same modulus, exponent 3 instead of 65537.
    RSA* other = RSA_new();
    BIGNUM* e = BN_new();
    BN_set_word(e, 3);
    RSA_set0_key(other, BN_dup(RSA_get0_n(original.rsa().get())), e, nullptr);
    const HLXPublicKey sameModulus(HLXCrypto::holdRsa(other));
    EXPECT_TRUE(sameModulus.isEqual(original));

    const CertFiles second = makeSelfSigned("mod2", "/CN=mod");
    EXPECT_FALSE(loadCertificate(second.cert).publicKey().isEqual(original));
    EXPECT_FALSE(HLXPublicKey().isEqual(original));
    EXPECT_FALSE(original.isEqual(HLXPublicKey()));
}

TEST(HLXPublicKey, PemWithoutKeyKeepsKeyAndNonRsaKeyEmptiesIt) {
    const CertFiles files = makeSelfSigned("keep", "/CN=keep");
    HLXPublicKey key = loadCertificate(files.cert).publicKey();
    {
        LogCapture log;
        EXPECT_FALSE(key.initWithPem("no key here"));
        EXPECT_TRUE(key.isInitialized());
        EXPECT_TRUE(log.has("2: HLXPublicKey::initWithPem: Unable to read public key key. Err:0x")) << log.all();
    }
    const std::string ecKey = testPath("ec.key");
    run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" + ecKey + "' 2>/dev/null");
    const std::string ecPublic = run("openssl pkey -in '" + ecKey + "' -pubout").output;
    ASSERT_FALSE(ecPublic.empty());
    LogCapture log;
    EXPECT_FALSE(key.initWithPem(ecPublic));
    EXPECT_FALSE(key.isInitialized());
    EXPECT_TRUE(log.has("Unable to read public key key. Err:0x"));
}

TEST(HLXIdentity, Pkcs12IsReadByOpenssl) {
    const CertFiles files = makeSelfSigned("id", "/C=FI/O=Org/CN=client");
    HLXIdentity identity;
    ASSERT_TRUE(identity.init(loadCertificate(files.cert), loadKey(files.key), "p12 pw"));
    ASSERT_TRUE(identity.isInitialized());
    const std::string p12 = testPath("id.p12");
    writeFile(p12, identity.exportPkcs12());
    EXPECT_EQ(0, run("openssl pkcs12 -in '" + p12 + "' -info -noout -passin 'pass:p12 pw' 2>/dev/null").exitCode);
    EXPECT_NE(0, run("openssl pkcs12 -in '" + p12 + "' -info -noout -passin pass:wrong 2>/dev/null").exitCode);
    // What openssl takes out of it is the certificate and key that went in.
    const std::string certOut = run("openssl pkcs12 -in '" + p12 + "' -nokeys -clcerts -passin 'pass:p12 pw' "
                                    "| openssl x509").output;
    EXPECT_EQ(readFile(files.cert), certOut);
    EXPECT_EQ(opensslModulus("openssl x509 -in '" + files.cert + "' -noout -modulus"),
              opensslModulus("openssl pkcs12 -in '" + p12 + "' -nocerts -nodes -passin 'pass:p12 pw' "
                             "| openssl rsa -noout -modulus"));
}

TEST(HLXIdentity, KeyOfAnotherCertificateDoesNotMatch) {
    const CertFiles mine = makeSelfSigned("mine", "/CN=mine");
    const CertFiles other = makeSelfSigned("other", "/CN=other");
    HLXIdentity identity;
    ASSERT_TRUE(identity.init(loadCertificate(mine.cert), loadKey(mine.key), ""));
    const std::vector<uint8_t> before = identity.exportPkcs12();

    LogCapture log;
    EXPECT_FALSE(identity.init(loadCertificate(mine.cert), loadKey(other.key), ""));
    EXPECT_TRUE(log.has("2: HLXIdentity::init: certificate and private key do not match")) << log.all();
    EXPECT_TRUE(identity.isInitialized());  // stays as it was
    EXPECT_EQ(before, identity.exportPkcs12());
    EXPECT_EQ("mine", identity.certificate().subject()["CN"]);

    HLXIdentity fresh;
    EXPECT_FALSE(fresh.init(loadCertificate(other.cert), loadKey(mine.key), ""));
    EXPECT_FALSE(fresh.isInitialized());
    EXPECT_TRUE(fresh.exportPkcs12().empty());
}

TEST(HLXIdentity, EcCertificateFailsTheMatchCheck) {
    const std::string key = testPath("ec.key");
    const std::string cert = testPath("ec.crt");
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 5 -keyout '" + key +
        "' -out '" + cert + "' -subj /CN=ec 2>/dev/null");
    const HLXCertificate ecCert = loadCertificate(cert);
    const HLXPrivateKey ecKey = loadKey(key);
    HLXPublicKey publicKey;
    EXPECT_FALSE(publicKey.init(ecCert));
    LogCapture log;
    HLXIdentity identity;
    EXPECT_FALSE(identity.init(ecCert, ecKey, ""));
    EXPECT_TRUE(log.has("HLXIdentityPrivate::checkMatch: failed to get public key from cert")) << log.all();
    EXPECT_TRUE(log.has("certificate and private key do not match"));
}

TEST(HLXIdentity, OwnContainerParsesAgainWithEmptyPassword) {
    const CertFiles files = makeSelfSigned("empty", "/CN=empty");
    const HLXCertificate cert = loadCertificate(files.cert);
    const HLXPrivateKey key = loadKey(files.key);
    HLXIdentity built;
    ASSERT_TRUE(built.init(cert, key, ""));
    EXPECT_EQ(cert.x509().get(), built.certificate().x509().get());  // shares the caller's objects

    HLXIdentity parsed;
    ASSERT_TRUE(parsed.initWithPkcs12Data(built.exportPkcs12(), ""));
    ASSERT_TRUE(parsed.isInitialized());
    EXPECT_TRUE(parsed.certificate().isEqual(cert));
    EXPECT_TRUE(parsed.privateKey().publicKey().isEqual(key.publicKey()));

    HLXIdentity viaHolder;
    EXPECT_TRUE(viaHolder.initWithPkcs12(built.pkcs12(), ""));
    EXPECT_TRUE(viaHolder.certificate().isEqual(cert));
}

TEST(HLXIdentity, ReadsContainerMadeByOpensslAndRefusesWrongPassword) {
    const CertFiles files = makeSelfSigned("ossl", "/CN=from openssl");
    const std::string p12 = testPath("ossl.p12");
    ASSERT_EQ(0, run("openssl pkcs12 -export -in '" + files.cert + "' -inkey '" + files.key + "' -out '" + p12 +
                     "' -passout pass:pw 2>/dev/null").exitCode);
    HLXIdentity identity;
    ASSERT_TRUE(identity.initWithFile(p12, "pw"));
    EXPECT_TRUE(identity.certificate().isEqual(loadCertificate(files.cert)));
    EXPECT_TRUE(identity.privateKey().publicKey().isEqual(loadKey(files.key).publicKey()));

    LogCapture log;
    HLXIdentity wrong;
    EXPECT_FALSE(wrong.initWithFile(p12, "not pw"));
    EXPECT_FALSE(wrong.isInitialized());
    EXPECT_EQ(nullptr, wrong.pkcs12());
    EXPECT_TRUE(log.has("2: HLXIdentityPrivate::parseKeyAndCert: Failed to parse PKCS12. err: 0x")) << log.all();
    EXPECT_TRUE(log.has("mac verify failure")) << log.all();

    log.clear();
    EXPECT_FALSE(wrong.initWithFile(testPath("missing.p12"), "pw"));
    EXPECT_TRUE(log.has("2: HLXIdentity::initWithFile: Failed to load private key"));
    EXPECT_FALSE(wrong.initWithPkcs12Data(bytesOf("not DER at all"), "pw"));
    EXPECT_FALSE(wrong.initWithPkcs12(HLXCrypto::Pkcs12Holder(), "pw"));
}

TEST(HLXIdentity, UninitialisedPartsAreRefusedAtDebugLevel) {
    const CertFiles files = makeSelfSigned("dbg", "/CN=dbg");
    LogCapture log;
    HLXIdentity identity;
    EXPECT_FALSE(identity.init(HLXCertificate(), loadKey(files.key), ""));
    EXPECT_FALSE(identity.init(loadCertificate(files.cert), HLXPrivateKey(), ""));
    EXPECT_TRUE(log.has("5: HLXIdentity::init: certificate is not initialized"));
    EXPECT_TRUE(log.has("5: HLXIdentity::init: key is not initialized"));
    EXPECT_FALSE(identity.isInitialized());
    EXPECT_FALSE(HLXIdentityPrivate::checkMatch(loadCertificate(files.cert), HLXPrivateKey()));
    EXPECT_TRUE(log.has("failed to get public key from private key"));
}
