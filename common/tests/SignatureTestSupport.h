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
#include "platform/testsupport/CachedFixture.h"

namespace signaturetest {

using cryptotest::run;
using cryptotest::testPath;

// The shell text that makes one EC key and certificate, <name>.key and <name>.crt, in the
// current folder with the openssl command line; issued by `issuer` (<issuer>.crt and .key
// beside them, name without extension) or self-signed. A failing step prints its output and
// ends the shell.
inline std::string certRecipe(const std::string& name, const std::string& subject, const std::string& issuer,
                              bool ca) {
    const std::string ext = ca ? "basicConstraints=critical,CA:TRUE\\nkeyUsage=critical,keyCertSign,cRLSign\\n"
                               : "basicConstraints=CA:FALSE\\nkeyUsage=critical,digitalSignature\\n"
                                 "extendedKeyUsage=codeSigning\\n";
    std::string recipe = "o() { \"$@\" > openssl.out 2>&1 || { cat openssl.out; exit 1; }; }; printf '" + ext +
                         "' > " + name + ".ext && o openssl ecparam -name prime256v1 -genkey -noout -out " + name +
                         ".key && ";
    if (issuer.empty())
        return recipe + "printf '[req]\\ndistinguished_name=dn\\n[dn]\\n[v3]\\n" + ext + "' > " + name +
               ".cnf && o openssl req -new -x509 -key " + name + ".key -subj '" + subject + "' -days 30 -config " +
               name + ".cnf -extensions v3 -out " + name + ".crt && rm -f openssl.out\n";
    return recipe + "o openssl req -new -key " + name + ".key -subj '" + subject + "' -out " + name +
           ".csr && o openssl x509 -req -in " + name + ".csr -CA " + issuer + ".crt -CAkey " + issuer +
           ".key -CAcreateserial -days 30 -extfile " + name + ".ext -out " + name + ".crt && rm -f openssl.out\n";
}

// One EC key and certificate in the test's folder (testPath), made now.
inline void makeCert(const std::string& name, const std::string& subject, const std::string& issuer, bool ca) {
    const jvtest::CommandResult made = run("cd '" + testPath("") + "' && { " + certRecipe(name, subject, issuer, ca) + "}");
    ASSERT_EQ(made.exitCode, 0) << made.output;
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
// Made once and copied into each test's folder (platform/testsupport/CachedFixture.h): eleven
// openssl runs for every test of the suites that use it.
inline void makeMakerPki() {
    const std::string recipe = "set -e\n" + certRecipe("root", "/CN=Test Root", "", true) +
                               certRecipe("inter", "/CN=Test Code Signing CA", "root", true) +
                               certRecipe("maker", "/O=Corvalt/CN=Corvalt Corporation", "inter", false) +
                               certRecipe("other", "/CN=Other Publisher", "root", false) + "echo made\n";
    const jvtest::CommandResult made = jvtest::cachedFixture(recipe, testPath(""));
    ASSERT_EQ(made.output, "made\n") << "openssl could not make the maker's PKI";
    installInStore(winutil::kRootStore, "root.pem", cryptotest::readFile(testPath("root.crt")));
    installInStore(winutil::kTrustedPublisherStore, "maker.pem", cryptotest::readFile(testPath("maker.crt")));
}

}  // namespace signaturetest
