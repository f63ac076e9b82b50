#pragma once
// Signing as the maker would, for the signer-check tests: EC certificates made with the
// openssl command line, detached CMS signatures beside files, and certificates laid into the
// machine's certificate stores (common/winutil/WinSignature.h).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/tests/CryptoTestSupport.h"
#include "common/winutil/WinSignature.h"
#include "platform/StateRoot.h"

namespace signaturetest {

using cryptotest::run;
using cryptotest::testPath;

// One EC key and certificate; issued by `issuer` (name without extension) or self-signed.
inline void makeCert(const std::string& name, const std::string& subject, const std::string& issuer, bool ca) {
    const std::string key = testPath(name + ".key");
    const std::string crt = testPath(name + ".crt");
    const std::string ext = testPath(name + ".ext");
    cryptotest::writeFile(ext, ca ? "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                                  : "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                    "extendedKeyUsage=codeSigning\n");
    ASSERT_EQ(run("openssl ecparam -name prime256v1 -genkey -noout -out '" + key + "' 2>&1").exitCode, 0);
    if (issuer.empty()) {
        const std::string config = testPath(name + ".cnf");
        cryptotest::writeFile(config, "[req]\ndistinguished_name=dn\n[dn]\n[v3]\n" + cryptotest::readFile(ext));
        ASSERT_EQ(run("openssl req -new -x509 -key '" + key + "' -subj '" + subject + "' -days 30 -config '" + config +
                      "' -extensions v3 -out '" + crt + "' 2>&1")
                      .exitCode,
                  0);
        return;
    }
    const std::string csr = testPath(name + ".csr");
    ASSERT_EQ(run("openssl req -new -key '" + key + "' -subj '" + subject + "' -out '" + csr + "' 2>&1").exitCode, 0);
    ASSERT_EQ(run("openssl x509 -req -in '" + csr + "' -CA '" + testPath(issuer + ".crt") + "' -CAkey '" +
                  testPath(issuer + ".key") + "' -CAcreateserial -days 30 -extfile '" + ext + "' -out '" + crt +
                  "' 2>&1")
                  .exitCode,
              0);
}

// Signs `file` into "<file>.p7s" as the maker would.
inline void sign(const std::string& file, const std::string& signer, const std::string& chain = std::string()) {
    std::string command = "openssl cms -sign -binary -outform DER -in '" + file + "' -signer '" +
                          testPath(signer + ".crt") + "' -inkey '" + testPath(signer + ".key") + "' -out '" + file +
                          ".p7s'";
    if (!chain.empty()) command += " -certfile '" + testPath(chain + ".crt") + "'";
    ASSERT_EQ(run(command + " 2>&1").exitCode, 0);
}

// Signs `file` as a program shipped by the maker carries it: the signature appended, then its
// length and the marker.
inline void signEmbedded(const std::string& file, const std::string& signer, const std::string& chain = std::string()) {
    const std::string signature = file + ".embedded-p7s";
    std::string command = "openssl cms -sign -binary -outform DER -in '" + file + "' -signer '" +
                          testPath(signer + ".crt") + "' -inkey '" + testPath(signer + ".key") + "' -out '" +
                          signature + "'";
    if (!chain.empty()) command += " -certfile '" + testPath(chain + ".crt") + "'";
    ASSERT_EQ(run(command + " 2>&1").exitCode, 0);
    const std::string der = cryptotest::readFile(signature);
    ::unlink(signature.c_str());
    const std::size_t n = der.size();
    const char length[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    const std::string bytes = cryptotest::readFile(file) + der + std::string(length, 4) + winutil::kEmbeddedSignatureMagic;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    cryptotest::writeFile(file, bytes);
    ::chmod(file.c_str(), info.st_mode & 07777);
}

inline void installInStore(const std::string& store, const std::string& name, const std::string& pem) {
    const std::string folder = winutil::certificateStorePath(store);
    ASSERT_TRUE(plat::makeDirectories(folder, 0755));
    cryptotest::writeFile(folder + "/" + name, pem);
    ::chmod((folder + "/" + name).c_str(), 0644);
}

// The usual set: a root, an intermediate, the maker under it (pinned in TrustedPublisher)
// and another publisher under the root.
inline void makeMakerPki() {
    makeCert("root", "/CN=Test Root", "", true);
    makeCert("inter", "/CN=Test Code Signing CA", "root", true);
    makeCert("maker", "/O=Corvalt/CN=Corvalt Corporation", "inter", false);
    makeCert("other", "/CN=Other Publisher", "root", false);
    installInStore(winutil::kRootStore, "root.pem", cryptotest::readFile(testPath("root.crt")));
    installInStore(winutil::kTrustedPublisherStore, "maker.pem", cryptotest::readFile(testPath("maker.crt")));
}

}  // namespace signaturetest
