#pragma once
// The base of every unit of work of the diagnostics tool. A task writes its result into a
// temporary file of its own in the working folder and hands files to the task manager under
// a name inside the archive. A task runs on one worker at a time; its chain runs after it on
// the same worker.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace jvdiag {

class TaskManager;

class Task {
public:
    // A formatted line may hold at most this many UTF-16 units (CR LF not counted).
    static constexpr std::size_t kMaxLineUnits = 131069;

    explicit Task(std::u16string taskNamespace = {});
    virtual ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    virtual bool Configure(const std::vector<std::u16string>& arguments) = 0;
    virtual bool Process() = 0;
    virtual void AppendTask(std::shared_ptr<Task> task);
    virtual int Kind() const = 0;
    // printf-style (UTF-8 arguments); CR LF is appended and the line written as UTF-8.
    virtual bool WriteLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual bool WriteDataToFile(const void* bytes, std::size_t count);
    virtual void CommitOutput(const std::u16string& archiveName);
    virtual void CollectFile(const std::u16string& sourcePath, const std::u16string& archiveName);
    // A copy in the working folder packed in place of `sourcePath` (which still names it for
    // the duplicates check).
    void CollectCopy(const std::u16string& copyPath, const std::u16string& sourcePath, const std::u16string& archiveName);
    virtual bool OpenOutputFile();

    // The frame a worker runs: this task, then its chain; true only when all succeeded. A task
    // whose output could not all be written has not.
    bool ProcessWrap(TaskManager& manager, plat::HANDLE stopEvent);

    std::size_t id() const { return id_; }
    const std::u16string& taskNamespace() const { return namespace_; }
    bool configured() const { return configured_; }

protected:
    void setConfigured(bool configured) { configured_ = configured; }
    TaskManager* manager() const { return manager_; }
    plat::HANDLE stopEvent() const { return stopEvent_; }
    // Whether the run's stop event is set (without one: never).
    bool stopRequested() const;
    const std::u16string& temporaryPath() const { return temporaryPath_; }

private:
    void closeOutput();
    std::u16string archivePath(const std::u16string& archiveName) const;

    const std::size_t id_;
    int outputFd_ = -1;
    bool outputTried_ = false;
    bool writeFailed_ = false;  // some output was lost: the task fails whatever it returns
    plat::HANDLE stopEvent_ = nullptr;
    std::shared_ptr<Task> next_;
    TaskManager* manager_ = nullptr;
    std::u16string temporaryPath_;
    const std::u16string namespace_;
    bool configured_ = false;
};

}  // namespace jvdiag
