// Downloads 200 MB over https from a local openssl s_server -WWW (a throwaway PKI made by
// openssl) with the library's HTTPS back end (pinned to the test CA) and with libcurl, in
// the same run. Target: the library at least 70% of curl's throughput.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/support/RatioReporter.h"
#include "jvlib/jvhandle.h"
#include "jvlib/jvhttp.h"
#include "jvlib/jvhttps.h"

namespace {

constexpr size_t kBody = 200u * 1000 * 1000;

// s_server -WWW on a free loopback port serving a 200 MB file from a temporary folder.
class LocalTlsServer {
public:
    LocalTlsServer()
    {
        char pattern[] = "/tmp/jvhttpsbenchXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        dir_ = pattern;
        std::string make = "cd " + dir_ +
                           " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                           "-keyout ca.key -out ca.pem -days 2 -subj /CN=BenchCA 2>/dev/null && "
                           "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout leaf.key "
                           "-out leaf.csr -subj /CN=localhost 2>/dev/null && "
                           "printf 'subjectAltName=DNS:localhost\\nextendedKeyUsage=serverAuth\\n' > ext && "
                           "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
                           "-extfile ext -out leaf.pem 2>/dev/null && head -c " + std::to_string(kBody) +
                           " /dev/zero > blob";
        if (system(make.c_str()) != 0)
            return;
        jvhandle *listener = nullptr;
        if (jv_handle_tcp_listen("127.0.0.1", 0, &listener) != 0)
            return;
        jv_handle_get_local_port(listener, &port_);
        jv_handle_destroy(listener);
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir_.c_str()) != 0)
                _exit(127);
            std::string accept = "127.0.0.1:" + std::to_string(port_);
            execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-accept", accept.c_str(), "-cert", "leaf.pem",
                   "-key", "leaf.key", (char *)nullptr);
            _exit(127);
        }
        for (int attempt = 0; attempt < 600; attempt++) {
            jvhandle *probe = jv_handle_tcp_connect("127.0.0.1", port_);
            if (probe != nullptr) {
                jv_handle_destroy(probe);
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~LocalTlsServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty())
            system(("rm -rf " + dir_).c_str());
    }
    bool ready() const { return ready_; }
    std::string url() const { return "https://localhost:" + std::to_string(port_) + "/blob"; }
    std::string ca() const { return dir_ + "/ca.pem"; }

private:
    std::string dir_;
    unsigned port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

LocalTlsServer &server()
{
    static LocalTlsServer instance;
    return instance;
}

jv_error count_jv(const void *, size_t size, void *user)
{
    *static_cast<size_t *>(user) += size;
    return 0;
}

void BM_JvHttps(benchmark::State &state)
{
    if (!server().ready()) {
        state.SkipWithError("no local TLS server");
        return;
    }
    const std::string url = server().url(), ca = server().ca();
    for (auto _ : state) {
        size_t received = 0;
        jvhttp *http = jv_https_create();
        jv_http_set_url(http, url.c_str());
        jv_http_set_ca_filename(http, ca.c_str());
        jv_http_set_response_body_callback(http, count_jv, &received);
        if (jv_http_perform(http) != 0 || received != kBody)
            state.SkipWithError("download failed");
        jv_http_destroy(http);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBody));
}
BENCHMARK(BM_JvHttps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

size_t count_curl(char *, size_t size, size_t count, void *user)
{
    *static_cast<size_t *>(user) += size * count;
    return size * count;
}

void BM_Curl(benchmark::State &state)
{
    if (!server().ready()) {
        state.SkipWithError("no local TLS server");
        return;
    }
    const std::string url = server().url(), ca = server().ca();
    for (auto _ : state) {
        size_t received = 0;
        CURL *curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, count_curl);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
        if (curl_easy_perform(curl) != CURLE_OK || received != kBody)
            state.SkipWithError("download failed");
        curl_easy_cleanup(curl);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBody));
}
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_JvHttps/iterations:1/repeats:3/real_time",
                             "BM_Curl/iterations:1/repeats:3/real_time",
                             "200 MB over loopback HTTPS, library vs curl (target >= 0.70)"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
