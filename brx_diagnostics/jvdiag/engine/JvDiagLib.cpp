/*
 * Prepares a working folder, the path variables and the archive for a run, then hands the tasks to
 * the task manager. The constructor builds the folder first because the variables include it, and
 * the namespace maps are built from those variables. An output call gives the manager its
 * compressor, and Process starts the work. The destructor deletes the folder with what the tasks
 * left in it.
 */
#include "brx_diagnostics/jvdiag/engine/JvDiagLib.h"

#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/system/Folders.h"
#include "brx_diagnostics/jvdiag/system/SessionUsers.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/Text.h"

namespace jvdiag {

struct JvDiagLib::Private {
    explicit Private(plat::HANDLE stopEvent) : manager(stopEvent) {}
    TaskManager manager;
    std::u16string workingDirectory;
    VariableMap variables;
    NamespaceMaps namespaces;
};

JvDiagLib::JvDiagLib(plat::HANDLE stopEvent) : d_(std::make_unique<Private>(stopEvent)) {
    // Elevated, the folder must not be writable by the users whose files the tasks read.
    ProtectedFolderSecurity security;
    const plat::SECURITY_ATTRIBUTES* attributes = isTokenAdmin(nullptr) ? security.attributes() : nullptr;
    // A failure leaves the path empty and does not throw; Process checks for that and refuses to
    // run.
    d_->workingDirectory = createUniqueTempFolder(tempFolder(), attributes);
    jvBrxLogPrintA(5, "JvDiagLib::JvDiagLib", "Working directory (inner): '%s'",
                   plat::toUtf8(d_->workingDirectory).c_str());
    d_->variables = createVariableMap(d_->workingDirectory);
    // Needs the finished variables: COMMON_APPDATA is where namespace folders are looked for,
    // besides the registry.
    d_->namespaces = createNamespaceMaps(d_->variables, listNamespaces(d_->variables[u"COMMON_APPDATA"]));
}

JvDiagLib::~JvDiagLib() {
    // The body runs before d_ is released, so the task manager still exists while its folder is
    // deleted.
    if (!d_->workingDirectory.empty()) deleteFolderTree(d_->workingDirectory, false);
}

bool JvDiagLib::SetOutputFile(const std::u16string& path, int level) {
    // As unsigned, a negative level becomes huge, so one comparison covers both ends: -1 turns
    // into 4294967295 and gets the default, while 0 to 9 pass unchanged.
    const unsigned asked = static_cast<unsigned>(level);
    auto compressor = ZipCompressor::create(path, asked <= 9 ? level : ZipCompressor::kDefaultLevel);
    // The manager is not touched on failure, so it keeps whatever compressor it had.
    if (!compressor) return false;
    jvBrxLogPrintA(4, "JvDiagLib::SetOutputFile", "Output file: %s", plat::toUtf8(path).c_str());
    d_->manager.SetCompressor(std::move(compressor));
    return true;
}

bool JvDiagLib::SetOutputDescriptor(int fd, const std::u16string& path, int level, std::function<void()> remove) {
    const unsigned asked = static_cast<unsigned>(level);
    auto compressor = ZipCompressor::createOnDescriptor(fd, path, asked <= 9 ? level : ZipCompressor::kDefaultLevel,
                                                        std::move(remove));
    if (!compressor) return false;
    jvBrxLogPrintA(4, "JvDiagLib::SetOutputFile", "Output file: %s", plat::toUtf8(path).c_str());
    d_->manager.SetCompressor(std::move(compressor));
    return true;
}

bool JvDiagLib::Process(const ProgressCallback& progress) {
    if (d_->workingDirectory.empty()) {
        jvBrxLogPrintA(2, "JvDiagLib::Process", "Working directory is not set");
        return false;
    }
    // Must come before ProcessAll, since each task builds its temporary file path from the
    // manager's folder.
    d_->manager.SetWorkingDirectory(d_->workingDirectory);
    return d_->manager.ProcessAll(progress);
}

TaskManager& JvDiagLib::taskManager() { return d_->manager; }
const std::u16string& JvDiagLib::workingDirectory() const { return d_->workingDirectory; }
const VariableMap& JvDiagLib::variables() const { return d_->variables; }
const NamespaceMaps& JvDiagLib::namespaceVariables() const { return d_->namespaces; }

}  // namespace jvdiag
