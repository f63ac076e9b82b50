#include "common/crypto/HLXCertificate.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "common/crypto/HLXCertificatePrivate.h"
#include "common/crypto/HLXCrypto.h"
#include "common/tests/CryptoTestSupport.h"

using namespace cryptotest;
using AttributeMap = std::map<std::string, std::string>;

namespace {

// "subject=C = FI, O = Org, CN = a" (openssl's default form) as a map.
AttributeMap parseDefaultNameLine(std::string line, const std::string& prefix) {
    AttributeMap map;
    EXPECT_EQ(0u, line.find(prefix)) << line;
    line = line.substr(prefix.size());
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t end = line.find(", ", pos);
        if (end == std::string::npos) end = line.size();
        const std::string part = line.substr(pos, end - pos);
        const std::size_t eq = part.find(" = ");
        if (eq != std::string::npos) map[part.substr(0, eq)] = part.substr(eq + 3);
        pos = end + 2;
    }
    return map;
}

// One attribute per line, no escaping: the oracle for values holding "/", "=" or ",".
AttributeMap opensslName(const std::string& certPath, const std::string& which) {
    const CommandResult r = run("openssl x509 -in '" + certPath + "' -noout -" + which +
                                " -nameopt sep_multiline,sname,utf8,-esc_msb,-esc_2253,-esc_ctrl");
    AttributeMap map;
    std::size_t pos = r.output.find('\n');
    while (pos != std::string::npos && pos + 1 < r.output.size()) {
        const std::size_t end = r.output.find('\n', pos + 1);
        std::string line = r.output.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
        line = line.substr(line.find_first_not_of(' '));
        const std::size_t eq = line.find('=');
        map[line.substr(0, eq)] = line.substr(eq + 1);
        pos = end;
    }
    return map;
}

std::string opensslField(const std::string& certPath, const std::string& option) {
    std::string out = run("openssl x509 -in '" + certPath + "' -noout " + option).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// UTC seconds of openssl's ISO 8601 date line, with date(1) as the converter.
int64_t opensslDate(const std::string& certPath, const std::string& which) {
    const std::string line = opensslField(certPath, "-" + which + " -dateopt iso_8601");
    const std::string value = line.substr(line.find('=') + 1);
    return std::stoll(run("date -u -d '" + value + "' +%s").output);
}

// A certificate with chosen validity times, made through the library (openssl 3.0's command
// line cannot set exact dates).
std::string certificateWithDates(const char* notBefore, const char* notAfter) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* x509 = X509_new();
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 7);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x509), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("dates"), -1, -1, 0);
    X509_set_issuer_name(x509, X509_get_subject_name(x509));
    ASN1_TIME_set_string_X509(X509_getm_notBefore(x509), notBefore);
    ASN1_TIME_set_string_X509(X509_getm_notAfter(x509), notAfter);
    X509_set_pubkey(x509, key);
    X509_sign(x509, key, EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x509);
    const std::string pem = HLXCrypto::memoryBioContent(bio);
    BIO_free(bio);
    X509_free(x509);
    EVP_PKEY_free(key);
    return pem;
}

}  // namespace

TEST(HLXCertificate, SubjectAndSerialMatchOpenssl) {
    const CertFiles files = makeSelfSigned("plain", "/C=FI/O=Org/CN=a");
    HLXCertificate cert;
    ASSERT_TRUE(cert.initWithFile(files.cert));
    ASSERT_TRUE(cert.isInitialized());
    EXPECT_EQ(parseDefaultNameLine(opensslField(files.cert, "-subject"), "subject="), cert.subject());
    EXPECT_EQ(AttributeMap({{"C", "FI"}, {"O", "Org"}, {"CN", "a"}}), cert.subject());
    EXPECT_EQ("serial=" + cert.serial(), opensslField(files.cert, "-serial"));
    EXPECT_EQ(cert.subject(), cert.issuer());  // self-signed
}

TEST(HLXCertificate, ValuesHoldingSlashOrEqualsReadWhole) {
    struct Case {
        const char* subject;
        AttributeMap expected;
    } cases[] = {
        {"/C=FI/O=a\\/b/CN=x", {{"C", "FI"}, {"O", "a/b"}, {"CN", "x"}}},
        {"/C=FI/O=Org/CN=a=b", {{"C", "FI"}, {"O", "Org"}, {"CN", "a=b"}}},
        {"/O=x, y/OU=one/OU=two/CN=x\\/=y", {{"O", "x, y"}, {"OU", "two"}, {"CN", "x/=y"}}},
        {"/CN=Jyv\xc3\xa4skyl\xc3\xa4", {{"CN", "Jyv\xc3\xa4skyl\xc3\xa4"}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        const CertFiles files = makeSelfSigned("name" + std::to_string(index++), c.subject, "-utf8");
        HLXCertificate cert;
        ASSERT_TRUE(cert.initWithFile(files.cert));
        EXPECT_EQ(c.expected, cert.subject());
        EXPECT_EQ(c.expected, cert.issuer());
        EXPECT_EQ(opensslName(files.cert, "subject"), cert.subject());
    }
}

TEST(HLXCertificate, MultiValuedNamePartGivesEachAttribute) {
    const CertFiles files = makeSelfSigned("multi", "/C=FI/OU=u+CN=x");
    HLXCertificate cert;
    ASSERT_TRUE(cert.initWithFile(files.cert));
    EXPECT_EQ(AttributeMap({{"C", "FI"}, {"OU", "u"}, {"CN", "x"}}), cert.subject());
}

TEST(HLXCertificate, IssuerOfASignedCertificateIsTheCa) {
    const CertFiles ca = makeSelfSigned("ca", "/C=FI/O=Issuer Org/CN=Test CA");
    const std::string csr = testPath("leaf.csr");
    const std::string leafKey = testPath("leaf.key");
    const std::string leaf = testPath("leaf.crt");
    run("openssl req -new -newkey rsa:2048 -nodes -keyout '" + leafKey + "' -out '" + csr +
        "' -subj '/CN=leaf' 2>/dev/null");
    ASSERT_EQ(0, run("openssl x509 -req -in '" + csr + "' -CA '" + ca.cert + "' -CAkey '" + ca.key +
                     "' -set_serial 0x1A2B -days 5 -out '" + leaf + "' 2>/dev/null").exitCode);
    HLXCertificate cert;
    ASSERT_TRUE(cert.initWithFile(leaf));
    EXPECT_EQ(opensslName(leaf, "issuer"), cert.issuer());
    EXPECT_EQ("Test CA", cert.issuer()["CN"]);
    EXPECT_EQ(AttributeMap({{"CN", "leaf"}}), cert.subject());
    EXPECT_EQ("1A2B", cert.serial());
}

TEST(HLXCertificate, SerialAsOpensslWritesIt) {
    for (const char* serial : {"1", "0x1A2B", "0x00FF", "123456789012345678901234567890"}) {
        SCOPED_TRACE(serial);
        const CertFiles files = makeSelfSigned("serial", "/CN=s", std::string("-set_serial ") + serial);
        HLXCertificate cert;
        ASSERT_TRUE(cert.initWithFile(files.cert));
        EXPECT_EQ(opensslField(files.cert, "-serial"), "serial=" + cert.serial());
    }
    const CertFiles one = makeSelfSigned("one", "/CN=s", "-set_serial 1");
    HLXCertificate cert;
    ASSERT_TRUE(cert.initWithFile(one.cert));
    EXPECT_EQ("01", cert.serial());
}

TEST(HLXCertificate, DatesMatchOpenssl) {
    const CertFiles files = makeSelfSigned("dates", "/CN=d");
    HLXCertificate cert;
    ASSERT_TRUE(cert.initWithFile(files.cert));
    EXPECT_EQ(opensslDate(files.cert, "startdate"), cert.effectiveDate());
    EXPECT_EQ(opensslDate(files.cert, "enddate"), cert.expiryDate());
    EXPECT_EQ(30 * 86400, cert.expiryDate() - cert.effectiveDate());
}

TEST(HLXCertificate, DatesBeyond2038AndGeneralizedTime) {
    struct Case {
        const char* notBefore;
        const char* notAfter;
        const char* notBeforeText;
        const char* notAfterText;
    } cases[] = {
        {"19700101000000Z", "20380119031408Z", "1970-01-01 00:00:00", "2038-01-19 03:14:08"},
        {"20491231235959Z", "21060207062816Z", "2049-12-31 23:59:59", "2106-02-07 06:28:16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notAfter);
        const std::string path = testPath("dated.crt");
        writeFile(path, certificateWithDates(c.notBefore, c.notAfter));
        HLXCertificate cert;
        ASSERT_TRUE(cert.initWithFile(path));
        const auto seconds = [](const char* text) {
            return std::stoll(run(std::string("date -u -d '") + text + "Z' +%s").output);
        };
        EXPECT_EQ(seconds(c.notBeforeText), cert.effectiveDate());
        EXPECT_EQ(seconds(c.notAfterText), cert.expiryDate());
        EXPECT_EQ(opensslDate(path, "enddate"), cert.expiryDate());
    }
    EXPECT_EQ(0, HLXCertificatePrivate::convertAsn1TimeToTimeT(nullptr));
}

TEST(HLXCertificate, BadTimeGivesZeroWithWarning) {
    ASN1_TIME* bad = ASN1_TIME_new();
    ASN1_STRING_set(bad, "2038xx19031408Z", -1);
    LogCapture log;
    EXPECT_EQ(0, HLXCertificatePrivate::convertAsn1TimeToTimeT(bad));
    EXPECT_TRUE(log.has("3: HLXCertificatePrivate::convertAsn1TimeToTimeT: failed to convert asn1 time value"))
        << log.all();
    ASN1_TIME_free(bad);
}

TEST(HLXCertificate, ExportPemAndCompare) {
    const CertFiles a = makeSelfSigned("a", "/CN=a");
    const CertFiles b = makeSelfSigned("b", "/CN=a");
    HLXCertificate first;
    ASSERT_TRUE(first.initWithFile(a.cert));
    EXPECT_EQ(readFile(a.cert), first.exportPem());

    HLXCertificate again;
    ASSERT_TRUE(again.initWithPem(first.exportPem()));
    EXPECT_TRUE(again.isEqual(first));
    HLXCertificate other;
    ASSERT_TRUE(other.initWithFile(b.cert));
    EXPECT_FALSE(other.isEqual(first));  // same subject, different certificate

    HLXCertificate empty;
    EXPECT_FALSE(empty.isEqual(HLXCertificate()));
    EXPECT_FALSE(empty.isEqual(first));
    EXPECT_FALSE(first.isEqual(empty));
    EXPECT_EQ("", empty.exportPem());
}

TEST(HLXCertificate, FirstOfTwoCertificatesAndHandleSharing) {
    const CertFiles a = makeSelfSigned("a", "/CN=first");
    const CertFiles b = makeSelfSigned("b", "/CN=second");
    HLXCertificate cert;
    ASSERT_TRUE(cert.initWithPem(readFile(a.cert) + readFile(b.cert)));
    EXPECT_EQ("first", cert.subject()["CN"]);

    HLXCertificate copy = cert;  // a handle: changes show through every copy
    ASSERT_TRUE(copy.initWithFile(b.cert));
    EXPECT_EQ("second", cert.subject()["CN"]);

    HLXCertificate shared;
    EXPECT_FALSE(shared.initWithX509(HLXCrypto::X509Holder()));
    EXPECT_TRUE(shared.initWithX509(cert.x509()));
    EXPECT_TRUE(shared.isEqual(cert));
    EXPECT_EQ(cert.x509().get(), shared.x509().get());
}

TEST(HLXCertificate, FailedReadsAndWhatTheyKeep) {
    const CertFiles a = makeSelfSigned("a", "/CN=kept");
    HLXCertificate cert;
    ASSERT_TRUE(cert.initWithFile(a.cert));
    {
        LogCapture log;  // missing or empty files keep what was held
        EXPECT_FALSE(cert.initWithFile(testPath("missing.crt")));
        writeFile(testPath("empty.crt"), "");
        EXPECT_FALSE(cert.initWithFile(testPath("empty.crt")));
        EXPECT_TRUE(log.has("2: HLXCertificate::initWithFile: Failed to load certificate"));
        EXPECT_EQ("kept", cert.subject()["CN"]);
    }
    {
        LogCapture log;  // text without a certificate empties the object
        EXPECT_FALSE(cert.initWithPem("no certificate here"));
        EXPECT_TRUE(log.has("2: HLXCertificatePrivate::init: Unable to read cert")) << log.all();
        EXPECT_TRUE(log.has("no start line")) << log.all();
        EXPECT_FALSE(cert.isInitialized());
    }
    {
        LogCapture log;  // a damaged body
        std::string pem = readFile(a.cert);
        pem[pem.size() / 2] = pem[pem.size() / 2] == 'A' ? 'B' : 'A';
        pem.insert(pem.size() / 2, "!!!!");
        EXPECT_FALSE(cert.initWithPem(pem));
        EXPECT_TRUE(log.has("Unable to read cert"));
    }
    LogCapture log;
    HLXCertificatePrivate inside;
    EXPECT_FALSE(inside.init(nullptr));
    EXPECT_TRUE(log.has("Invalid string for certificate init"));
}

TEST(HLXCertificate, EmptyCertificateAnswersEmpty) {
    HLXCertificate empty;
    LogCapture log;
    EXPECT_FALSE(empty.isInitialized());
    EXPECT_TRUE(empty.subject().empty());
    EXPECT_TRUE(empty.issuer().empty());
    EXPECT_EQ(0, empty.expiryDate());
    EXPECT_EQ(0, empty.effectiveDate());
    EXPECT_EQ("", empty.serial());
    for (const char* tag : {"HLXCertificate::subject", "HLXCertificate::issuer", "HLXCertificate::expiryDate",
                            "HLXCertificate::effectiveDate", "HLXCertificate::serial"})
        EXPECT_TRUE(log.has(std::string("2: ") + tag + ": not initialized")) << tag;
}
