// LAN sharing on loopback: a real server handle (UDP and HTTP on one port) against the
// client, curl and python3 peers, hostile ones included (malformed datagrams, a peer that
// sends a wrong byte, oversize bodies, planted links, altered held files, stalled readers).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/testsupport/RunCommand.h"
#include "toolkit/corvalt/tests/vorn2_server_fixture.h"

extern "C" {
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvvorn2.h"
#include "jvlib/jvvorn2_peerwave.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_peerwave.h"
}

namespace {

using jvtest::runCommand;

// A port free for both TCP and UDP just now.
unsigned free_port() {
    // Port 0 lets the kernel pick a TCP port, and the same number is then tried for UDP. If UDP
    // has it taken, the next round asks for another; after 50 failures the result is 0, which
    // SetUp treats as an error.
    for (int attempt = 0; attempt < 50; attempt++) {
        int t = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        socklen_t len = sizeof a;
        bind(t, (sockaddr*)&a, sizeof a);
        // The address now holds the port the kernel chose, and the UDP bind below reuses the same
        // structure to ask for that very number.
        getsockname(t, (sockaddr*)&a, &len);
        int u = socket(AF_INET, SOCK_DGRAM, 0);
        bool ok = bind(u, (sockaddr*)&a, sizeof a) == 0;
        unsigned port = ntohs(a.sin_port);
        close(t);
        close(u);
        if (ok) return port;
    }
    return 0;
}

std::string sha256_of(const std::string& path) {
    // The tool prints the digest, blanks and the path. Only the 64 hex digits are kept, which also
    // drops the newline, so the result can be compared with the digests in a header.
    return runCommand("sha256sum '" + path + "' | cut -c1-64").output.substr(0, 64);
}

void write_file(const std::string& path, size_t size, unsigned seed) {
    // The generator's sequence is fixed by the seed, so a given size and seed produce the same
    // bytes in every run.
    std::mt19937 gen(seed);
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(gen());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before a caller takes its digest.
    std::ofstream(path, std::ios::binary) << data;
}

long rss_kib() {
    // This reads the resident size of the test process itself, which is where B's server runs, in
    // KiB as the kernel reports it. A result of -1 means the line was not found.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// One file of the shared version: its name inside the version folder, its length in bytes and its
// digest as 64 hex digits, which SetUp fills in once the file is written.
struct File {
    std::string name;
    size_t size;
    std::string sha;
};

// B holds version 5 of chanA and can serve it, while A starts with an empty folder and downloads.
// Both handles use the same port number, since A sends its queries to the port on which B, or a
// fake peer in its place, listens. B is created here but not started, so that a test can leave the
// port to a fake peer.
class PeerwaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        jv_log_stderr_disable(nullptr);
        // The process id keeps test processes that run side by side out of each other's folders.
        // The command below also clears what an earlier process with the same id may have left.
        root_ = ::testing::TempDir() + "peerwave_" + std::to_string(getpid());
        runCommand("rm -rf '" + root_ + "'; mkdir -p '" + root_ + "/b/chanA/5' '" + root_ + "/a'");
        // three files; the last is large enough that a reader that stops reading stalls B
        files_ = {{"one.bin", 1000, ""}, {"two.bin", 70000, ""}, {"big.bin", 4u << 20, ""}};
        for (size_t k = 0; k < files_.size(); k++) {
            std::string path = root_ + "/b/chanA/5/" + files_[k].name;
            // A different seed per file gives different contents and so different digests, which
            // matters because files are requested and checked by digest.
            write_file(path, files_[k].size, 7 + k);
            files_[k].sha = sha256_of(path);
        }
        json_ = "{\"type\":\"chanA\",\"version\":5,\"title\":\"t\",\"cookie\":\"c5\",\"files\":[";
        for (size_t k = 0; k < files_.size(); k++)
            json_ += std::string(k ? "," : "") + "{\"filename\":\"" + files_[k].name +
                     "\",\"size\":" + std::to_string(files_[k].size) + ",\"sha256\":\"" + files_[k].sha + "\"}";
        json_ += "]}";
        // The header sits beside the version folders, not inside one: chanA/header.json says that
        // version 5 is held, and chanA/5 has its files.
        std::ofstream(root_ + "/b/chanA/header.json") << json_;
        port_ = free_port();
        ASSERT_NE(0u, port_);
        b_ = jv_vorn2_create();
        ASSERT_NE(nullptr, b_);
        ASSERT_EQ(0, jv_vorn2_set_datadir_utf8(b_, (root_ + "/b").c_str()));
        jv_vorn2_set_peerwave_port(b_, port_);
    }
    void TearDown() override {
        jv_vorn2_destroy(b_);  // stops a running server first
        if (a_) jv_vorn2_destroy(a_);
        // The clock hook is global to the process. Left set, it would make the tests that follow
        // run on the fake clock.
        jvvorn2_time_hook = nullptr;
        runCommand("rm -rf '" + root_ + "'");
    }
    // The ASSERT ends only this helper, so a failed start is recorded while the calling test goes
    // on.
    void start_b() { ASSERT_EQ(0, jv_vorn2_peerwave_server_start(b_)); }
    // The handle is kept in a_ and destroyed by TearDown, so a test must neither free it nor call
    // this twice. Discovery is aimed at loopback here, and the veth test switches it back to
    // broadcast.
    jvvorn2* make_a() {
        a_ = jv_vorn2_create();
        jv_vorn2_set_datadir_utf8(a_, (root_ + "/a").c_str());
        jv_vorn2_set_peerwave_port(a_, port_);
        jv_vorn2_set_peerwave_discovery_address(a_, "127.0.0.1");
        jv_vorn2_enable_peerwave_client(a_);
        return a_;
    }
    // A session cookie from B, as discovery hands it out.
    std::string cookie() {
        // The caller owns the returned string and frees it with jv_free. Asking also counts as use
        // of the session, which the session lifetime test relies on.
        char* c = jvvorn2_peerwave_get_cookie(b_, "chanA", 5);
        std::string s = c ? c : "";
        jv_free(c);
        return s;
    }
    std::string url(const std::string& query) {
        // The single quotes are for the shell: a query with several parameters contains
        // ampersands, which would otherwise end the curl command early.
        return "'http://127.0.0.1:" + std::to_string(port_) + "/PWV2" + query + "'";
    }
    // Sends each datagram from python3 and gives each answer in hex, or "none" after 1 s.
    std::vector<std::string> udp_exchange_all(const std::vector<std::string>& python_bytes) {
        // Each row is a Python bytes expression, pasted into the script as source text. One socket
        // sends them in turn and waits for each answer, so every silent row costs a full second.
        std::string script = root_ + "/udp.py";
        std::ofstream out(script);
        out << "import socket,struct\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\ns.settimeout(1.0)\n"
               "rows=[\n";
        for (const std::string& row : python_bytes) out << "  " << row << ",\n";
        out << "]\nfor r in rows:\n  s.sendto(r,('127.0.0.1'," << port_
            << "))\n  try:\n    print(s.recv(4096).hex())\n  except socket.timeout:\n    print('none')\n";
        // The script must be flushed to disk before python3 opens it, and the stream would
        // otherwise stay open until the function returns.
        out.close();
        std::string text = runCommand("python3 " + script).output;
        std::vector<std::string> answers;
        // Only lines ended by a newline count as answers. The result therefore has one entry per
        // row if the script ran to its end, which a caller can check by comparing sizes.
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            answers.push_back(text.substr(at, end - at));
        return answers;
    }
    std::string udp_exchange(const std::string& python_bytes) {
        std::vector<std::string> answers = udp_exchange_all({python_bytes});
        // An empty string means that the script printed nothing at all, as opposed to none, which
        // means that the peer stayed silent.
        return answers.empty() ? "" : answers[0];
    }

    // The version holding only one.bin, as the update server's header gives it.
    jvvorn2_header* one_file_header() {
        // Size and digest are those of the real file, so an altered copy of the same length can be
        // told apart only by its digest. The caller destroys the parsed header.
        std::string json = "{\"type\":\"chanA\",\"version\":5,\"title\":\"t\",\"cookie\":\"c5\",\"files\":["
                           "{\"filename\":\"one.bin\",\"size\":" + std::to_string(files_[0].size) +
                           ",\"sha256\":\"" + files_[0].sha + "\"}]}";
        return jvvorn2_header_parse(json.c_str());
    }
    // A peer on 127.0.0.1 as discovery would have listed it.
    jvvorn2_peerwave_server loopback_entry() {
        // The address and cookie point into the fixture's own arrays, so this entry must not be
        // given to the function that frees a server list, and it is good only while the fixture
        // lives.
        jvvorn2_peerwave_server entry{};
        entry.address = loopback_;
        entry.ipv4 = 0x7f000001;
        entry.port = port_;
        entry.cookie = peer_cookie_;
        return entry;
    }

    char loopback_[10] = "127.0.0.1";
    // Eight hex digits and the terminator. They spell the four cookie bytes that the fake peer
    // puts in its answers, so a session opened with this entry matches.
    char peer_cookie_[9] = "0a0b0c0d";
    std::string root_, json_;
    std::vector<File> files_;
    unsigned port_ = 0;
    jvvorn2* b_ = nullptr;
    jvvorn2* a_ = nullptr;
};

TEST_F(PeerwaveTest, ClientDiscoversOpensAndDownloadsEveryFileVerified) {
    start_b();
    jvvorn2* a = make_a();
    jvvorn2_header* header = jvvorn2_header_parse(json_.c_str());
    ASSERT_NE(nullptr, header);
    jvlist* servers = nullptr;
    ASSERT_EQ(0, jvvorn2_peerwave_find_servers(a, header, &servers));
    ASSERT_NE(nullptr, servers->head);
    auto* server = (jvvorn2_peerwave_server*)servers->head;
    EXPECT_STREQ("127.0.0.1", server->address);
    // The cookie travels as four raw bytes and is kept as text, two hex digits per byte.
    EXPECT_EQ(8u, strlen(server->cookie));
    EXPECT_EQ(nullptr, servers->head->next);  // one entry per address
    // One call confirms the session and downloads the files. The null last argument means that A
    // held nothing before, so the whole version is requested.
    EXPECT_EQ(0, jvvorn2_peerwave_open_session(a, server, header, nullptr));
    jvvorn2_peerwave_server_list_free(servers);
    jvvorn2_header_destroy(header);
    for (const File& f : files_) EXPECT_EQ(f.sha, sha256_of(root_ + "/a/chanA/5/" + f.name)) << f.name;
    EXPECT_EQ(0, access((root_ + "/a/chanA/header.json").c_str(), F_OK));
    // Loading through the library shows that the header A stored can be read back from its own
    // folder, beyond merely existing.
    jvvorn2_header* stored = jvvorn2_header_load(a, "chanA");
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(5, stored->version);
    jvvorn2_header_destroy(stored);
}

// A hostile peer in python3: answers session opens (from its own address, or from another
// one in "elsewhere" mode) and serves the asked version with one byte changed.
const char* kFakePeer = R"PY(
import socket,struct,sys,threading,http.server,hashlib,os
port=int(sys.argv[1]); mode=sys.argv[2]; path=sys.argv[3]
data=open(path,'rb').read() if mode!='extra' else b''
name=hashlib.sha256(data).hexdigest().encode()
bad=bytearray(data)
if bad: bad[len(bad)//2]^=1
body=b'VORN2AR1'+struct.pack('>Q',len(bad))+b'PLAIN\0\0\0'+struct.pack('>I',64)+name+bytes(bad)+b'VORN2AR1'
def entry(blob):
    return b'VORN2AR1'+struct.pack('>Q',len(blob))+b'PLAIN\0\0\0'+struct.pack('>I',64)+hashlib.sha256(blob).hexdigest().encode()+blob
if mode=='redirect':
    body=entry(data)+b'VORN2AR1'
if mode=='extra':
    body=b''.join(entry(open(p,'rb').read()) for p in sys.argv[3:])+b'VORN2AR1'
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])),'peer_requests.log'),'a') as log:
            log.write(self.path+'\n')
        if mode=='redirect' and not self.path.startswith('/followed'):
            self.send_response(302); self.send_header('Location','/followed'); self.send_header('Content-Length','0')
            self.end_headers(); return
        self.send_response(200); self.send_header('Content-Length',str(len(body))); self.end_headers()
        self.wfile.write(body)
    def log_message(self,*a): pass
web=http.server.HTTPServer(('127.0.0.1',0),H)
threading.Thread(target=web.serve_forever,daemon=True).start()
u=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); u.bind(('127.0.0.1',port))
other=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); other.bind(('127.0.0.2',0))
print('ready',os.getpid(),flush=True)
while True:
    d,a=u.recvfrom(4096)
    if len(d)>=9 and d[:5]==b'PWV2'+bytes([10]):
        # discovery: the asked channel and version held, nobody downloading
        n=struct.unpack('>I',d[5:9])[0]
        u.sendto(b'PWV2'+bytes([100])+d[5:17+n]+bytes([0])+struct.pack('>I',4)+bytes.fromhex('0a0b0c0d'),a)
        continue
    answer=b'PWV2'+bytes([120])+struct.pack('>I',web.server_address[1])+struct.pack('>I',4)+bytes.fromhex('0a0b0c0d')
    (other if mode=='elsewhere' else u).sendto(answer,a)
)PY";

// Runs the script as a child process for the length of a test. The mode picks the misbehaviour:
// serve sends the file with its middle byte flipped (byte 500 of the 1000 in one.bin), redirect
// answers with a 302, extra sends several intact files, and elsewhere answers session opens from
// 127.0.0.2. It binds the fixture's UDP port, so B must not be running.
class FakePeer {
public:
    // file: one path, or (mode "extra") several separated by blanks
    FakePeer(const std::string& dir, unsigned port, const std::string& mode, const std::string& file) {
        // The script logs each requested path next to itself, in peer_requests.log in this folder,
        // where the update test reads it.
        std::string script = dir + "/fake_peer.py";
        std::ofstream(script) << kFakePeer;
        // With exec, python3 takes the place of the shell that popen starts, so no extra shell
        // process stays between the pipe and the script.
        pipe_ = popen(("exec python3 " + script + " " + std::to_string(port) + " " + mode + " " + file).c_str(),
                      "r");
        char line[64] = {};
        if (pipe_ != nullptr) fgets(line, sizeof line, pipe_);  // bound and listening once it says so
        std::string text(line);
        // A script that died early, for example because the port was taken, closes the pipe
        // without this word. The peer then reports not ready and there is no process id to kill.
        ready_ = text.rfind("ready ", 0) == 0;
        if (ready_) pid_ = std::to_string(std::stol(text.substr(6)));
    }
    ~FakePeer() {
        // The kill has to come first: the script loops for ever, and pclose waits for the process
        // to end.
        if (!pid_.empty()) runCommand("kill " + pid_);
        if (pipe_ != nullptr) pclose(pipe_);
    }
    bool ready() const { return ready_; }

private:
    FILE* pipe_ = nullptr;
    bool ready_ = false;
    std::string pid_;
};

TEST_F(PeerwaveTest, AFileThatFailsItsDigestIsDeletedAndTheSessionFails) {
    std::string one = root_ + "/b/chanA/5/one.bin";
    // The peer announces the digest and length of the intact file and alters one byte of the body,
    // so everything but the content check passes.
    FakePeer peer(root_, port_, "serve", one);
    ASSERT_TRUE(peer.ready());
    jvvorn2* a = make_a();
    jvvorn2_header* header = one_file_header();
    ASSERT_NE(nullptr, header);
    jvvorn2_peerwave_server entry = loopback_entry();
    EXPECT_EQ(22, jvvorn2_peerwave_open_session(a, &entry, header, nullptr));
    // A file failing its digest must not stay under its final name, and the header must be absent
    // as well, because it would declare version 5 to be held.
    EXPECT_NE(0, access((root_ + "/a/chanA/5/one.bin").c_str(), F_OK)) << "the altered file was kept";
    EXPECT_NE(0, access((root_ + "/a/chanA/header.json").c_str(), F_OK));
    jvvorn2_header_destroy(header);
}

// The peer's redirect leads to the good file: only a client that follows it would succeed.
TEST_F(PeerwaveTest, APeersRedirectIsNotFollowed) {
    std::string one = root_ + "/b/chanA/5/one.bin";
    FakePeer peer(root_, port_, "redirect", one);
    ASSERT_TRUE(peer.ready());
    jvvorn2* a = make_a();
    jvvorn2_header* header = one_file_header();
    jvvorn2_peerwave_server entry = loopback_entry();
    // The 302 itself ends the session with 211. Had the client gone on to the Location, it would
    // have received an intact archive and returned 0.
    EXPECT_EQ(211, jvvorn2_peerwave_open_session(a, &entry, header, nullptr));
    EXPECT_NE(0, access((root_ + "/a/chanA/header.json").c_str(), F_OK));
    jvvorn2_header_destroy(header);
}

// A asks for one.bin alone (it holds two.bin); the peer sends both, all of them valid.
TEST_F(PeerwaveTest, APeerIsReadNoFurtherThanWhatWasAsked) {
    std::string dir = root_ + "/b/chanA/5/";
    FakePeer peer(root_, port_, "extra", dir + "one.bin " + dir + "two.bin");
    ASSERT_TRUE(peer.ready());
    jvvorn2* a = make_a();
    // Builds a header from the chosen indexes of files_. A bracket as the last character means
    // that the list is still empty, so a comma goes before every entry but the first.
    auto header_json = [&](std::initializer_list<size_t> which) {
        std::string json = "{\"type\":\"chanA\",\"version\":5,\"title\":\"t\",\"cookie\":\"c5\",\"files\":[";
        for (size_t k : which)
            json += std::string(json.back() == '[' ? "" : ",") + "{\"filename\":\"" + files_[k].name +
                    "\",\"size\":" + std::to_string(files_[k].size) + ",\"sha256\":\"" + files_[k].sha + "\"}";
        return json + "]}";
    };
    // The difference between the two headers decides the request: the new one lists one.bin and
    // two.bin, the held one only two.bin, so one.bin alone is needed.
    jvvorn2_header* header = jvvorn2_header_parse(header_json({0, 1}).c_str());
    jvvorn2_header* held = jvvorn2_header_parse(header_json({1}).c_str());
    ASSERT_TRUE(header && held);
    jvvorn2_peerwave_server entry = loopback_entry();
    EXPECT_EQ(34, jvvorn2_peerwave_open_session(a, &entry, header, held));
    // Two.bin was never put in A's folder, only named in the held header, so if it exists there it
    // can only have come from the peer.
    EXPECT_NE(0, access((root_ + "/a/chanA/5/two.bin").c_str(), F_OK)) << "a file nobody asked for was taken";
    jvvorn2_header_destroy(header);
    jvvorn2_header_destroy(held);
}

TEST_F(PeerwaveTest, SessionAnswersFromAnotherAddressNeverCountAsSuccess) {
    FakePeer peer(root_, port_, "elsewhere", root_ + "/b/chanA/5/one.bin");
    ASSERT_TRUE(peer.ready());
    jvvorn2* a = make_a();
    jvvorn2_header* header = jvvorn2_header_parse(json_.c_str());
    jvvorn2_peerwave_server entry = loopback_entry();
    EXPECT_EQ(215, jvvorn2_peerwave_open_session(a, &entry, header, nullptr));
    jvvorn2_header_destroy(header);
}

// The whole update download with the LAN client on: the Python update server hands out the
// list, B's version as its header and options, and the archive; peers are asked first.
class PeerwaveUpdateTest : public PeerwaveTest {
protected:
    // Makes the other suite's fixture usable as a plain member. The empty TestBody is needed
    // because it is pure virtual in the gtest base class, and the using lines make the listed
    // members reachable from the tests here.
    struct UpdateServer : vorn2test::ServerTest {
        void TestBody() override {}
        using ServerTest::base_;
        using ServerTest::dir_;
        using ServerTest::make_archive;
        using ServerTest::requests;
        using ServerTest::srv_;
        using ServerTest::StartServer;
        using ServerTest::StopServer;
    };
    void SetUp() override {
        // The base set-up comes first because the archive below is packed from the files and
        // digests it creates.
        PeerwaveTest::SetUp();
        update_.StartServer();
        // Called as a plain function, StartServer cannot end this set-up by a failed ASSERT of its
        // own, so an empty address is checked for here.
        ASSERT_FALSE(update_.base_.empty());
        // the server's version 5 is B's three files, stored plain
        std::string specs;
        for (const File& f : files_) specs += " plain:" + root_ + "/b/chanA/5/" + f.name;
        std::string header = update_.dir_ + "/h5.json", archive = update_.srv_ + "/archives/ar5";
        ASSERT_EQ(0, UpdateServer::make_archive("chanA", 5, header, archive, specs));
        ASSERT_EQ(0, runCommand("mkdir -p '" + update_.srv_ + "/chanA/5'").exitCode);
        // The header produced along with the archive is kept as text, since the server and B must
        // both hold the same bytes and A's copy is compared with them later.
        header_ = vorn2test::slurp(header);
        vorn2test::put(update_.srv_ + "/chanA/5/header.json", header_);
        vorn2test::put(update_.srv_ + "/chanA/5/options.json",
                       "{\"vorn2ar1\":{\"id\":\"ar5\",\"size\":" + std::to_string(vorn2test::slurp(archive).size()) +
                           "}}");
        // The cookie c1 given in this list comes back in the client's later requests, as the c=c1
        // of the header and options paths.
        vorn2test::put(update_.srv_ + "/list.json", "{\"updates\":[{\"type\":\"chanA\",\"version\":5,\"cookie\":\"c1\"}]}");
        // B got the same header from the server
        vorn2test::put(root_ + "/b/chanA/header.json", header_);
    }
    void TearDown() override {
        // The update server goes first, while the handles and folders of the base fixture still
        // exist.
        update_.StopServer();
        PeerwaveTest::TearDown();
    }
    std::vector<std::string> server_paths() {
        std::vector<std::string> paths;
        for (const auto& line : update_.requests()) paths.push_back(line["path"]);
        return paths;
    }
    void expect_version5_held_by_a() {
        for (const File& f : files_) EXPECT_EQ(f.sha, sha256_of(root_ + "/a/chanA/5/" + f.name)) << f.name;
        // The stored header must equal the server's text byte for byte, so a header that was
        // parsed and written out again in another layout would fail.
        EXPECT_EQ(header_, vorn2test::slurp(root_ + "/a/chanA/header.json"));
        EXPECT_EQ(5, jv_vorn2_get_version_utf8(a_, "chanA"));
    }
    UpdateServer update_;
    std::string header_;
};

TEST_F(PeerwaveUpdateTest, TheVersionComesFromThePeerAndNoArchiveFromTheServer) {
    start_b();
    jvvorn2* a = make_a();
    ASSERT_EQ(0, jv_vorn2_set_url_utf8(a, update_.base_.c_str()));
    EXPECT_EQ(0, jv_vorn2_download_latest_utf8(a, "chanA"));
    // the server gave the list, the header and the options only: no archive, no single file
    EXPECT_EQ(server_paths(), (std::vector<std::string>{"u;t=chanA", "h;t=chanA;v=5;c=c1", "o;t=chanA;v=5;c=c1"}));
    expect_version5_held_by_a();
    // The download state file is for a download in progress; once the version is complete it must
    // be gone.
    EXPECT_NE(0, access((root_ + "/a/chanA/dnld_state.json").c_str(), F_OK));
    // held now: a second download asks nobody for files
    EXPECT_EQ(17, jv_vorn2_download_latest_utf8(a, "chanA"));
    // The log covers both downloads by now. rfind with position 0 gives 0 only for a path that
    // starts with f/, the prefix under which the archive is fetched.
    for (const std::string& path : server_paths()) EXPECT_NE(0u, path.rfind("f/", 0)) << path;
}

// The only peer found serves one.bin with a byte changed: A drops it and takes the
// server's archive, every file verifying.
TEST_F(PeerwaveUpdateTest, AfterABadPeerTheVersionComesFromTheServer) {
    FakePeer peer(root_, port_, "serve", root_ + "/b/chanA/5/one.bin");
    ASSERT_TRUE(peer.ready());
    jvvorn2* a = make_a();
    ASSERT_EQ(0, jv_vorn2_set_url_utf8(a, update_.base_.c_str()));
    EXPECT_EQ(0, jv_vorn2_download_latest_utf8(a, "chanA"));
    // The first three requests are the same as with a good peer. Only f/ar5 is new, so the archive
    // is the fallback, taken after the peer's data was refused.
    EXPECT_EQ(server_paths(),
              (std::vector<std::string>{"u;t=chanA", "h;t=chanA;v=5;c=c1", "o;t=chanA;v=5;c=c1", "f/ar5"}));
    expect_version5_held_by_a();
    EXPECT_NE(0, access((root_ + "/a/chanA/dnld_state.json").c_str(), F_OK));
    // the peer was found and asked for the whole version (once per confirmed session open,
    // at most three) before the server's archive
    std::istringstream asked(vorn2test::slurp(root_ + "/peer_requests.log"));
    int requests = 0;
    // The request names no digests because A held nothing before, so each logged line is the bare
    // cookie query for the whole version.
    for (std::string line; std::getline(asked, line); requests++) EXPECT_EQ("/PWV2?cookie=0a0b0c0d", line);
    EXPECT_GE(requests, 1);
    EXPECT_LE(requests, 3);
}

TEST_F(PeerwaveTest, TheUrlNamesNeededFilesOnlyWhenFewAndSmall) {
    // Turns digest and size pairs into a header with files named f0, f1 and so on. The caller
    // destroys the result.
    auto header_of = [](const std::vector<std::pair<std::string, int>>& files) {
        std::string json = "{\"type\":\"chanA\",\"version\":5,\"title\":\"t\",\"cookie\":\"c\",\"files\":[";
        for (size_t k = 0; k < files.size(); k++)
            json += std::string(k ? "," : "") + "{\"filename\":\"f" + std::to_string(k) +
                    "\",\"size\":" + std::to_string(files[k].second) + ",\"sha256\":\"" + files[k].first + "\"}";
        return jvvorn2_header_parse((json + "]}").c_str());
    };
    // Gives a distinct, well-formed digest for each number: 64 hex digits padded with zeros, so
    // digest(100) ends in 65, which is 101 in hex. The buffer has one more byte for the
    // terminator.
    auto digest = [](int k) {
        char text[65];
        snprintf(text, sizeof text, "%064x", k + 1);
        return std::string(text);
    };
    std::vector<std::pair<std::string, int>> held, wanted;
    for (int k = 0; k < 20; k++) held.push_back({digest(k), 1000});
    wanted = held;
    // Eighteen of the twenty digests stay as held, so just positions 3 and 7 are needed. They
    // become h0 and h1 in header order: the parameters are numbered by need, not by position in
    // the header.
    wanted[3] = {digest(100), 10};
    wanted[7] = {digest(101), 20};
    jvvorn2_header* prev = header_of(held);
    jvvorn2_header* two = header_of(wanted);
    char* url = jvvorn2_peerwave_url("10.0.0.2", 4000, "0a0b0c0d", two, prev);
    EXPECT_EQ("http://10.0.0.2:4000/PWV2?cookie=0a0b0c0d&h0=" + digest(100) + "&h1=" + digest(101), std::string(url));
    jv_free(url);
    // sixteen needed files: the whole version
    std::vector<std::pair<std::string, int>> many = held;
    // Sixteen of the twenty digests are new and each file is a single byte, so it is their number
    // and not their size that switches the request to the whole version.
    for (int k = 0; k < 16; k++) many[k] = {digest(200 + k), 1};
    jvvorn2_header* sixteen = header_of(many);
    url = jvvorn2_peerwave_url("10.0.0.2", 4000, "0a0b0c0d", sixteen, prev);
    EXPECT_STREQ("http://10.0.0.2:4000/PWV2?cookie=0a0b0c0d", url);
    jv_free(url);
    // nothing held before: the whole version
    url = jvvorn2_peerwave_url("10.0.0.2", 4000, "0a0b0c0d", two, nullptr);
    EXPECT_STREQ("http://10.0.0.2:4000/PWV2?cookie=0a0b0c0d", url);
    jv_free(url);
    jvvorn2_header_destroy(prev);
    jvvorn2_header_destroy(two);
    jvvorn2_header_destroy(sixteen);
}

// B in a network namespace of its own, A in another, one veth pair between them: A's
// broadcast to 255.255.255.255 reaches B, whose answer comes from B's address.
TEST_F(PeerwaveTest, ABroadcastAcrossAVethPairFindsTheServer) {
    // Two pipes keep the processes in step: up carries the child's reports, down the parent's
    // go-aheads. Each side waits for a byte before it touches what the other must have prepared.
    int up[2], down[2];
    ASSERT_EQ(0, pipe(up));
    ASSERT_EQ(0, pipe(down));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // only the parent's ends stay open there: its exit ends these reads
        close(up[0]);
        // If the child kept its own copy of this write end, its reads on down would never see the
        // end of the stream when the parent goes away, and it would wait for ever.
        close(down[1]);
        char byte = 0;
        // The child needs its own namespace before the parent can move one end of the veth pair
        // into it. Creating one takes privileges, and a refusal is reported as x so that the
        // parent stops there.
        int ok = unshare(CLONE_NEWNET) == 0;
        byte = ok ? 'n' : 'x';
        // The child leaves with _exit throughout, so it never returns into gtest and never runs
        // the fixture's TearDown on folders that the parent still uses.
        if (write(up[1], &byte, 1) != 1 || !ok) _exit(1);
        if (read(down[0], &byte, 1) != 1) _exit(1);  // the link is configured
        // The server is started in the child's copy of b_, inside the child's namespace. The
        // parent's b_ stays unstarted.
        byte = jv_vorn2_peerwave_server_start(b_) == 0 ? 's' : 'x';
        if (write(up[1], &byte, 1) != 1) _exit(1);
        if (read(down[0], &byte, 1) != 1) _exit(1);  // done
        jv_vorn2_peerwave_server_stop(b_);
        _exit(0);
    }
    // With the parent's copy closed, a child that dies early ends the read below instead of
    // leaving it blocked.
    close(up[1]);
    close(down[0]);
    char byte = 0;
    ASSERT_EQ(1, read(up[0], &byte, 1));
    ASSERT_EQ('n', byte);
    // The test process itself moves, and stays there after this test. A new namespace starts with
    // its loopback down, so the set-up below has to raise lo here too, or later tests could not
    // reach 127.0.0.1.
    ASSERT_EQ(0, unshare(CLONE_NEWNET));
    std::string b_net = "nsenter --net=/proc/" + std::to_string(child) + "/ns/net ";
    std::string setup = "set -e; ip link set lo up; ip link add pwa type veth peer name pwb netns " +
                        std::to_string(child) +
                        "; ip addr add 10.77.0.1/24 dev pwa; ip link set pwa up; ip route add default dev pwa; " +
                        b_net + "ip link set lo up; " + b_net + "ip addr add 10.77.0.2/24 dev pwb; " + b_net +
                        "ip link set pwb up; echo ok";
    EXPECT_EQ("ok\n", runCommand(setup).output);
    // The child looks only at the arrival of a byte, not at its value. The server must start after
    // the addresses are set, hence the go-ahead here.
    byte = 'c';
    ASSERT_EQ(1, write(down[1], &byte, 1));
    ASSERT_EQ(1, read(up[0], &byte, 1));
    EXPECT_EQ('s', byte);
    jvvorn2* a = make_a();
    jv_vorn2_set_peerwave_discovery_address(a, nullptr);  // the limited broadcast
    jvvorn2_header* header = jvvorn2_header_parse(json_.c_str());
    jvlist* servers = nullptr;
    EXPECT_EQ(0, jvvorn2_peerwave_find_servers(a, header, &servers));
    // The checks so far do not end the test on failure, so the list can still be null here, and
    // the child must be released below in either case.
    if (servers != nullptr) {
        EXPECT_STREQ("10.77.0.2", ((jvvorn2_peerwave_server*)servers->head)->address);
        jvvorn2_peerwave_server_list_free(servers);
    }
    jvvorn2_header_destroy(header);
    byte = 'd';
    ASSERT_EQ(1, write(down[1], &byte, 1));
    int status = 0;
    waitpid(child, &status, 0);
    // The child exits with 0 only after it received both go-aheads and stopped its server, so this
    // covers its whole path.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(up[0]);
    close(down[1]);
}

TEST_F(PeerwaveTest, DiscoveryOfAnUnknownOrOlderVersionFindsNobody) {
    start_b();
    jvvorn2* a = make_a();
    // B holds version 5. Asking for 6 gives 115, the code the parse test expects for an answer
    // with version 0. Asking for 4 gives 207, as B does not answer a query for an older version at
    // all.
    struct Case {
        const char* json;
        jv_error expected;
    } cases[] = {
        // a newer version whose folder is not here yet: try later
        {"{\"type\":\"chanA\",\"version\":6,\"title\":\"t\",\"cookie\":\"c\",\"files\":[]}", 115},
        {"{\"type\":\"chanA\",\"version\":4,\"title\":\"t\",\"cookie\":\"c\",\"files\":[]}", 207},
    };
    for (const Case& c : cases) {
        jvvorn2_header* header = jvvorn2_header_parse(c.json);
        ASSERT_NE(nullptr, header);
        jvlist* servers = nullptr;
        EXPECT_EQ(c.expected, jvvorn2_peerwave_find_servers(a, header, &servers)) << c.json;
        // An error must leave the list pointer null, so the caller has nothing to free.
        EXPECT_EQ(nullptr, servers);
        jvvorn2_header_destroy(header);
    }
}

TEST_F(PeerwaveTest, ArchiveAnswersCarryTheExactLengthAndErrors) {
    start_b();
    std::string c = cookie();
    ASSERT_EQ(8u, c.size());
    std::string answer = runCommand("curl -s -D- -o /dev/null " + url("?cookie=" + c + "&h0=" + files_[0].sha)).output;
    EXPECT_NE(std::string::npos, answer.find("HTTP/1.1 200 OK")) << answer;
    // An entry is a 28-byte head (magic 8, size 8, tag 8, name length 4) and a 64-byte name, 92 in
    // all, followed by the data. With the 8-byte end magic, one.bin takes 8 + 92 + 1000 = 1100
    // bytes.
    EXPECT_NE(std::string::npos, answer.find("Content-Length: " + std::to_string(8 + 92 + files_[0].size)));
    // the whole version, parsed by python3: entries in header order, then the end magic
    std::string check = root_ + "/check.py";
    // The script walks the entries by their own lengths while more than the 8 bytes of the end
    // magic are left. It prints name, digest match and tag for each, then whatever remains, so
    // missing or extra bytes change the output.
    std::ofstream(check) << "import sys,struct,hashlib\nd=sys.stdin.buffer.read()\no=0\nout=[]\n"
                            "while len(d)-o>8:\n  m,size,tag,n=struct.unpack('>8sQ8sI',d[o:o+28])\n"
                            "  name=d[o+28:o+28+n].decode()\n  body=d[o+28+n:o+28+n+size]\n"
                            "  out.append(name+':'+str(hashlib.sha256(body).hexdigest()==name)+':'+tag.rstrip(b'\\0').decode())\n"
                            "  o+=28+n+size\nout.append(d[o:].decode())\nprint(' '.join(out))\n";
    std::string expected;
    for (const File& f : files_) expected += f.sha + ":True:PLAIN ";
    expected += "VORN2AR1\n";
    EXPECT_EQ(expected, runCommand("curl -s " + url("?cookie=" + c) + " | python3 " + check).output);
    // two asked, served in header order
    EXPECT_EQ(files_[0].sha + ":True:PLAIN " + files_[2].sha + ":True:PLAIN VORN2AR1\n",
              runCommand("curl -s " + url("?cookie=" + c + "&h0=" + files_[2].sha + "&h1=" + files_[0].sha) +
                         " | python3 " + check)
                  .output);
    // Sixty-one parameters, h0 to h60, each with a digest that B does hold. The refusal therefore
    // cannot come from an unknown file.
    std::string h60;
    for (int k = 0; k <= 60; k++) h60 += "&h" + std::to_string(k) + "=" + files_[0].sha;
    // A missing cookie parameter and an empty one are told apart: the first is a malformed request
    // with 400, the second merely an unknown session with 404.
    struct Case {
        std::string query;
        std::string status;
        std::string body;
    } cases[] = {
        {"", "HTTP/1.1 400", "Error 400: unable to fetch cookie from the client request\n"},
        {"?cookie=0badc0de", "HTTP/1.1 404", "Error 404: unrecognized cookie\n"},
        {"?cookie=", "HTTP/1.1 404", "Error 404: unrecognized cookie\n"},
        {"?cookie=" + c + "&h0=" + std::string(64, 'a'), "HTTP/1.1 400",
         "Error 400: unable to create files list for requested series\n"},
        {"?cookie=" + c + h60, "HTTP/1.1 400", "Error 400: unable to create files list for requested series\n"},
    };
    for (const Case& k : cases) {
        std::string got = runCommand("curl -s -D- " + url(k.query)).output;
        EXPECT_EQ(0u, got.find(k.status)) << k.query << ": " << got;
        // The body starts after the blank line that ends the head, and the four skipped characters
        // are that separator.
        EXPECT_EQ(k.body, got.substr(got.find("\r\n\r\n") + 4)) << k.query;
    }
}

TEST_F(PeerwaveTest, HeldFilesThatAreLinksOrAlteredAreNeverServedWhole) {
    start_b();
    std::string c = cookie();
    // an altered byte in the last block of the middle file: the stream stops before that block
    std::string two = root_ + "/b/chanA/5/two.bin";
    // The file has 70000 bytes, so offset 69999 is its last one. With notrunc dd leaves the rest
    // and the length alone, so only the digest can reveal the change.
    runCommand("printf 'Z' | dd of='" + two + "' bs=1 seek=69999 conv=notrunc 2>/dev/null");
    std::string body = runCommand("curl -s " + url("?cookie=" + c) + " | wc -c").output;
    size_t received = std::stoul(body);
    // The first entry in full and the head of the second: 92 + 1000 + 92 = 1184 bytes. The answer
    // must reach that point but stay short of 71184, where two.bin would be complete.
    size_t before_two = 92 + files_[0].size + 92;
    EXPECT_GE(received, before_two);
    EXPECT_LT(received, before_two + files_[1].size) << "the altered file went out whole";
    // a link planted for a held file: 500 before any byte of the archive
    runCommand("rm -f '" + two + "'; ln -s /etc/passwd '" + two + "'");
    std::string answer = runCommand("curl -s -D- " + url("?cookie=" + c)).output;
    // A real 500 status is possible only while no part of a 200 answer has gone out, so the link
    // has to be noticed before the head is sent.
    EXPECT_EQ(0u, answer.find("HTTP/1.1 500")) << answer.substr(0, 200);
    EXPECT_EQ(std::string::npos, answer.find("VORN2AR1"));
    // a linked version folder too
    runCommand("rm -f '" + two + "'; mv '" + root_ + "/b/chanA/5' '" + root_ + "/elsewhere'; ln -s '" + root_ +
               "/elsewhere' '" + root_ + "/b/chanA/5'");
    // The files behind the linked folder include valid ones, so it is the link in the path and not
    // their content that must bring the refusal.
    answer = runCommand("curl -s -D- " + url("?cookie=" + c)).output;
    EXPECT_EQ(0u, answer.find("HTTP/1.1 500")) << answer.substr(0, 200);
}

TEST_F(PeerwaveTest, BodiesArePostedInVainAndMemoryStaysFlat) {
    start_b();
    std::string c = cookie();
    // The measure is taken with the server already running and a session open, so their memory is
    // not counted as growth.
    long before = rss_kib();
    // a sparse file: curl streams it with its Content-Length
    runCommand("truncate -s 1G '" + root_ + "/huge'");
    std::string answer = runCommand("curl -s -D- -o /dev/null --max-time 60 -X POST -T '" + root_ + "/huge' " +
                                    url("?cookie=" + c))
                             .output;
    EXPECT_EQ(0u, answer.find("HTTP/1.1 413")) << answer;
    long after = rss_kib();
    // The allowance is 32 MiB against a body of 1 GiB, so a server that gathered the body in
    // memory would go far beyond it, while ordinary allocation noise stays below.
    EXPECT_LT(after - before, 32 * 1024) << "RSS grew from " << before << " to " << after << " KiB";
    // A chunked body announces no length, so a limit on Content-Length would not catch it. Even
    // three bytes sent this way must be refused.
    answer = runCommand("printf 'abc' | curl -s -D- -o /dev/null -H 'Transfer-Encoding: chunked' --data-binary @- " +
                        url("?cookie=" + c))
                 .output;
    EXPECT_EQ(0u, answer.find("HTTP/1.1 413")) << answer;
}

TEST_F(PeerwaveTest, TheEleventhConcurrentDownloadIsTurnedAway) {
    start_b();
    std::string c = cookie();
    // ten readers that take the head and then stop reading: each holds a download
    std::string script = root_ + "/stall.py";
    // The small receive buffer and the 4 MiB big.bin keep the server from finishing: once the
    // buffers are full its sending stalls and the download stays counted. Reading 16 bytes first
    // makes sure that each answer has begun.
    std::ofstream(script) << "import socket,sys,time\nsocks=[]\nfor i in range(10):\n"
                             "  s=socket.create_connection(('127.0.0.1',"
                          << port_ << "))\n  s.setsockopt(socket.SOL_SOCKET,socket.SO_RCVBUF,4096)\n"
                          << "  s.sendall(b'GET /PWV2?cookie=" << c
                          << " HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n')\n  s.recv(16)\n  socks.append(s)\n"
                             "print('held',flush=True)\nsys.stdin.readline()\n";
    // Opened for writing, the pipe is the script's standard input. The script blocks on reading a
    // line from it, so the test decides how long the ten connections stay open.
    FILE* stall = popen(("python3 " + script + " > " + root_ + "/stall.out").c_str(), "w");
    ASSERT_NE(nullptr, stall);
    // the count is the synchronisation: wait until all ten are counted
    auto* server = b_->peerwave.server;
    // At most 3000 rounds of 10 ms, so about 30 seconds before the check below fails instead of
    // hanging.
    for (int k = 0; k < 3000 && jvvorn2_peerwave_get_active_downloads(server) < 10; k++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(10u, jvvorn2_peerwave_get_active_downloads(server));
    std::string answer = runCommand("curl -s -D- " + url("?cookie=" + c)).output;
    EXPECT_EQ(0u, answer.find("HTTP/1.1 503")) << answer.substr(0, 200);
    EXPECT_NE(std::string::npos, answer.find("Error 503: exceeded maximum allowed concurrent downloads"));
    // The refused request must not have taken a place in the count, or refusals would use up the
    // limit.
    EXPECT_EQ(10u, jvvorn2_peerwave_get_active_downloads(server));
    // discovery says try later meanwhile: version 0, empty cookie, ten clients
    std::string query = "b'PWV2'+bytes([10])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',5)";
    // In hex: the magic PWV2, type 100 (64), channel length 5, chanA, eight zero bytes for the
    // version, 0a for ten clients and a cookie length of 0.
    EXPECT_EQ("505756326400000005" + std::string("6368616e41") + "0000000000000000" + "0a" + "00000000",
              udp_exchange(query));
    // The newline ends the script's wait. It exits and drops its connections, and pclose waits
    // until it has, so no reader is left when the server is stopped.
    fputs("\n", stall);
    pclose(stall);
}

TEST_F(PeerwaveTest, MalformedDatagramsGetNoAnswer) {
    start_b();
    std::string c = cookie();
    // A discovery query is the magic, type 10, a 4-byte channel length, the channel and an 8-byte
    // signed version, all big-endian: 4 + 1 + 4 + 5 + 8 = 22 bytes. The rows below depart from
    // this layout.
    std::string good = "b'PWV2'+bytes([10])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',5)";
    // the well-formed query is answered with the session's cookie
    std::string answer = udp_exchange(good);
    // The answering query comes first because silence proves little by itself: it shows that the
    // server is up and that this very layout is accepted.
    EXPECT_EQ("5057563264" "00000005" "6368616e41" "0000000000000005" "00" "00000004" + c, answer);
    const char* rows[] = {
        "b''",
        "b'PWV'",
        "b'XWV2'+bytes([10])",
        "b'PWV2'",
        "b'PWV2'+bytes([11])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',5)",
        "b'PWV2'+bytes([10])+b'\\0\\0'",
        "b'PWV2'+bytes([10])+struct.pack('>I',257)+b'a'*257+struct.pack('>q',5)",
        "b'PWV2'+bytes([10])+struct.pack('>I',50)+b'chanA'+struct.pack('>q',5)",
        "b'PWV2'+bytes([10])+struct.pack('>I',5)+b'ch/nA'+struct.pack('>q',5)",
        "b'PWV2'+bytes([10])+struct.pack('>I',0)+struct.pack('>q',5)",
        "b'PWV2'+bytes([10])+struct.pack('>I',5)+b'chanA'+b'\\0\\0\\0'",
        "b'PWV2'+bytes([10])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',4)",
        "b'PWV2'+bytes([10])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',0)",
        "b'PWV2'+bytes([10])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',-1)",
        // session opens: cookie length missing, too long, cut, unknown, other version, empty
        "b'PWV2'+bytes([20])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',5)",
        "b'PWV2'+bytes([20])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',5)+struct.pack('>I',65)+b'a'*65",
        "b'PWV2'+bytes([20])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',5)+struct.pack('>I',4)+b'ab'",
        "b'PWV2'+bytes([20])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',5)+struct.pack('>I',4)+b'\\1\\2\\3\\4'",
        "b'PWV2'+bytes([20])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',5)+struct.pack('>I',0)",
    };
    // The last row needs the live session's cookie, known only at run time, so it is added to a
    // copy. Its cookie is right, but it names version 6 where the session is for 5.
    std::vector<std::string> keep(std::begin(rows), std::end(rows));
    keep.push_back("b'PWV2'+bytes([20])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',6)+struct.pack('>I',4)+"
                   "bytes.fromhex('" + c + "')");
    std::vector<std::string> answers = udp_exchange_all(keep);
    // A script that broke off early would give fewer lines. Without this check the loop below
    // would read past the end of answers.
    ASSERT_EQ(keep.size(), answers.size());
    for (size_t k = 0; k < keep.size(); k++) EXPECT_EQ("none", answers[k]) << keep[k];
    // and the right session open is confirmed with the port
    char port_hex[16];
    // The port goes out as a 4-byte big-endian number, so its hex form is padded to eight digits.
    snprintf(port_hex, sizeof port_hex, "%08x", port_);
    EXPECT_EQ("5057563278" + std::string(port_hex) + "00000004" + c,
              udp_exchange("b'PWV2'+bytes([20])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',5)+struct.pack('>I',4)+"
                           "bytes.fromhex('" + c + "')"));
}

// The hook is a plain function pointer and cannot carry state, so the time it returns lives in a
// global that the test moves by hand.
int64_t fake_now;
int64_t fake_time() { return fake_now; }

TEST_F(PeerwaveTest, SessionsLastSixHundredSecondsOfDisuse) {
    start_b();
    fake_now = 1000000;
    jvvorn2_time_hook = fake_time;
    std::string first = cookie();
    // One second short of the limit, the session still stands. After the next step it is 1198
    // seconds old with the same cookie, which is possible only if the last use, not the creation,
    // sets the clock.
    fake_now += 599;
    EXPECT_EQ(first, cookie());
    fake_now += 599;  // each use renews it
    EXPECT_EQ(first, cookie());
    // Exactly 600 seconds of disuse already end the session, so the last second in which it can be
    // used is 599.
    fake_now += 600;
    std::string second = cookie();
    EXPECT_NE(first, second);
    EXPECT_EQ(8u, second.size());
    fake_now -= 10;  // a clock that went back drops the session too
    EXPECT_NE(second, cookie());
}

TEST_F(PeerwaveTest, StartAndStopFollowTheServersLife) {
    start_b();
    // Starting a running server and stopping a stopped one both give 22, and neither disturbs the
    // state: the stop that follows this second start still succeeds.
    EXPECT_EQ(22, jv_vorn2_peerwave_server_start(b_));
    EXPECT_EQ(0, jv_vorn2_peerwave_server_stop(b_));
    EXPECT_EQ(22, jv_vorn2_peerwave_server_stop(b_));
    // After the stop the port must be silent, which shows that the UDP side went down as well.
    EXPECT_EQ("none", udp_exchange("b'PWV2'+bytes([10])+struct.pack('>I',5)+b'chanA'+struct.pack('>q',5)"));
    start_b();  // and again, for the destroy in TearDown to stop
}

TEST(PeerwaveParseTest, DiscoveryAnswerRowsGiveTheirCodes) {
    jv_log_stderr_disable(nullptr);
    // Building the string from a list of four characters keeps zero bytes, which a C string
    // literal would end at.
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16 & 255), char(v >> 8 & 255), char(v & 255)};
    };
    // The high word goes first, so the eight bytes are big-endian, and the cast to unsigned makes
    // the shift well defined for negative values too.
    auto be64 = [&](int64_t v) { return be32(uint64_t(v) >> 32) + be32(uint32_t(v)); };
    std::string head = std::string("PWV2") + char(100);
    std::string named = head + be32(5) + "chanA";
    // A complete answer: version 5, one client, a cookie length of 4 and the cookie bytes. The
    // rows above it in the table stop at or spoil one field after another.
    std::string full = named + be64(5) + char(1) + be32(4) + "\x0a\x0b\x0c\x0d";
    // Answers cut short give 34, and a wrong magic, type, channel or version gives 215. Version 0
    // gives 115 although nothing follows it, so the version is judged before the rest is read. A
    // channel length of 257 has its own code, 36. Bytes after a complete answer are ignored.
    struct Case {
        std::string data;
        jv_error expected;
    } cases[] = {
        {"PW", 34},
        {"XWV2", 215},
        {"PWV2", 34},
        {std::string("PWV2") + char(120), 215},
        {head + "\0\0", 34},
        {head + be32(257), 36},
        {head + be32(6) + "chanA", 34},
        {head + be32(5) + "chanB" + be64(5), 215},
        {named + "\0\0", 34},
        {named + be64(4), 215},
        {named + be64(0), 115},
        {named + be64(5), 34},
        {named + be64(5) + char(1) + "\0", 34},
        {named + be64(5) + char(1) + be32(65), 34},
        {named + be64(5) + char(1) + be32(4) + "ab", 34},
        {full, 0},
        {full + "extra", 0},
    };
    for (const Case& c : cases) {
        char* cookie = nullptr;
        EXPECT_EQ(c.expected, jvvorn2_peerwave_parse_find_servers_response(
                                  nullptr, "chanA", 5, (const unsigned char*)c.data.data(), c.data.size(), &cookie))
            << c.data.size();
        // The four raw bytes come back as eight lowercase hex digits, the form that the download
        // URL uses. The string belongs to the caller, who frees it.
        if (c.expected == 0) EXPECT_STREQ("0a0b0c0d", cookie);
        jv_free(cookie);
    }
    std::string open = std::string("PWV2") + char(120);
    // A port must lie between 1 and 65535, so 0 and 65536 both give 71. A cookie that differs in
    // its last byte gives 215, because the answer then belongs to another session.
    struct OpenCase {
        std::string data;
        jv_error expected;
    } opens[] = {
        {open + "\0", 34},
        {open + be32(0) + be32(4) + "\x0a\x0b\x0c\x0d", 71},
        {open + be32(65536) + be32(4) + "\x0a\x0b\x0c\x0d", 71},
        {open + be32(80), 34},
        {open + be32(80) + be32(65), 34},
        {open + be32(80) + be32(4) + "\x0a\x0b", 34},
        {open + be32(80) + be32(4) + "\x0a\x0b\x0c\x0e", 215},
        {open + be32(80) + be32(4) + "\x0a\x0b\x0c\x0d", 0},
    };
    for (const OpenCase& c : opens) {
        unsigned port = 0;
        EXPECT_EQ(c.expected, jvvorn2_peerwave_parse_session_response((const unsigned char*)c.data.data(),
                                                                      c.data.size(), "0a0b0c0d", &port))
            << c.data.size();
        // The port is checked only on success; for the other rows the test makes no demand on what
        // the variable holds.
        if (c.expected == 0) EXPECT_EQ(80u, port);
    }
}

}  // namespace
