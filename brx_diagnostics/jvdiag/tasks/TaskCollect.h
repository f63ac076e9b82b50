#pragma once
// Copies files into the archive: one file (under its own archive name, or into an archive
// folder when the name ends in a backslash), a folder (RECURSIVE only), or what a wildcard
// pattern reaches, each file optionally filtered by age, size and a content check. Links
// are never collected nor entered.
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

    // Applies the filters and hands one file to the task manager.
    void TryCollectFile(const std::u16string& source, const std::u16string& relativeName, const struct stat& data);

protected:
    bool configureOptions(const std::vector<std::u16string>& options);
    void setPaths(std::u16string pattern, std::u16string archiveName);
    void setContentCheck(std::unique_ptr<TextFileContentMatcher> check) { contentCheck_ = std::move(check); }

private:
    void walk(std::size_t depth, const std::u16string& folder, const std::u16string& relativeName);
    void collectEntry(const std::u16string& source, const std::u16string& relativeName, const struct stat& data);
    bool archiveNameIsFolder() const;

    std::u16string pattern_;
    std::u16string archiveName_;
    bool recursive_ = false;
    unsigned long maxAgeDays_ = 0;
    unsigned long maxSizeKib_ = 0;
    std::unique_ptr<TextFileContentMatcher> contentCheck_;
    std::vector<std::u16string> components_;
};

}  // namespace jvdiag
