/*
 * Carries a task list from the caller to a worker: JvDiagLib::Configure wraps the text in a task
 * and queues it, and Process later runs a ConfigParser over it.
 */
#include "brx_diagnostics/jvdiag/parser/TaskConfigure.h"

#include "brx_diagnostics/jvdiag/engine/JvDiagLib.h"
#include "brx_diagnostics/jvdiag/parser/ConfigParser.h"
#include "platform/Text.h"

namespace jvdiag {

TaskConfigure::TaskConfigure(VariableMap variables, NamespaceMaps namespaces)
    : variables_(std::move(variables)), namespaces_(std::move(namespaces)) {}

bool TaskConfigure::Configure(const std::vector<std::u16string>&) { return false; }

void TaskConfigure::SetText(std::u16string text) {
    // The text goes in before the flag is set, so a task marked configured has its list.
    text_ = std::move(text);
    setConfigured(true);
}

bool TaskConfigure::Process() {
    ConfigParser parser(*manager(), variables_, namespaces_);
    return parser.ParseText(text_.data(), text_.size());
}

// The facade's queuing of the parse lives with the parser, which needs the task kinds.
bool JvDiagLib::Configure(const std::string& taskList) {
    auto task = std::make_shared<TaskConfigure>(variables(), namespaceVariables());
    task->SetText(plat::toUtf16(taskList));
    taskManager().AddTask(std::move(task));
    // Tells only that the parse was queued; a failing line shows later, in the result of Process.
    return true;
}

}  // namespace jvdiag
