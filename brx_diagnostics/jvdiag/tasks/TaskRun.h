#pragma once
// `run`: starts a program (no shell; argv from the argument text by Windows rules) in a
// process group of its own, keeps what it writes to standard output and ends the whole
// group at the time-out or a stop. When elevated, only programs no one but root can change
// are started.
#include <chrono>
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/engine/Task.h"

namespace plat {
struct SpawnedProcess;
}

namespace jvdiag {

class TaskRun : public Task {
public:
    static constexpr int kKind = 1;
    static constexpr unsigned long kDefaultTimeoutSeconds = 10;
    static constexpr unsigned long kMaxTimeoutSeconds = 600;
    using Task::Task;

    // program, argument text ("-": none), archive name, then TIMEOUT=1..600 (seconds; other
    // values are logged and ignored). Any other option: false.
    bool Configure(const std::vector<std::u16string>& arguments) override;
    bool Process() override;
    int Kind() const override { return kKind; }

    bool ExecuteProcess();
    bool WaitForProcess(plat::SpawnedProcess& process, std::chrono::steady_clock::time_point start);
    unsigned long timeoutSeconds() const { return timeoutSeconds_; }

private:
    std::u16string program_;
    std::u16string argumentText_;
    std::u16string archiveName_;
    unsigned long timeoutSeconds_ = kDefaultTimeoutSeconds;
};

}  // namespace jvdiag
