#pragma once
// Throwaway PKI for the OpenVPN tests, made with the openssl command line: a CA, a server
// certificate for a host (as CN and DNS SAN) and a client certificate whose key is encrypted
// as traditional PEM with DES-EDE3-CBC under a pass phrase.
#include <string>
#include <vector>

#include "ostraservice/vpn/HLXOpenVpnConfig.h"

namespace vpntest {

struct TestPki {
    std::string folder;
    std::string caPem;
    std::string caFile;
    std::string serverCertFile;
    std::string serverKeyFile;
    std::string clientCertFile;
    std::string clientKeyFile;    // encrypted
    std::string clientKeyPem;     // encrypted, as text
};

// Makes the files in `folder` (created). False when openssl failed.
bool makeTestPki(const std::string& folder, const std::string& serverHost, const std::string& passPhrase,
                 TestPki& pki);

std::string readText(const std::string& path);
bool writeText(const std::string& path, const std::string& text);
// A loopback port that was free a moment ago (SOCK_STREAM or SOCK_DGRAM).
int freeLoopbackPort(int socketType);
// A fresh folder under the test's state root.
std::string makeTestFolder(const std::string& name);

// Configuration settings with fixed answers; the CA, key and certificate path from a TestPki.
struct FixedConfigSettings : IHLXOpenVpnConfigSettings {
    std::string cas, key, certPath;
    std::string guid = "{0d15ea5e-0000-4000-8000-00000000c0de}";
    bool wintun = true;
    std::string driverGuid() const override { return guid; }
    std::string getCas() const override { return cas; }
    std::string getPrivateKeyAsEncryptedPem() const override { return key; }
    std::string clientCertificatePath() const override { return certPath; }
    int32_t openVpnVerb() const override { return 3; }
    bool isOpenVpnSuppressTimestampsEnabled() const override { return true; }
    bool isOpenVpnDnsRegisterEnabled() const override { return true; }
    bool isOpenVpnSocketSizeModEnabled() const override { return true; }
    std::string getIPv6Behavior() const override { return "0"; }
    bool isSetDefaultRoute() const override { return false; }
    std::string getDnsLeakPreventionMode() const override { return "1"; }
    bool isAllowRecursiveRouting() const override { return false; }
    bool isWintunSupported() const override { return wintun; }
    bool isOpenVpnDhcpPreReleaseEnabled() const override { return false; }
    std::string currentlySelectedDriverName() const override { return "Velmora Tunnel"; }
    bool openVpnPeerIdEnabled() const override { return true; }
    std::string copyString(const std::string& text) const override { return text; }
    std::vector<std::string> getAdditionalOpenVpnConfigs() const override { return {}; }
    std::vector<std::string> getAdditionalOpenVpnUdpConfigs() const override { return {}; }
    std::vector<std::string> getAdditionalOpenVpnTcpConfigs() const override { return {}; }
    std::string getOpenVpnOverridePath() const override { return std::string(); }
    void setDefaultSite(const std::string&) override {}
};

}  // namespace vpntest
