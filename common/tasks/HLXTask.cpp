#include "common/tasks/HLXTask.h"

namespace HLX {

Task::~Task() = default;

void Task::onCancelled() {}

void FuncTask::run() { function_(); }

void UniqueFuncTask::run() { function_(); }

}  // namespace HLX
