#pragma once
// `jarextract`: one entry of a zip or jar archive on disk, found ignoring letter case, copied
// unchanged into the diagnostics archive.
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/engine/Task.h"

namespace jvdiag {

class TaskJarExtract : public Task {
public:
    static constexpr int kKind = 3;
    static constexpr std::size_t kChunk = 4096;
    using Task::Task;

    // Exactly: archive file path, entry path inside it, archive name of the result.
    bool Configure(const std::vector<std::u16string>& arguments) override;
    bool Process() override;
    int Kind() const override { return kKind; }

private:
    // Copies the entry to the task output; the error text, or null when all went well.
    const char* copyEntry();

    std::u16string jarFile_;
    std::u16string pathInJar_;
    std::u16string archiveName_;
};

}  // namespace jvdiag
