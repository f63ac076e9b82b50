/*
 * Adds a text search to the collect task: Configure turns the search text into the content check
 * that TryCollectFile runs on copies, and Process refuses an empty text before the base class
 * starts.
 */
#include "brx_diagnostics/jvdiag/tasks/TaskCollectByText.h"

#include "common/logging/JvBrxLogger.h"

namespace jvdiag {

bool TaskCollectByText::Configure(const std::vector<std::u16string>& arguments) {
    if (arguments.size() < 3) return false;
    // Options start at the fourth word, as the search text takes the second place.
    if (!configureOptions({arguments.begin() + 3, arguments.end()})) return false;
    text_ = arguments[1];
    setPaths(arguments[0], arguments[2]);
    setContentCheck(std::make_unique<TextFileContentMatcher>(text_));
    setConfigured(true);
    return true;
}

bool TaskCollectByText::Process() {
    if (text_.empty()) {
        jvBrxLogPrintA(1, "TaskCollectByText::Process", "Can't use empty text pattern for collecting by text action");
        return false;
    }
    return TaskCollect::Process();
}

}  // namespace jvdiag
