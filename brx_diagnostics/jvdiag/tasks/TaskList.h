#pragma once
// `list`: one CSV line per file and folder a "/"-separated pattern reaches (wildcards per
// component), with attributes, size, UTC time, version and owner/rights, collected as one
// text file. Linked folders are listed, never entered.
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/engine/Task.h"

namespace jvdiag {

struct FoundEntry;

class TaskList : public Task {
public:
    static constexpr int kKind = 4;
    using Task::Task;

    // pattern, archive name, then RECURSIVE (a value is ignored); anything else: false.
    bool Configure(const std::vector<std::u16string>& arguments) override;
    bool Process() override;
    int Kind() const override { return kKind; }

private:
    void listLevel(std::size_t level, int folder, const std::u16string& base);
    void writeEntry(const std::u16string& path, const FoundEntry& entry);

    std::u16string pattern_;
    std::u16string archiveName_;
    bool recursive_ = false;
    std::vector<std::u16string> components_;
};

}  // namespace jvdiag
