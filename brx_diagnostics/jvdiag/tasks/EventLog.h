#pragma once
// One event log exported to a file. The logs live in the systemd journal: "application" is
// what user units logged, "system" the kernel and the system units, "security" the auth
// facilities; journalctl writes them in its export format, first for the last 15 days, then
// for shorter windows until the file holds at most 15 MiB (the last, still too large, one is
// kept). Without journalctl the classic path copies the log's /var/log file. Any thread; each
// export has its own target. A set stop event ends a running export at once.
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace jvdiag {

class EventLog {
public:
    static constexpr unsigned long long kMaxExportBytes = 15728640;
    // The windows tried, longest first, in milliseconds.
    static const std::vector<unsigned long long>& ExportWindows();

    explicit EventLog(std::u16string name) : name_(std::move(name)) {}
    EventLog(std::u16string name, plat::HANDLE stopEvent) : name_(std::move(name)), stopEvent_(stopEvent) {}
    virtual ~EventLog() = default;

    // True when the target was written. The target never keeps a partial export.
    bool Collect(const std::u16string& targetPath);

private:
    bool CollectOld(const std::u16string& targetPath);

    const std::u16string name_;
    const plat::HANDLE stopEvent_ = nullptr;
};

namespace testhooks {
// The journal reader's argv before the options the export adds (default: journalctl), for
// example {"/usr/bin/journalctl", "--file", "<journal>"}; empty restores the default.
void setJournalCommand(std::vector<std::string> command);
// The folder of the classic log files (default /var/log); empty restores it.
void setClassicLogFolder(std::string folder);
}  // namespace testhooks

}  // namespace jvdiag
