// One parse in a process of its own, the library's JSON beside RapidJSON: the first parse of
// a program pays for every page its tree touches for the first time, which the warm
// benchmark (jvlib_json_bench) never sees. For each size (1, 10 and 100 MB by default) the
// program writes the generated document to a temporary file, then starts itself once per
// parser and round, taking turns; each child reads the file, parses it once and reports
// the parse's wall time, the growth of its resident memory during the parse (the tree) and
// its minor page faults. Printed: the medians, the tree against the text, and the ratio of
// RapidJSON's time to ours (above 1 ours is faster).
//
//   jvlib_json_fresh [rounds] [size in MB...]
#include <rapidjson/document.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/jvlib-json/JsonDocument.h"
#include "jvlib/jvjson.h"

extern char **environ;

namespace {

struct Sample {
    double ms = 0;
    double treeMb = 0;
    long faults = 0;
};

long resident_kb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

double now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The child: one parse, then "<ms> <tree kB> <faults>" on stdout.
int child(const std::string &parser, const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    rusage before;
    getrusage(RUSAGE_SELF, &before);
    const long rssBefore = resident_kb();
    const double start = now_ms();
    bool ok = false;
    jvjson *json = nullptr;
    rapidjson::Document *document = nullptr;
    if (parser == "jvjson") {
        json = jv_json_create();
        ok = jv_json_parse(json, text.c_str()) == 0;
    } else {
        document = new rapidjson::Document;
        document->Parse(text.c_str());
        ok = !document->HasParseError();
    }
    const double ms = now_ms() - start;
    rusage after;
    getrusage(RUSAGE_SELF, &after);
    const long rssAfter = resident_kb();
    std::printf("%.3f %ld %ld\n", ms, rssAfter - rssBefore, after.ru_minflt - before.ru_minflt);
    // The process ends here: the tree is left to the exit, as a program's last parse would be.
    return ok ? 0 : 1;
}

bool run_child(const std::string &parser, const std::string &path, Sample &sample)
{
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = "/proc/self/exe";
    char *argv[] = {const_cast<char *>(self.c_str()), const_cast<char *>("--child"),
                    const_cast<char *>(parser.c_str()), const_cast<char *>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return false;
    }
    std::string reply;
    char chunk[256];
    ssize_t n;
    while ((n = read(out[0], chunk, sizeof chunk)) > 0) reply.append(chunk, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long treeKb = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(reply.c_str(), "%lf %ld %ld", &sample.ms, &treeKb, &sample.faults) != 3) {
        return false;
    }
    sample.treeMb = treeKb / 1024.0;
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return child(argv[2], argv[3]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> sizes;
    for (int i = 2; i < argc; i++) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1, 10, 100};

    const char *parsers[] = {"jvjson", "rapidjson"};
    std::printf("%-7s %-10s %10s %10s %12s %8s %10s\n", "size", "parser", "parse ms", "tree MB", "tree/text",
                "faults", "range ms");
    for (int mb : sizes) {
        const std::string text = generate_json_document(static_cast<size_t>(mb) * 1000 * 1000);
        char path[] = "/tmp/jvlib_json_fresh_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            std::fprintf(stderr, "cannot write the document to %s\n", path);
            return 1;
        }
        close(fd);
        std::vector<Sample> samples[2];
        for (int r = 0; r < rounds; r++) {
            for (int p = 0; p < 2; p++) {
                Sample s;
                if (!run_child(parsers[p], path, s)) {
                    std::fprintf(stderr, "the %s child failed\n", parsers[p]);
                    unlink(path);
                    return 1;
                }
                samples[p].push_back(s);
            }
        }
        unlink(path);
        double ms[2];
        for (int p = 0; p < 2; p++) {
            std::vector<double> times, trees, faults;
            for (const Sample &s : samples[p]) {
                times.push_back(s.ms);
                trees.push_back(s.treeMb);
                faults.push_back(static_cast<double>(s.faults));
            }
            ms[p] = median(times);
            const double tree = median(trees);
            std::printf("%-7s %-10s %10.1f %10.1f %12.2f %8.0f %4.0f-%-5.0f\n", (std::to_string(mb) + " MB").c_str(),
                        parsers[p], ms[p], tree, tree * 1024 * 1024 / static_cast<double>(text.size()),
                        median(faults), *std::min_element(times.begin(), times.end()),
                        *std::max_element(times.begin(), times.end()));
        }
        std::printf("%-7s RapidJSON / jvjson time (median): %.2f\n", (std::to_string(mb) + " MB").c_str(),
                    ms[1] / ms[0]);
    }
    return 0;
}
