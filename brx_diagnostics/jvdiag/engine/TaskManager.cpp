/*
 * Runs queued tasks on a pool of threads, then packs the files they handed in into an archive.
 * Tasks enter a heap through AddTask; a worker takes one, runs it outside the lock and gives it
 * the manager, through which it can queue more tasks or register files. ProcessAll starts the
 * workers, waits until nothing is pending or the stop event is set, joins them, and only then
 * compresses. The compressor has to be set before that call. Tasks and files share the added and
 * processed counters, so progress runs on from one phase to the next.
 */
#include "brx_diagnostics/jvdiag/engine/TaskManager.h"

#include <algorithm>
#include <system_error>

#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/Handles.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {

// Folds A to Z only; the bytes of a multi-byte UTF-8 character lie outside that range and pass
// unchanged.
std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

TaskManager::TaskManager(plat::HANDLE stopEvent) : stopEvent_(stopEvent) {}

TaskManager::~TaskManager() = default;

void TaskManager::AddTask(std::shared_ptr<Task> task) {
    if (!task) return;
    // Counted before it is queued, so a worker finishing it can never take pending below 0.
    ++pending_;
    ++added_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
        // KindOrder compares with "greater", so the heap's front is the lowest Kind. Tasks of
        // equal kind come out in no fixed order.
        std::push_heap(queue_.begin(), queue_.end(), KindOrder{});
    }
    wake_.notify_one();
}

void TaskManager::SetCompressor(std::unique_ptr<ZipCompressor> compressor) { compressor_ = std::move(compressor); }

void TaskManager::SetWorkingDirectory(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    workingDirectory_ = path;
}

std::u16string TaskManager::GetWorkingDirectory() {
    std::lock_guard<std::mutex> lock(mutex_);
    return workingDirectory_;
}

void TaskManager::SetFilters(std::vector<std::u16string> patterns) {
    std::lock_guard<std::mutex> lock(mutex_);
    filters_ = std::move(patterns);
}

bool TaskManager::IsFilteredOut(const std::u16string& archiveName) {
    std::lock_guard<std::mutex> lock(mutex_);
    return isFilteredOutLocked(archiveName);
}

// The caller must hold mutex_. It is not recursive, so code already under the lock calls this and
// not IsFilteredOut.
bool TaskManager::isFilteredOutLocked(const std::u16string& archiveName) const {
    if (filters_.empty()) return false;
    for (const std::u16string& pattern : filters_)
        if (wildcardMatch(archiveName, pattern, true)) return false;
    return true;
}

void TaskManager::AddFileToCompress(const std::u16string& sourcePath, const std::u16string& archiveName,
                                    const std::u16string& readFrom) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isFilteredOutLocked(archiveName)) return;
    std::string name = plat::toUtf8(archiveName);
    std::u16string foldedSource = toLower(sourcePath);
    std::string foldedName = asciiLower(name);
    // Either match is enough: a source already listed is dropped even under a new archive name,
    // and the first entry stays.
    if (foldedSources_.count(foldedSource) || foldedNames_.count(foldedName)) {
        jvBrxLogPrintA(3, "TaskManager::AddFileToCompress", "Ignored duplicate file: '%ls' -> '%ls'",
                       sourcePath.c_str(), archiveName.c_str());
        return;
    }
    ++added_;
    foldedSources_.insert(std::move(foldedSource));
    foldedNames_.insert(std::move(foldedName));
    files_.push_back(FileEntry{readFrom.empty() ? sourcePath : readFrom, std::move(name)});
}

bool TaskManager::IsAborted() { return plat::WaitForSingleObject(stopEvent_, 0) == plat::WAIT_OBJECT_0; }

void TaskManager::workerLoop() {
    for (;;) {
        std::shared_ptr<Task> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return done_ || !queue_.empty(); });
            // Tested before the queue is touched, so after a stop the tasks still queued are left
            // unrun.
            if (done_) return;
            std::pop_heap(queue_.begin(), queue_.end(), KindOrder{});
            task = std::move(queue_.back());
            queue_.pop_back();
        }
        // Runs without the lock, since the task may call back into methods that take it.
        if (task->ProcessWrap(*this, stopEvent_)) ++succeeded_;
        task.reset();
        ++processed_;
        // Comes last: tasks queued by this one have already raised pending_, so zero means that no
        // work is left or can still appear.
        --pending_;
    }
}

bool TaskManager::startWorker(std::vector<std::thread>& workers) {
    try {
        workers.emplace_back([this] { workerLoop(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void TaskManager::stopWorkers(std::vector<std::thread>& workers) {
    {
        // Set under the mutex so no worker misses it between its test and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    // A join lasts until the worker's current task returns, so a stop is only as quick as the
    // longest running task.
    for (std::thread& worker : workers) worker.join();
}

void TaskManager::WaitForTasks(const ProgressCallback& progress) {
    for (;;) {
        // The wait is also the progress timer: it times out every 50 ms, but returns at once when
        // the stop event is set.
        if (plat::WaitForSingleObject(stopEvent_, kProgressIntervalMs) == plat::WAIT_OBJECT_0) return;
        if (progress) progress(ProgressPhase::Tasks, processed_.load(), added_.load());
        if (pending_.load() == 0) return;
    }
}

bool TaskManager::CompressFiles(const ProgressCallback& progress) {
    if (!compressor_) {
        jvBrxLogPrintA(2, "TaskManager::CompressFiles", "No compressor");
        return false;
    }
    // Read without the mutex, which holds because ProcessAll has joined the workers by now.
    for (const FileEntry& entry : files_) {
        if (!compressor_->AddFile(entry) || IsAborted()) return false;
        ++processed_;
        if (progress) progress(ProgressPhase::Compressing, processed_.load(), added_.load());
    }
    return compressor_->complete();
}

bool TaskManager::ProcessAll(const ProgressCallback& progress) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) {
            jvBrxLogPrintA(2, "TaskManager::ProcessAll", "No tasks");
            return false;
        }
    }
    std::vector<std::thread> workers;
    workers.reserve(kWorkerCount);
    bool started = true;
    for (unsigned i = 0; i < kWorkerCount && started; ++i) started = startWorker(workers);
    if (started) WaitForTasks(progress);
    // Needed after a failed start too: destroying a thread that is still joinable ends the
    // process.
    stopWorkers(workers);

    bool result = false;
    if (!started) {
        jvBrxLogPrintA(2, "TaskManager::ProcessAll", "Failed to start a worker");
    } else if (!IsAborted()) {
        // Failed tasks only lower this count; the files collected are packed all the same.
        jvBrxLogPrintA(4, "TaskManager::ProcessAll", "Successful tasks: %u/%u", succeeded_.load(), processed_.load());
        result = CompressFiles(progress);
        if (result) jvBrxLogPrintA(4, "TaskManager::ProcessAll", "Compress done");
    }
    if (IsAborted()) {
        jvBrxLogPrintA(4, "TaskManager::ProcessAll", "Aborted");
        result = false;
    }
    // Closes the archive, and deletes it unless complete() succeeded.
    compressor_.reset();
    return result;
}

}  // namespace jvdiag
