#pragma once
// Copies files into the archive: one file (under its own archive name, or into an archive
// folder when the name ends in a backslash), a folder (RECURSIVE only), or what a wildcard
// pattern reaches, each file optionally filtered by age, size and a content check. Links
// are never collected nor entered: the walk goes from descriptor to descriptor, and each
// file is copied into the working folder from the descriptor its checks looked at, so the
// archive holds exactly what was checked however a user swaps names meanwhile.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/engine/Task.h"
#include "brx_diagnostics/jvdiag/tasks/TextFileContentMatcher.h"

namespace jvdiag {

class TaskCollect : public Task {
public:
    static constexpr int kKind = 6;
    using Task::Task;

    // pattern, archive name, then RECURSIVE, MAXAGE=1..1000 (days), MAXSIZE=1..10000 (KiB).
    bool Configure(const std::vector<std::u16string>& arguments) override;
    bool Process() override;
    int Kind() const override { return kKind; }

    // Applies the filters to the file `name` in the open folder `folder` and hands a copy
    // of it to the task manager; `source` is its path, for the log and the duplicates.
    void TryCollectFile(int folder, const std::string& name, const std::u16string& source,
                        const std::u16string& relativeName);

protected:
    bool configureOptions(const std::vector<std::u16string>& options);
    void setPaths(std::u16string pattern, std::u16string archiveName);
    void setContentCheck(std::unique_ptr<TextFileContentMatcher> check) { contentCheck_ = std::move(check); }

private:
    void walk(std::size_t depth, int folder, const std::u16string& path, const std::u16string& relativeName);
    void collectFolder(int folder, const std::u16string& path, const std::u16string& relativeName);
    std::u16string copyToWorkingFolder(int source, const std::string& name, const struct stat& status);
    bool archiveNameIsFolder() const;

    std::u16string pattern_;
    std::u16string archiveName_;
    bool recursive_ = false;
    unsigned long maxAgeDays_ = 0;
    unsigned long maxSizeKib_ = 0;
    std::unique_ptr<TextFileContentMatcher> contentCheck_;
    std::vector<std::u16string> components_;
    unsigned copies_ = 0;
};

}  // namespace jvdiag
