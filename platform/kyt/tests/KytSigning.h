#pragma once
// Test helper: a signing PKI made by the openssl tool (a root, a signer under it, and a
// second root with its own signer) and the signing of files and package folders the way a
// release is signed: `openssl cms -sign -binary -outform DER`, manifests by `sha256sum`.
// Any thread; everything lives under the folder given.
#include <string>

#include "platform/testsupport/CachedFixture.h"
#include "platform/testsupport/RunCommand.h"

namespace kyttest {

class SigningPki {
public:
    // Makes <dir>/root.pem, signer.pem/key and other-root.pem, other-signer.pem/key: made once
    // and copied into each test's folder (platform/testsupport/CachedFixture.h), as every test
    // of the suites that use it would otherwise run openssl six times.
    explicit SigningPki(const std::string& dir) : dir_(dir) {
        const std::string recipe = "set -e\n" + rootRecipe("root") + signerRecipe("signer", "root") +
                                   rootRecipe("other-root") + signerRecipe("other-signer", "other-root") +
                                   "echo made\n";
        ok_ = jvtest::cachedFixture(recipe, dir_).output == "made\n";
    }
    bool ok() const { return ok_; }
    std::string root() const { return dir_ + "/root.pem"; }
    std::string otherRoot() const { return dir_ + "/other-root.pem"; }

    // "<file>.p7s" by `signer` ("signer" or "other-signer").
    bool signFile(const std::string& file, const std::string& signer = "signer") const {
        return run("openssl cms -sign -binary -outform DER -in '" + file + "' -signer " + dir_ + "/" + signer +
                   ".pem -inkey " + dir_ + "/" + signer + ".key -out '" + file + ".p7s'");
    }
    // "kyt.manifest" (sha256sum of every file in the folder, relative names) and its signature.
    bool signPackage(const std::string& folder, const std::string& signer = "signer") const {
        return run("cd '" + folder + "' && rm -f kyt.manifest kyt.manifest.p7s && find . -type f -printf '%P\\0' | "
                   "sort -z | xargs -0 -r sha256sum > ../kyt.manifest.tmp && mv ../kyt.manifest.tmp kyt.manifest") &&
               signFile(folder + "/kyt.manifest", signer);
    }
    // What the openssl tool judges of a file's detached signature.
    bool opensslVerifies(const std::string& file, const std::string& root) const {
        return run("openssl cms -verify -binary -inform DER -in '" + file + ".p7s' -content '" + file +
                   "' -CAfile '" + root + "' -out /dev/null");
    }
    static bool run(const std::string& command) {
        return jvtest::runCommand("( " + command + " ) >/dev/null 2>&1").exitCode == 0;
    }

private:
    // The shell text that makes <name>.key and <name>.pem in the current folder.
    static std::string rootRecipe(const std::string& name) {
        return "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj '/CN=" + name +
               "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign -keyout " + name +
               ".key -out " + name + ".pem >/dev/null 2>&1\n";
    }
    static std::string signerRecipe(const std::string& name, const std::string& root) {
        return "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=" + name + "' -keyout " +
               name + ".key -out " + name + ".csr >/dev/null 2>&1\n" +
               "printf 'basicConstraints=CA:FALSE\\nkeyUsage=critical,digitalSignature\\n' > " + name + ".ext\n" +
               "openssl x509 -req -in " + name + ".csr -CA " + root + ".pem -CAkey " + root +
               ".key -CAcreateserial -days 30 -extfile " + name + ".ext -out " + name + ".pem >/dev/null 2>&1\n";
    }
    std::string dir_;
    bool ok_ = false;
};

}  // namespace kyttest
