#pragma once
// `builtin`: one of the collectors built into the tool, its result put into the archive under
// the name on the line: "set" (the environment, secrets masked), "eventlog" (one event log
// export), "software", "systeminfo", "processlist" and "exeoptions" (programs registered with
// a debugger under Image File Execution Options).
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/engine/Task.h"

namespace jvdiag {

class TaskBuiltin : public Task {
public:
    static constexpr int kKind = 2;
    enum Command { None = 0, Set = 1, EventLogExport = 2, Software = 3, SystemInformation = 4, ProcessListing = 5,
                   ExeOptions = 6 };
    using Task::Task;

    // The command word (any case), then the event log name for "eventlog", then the archive
    // name; any other word count is refused.
    bool Configure(const std::vector<std::u16string>& arguments) override;
    bool Process() override;
    int Kind() const override { return kKind; }

    virtual bool HandleSetCmd();
    virtual bool HandleEventLogCmd();
    virtual bool HandleSoftwareCmd();
    virtual bool HandleSystemInfoCmd();
    virtual bool HandleProcessListCmd();
    virtual bool HandleExeOptionsCmd();
    // The export file's name: every "/" of the log name becomes "_".
    virtual std::u16string EventLogFileName(const std::u16string& eventLogName);

private:
    bool writeLines(const std::vector<std::string>& lines);

    Command command_ = None;
    std::u16string archiveName_;
    std::u16string eventLogName_;
};

}  // namespace jvdiag
