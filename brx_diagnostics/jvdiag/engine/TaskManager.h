#pragma once
// Runs the tasks of a diagnostics run on 20 workers, lowest kind first, collects the files
// they hand in and packs them into the archive once every task has ended. Tasks may queue
// further tasks and hand in files from any worker; one mutex guards the queue, the file
// list, the filters and the done flag. ProcessAll is called once, from one thread.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "brx_diagnostics/jvdiag/engine/ProgressPhase.h"
#include "brx_diagnostics/jvdiag/engine/Task.h"
#include "brx_diagnostics/jvdiag/engine/ZipCompressor.h"
#include "platform/WinTypes.h"

namespace jvdiag {

class TaskManager {
public:
    static constexpr unsigned kWorkerCount = 20;
    static constexpr unsigned kProgressIntervalMs = 50;

    // The stop event is not owned and must outlive the manager.
    explicit TaskManager(plat::HANDLE stopEvent);
    virtual ~TaskManager();
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    virtual void AddTask(std::shared_ptr<Task> task);
    virtual void SetCompressor(std::unique_ptr<ZipCompressor> compressor);
    virtual void SetWorkingDirectory(const std::u16string& path);
    virtual std::u16string GetWorkingDirectory();
    // `readFrom` (when given) is read in place of the source: a checked copy of it.
    virtual void AddFileToCompress(const std::u16string& sourcePath, const std::u16string& archiveName,
                                   const std::u16string& readFrom = {});
    // True only when every task ran, nothing stopped the run and the archive was written.
    virtual bool ProcessAll(const ProgressCallback& progress);
    virtual bool IsAborted();
    virtual void WaitForTasks(const ProgressCallback& progress);
    virtual bool CompressFiles(const ProgressCallback& progress);
    virtual bool IsFilteredOut(const std::u16string& archiveName);

    // Archive names must match one of these (wildcards, ignoring case); empty: all pass.
    void SetFilters(std::vector<std::u16string> patterns);

protected:
    // Starts one worker; a test replaces it to see a failed start.
    virtual bool startWorker(std::vector<std::thread>& workers);

private:
    struct KindOrder {
        bool operator()(const std::shared_ptr<Task>& a, const std::shared_ptr<Task>& b) const {
            return a->Kind() > b->Kind();
        }
    };
    bool isFilteredOutLocked(const std::u16string& archiveName) const;
    void workerLoop();
    void stopWorkers(std::vector<std::thread>& workers);

    const plat::HANDLE stopEvent_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Task>> queue_;
    std::u16string workingDirectory_;
    std::vector<FileEntry> files_;
    std::unordered_set<std::u16string> foldedSources_;
    std::unordered_set<std::string> foldedNames_;
    std::vector<std::u16string> filters_;
    std::unique_ptr<ZipCompressor> compressor_;
    bool done_ = false;
    std::atomic<unsigned> pending_{0};
    std::atomic<unsigned> added_{0};
    std::atomic<unsigned> succeeded_{0};
    std::atomic<unsigned> processed_{0};
};

}  // namespace jvdiag
