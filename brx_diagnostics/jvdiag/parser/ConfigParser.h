#pragma once
// Turns a task list into tasks: lines at CR, LF or NUL (numbered by LF), comments, "+"
// chains, variables expanded once per namespace, keywords and collect lines. Tasks are
// queued while the parse goes on; a failing line is logged with its number and the rest of
// the list still runs. One thread (the worker running the parse).
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brx_diagnostics/jvdiag/engine/PathVariables.h"
#include "brx_diagnostics/jvdiag/engine/Task.h"

namespace jvdiag {

class TaskManager;

class ConfigParser {
public:
    ConfigParser(TaskManager& manager, VariableMap variables, NamespaceMaps namespaces);
    virtual ~ConfigParser();

    // True only when no line failed.
    virtual bool ParseText(const char16_t* text, std::size_t length);
    virtual bool ParseLine(const char16_t* line, std::size_t length);
    // The expanded forms of a line, each with its namespace (empty for an ordinary line).
    virtual bool PreProcess(const std::u16string& line,
                            std::vector<std::pair<std::u16string, std::u16string>>& expanded);
    virtual bool Dispatch(const std::vector<std::u16string>& words, const std::u16string& taskNamespace);
    virtual void SubmitTask(std::shared_ptr<Task> task, const std::u16string& taskNamespace);
    virtual void Flush();
    virtual void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const std::string& error() const { return error_; }

private:
    using Handler = std::function<bool(const std::vector<std::u16string>&, const std::u16string&)>;
    bool ProcessSet(const std::vector<std::u16string>& arguments, const std::u16string& taskNamespace);
    bool Reset();
    void addFactory(const char16_t* keyword, std::function<std::shared_ptr<Task>(const std::u16string&)> make,
                    const char* errorText);

    TaskManager& manager_;
    VariableMap variables_;
    NamespaceMaps namespaces_;
    const VariableMap savedVariables_;
    const NamespaceMaps savedNamespaces_;
    std::map<std::u16string, Handler> keywords_;
    Handler collect_;
    std::string error_;
    std::map<std::u16string, std::shared_ptr<Task>> pending_;
};

}  // namespace jvdiag
