#pragma once
// What a diagnostics run drives the engine through: the working folder (removed with the
// object), the path variables, the archive and the task manager. Entry thread only.
#include <functional>
#include <memory>
#include <string>

#include "brx_diagnostics/jvdiag/engine/PathVariables.h"
#include "brx_diagnostics/jvdiag/engine/ProgressPhase.h"
#include "brx_diagnostics/jvdiag/engine/TaskManager.h"
#include "platform/WinTypes.h"

namespace jvdiag {

class JvDiagLib {
public:
    using ProgressPhase = jvdiag::ProgressPhase;

    // The stop event is not owned and must outlive the object.
    explicit JvDiagLib(plat::HANDLE stopEvent);
    ~JvDiagLib();
    JvDiagLib(const JvDiagLib&) = delete;
    JvDiagLib& operator=(const JvDiagLib&) = delete;

    // Creates the archive; false when it cannot be. Levels above 9 (or negative) keep 9.
    // Queues the parse of the task list (UTF-8); defined with the parser (jvdiag_parser).
    bool Configure(const std::string& taskList);
    bool SetOutputFile(const std::u16string& path, int level);
    // The archive on a file made elsewhere (the descriptor is taken over); `remove` deletes
    // it when the run does not complete it.
    bool SetOutputDescriptor(int fd, const std::u16string& path, int level, std::function<void()> remove);
    bool Process(const ProgressCallback& progress);

    TaskManager& taskManager();
    // Empty when it could not be created.
    const std::u16string& workingDirectory() const;
    const VariableMap& variables() const;
    const NamespaceMaps& namespaceVariables() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace jvdiag
