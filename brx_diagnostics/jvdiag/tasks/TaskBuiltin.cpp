/*
 * Turns one configured command word into one collected result. Configure picks the command and
 * stores the archive name, and Process then dispatches on command_ to a handler. The line-based
 * handlers mostly build a list of strings and let writeLines write and commit it, while the
 * registry handler writes as it goes and the event log handler hands over an export file instead.
 * Configure has to succeed first, as command_ otherwise stays None and Process fails with a log
 * entry.
 */
#include "brx_diagnostics/jvdiag/tasks/TaskBuiltin.h"

#include <unistd.h>

#include <utility>

#include "brx_diagnostics/jvdiag/engine/TaskManager.h"
#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/system/SecretMasking.h"
#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "brx_diagnostics/jvdiag/tasks/EventLog.h"
#include "brx_diagnostics/jvdiag/tasks/InstalledSoftware.h"
#include "brx_diagnostics/jvdiag/tasks/ProcessList.h"
#include "brx_diagnostics/jvdiag/tasks/RegHelper.h"
#include "brx_diagnostics/jvdiag/tasks/SystemInfo.h"
#include "common/logging/JvBrxLogger.h"
#include "common/winutil/Win32Registry.h"
#include "platform/Text.h"

extern char** environ;

namespace jvdiag {
namespace {

// Written once at start, read only afterwards.
const std::pair<const char16_t*, TaskBuiltin::Command> kCommands[] = {
    {u"set", TaskBuiltin::Set},
    {u"eventlog", TaskBuiltin::EventLogExport},
    {u"software", TaskBuiltin::Software},
    {u"systeminfo", TaskBuiltin::SystemInformation},
    {u"processlist", TaskBuiltin::ProcessListing},
    {u"exeoptions", TaskBuiltin::ExeOptions},
};

const std::u16string kImageOptions = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";

}  // namespace

// All checks run before the first member is set, so a refused line changes nothing. For example,
// {"EventLog", "System", "sys.log"} stores System as the log and sys.log as the archive name,
// while {"set", "a.txt", "b.txt"} is refused for its third word.
bool TaskBuiltin::Configure(const std::vector<std::u16string>& arguments) {
    if (arguments.size() < 2 || arguments.size() > 3) return false;
    Command command = None;
    for (const auto& [word, number] : kCommands)
        if (toLower(arguments[0]) == word) command = number;
    // The expected word count depends on the command, so this test has to follow the lookup.
    if (command == None || arguments.size() != (command == EventLogExport ? 3u : 2u)) return false;
    command_ = command;
    if (command == EventLogExport) eventLogName_ = arguments[1];
    archiveName_ = arguments.back();
    setConfigured(true);
    return true;
}

bool TaskBuiltin::Process() {
    switch (command_) {
    case Set: return HandleSetCmd();
    case EventLogExport: return HandleEventLogCmd();
    case Software: return HandleSoftwareCmd();
    case SystemInformation: return HandleSystemInfoCmd();
    case ProcessListing: return HandleProcessListCmd();
    case ExeOptions: return HandleExeOptionsCmd();
    case None: break;
    }
    jvBrxLogPrintA(1, "TaskBuiltin::Process", "No command");
    return false;
}

// The lines go through "%s" because a percent sign in collected data would otherwise be read as a
// format directive. An empty list still commits.
bool TaskBuiltin::writeLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) WriteLine("%s", line.c_str());
    CommitOutput(archiveName_);
    return true;
}

bool TaskBuiltin::HandleSetCmd() {
    // environ itself can be null, for instance after clearenv, and the loop below would then read
    // through a null pointer.
    if (!environ) {
        jvBrxLogPrintA(2, "TaskBuiltin::HandleSetCmd", "Failed to get environment variables");
        return false;
    }
    std::vector<std::string> lines;
    // The array ends with a null pointer. Masking happens here, before the entry reaches the
    // output.
    for (char** entry = environ; *entry; ++entry) lines.push_back(maskedEnvironmentEntry(*entry));
    return writeLines(lines);
}

std::u16string TaskBuiltin::EventLogFileName(const std::u16string& eventLogName) {
    std::u16string name = eventLogName;
    // A slash left in the name would be taken as a folder separator in the export path.
    for (char16_t& c : name)
        if (c == u'/') c = u'_';
    return name;
}

bool TaskBuiltin::HandleEventLogCmd() {
    const std::u16string folder = manager() ? manager()->GetWorkingDirectory() : std::u16string();
    const std::u16string exportPath = joinPath(folder, EventLogFileName(eventLogName_));
    EventLog log(eventLogName_, stopEvent());
    const bool collected = log.Collect(exportPath);
    // The export is already a file, so it is handed over as such, without WriteLine or
    // CommitOutput, and only when Collect succeeded.
    if (collected) CollectFile(exportPath, archiveName_);
    return collected;
}

bool TaskBuiltin::HandleSoftwareCmd() {
    std::vector<std::string> lines = ListInstalledSoftware();
    // The heading goes in front of the entries, so a machine with no software listed still yields
    // the heading line.
    lines.insert(lines.begin(), "Name,Publisher,Version");
    return writeLines(lines);
}

bool TaskBuiltin::HandleSystemInfoCmd() { return writeLines(SystemInfo::AddVersionInfo()); }

bool TaskBuiltin::HandleProcessListCmd() { return writeLines(ListProcesses()); }

bool TaskBuiltin::HandleExeOptionsCmd() {
    bool written = false;
    ForEachMachineSubKeyInBothViews(kImageOptions, [&](Win32Registry& registry, const std::u16string& program) {
        const std::u16string key = kImageOptions + u"\\" + program;
        // Subkeys without a Debugger value are skipped, but once one has it, all its value names
        // are listed, not just that one.
        if (registry.valueExists(key, u"Debugger") == 0) return;
        WriteLine("%s", plat::toUtf8(program).c_str());
        written = true;
        std::vector<std::u16string> names;
        registry.getValueNames(key, names);
        for (const std::u16string& name : names) {
            std::u16string text;
            // A value that can't be read as a string is still listed, with empty text.
            if (!registry.getString(key, name, text)) text.clear();
            const std::string name8 = plat::toUtf8(name);
            WriteLine("  %s : %s", name8.c_str(), maskedValue(name8, plat::toUtf8(text)).c_str());
        }
    });
    // With no matching program there is nothing to commit, and that still counts as success.
    if (written) CommitOutput(archiveName_);
    return true;
}

}  // namespace jvdiag
