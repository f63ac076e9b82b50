// The RAS calls over a private charon spoken to through VICI. Connection handles are numbers
// of this process mapped to entry names, which are charon's connection and IKE SA names.
#include "platform/Ras.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>

#include "platform/CertStore.h"
#include "platform/Process.h"
#include "platform/RasPhonebook.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"
#include "platform/Vici.h"

namespace plat {
namespace {

constexpr const char* kCharon = "/usr/lib/ipsec/charon";
// charon answers on its socket within this many connect attempts, 50 ms apart.
constexpr int kStartAttempts = 200;

std::mutex g_mutex;
std::map<HRASCONN, std::string> g_connections;  // handle -> entry name (UTF-8)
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
           "  plugins {\n"
           "    vici { socket = unix://" << folder << "/charon.vici }\n"
           "    resolve { file = " << folder << "/resolv.conf }\n"
           "  }\n"
           "  filelog { ras { path = " << folder << "/charon.log\n    default = 1\n    ike = 1\n  } }\n"
           "}\n";
    return static_cast<bool>(out);
}

bool reachable(vici::Client& client) { return client.connect(rasViciSocketPath()) && client.request("version"); }

// Connects to the private charon, starting it first when it is not running. Under g_mutex.
bool charonClient(vici::Client& client) {
    if (reachable(client)) return true;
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
        ::usleep(50 * 1000);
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

bool succeeded(const std::optional<vici::Message>& reply) {
    return reply && reply->value("success") && *reply->value("success") == "yes";
}

// The IKE SAs charon holds for the connection name: state text, bytes in and out.
struct SaInfo {
    bool found = false;
    std::string state;
    uint64_t bytesIn = 0, bytesOut = 0;
};

SaInfo querySa(vici::Client& client, const std::string& name) {
    SaInfo info;
    std::vector<vici::Message> events;
    if (!client.streamed("list-sas", vici::Message().add("ike", name).add("noblock", "yes"), "list-sa", events))
        return info;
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

}  // namespace

std::string rasViciSocketPath() { return rasFolder() + "/charon.vici"; }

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

    std::lock_guard<std::mutex> lock(g_mutex);
    vici::Client client;
    if (!charonClient(client)) return ERROR_RAS_SERVICE_UNAVAILABLE;

    // Trust exactly what ROOT holds now: earlier authorities go first.
    client.request("unload-authority", vici::Message().add("name", "ras-root"));
    client.request("flush-certs", vici::Message().add("type", "x509"));
    for (const auto& [cert, key] : storeFiles(u"ROOT")) {
        (void)key;
        client.request("load-cert", vici::Message().add("type", "x509").add("flag", "ca").add("data", cert));
    }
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

    const auto reply = client.request("initiate", vici::Message().add("ike", name).add("child", name).add("timeout", "0"));
    if (!succeeded(reply)) {
        client.request("terminate", vici::Message().add("ike", name).add("force", "yes").add("timeout", "-1"));
        client.request("unload-conn", vici::Message().add("name", name));
        return ERROR_AUTHENTICATION_FAILURE;
    }
    connection = g_nextHandle++;
    g_connections[connection] = name;
    return ERROR_SUCCESS;
}

DWORD RasHangUpW(HRASCONN connection) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_connections.find(connection);
    if (it == g_connections.end()) return ERROR_INVALID_HANDLE;
    const std::string name = it->second;
    g_connections.erase(it);
    vici::Client client;
    if (!reachable(client)) return ERROR_NO_CONNECTION;
    const bool had = querySa(client, name).found;
    if (had) client.request("terminate", vici::Message().add("ike", name).add("timeout", "3000"));
    client.request("unload-conn", vici::Message().add("name", name));
    return had ? ERROR_SUCCESS : ERROR_NO_CONNECTION;
}

DWORD RasGetConnectStatusW(HRASCONN connection, RASCONNSTATUSW& status) {
    status = {};
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_connections.find(connection);
    if (it == g_connections.end()) return ERROR_INVALID_HANDLE;
    vici::Client client;
    if (!reachable(client)) return ERROR_NO_CONNECTION;
    const SaInfo sa = querySa(client, it->second);
    if (!sa.found) return ERROR_NO_CONNECTION;
    status.rasconnstate = sa.state == "ESTABLISHED" ? RASCS_Connected : 0;
    return ERROR_SUCCESS;
}

DWORD RasEnumConnectionsW(std::vector<RASCONNW>& connections) {
    connections.clear();
    std::lock_guard<std::mutex> lock(g_mutex);
    vici::Client client;
    if (!reachable(client)) return ERROR_SUCCESS;
    for (const auto& [handle, name] : g_connections)
        if (querySa(client, name).found) connections.push_back({handle, toUtf16(name)});
    return ERROR_SUCCESS;
}

DWORD RasGetConnectionStatistics(HRASCONN connection, RAS_STATS& stats) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_connections.find(connection);
    if (it == g_connections.end()) return ERROR_INVALID_HANDLE;
    vici::Client client;
    if (!reachable(client)) return ERROR_NO_CONNECTION;
    const SaInfo sa = querySa(client, it->second);
    if (!sa.found) return ERROR_NO_CONNECTION;
    stats.dwBytesXmited = sa.bytesOut;
    stats.dwBytesRcved = sa.bytesIn;
    return ERROR_SUCCESS;
}

void rasStopCharon() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_connections.clear();
    if (!g_charon) return;
    ::kill(g_charon->pid, SIGTERM);
    int status = 0;
    ::waitpid(g_charon->pid, &status, 0);
    g_charon.reset();
}

}  // namespace plat
