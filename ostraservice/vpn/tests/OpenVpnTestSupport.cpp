#include "OpenVpnTestSupport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/StateRoot.h"
#include "platform/testsupport/CachedFixture.h"
#include "platform/testsupport/RunCommand.h"

namespace vpntest {

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

int freeLoopbackPort(int socketType) {
    const int s = ::socket(AF_INET, socketType | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (s >= 0) ::close(s);
    return bound ? ntohs(address.sin_port) : 0;
}

std::string makeTestFolder(const std::string& name) {
    const std::string folder = plat::statePath("test/" + name);
    plat::makeDirectories(folder, 0700);
    return folder;
}

bool makeTestPki(const std::string& folder, const std::string& serverHost, const std::string& passPhrase,
                 TestPki& pki) {
    plat::makeDirectories(folder, 0700);
    // The certificates depend on the host alone: made once per test run and copied after; the
    // key is encrypted under this test's pass phrase in its own folder.
    const std::string certificates =
        "set -e;"
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj '/CN=Test CA' "
        "  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null;"
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=" + serverHost + "' 2>/dev/null;"
        "printf 'subjectAltName=DNS:" + serverHost + "\\nextendedKeyUsage=serverAuth\\nkeyUsage=digitalSignature,keyEncipherment\\n' > server.ext;"
        "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 -extfile server.ext 2>/dev/null;"
        "openssl req -newkey rsa:2048 -nodes -keyout client.plain.key -out client.csr -subj '/CN=test client' 2>/dev/null;"
        "printf 'extendedKeyUsage=clientAuth\\nkeyUsage=digitalSignature\\n' > client.ext;"
        "openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out client.crt -days 2 -extfile client.ext 2>/dev/null;"
        "echo ok";
    if (jvtest::cachedFixture(certificates, folder).output.find("ok") == std::string::npos) return false;
    const std::string encrypt =
        "set -e; cd '" + folder + "';"
        "openssl rsa -in client.plain.key -traditional -des3 -passout pass:'" + passPhrase + "' -out client.key 2>/dev/null;"
        "echo ok";
    if (jvtest::runCommand(encrypt).output.find("ok") == std::string::npos) return false;
    pki.folder = folder;
    pki.caFile = folder + "/ca.crt";
    pki.caPem = readText(pki.caFile);
    pki.serverCertFile = folder + "/server.crt";
    pki.serverKeyFile = folder + "/server.key";
    pki.clientCertFile = folder + "/client.crt";
    pki.clientKeyFile = folder + "/client.key";
    pki.clientKeyPem = readText(pki.clientKeyFile);
    return !pki.caPem.empty() && pki.clientKeyPem.find("DES-EDE3-CBC") != std::string::npos;
}

}  // namespace vpntest
