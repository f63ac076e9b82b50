/*
 * Runs a chain of collection tasks and gives each a temporary output file and a way to add files
 * to the archive. ProcessWrap sets up the state for one task, calls its Process, cleans up and
 * moves on to the next. During Process, a task writes through WriteLine or WriteDataToFile, which
 * open the file on first use, and CommitOutput then queues it for packing.
 */
#include "brx_diagnostics/jvdiag/engine/Task.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "brx_diagnostics/jvdiag/engine/TaskManager.h"
#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/Handles.h"
#include "platform/Text.h"

namespace jvdiag {
namespace {
// Ids are unique within the process, which keeps the temporary file names of tasks sharing a
// folder apart.
std::atomic<std::size_t> nextTaskId{1};
}  // namespace

Task::Task(std::u16string taskNamespace) : id_(nextTaskId.fetch_add(1)), namespace_(std::move(taskNamespace)) {}

Task::~Task() { closeOutput(); }

bool Task::stopRequested() const {
    return stopEvent_ && plat::WaitForSingleObject(stopEvent_, 0) == plat::WAIT_OBJECT_0;
}

void Task::closeOutput() {
    if (outputFd_ >= 0) ::close(outputFd_);
    outputFd_ = -1;
}

// Walks to the end of the chain, so tasks run in the order they were appended. The task must not
// be in the chain already, or the links would form a loop.
void Task::AppendTask(std::shared_ptr<Task> task) {
    Task* last = this;
    while (last->next_) last = last->next_.get();
    last->next_ = std::move(task);
}

bool Task::ProcessWrap(TaskManager& manager, plat::HANDLE stopEvent) {
    manager_ = &manager;
    stopEvent_ = stopEvent;
    char name[256];
    const int length = std::snprintf(name, sizeof name, "jvdiag_temp_task_%zu.tmp", id_);
    // snprintf returns the length it needed, so a value at or above the buffer size means the name
    // was cut.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof name) return false;
    temporaryPath_ = joinPath(manager.GetWorkingDirectory(), plat::toUtf16(name));

    bool result = false;
    writeFailed_ = false;
    if (configured_) {
        // The task kinds go on past a failed write (a full disk): what they collected is still
        // packed, but the log must not count the task as successful.
        result = Process() && !writeFailed_;
    } else {
        jvBrxLogPrintA(1, "Task::ProcessWrap", "Not configured task");
    }
    closeOutput();
    outputTried_ = false;
    temporaryPath_.clear();
    // The next task is called on the left of && so that it runs even after this one failed; the
    // chain succeeds only if every task did.
    if (next_) result = next_->ProcessWrap(manager, stopEvent) && result;
    return result;
}

bool Task::OpenOutputFile() {
    if (!outputTried_) {
        // Set before the attempt, so a failed open is logged once and not repeated for every later
        // write.
        outputTried_ = true;
        // A planted file or link under the name is refused, never followed or reused.
        outputFd_ = ::open(plat::toUtf8(temporaryPath_).c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (outputFd_ < 0)
            jvBrxLogPrintA(2, "Task::OpenOutputFile", "Failed to open '%s': %lu", plat::toUtf8(temporaryPath_).c_str(),
                           static_cast<unsigned long>(errno));
    }
    return outputFd_ >= 0;
}

// Creates the file even for zero bytes. Any failure also sets writeFailed_, which makes
// ProcessWrap report the task as failed even if Process ignores the result.
bool Task::WriteDataToFile(const void* bytes, std::size_t count) {
    if (!OpenOutputFile()) {
        writeFailed_ = true;
        return false;
    }
    const char* data = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(outputFd_, data, count);
        if (written < 0 && errno == EINTR) continue;
        // A write may take only part: of 100 bytes with 60 written, the loop goes on with 40. A
        // result of 0 sets no errno, so it is reported as ENOSPC to end the loop.
        if (written <= 0) {
            jvBrxLogPrintA(2, "Task::WriteDataToFile", "Failed to write to file: %lu",
                           static_cast<unsigned long>(written < 0 ? errno : ENOSPC));
            writeFailed_ = true;
            return false;
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool Task::WriteLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf only measures and uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return false;
    }
    // One extra byte takes the terminator: abc needs 4, is cut back to 3 and is written as 5 with
    // the line end.
    std::string line(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, again);
    va_end(again);
    line.resize(static_cast<std::size_t>(length));
    // The limit counts UTF-16 units without the line end. A line over it is refused whole, without
    // setting writeFailed_.
    if (plat::toUtf16(line).size() > kMaxLineUnits) return false;
    line += "\r\n";
    return WriteDataToFile(line.data(), line.size());
}

// Does nothing if no file was opened. Call it after the last write: outputTried_ stays set, so
// later writes in the same run fail.
void Task::CommitOutput(const std::u16string& archiveName) {
    if (outputFd_ < 0) return;
    closeOutput();
    CollectFile(temporaryPath_, archiveName);
}

// Turns a task's name into its place in the archive: \logs\a.txt in namespace abc becomes
// NS/abc/logs/a.txt, and without a namespace logs/a.txt.
std::u16string Task::archivePath(const std::u16string& archiveName) const {
    std::u16string name = archiveName;
    for (char16_t& c : name)
        if (c == u'\\') c = u'/';
    name.erase(0, std::min(name.find_first_not_of(u'/'), name.size()));
    if (!namespace_.empty()) name = u"NS/" + namespace_ + u"/" + name;
    return name;
}

void Task::CollectFile(const std::u16string& sourcePath, const std::u16string& archiveName) {
    if (manager_) manager_->AddFileToCompress(sourcePath, archivePath(archiveName));
}

// Takes the copy first, but AddFileToCompress expects it last, after the source and the archive
// path.
void Task::CollectCopy(const std::u16string& copyPath, const std::u16string& sourcePath,
                       const std::u16string& archiveName) {
    if (manager_) manager_->AddFileToCompress(sourcePath, archivePath(archiveName), copyPath);
}

}  // namespace jvdiag
