#include "common/tasks/HLXTask.h"

#include <utility>

namespace HLX {

Task::Task(std::string name, bool unique, const void* owner, bool reschedulable)
    : name_(std::move(name)), owner_(owner), reschedulable_(reschedulable), unique_(unique) {}

Task::~Task() = default;

void Task::onCancelled() {}

FuncTask::FuncTask(std::function<void()> function, const void* owner, bool reschedulable)
    : Task(kName, false, owner, reschedulable), function_(std::move(function)) {}

void FuncTask::run() { function_(); }

UniqueFuncTask::UniqueFuncTask(std::string name, std::function<void()> function, const void* owner,
                               bool reschedulable)
    : Task(std::move(name), true, owner, reschedulable), function_(std::move(function)) {}

void UniqueFuncTask::run() { function_(); }

}  // namespace HLX
