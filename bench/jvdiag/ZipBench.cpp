// Packs a 200 MiB tree of text and random files at level 6 with the task manager (20 workers
// collect, one thread packs) and with `zip -6 -q -r` in the same run; prints both times.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "brx_diagnostics/jvdiag/engine/TaskManager.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"
#include "platform/Text.h"

namespace {

constexpr int kFiles = 200;
constexpr std::size_t kFileBytes = 1 << 20;

class CollectOne : public jvdiag::Task {
public:
    CollectOne(std::string path, std::string name) : path_(std::move(path)), name_(std::move(name)) {
        setConfigured(true);
    }
    bool Configure(const std::vector<std::u16string>&) override { return true; }
    int Kind() const override { return 6; }
    bool Process() override {
        CollectFile(plat::toUtf16(path_), plat::toUtf16(name_));
        return true;
    }

private:
    std::string path_, name_;
};

void makeTree(const std::string& root) {
    std::mt19937_64 random(42);
    const char* words[] = {"connect ", "tunnel ", "route ", "adapter ", "0x1f2e ", "timeout\n", "ok "};
    ::mkdir((root + "/tree").c_str(), 0755);
    for (int i = 0; i < kFiles; ++i) {
        std::string data;
        data.reserve(kFileBytes);
        while (data.size() < kFileBytes) {
            if (i % 2) data.push_back(static_cast<char>(random()));
            else data += words[random() % 7];
        }
        data.resize(kFileBytes);
        std::ofstream(root + "/tree/f" + std::to_string(i) + (i % 2 ? ".bin" : ".txt"), std::ios::binary) << data;
    }
}

double seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    char folder[] = "/tmp/jvdiag_zip_bench_XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::string root = folder;
    ::mkdir((root + "/work").c_str(), 0700);
    makeTree(root);

    plat::HANDLE stop = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
    auto start = std::chrono::steady_clock::now();
    bool ok = false;
    {
        jvdiag::TaskManager manager(stop);
        manager.SetWorkingDirectory(plat::toUtf16(root + "/work"));
        manager.SetCompressor(jvdiag::ZipCompressor::create(plat::toUtf16(root + "/ours.zip"), 6));
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + (i % 2 ? ".bin" : ".txt");
            manager.AddTask(std::make_shared<CollectOne>(root + "/tree/" + name, "tree/" + name));
        }
        ok = manager.ProcessAll(nullptr);
    }
    const double ours = seconds(start);
    plat::CloseHandle(stop);

    start = std::chrono::steady_clock::now();
    const int zipStatus = std::system(("cd '" + root + "' && zip -6 -q -r theirs.zip tree").c_str());
    const double theirs = seconds(start);

    std::printf("task manager level 6: %.2f s (%s)\nzip -6 -q -r:         %.2f s (exit %d)\nratio: %.2f (target <= 1)\n",
                ours, ok ? "ok" : "FAILED", theirs, zipStatus, ours / theirs);
    std::system(("rm -rf '" + root + "'").c_str());
    return ok && zipStatus == 0 ? 0 : 1;
}
