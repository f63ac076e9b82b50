/*
 * Runs stored callables and retries failed task allocations.
 */
#include "common/tasks/HLXTask.h"

namespace HLX {

Task::~Task() = default;

void Task::onCancelled() {}

void* Task::allocateAfterFailure(std::size_t size) {
    for (;;) {
        // The handler is fetched anew each round, since it may replace or remove itself.
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
        if (void* block = std::malloc(size)) return block;
    }
}

void FuncTask::run() { function_(); }

void UniqueFuncTask::run() { function_(); }

}  // namespace HLX
