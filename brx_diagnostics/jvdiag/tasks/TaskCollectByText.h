#pragma once
// `collect_by_text`: the collect task that takes only text files with a line holding a text.
#include "brx_diagnostics/jvdiag/tasks/TaskCollect.h"

namespace jvdiag {

class TaskCollectByText : public TaskCollect {
public:
    static constexpr int kKind = 7;
    using TaskCollect::TaskCollect;

    // pattern, search text, archive name, then the options of the collect task.
    bool Configure(const std::vector<std::u16string>& arguments) override;
    bool Process() override;
    int Kind() const override { return kKind; }

private:
    std::u16string text_;
};

}  // namespace jvdiag
