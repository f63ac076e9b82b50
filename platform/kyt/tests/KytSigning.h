#pragma once
// Test helper: a signing PKI made by the openssl tool (a root, a signer under it, and a
// second root with its own signer) and the signing of files and package folders the way a
// release is signed: `openssl cms -sign -binary -outform DER`, manifests by `sha256sum`.
// Any thread; everything lives under the folder given.
#include <string>

#include "platform/testsupport/RunCommand.h"

namespace kyttest {

class SigningPki {
public:
    // Makes <dir>/root.pem, signer.pem/key and other-root.pem, other-signer.pem/key.
    explicit SigningPki(const std::string& dir) : dir_(dir) {
        ok_ = makeRoot("root") && makeSigner("signer", "root") && makeRoot("other-root") &&
              makeSigner("other-signer", "other-root");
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
    bool makeRoot(const std::string& name) const {
        return run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj '/CN=" + name +
                   "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign -keyout " +
                   dir_ + "/" + name + ".key -out " + dir_ + "/" + name + ".pem");
    }
    bool makeSigner(const std::string& name, const std::string& root) const {
        const std::string base = dir_ + "/" + name;
        return run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=" + name +
                   "' -keyout " + base + ".key -out " + base + ".csr") &&
               run("printf 'basicConstraints=CA:FALSE\\nkeyUsage=critical,digitalSignature\\n' > " + base + ".ext") &&
               run("openssl x509 -req -in " + base + ".csr -CA " + dir_ + "/" + root + ".pem -CAkey " + dir_ + "/" +
                   root + ".key -CAcreateserial -days 30 -extfile " + base + ".ext -out " + base + ".pem");
    }
    std::string dir_;
    bool ok_ = false;
};

}  // namespace kyttest
