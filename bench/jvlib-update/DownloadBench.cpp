// Times, in one run against the same local test update server: the update-channel client
// downloading and unpacking a 200 MB archive of stored files (each hashed and verified)
// against `curl -o` of the same archive followed by `sha256sum` of the bytes (target: at
// most 1.3x). Each side runs three times; the fastest counts.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "bench/jvlib-update/BenchTiming.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvvorn2.h"

extern "C" {
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"
}

namespace {

using updatebench::seconds_of;
using updatebench::sh;

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace

int main()
{
    char pattern[] = "/tmp/jvdownloadbenchXXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::string dir = pattern, srv = dir + "/srv", src = dir + "/src";
    std::string specs;
    for (int k = 0; k < 20; k++)
        specs += " plain:" + src + "/f" + std::to_string(k);
    if (!sh("mkdir -p " + srv + "/archives " + src + " " + dir + "/data && for k in $(seq 0 19); do head -c 10000000 "
            "/dev/urandom > " + src + "/f$k; done") ||
        !sh(std::string("python3 ") + JV_SOURCE_DIR + "/testfixtures/update/make_archive.py --type chanB --version 1 "
            "--header " + dir + "/h.json --archive " + srv + "/archives/big" + specs) ||
        !sh(std::string("python3 ") + JV_SOURCE_DIR + "/testfixtures/update/update_server.py " + srv + " " + dir +
            "/port >/dev/null 2>&1 & echo $! > " + dir + "/pid"))
        return 1;
    while (!std::ifstream(dir + "/port").good())
        usleep(20000);
    const std::string url = "http://127.0.0.1:" + slurp(dir + "/port") + "/f/big";
    const std::string base = "http://127.0.0.1:" + slurp(dir + "/port") + "/";
    jv_log_stderr_disable(NULL);
    jvvorn2 *vorn2 = jv_vorn2_create();
    if (vorn2 == nullptr || jv_vorn2_set_datadir_utf8(vorn2, (dir + "/data").c_str()) != 0 ||
        jv_vorn2_set_url_utf8(vorn2, base.c_str()) != 0)
        return 1;
    const std::string json = slurp(dir + "/h.json");
    double ours = seconds_of([&] {
        sh("rm -rf " + dir + "/data/chanB");
        jvvorn2_header *header = jvvorn2_header_parse(json.c_str());
        jv_error error = jvvorn2_download_archive(vorn2, url.c_str(), 0, header, 200000000, nullptr);
        jvvorn2_header_destroy(header);
        return error == 0;
    });
    double peer = seconds_of([&] {
        return sh("curl -s -o " + dir + "/big " + url + " && sha256sum " + dir + "/big > /dev/null");
    });
    jv_vorn2_destroy(vorn2);
    sh("kill $(cat " + dir + "/pid); rm -rf " + dir);
    if (ours < 0 || peer < 0) {
        fprintf(stderr, "a run failed\n");
        return 1;
    }
    printf("200 MB archive: client %.3f s, curl -o + sha256sum %.3f s, ratio %.2f (target <= 1.30)\n", ours, peer,
           ours / peer);
    return 0;
}
