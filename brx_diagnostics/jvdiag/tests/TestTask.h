#pragma once
// A task kind for the engine's tests: writes its lines (the first names its own temporary
// file) and commits them, or hands in an existing file; an optional hook runs first. With
// `ignoreWrites` it succeeds whatever its writes gave, as the real kinds do.
#include <functional>
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/engine/Task.h"
#include "platform/Text.h"

namespace jvdiag {

constexpr int kTestKind = 6;

class TestTask : public Task {
public:
    TestTask(std::u16string archiveName, std::vector<std::string> lines, std::u16string ns = {})
        : Task(std::move(ns)), archiveName_(std::move(archiveName)), lines_(std::move(lines)) {
        setConfigured(true);
    }
    bool Configure(const std::vector<std::u16string>&) override { return true; }
    int Kind() const override { return kTestKind; }
    bool Process() override {
        if (hook) hook();
        if (!collectPath.empty()) {
            CollectFile(collectPath, archiveName_);
            return true;
        }
        bool ok = WriteLine("source=%s", plat::toUtf8(temporaryPath()).c_str());
        for (const std::string& line : lines_) ok = WriteLine("%s", line.c_str()) && ok;
        CommitOutput(archiveName_);
        return (ok || ignoreWrites) && !fail;
    }
    void unconfigure() { setConfigured(false); }
    std::function<void()> hook;
    std::u16string collectPath;
    bool fail = false;
    bool ignoreWrites = false;

private:
    std::u16string archiveName_;
    std::vector<std::string> lines_;
};

}  // namespace jvdiag
