#pragma once
// The parse of the task list as a task of the lowest kind, so the first worker takes it and
// the tasks it queues start while it goes on.
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/engine/PathVariables.h"
#include "brx_diagnostics/jvdiag/engine/Task.h"

namespace jvdiag {

class TaskConfigure : public Task {
public:
    static constexpr int kKind = 0;

    TaskConfigure(VariableMap variables, NamespaceMaps namespaces);

    // Never used: the text comes through SetText.
    bool Configure(const std::vector<std::u16string>& arguments) override;
    bool Process() override;
    int Kind() const override { return kKind; }

    // Takes the list and marks the task configured.
    void SetText(std::u16string text);

private:
    std::u16string text_;
    const VariableMap variables_;
    const NamespaceMaps namespaces_;
};

}  // namespace jvdiag
