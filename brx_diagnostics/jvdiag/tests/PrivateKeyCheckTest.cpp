// Private keys found by what they hold, against files openssl writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "brx_diagnostics/jvdiag/system/PrivateKeyCheck.h"
#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"

namespace jvdiag {
namespace {

TEST(PrivateKeyCheck, PemBlocksAnywhereAndPkcs12StoresButNotCertificates) {
    char folder[] = "/tmp/jvdiag_keys_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string d = folder;
    auto sh = [](const std::string& command) { return jvtest::runCommand(command).exitCode; };
    ASSERT_EQ(sh("cd '" + d + "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out rsa.key 2>/dev/null"
                 " && openssl pkey -in rsa.key -traditional -out trad.key && openssl pkey -in rsa.key -aes128 "
                 "-passout pass:x -out enc.key 2>/dev/null && openssl req -x509 -new -key rsa.key -subj /CN=t -days 1 "
                 "-out cert.pem 2>/dev/null && openssl pkcs12 -export -passout pass:x -inkey rsa.key -in cert.pem "
                 "-out store.p12 && openssl pkcs12 -export -nokeys -passout pass:x -in cert.pem -out certonly.p12 && "
                 // The marker across the 64 KiB read boundary, deep inside a large file.
                 "{ printf '%65520s' '' | tr ' ' x; printf -- '-----BEGIN PRIVATE KEY-----\\nMII\\n'; } > straddle.txt && "
                 "head -c 300000 /dev/urandom > random.bin && echo 'remote vpn 1194' > plain.conf"),
              0);
    const struct {
        const char* name;
        bool key;
    } cases[] = {{"rsa.key", true},      {"trad.key", true},     {"enc.key", true},      {"store.p12", true},
                 {"straddle.txt", true}, {"cert.pem", false},    {"random.bin", false},  {"plain.conf", false},
                 {"missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(holdsPrivateKey(plat::toUtf16(d + "/" + c.name)), c.key);
    }
    // A PKCS#12 store is one by its structure, even without a key in it.
    EXPECT_TRUE(holdsPrivateKey(plat::toUtf16(d + "/certonly.p12")));
    // Never through a link.
    ASSERT_EQ(::symlink((d + "/rsa.key").c_str(), (d + "/link.key").c_str()), 0);
    EXPECT_FALSE(holdsPrivateKey(plat::toUtf16(d + "/link.key")));
    sh("rm -rf '" + d + "'");
}

}  // namespace
}  // namespace jvdiag
