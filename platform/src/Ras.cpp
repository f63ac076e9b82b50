// The RAS calls over a private charon spoken to through VICI. Connection handles are numbers
// of this process mapped to entry names, which are charon's connection and IKE SA names.
#include "platform/Ras.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>

#include "platform/CertStore.h"
#include "platform/Guid.h"
#include "platform/InterfaceMap.h"
#include "platform/IpHelper.h"
#include "platform/Process.h"
#include "platform/RasPhonebook.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/Vici.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/net/LinkSettings.h"
#include "platform/net/Netlink.h"

namespace plat {
namespace {

constexpr const char* kCharon = "/usr/lib/ipsec/charon";
// charon answers on its socket within this many connect attempts, kPollMicroseconds apart
// (10 s): a fine step, as every connect that starts charon waits for it.
constexpr int kPollMicroseconds = 5 * 1000;
constexpr int kStartAttempts = 2000;

std::mutex g_rasMutex;
struct Connection {
    std::string name;  // the entry name (UTF-8): charon's connection and IKE SA name
    bool dialling = false;  // its RasDialW has not returned yet
    std::string link;  // the tun that carries it, once found
    std::vector<MIB_IPFORWARD_ROW2> routes;  // what the layer routed for it
};

// Routes the layer adds: the gateway outside the tunnel, and with the remote default gateway
// the halves of each family through the tun, beneath the protocol driver's own (metric 3).
constexpr uint32_t kLayerRouteMetric = 1;
std::map<HRASCONN, Connection> g_connections;
HRASCONN g_nextHandle = 1;
std::unique_ptr<SpawnedProcess> g_charon;

std::string rasFolder() { return statePath("Ras"); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeConfig() {
    const std::string folder = rasFolder();
    if (!makeDirectories(folder + "/run")) return false;
    ::chmod(folder.c_str(), 0700);
    std::ofstream out(folder + "/strongswan.conf", std::ios::trunc);
    out << "charon {\n"
           "  load = random nonce openssl pem pkcs1 pkcs8 x509 revocation constraints pubkey gcm aes sha2 hmac kdf "
           "kernel-libipsec kernel-netlink socket-default vici eap-tls eap-identity attr resolve\n"
           "  install_virtual_ip = yes\n"
           // Routes are the layer's: through the tunnel only with the remote default gateway.
           "  install_routes = no\n"
           "  plugins {\n"
           "    vici { socket = unix://" << folder << "/charon.vici }\n"
           // The resolve plugin writes only its own file (never through a resolvconf program).
           "    resolve { file = " << folder << "/resolv.conf\n      resolvconf { path = " << folder
        << "/no-resolvconf }\n    }\n"
           "  }\n"
           "  filelog { ras { path = " << folder << "/charon.log\n    default = 1\n    ike = 1\n  } }\n"
           "}\n";
    return static_cast<bool>(out);
}

bool reachable(vici::Client& client) { return client.connect(rasViciSocketPath()) && client.request("version"); }

// Ends and reaps the charon this process started, if any. charon is a direct child (the
// launch chain execs into it) and the platform's spawner leaves reaping to its caller, so
// without this wait a charon that exited stays a zombie until the service ends. Under g_rasMutex.
void reapCharon() {
    if (!g_charon) return;
    ::kill(g_charon->pid, SIGTERM);
    // charon ends its SAs and exits on SIGTERM; one that hangs is killed after 5 s.
    DWORD code = STILL_ACTIVE;
    for (int i = 0; i < 1000 && peekExitCode(g_charon->pidfd.get(), true, code) && code == STILL_ACTIVE; ++i)
        ::usleep(kPollMicroseconds);
    if (code == STILL_ACTIVE) killProcess(g_charon->pidfd.get());
    const std::atomic<bool> terminated{true};
    DWORD exitCode = 0;
    if (!waitForExit(g_charon->pidfd.get(), terminated, exitCode)) {
        int status = 0;
        while (::waitpid(g_charon->pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    g_charon.reset();
}

// Connects to the private charon, starting it first when it is not running. Under g_rasMutex.
bool charonClient(vici::Client& client) {
    if (reachable(client)) return true;
    // A charon of ours that no longer answers is ended and reaped before a new one starts.
    reapCharon();
    if (!writeConfig()) return false;
    ::unlink(rasViciSocketPath().c_str());
    SpawnRequest request;
    request.program = "/usr/bin/env";
    request.arguments = {"env", "STRONGSWAN_CONF=" + rasFolder() + "/strongswan.conf",
                         "unshare", "-m", "--propagation", "private",
                         "sh", "-c", "mount --bind \"$1\" /run && exec \"$2\"", "sh", rasFolder() + "/run", kCharon};
    auto spawned = std::make_unique<SpawnedProcess>();
    DWORD error = 0;
    if (!spawnProcess(request, *spawned, error)) return false;
    g_charon = std::move(spawned);
    for (int i = 0; i < kStartAttempts; ++i) {
        if (reachable(client)) return true;
        ::usleep(kPollMicroseconds);
    }
    return false;
}

std::vector<std::string> ekuListOf(const std::vector<uint8_t>& eapBlob) {
    // The document is UTF-16 text; the identifiers are ASCII.
    std::string text;
    for (std::size_t i = 0; i + 1 < eapBlob.size(); i += 2)
        if (eapBlob[i + 1] == 0) text.push_back(static_cast<char>(eapBlob[i]));
    std::vector<std::string> out;
    static const std::regex eku("<EKUOID>([0-9.]+)</EKUOID>");
    for (std::sregex_iterator it(text.begin(), text.end(), eku), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
}

std::vector<std::string> certUsages(const std::string& pem) {
    std::vector<std::string> out;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!cert) return out;
    std::unique_ptr<EXTENDED_KEY_USAGE, decltype(&EXTENDED_KEY_USAGE_free)> eku(
        static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(cert.get(), NID_ext_key_usage, nullptr, nullptr)),
        EXTENDED_KEY_USAGE_free);
    if (!eku) return out;
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku.get()); ++i) {
        char buf[256];
        if (OBJ_obj2txt(buf, sizeof buf, sk_ASN1_OBJECT_value(eku.get(), i), 1) > 0) out.emplace_back(buf);
    }
    return out;
}

// The store's files in the order added: (certificate PEM, key PEM or empty).
std::vector<std::pair<std::string, std::string>> storeFiles(const std::u16string& store) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string folder = certStoreFolder(store);
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".crt") == 0) names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string stem = folder + "/" + name.substr(0, name.size() - 4);
        out.emplace_back(readFile(stem + ".crt"), ::access((stem + ".key").c_str(), R_OK) == 0 ? readFile(stem + ".key") : "");
    }
    return out;
}

// The "ROOT" store's certificates as PEM: the account's own and the machine's trust store.
std::vector<std::string> trustedRoots() {
    std::vector<std::string> out;
    HCERTSTORE root = CertOpenSystemStoreW(u"ROOT");
    if (!root) return out;
    for (PCCERT_CONTEXT cert = CertFindCertificateInStore(root, CERT_FIND_ANY, u"", nullptr); cert;
         cert = CertFindCertificateInStore(root, CERT_FIND_ANY, u"", cert))
        out.push_back(certPem(cert));
    CertCloseStore(root);
    return out;
}

bool succeeded(const std::optional<vici::Message>& reply) {
    return reply && reply->value("success") && *reply->value("success") == "yes";
}

// The IKE SAs charon holds for the connection name: state text, bytes in and out.
struct SaInfo {
    bool found = false;
    std::string state;
    uint64_t bytesIn = 0, bytesOut = 0;
};

// The "list-sa" events of the IKE SAs named `name`. The listing waits for an SA that a thread
// of charon's holds: an initiate is answered once the child is installed, while the thread that
// installed it still holds the SA, and a listing that does not wait leaves such an SA out.
bool listSas(vici::Client& client, const std::string& name, std::vector<vici::Message>& events) {
    return client.streamed("list-sas", vici::Message().add("ike", name), "list-sa", events).has_value();
}

SaInfo querySa(vici::Client& client, const std::string& name) {
    SaInfo info;
    std::vector<vici::Message> events;
    if (!listSas(client, name, events)) return info;
    for (const vici::Message& event : events) {
        auto ike = event.section(name);
        if (!ike) continue;
        info.found = true;
        if (const std::string* state = ike->value("state")) info.state = *state;
        if (auto children = ike->section("child-sas")) {
            for (const vici::Element& child : children->elements()) {
                if (child.kind != vici::Element::Kind::Section) continue;
                for (const vici::Element& kv : child.children) {
                    if (kv.kind != vici::Element::Kind::Value) continue;
                    if (kv.name == "bytes-in") info.bytesIn += std::strtoull(kv.value.c_str(), nullptr, 10);
                    if (kv.name == "bytes-out") info.bytesOut += std::strtoull(kv.value.c_str(), nullptr, 10);
                }
            }
        }
    }
    return info;
}

// The link holding `address` (numeric text), or empty.
std::string linkHoldingAddress(const std::string& address) {
    std::string link;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return link;
    for (ifaddrs* entry = list; entry && link.empty(); entry = entry->ifa_next) {
        if (!entry->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const int family = entry->ifa_addr->sa_family;
        const void* bytes = family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr)
                          : family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr)
                                               : nullptr;
        if (bytes && ::inet_ntop(family, bytes, text, sizeof text) && address == text) link = entry->ifa_name;
    }
    ::freeifaddrs(list);
    return link;
}

// The tun that carries the SA: the link holding one of its virtual addresses, else the
// user-space ESP device charon made ("ipsec0").
std::string tunnelLink(vici::Client& client, const std::string& name) {
    std::vector<vici::Message> events;
    if (listSas(client, name, events)) {
        for (const vici::Message& event : events) {
            auto ike = event.section(name);
            if (!ike) continue;
            for (const vici::Element& element : ike->elements()) {
                if (element.name != "local-vips") continue;
                for (const std::string& address : element.items) {
                    const std::string link = linkHoldingAddress(address);
                    if (!link.empty()) return link;
                }
            }
        }
    }
    return ::if_nametoindex("ipsec0") != 0 ? "ipsec0" : std::string();
}

// Index, name and alias of every link, from a link dump (sysfs would show the links of the
// namespace it was mounted in, not ours).
struct LinkAlias {
    unsigned index;
    std::string name;
    std::string alias;
};
std::vector<LinkAlias> linkAliases() {
    std::vector<LinkAlias> links;
    net::routeDump(RTM_GETLINK, AF_UNSPEC, sizeof(ifinfomsg), [&](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWLINK) return;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
        auto attributes = net::attributesOf(message, sizeof(ifinfomsg));
        std::string name = attributes[IFLA_IFNAME];
        std::string alias = attributes[IFLA_IFALIAS];
        while (!name.empty() && name.back() == '\0') name.pop_back();
        while (!alias.empty() && alias.back() == '\0') alias.pop_back();
        links.push_back({static_cast<unsigned>(info->ifi_index), name, alias});
    });
    return links;
}

std::string readAlias(const std::string& link) {
    for (const LinkAlias& one : linkAliases())
        if (one.name == link) return one.alias;
    return std::string();
}

// The adapter GUID the interface map keeps for the link, drawn and registered at first sight.
std::string linkGuid(const std::string& link) {
    std::string guid = guidForInterfaceName(link);
    if (!guid.empty()) return guid;
    GUID drawn{};
    RPC_WSTR text = nullptr;
    if (CoCreateGuid(&drawn) != S_OK || UuidToStringW(&drawn, &text) != RPC_S_OK) return std::string();
    guid = normalizeGuidText(toUtf8(std::u16string(text)));
    RpcStringFreeW(&text);
    return registerInterface(guid, link) ? guid : std::string();
}

// The name servers the gateway assigned, as the resolve plugin wrote them to its own file,
// become the tunnel link's DhcpNameServer (the DNS client renders them from there).
void publishNameServers(const std::string& guid, bool clear) {
    std::string v4, v6;
    if (!clear) {
        std::istringstream lines(readFile(rasFolder() + "/resolv.conf"));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string keyword, address;
            if (!(words >> keyword >> address) || keyword != "nameserver") continue;
            unsigned char bytes[16];
            std::string& list = ::inet_pton(AF_INET, address.c_str(), bytes) == 1    ? v4
                                : ::inet_pton(AF_INET6, address.c_str(), bytes) == 1 ? v6
                                                                                     : line;
            if (&list == &line) continue;
            if (!list.empty()) list += ' ';
            list += address;
        }
    }
    dns::writeText(dns::interfaceKey(dns::Family::V4, guid), u"DhcpNameServer", v4);
    dns::writeText(dns::interfaceKey(dns::Family::V6, guid), u"DhcpNameServer", v6);
}

void addRoute(Connection& connection, MIB_IPFORWARD_ROW2 row) {
    row.metric = kLayerRouteMetric;
    // The same route with the layer's metric already there was left by a service killed while
    // connected (no hang-up removed it): the connection takes it over, so its hang-up does.
    const DWORD rc = CreateIpForwardEntry2(&row);
    if (rc == NO_ERROR || rc == ERROR_OBJECT_ALREADY_EXISTS) connection.routes.push_back(row);
}

// The gateway's address as charon reached it (the entry may name it by host name), or empty.
std::string gatewayAddress(vici::Client& client, const std::string& name) {
    std::vector<vici::Message> events;
    if (!listSas(client, name, events)) return std::string();
    for (const vici::Message& event : events)
        if (auto ike = event.section(name))
            if (const std::string* host = ike->value("remote-host")) return *host;
    return std::string();
}

// The traffic to the gateway keeps the route it has now when that one leads through a router:
// whatever later routes through the tunnel (the remote default gateway here, or the protocol
// driver's own halves with an application bypass) must not take charon's own packets into it.
void keepGatewayOutside(Connection& connection, const std::string& gateway, unsigned tun) {
    MIB_IPFORWARD_ROW2 toGateway;
    if (!gateway.empty() && GetBestRoute2(gateway, &toGateway) == NO_ERROR && !toGateway.nextHop.empty() &&
        toGateway.interfaceIndex != tun)
        addRoute(connection, toGateway);
}

// With the remote default gateway everything goes through the tunnel.
void routeThroughTunnel(Connection& connection, unsigned tun, bool ipv4, bool ipv6) {
    const auto halves = [&](int family, const char* first, const char* second) {
        for (const char* prefix : {first, second}) {
            MIB_IPFORWARD_ROW2 row;
            InitializeIpForwardEntry(&row);
            row.family = family;
            row.destination = prefix;
            row.prefixLength = 1;
            row.interfaceIndex = tun;
            addRoute(connection, row);
        }
    };
    if (ipv4) halves(AF_INET, "0.0.0.0", "128.0.0.0");
    if (ipv6) halves(AF_INET6, "::", "8000::");
}

// The tun of a new connection: named after the entry, in the interface map, with its DNS,
// the gateway routed outside it and, with the remote default gateway, the routes through it.
void adoptLink(vici::Client& client, Connection& connection, const RASENTRYW& entry) {
    connection.link = tunnelLink(client, connection.name);
    if (connection.link.empty()) return;
    net::setLinkAlias(connection.link, connection.name);
    const std::string guid = linkGuid(connection.link);
    if (!guid.empty()) publishNameServers(guid, false);
    const unsigned tun = ::if_nametoindex(connection.link.c_str());
    if (tun == 0) return;
    keepGatewayOutside(connection, gatewayAddress(client, connection.name), tun);
    routeThroughTunnel(connection, tun, (entry.dwfOptions & RASEO_RemoteDefaultGateway) != 0,
                       (entry.dwfOptions2 & RASEO2_IPv6RemoteDefaultGateway) != 0);
}

void forgetLink(const Connection& connection) {
    for (const MIB_IPFORWARD_ROW2& row : connection.routes) DeleteIpForwardEntry2(&row);
    if (connection.link.empty()) return;
    if (readAlias(connection.link) == connection.name) net::setLinkAlias(connection.link, "");
    const std::string guid = guidForInterfaceName(connection.link);
    if (!guid.empty()) publishNameServers(guid, true);
}

}  // namespace

std::string rasViciSocketPath() { return rasFolder() + "/charon.vici"; }

std::string rasDialerProgram() { return kCharon; }

DWORD RasDialW(const std::string& phonebook, const std::u16string& entryName, HRASCONN& connection) {
    connection = 0;
    RASENTRYW entry;
    if (DWORD rc = RasGetEntryPropertiesW(phonebook, entryName, entry)) return rc;
    std::vector<uint8_t> eap;
    RasGetCustomAuthDataW(phonebook, entryName, eap);
    const std::vector<std::string> wanted = ekuListOf(eap);

    std::string certPemText, keyPemText;
    for (const auto& [cert, key] : storeFiles(u"MY")) {
        if (key.empty()) continue;
        const auto usages = certUsages(cert);
        if (std::any_of(usages.begin(), usages.end(),
                        [&](const std::string& u) { return std::find(wanted.begin(), wanted.end(), u) != wanted.end(); })) {
            certPemText = cert;
            keyPemText = key;
            break;
        }
    }
    if (certPemText.empty()) return ERROR_NO_EAPTLS_CERTIFICATE;

    const std::string name = toUtf8(entryName);
    const std::string server = toUtf8(entry.szLocalPhoneNumber);

    std::unique_lock<std::mutex> lock(g_rasMutex);
    vici::Client client;
    if (!charonClient(client)) return ERROR_RAS_SERVICE_UNAVAILABLE;

    // Trust exactly what ROOT holds now: earlier authorities go first.
    client.request("unload-authority", vici::Message().add("name", "ras-root"));
    client.request("flush-certs", vici::Message().add("type", "x509"));
    for (const std::string& cert : trustedRoots())
        client.request("load-cert", vici::Message().add("type", "x509").add("flag", "ca").add("data", cert));
    if (!succeeded(client.request("load-key", vici::Message().add("type", "any").add("data", keyPemText))))
        return ERROR_NO_EAPTLS_CERTIFICATE;

    vici::Message local;
    local.add("auth", "eap-tls").addList("certs", {certPemText}).add("eap_id", "%any");
    vici::Message remote;
    remote.add("auth", "pubkey").add("id", server);
    vici::Message child;
    child.addList("remote_ts", {"0.0.0.0/0", "::/0"})
        .addList("esp_proposals", {"aes256gcm16", "aes128gcm16"});
    vici::Message conn;
    conn.add("version", "2")
        .addList("remote_addrs", {server})
        .addList("vips", {"0.0.0.0", "::"})
        .addList("proposals", {"aes256gcm16-prfsha256-ecp256", "aes128gcm16-prfsha256-ecp256"})
        .add("send_certreq", "yes")
        .add("keyingtries", "1")
        .addSection("local", local)
        .addSection("remote", remote)
        .addSection("children", vici::Message().addSection(name, child));
    if (!succeeded(client.request("load-conn", vici::Message().addSection(name, conn))))
        return ERROR_INVALID_PARAMETER;

    // The dialling connection has its handle now: like RAS, the layer lists it while it dials,
    // and a hang-up from another thread ends the dial. charon's initiate waits for the SA (for
    // minutes when the gateway never answers), so the layer's lock is not held meanwhile.
    const HRASCONN handle = g_nextHandle++;
    Connection& dialling = g_connections[handle];
    dialling.name = name;
    dialling.dialling = true;
    lock.unlock();
    const auto reply = client.request("initiate", vici::Message().add("ike", name).add("child", name).add("timeout", "0"));
    lock.lock();
    const auto it = g_connections.find(handle);
    const bool hungUp = it == g_connections.end();
    // After a hang-up this ends an SA the initiate brought up after the hang-up looked, unless
    // a new dial of the entry owns the name by now.
    const bool redialled = hungUp && std::any_of(g_connections.begin(), g_connections.end(),
                                                 [&](const auto& other) { return other.second.name == name; });
    if (hungUp ? !redialled : !succeeded(reply)) {
        client.request("terminate", vici::Message().add("ike", name).add("force", "yes").add("timeout", "-1"));
        client.request("unload-conn", vici::Message().add("name", name));
    }
    if (hungUp) return ERROR_USER_DISCONNECTION;
    if (!succeeded(reply)) {
        g_connections.erase(it);
        return ERROR_AUTHENTICATION_FAILURE;
    }
    it->second.dialling = false;
    connection = handle;
    adoptLink(client, it->second, entry);
    return ERROR_SUCCESS;
}

DWORD RasHangUpW(HRASCONN connection) {
    std::lock_guard<std::mutex> lock(g_rasMutex);
    auto it = g_connections.find(connection);
    if (it == g_connections.end()) return ERROR_INVALID_HANDLE;
    const Connection gone = it->second;
    const std::string name = gone.name;
    g_connections.erase(it);
    vici::Client client;
    if (!reachable(client)) {
        forgetLink(gone);
        return ERROR_NO_CONNECTION;
    }
    // The delete goes to the gateway while its route outside the tunnel still stands.
    const bool had = querySa(client, name).found;
    if (had) client.request("terminate", vici::Message().add("ike", name).add("timeout", "3000"));
    client.request("unload-conn", vici::Message().add("name", name));
    forgetLink(gone);
    // The tunnel device and charon's routing rule live as long as charon: with the last
    // connection gone it ends, so a hang-up leaves the links, routes and rules as they were.
    if (g_connections.empty()) reapCharon();
    return had ? ERROR_SUCCESS : ERROR_NO_CONNECTION;
}

DWORD RasGetConnectStatusW(HRASCONN connection, RASCONNSTATUSW& status) {
    status = {};
    std::lock_guard<std::mutex> lock(g_rasMutex);
    auto it = g_connections.find(connection);
    if (it == g_connections.end()) return ERROR_INVALID_HANDLE;
    vici::Client client;
    if (!reachable(client)) return ERROR_NO_CONNECTION;
    const SaInfo sa = querySa(client, it->second.name);
    // A dialling connection is there before charon has its SA.
    if (!sa.found && !it->second.dialling) return ERROR_NO_CONNECTION;
    status.rasconnstate = sa.state == "ESTABLISHED" ? RASCS_Connected : 0;
    return ERROR_SUCCESS;
}

DWORD RasEnumConnectionsW(std::vector<RASCONNW>& connections) {
    connections.clear();
    std::lock_guard<std::mutex> lock(g_rasMutex);
    vici::Client client;
    if (!reachable(client)) return ERROR_SUCCESS;
    for (const auto& [handle, connection] : g_connections)
        if (connection.dialling || querySa(client, connection.name).found)
            connections.push_back({handle, toUtf16(connection.name)});
    return ERROR_SUCCESS;
}

DWORD RasGetConnectionStatistics(HRASCONN connection, RAS_STATS& stats) {
    std::lock_guard<std::mutex> lock(g_rasMutex);
    auto it = g_connections.find(connection);
    if (it == g_connections.end()) return ERROR_INVALID_HANDLE;
    vici::Client client;
    if (!reachable(client)) return ERROR_NO_CONNECTION;
    const SaInfo sa = querySa(client, it->second.name);
    if (!sa.found) return ERROR_NO_CONNECTION;
    stats.dwBytesXmited = sa.bytesOut;
    stats.dwBytesRcved = sa.bytesIn;
    return ERROR_SUCCESS;
}

uint32_t rasInterfaceIndexForEntry(const std::u16string& entryName) {
    const std::string wanted = toUtf8(entryName);
    if (wanted.empty()) return 0;
    for (const LinkAlias& one : linkAliases())
        if (one.alias == wanted) return one.index;
    return 0;
}

bool rasInterfaceGuidForIndex(uint32_t index, GUID& guid) {
    guid = GUID{};
    char name[IF_NAMESIZE] = {};
    if (index == 0 || !::if_indextoname(index, name)) return false;
    const std::string text = linkGuid(name);
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    if (text.size() != 38 || std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0],
                                         &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 11)
        return false;
    guid.Data1 = d1;
    guid.Data2 = static_cast<uint16_t>(d2);
    guid.Data3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(b[i]);
    return true;
}

void rasStopCharon() {
    std::lock_guard<std::mutex> lock(g_rasMutex);
    for (const auto& [handle, connection] : g_connections) forgetLink(connection);
    g_connections.clear();
    reapCharon();
}

}  // namespace plat
