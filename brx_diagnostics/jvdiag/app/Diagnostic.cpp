#include "brx_diagnostics/jvdiag/app/Diagnostic.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "brx_diagnostics/jvdiag/app/ConsolePrint.h"
#include "brx_diagnostics/jvdiag/app/GuiSilent.h"
#include "brx_diagnostics/jvdiag/app/JvOptionParser.h"
#include "brx_diagnostics/jvdiag/app/StopOnSignals.h"
#include "brx_diagnostics/jvdiag/engine/JvDiagLib.h"
#include "brx_diagnostics/jvdiag/resources/Settings.h"
#include "brx_diagnostics/jvdiag/system/FileHelpers.h"
#include "brx_diagnostics/jvdiag/system/Folders.h"
#include "brx_diagnostics/jvdiag/system/SessionUsers.h"
#include "brx_diagnostics/jvdiag/system/TextHelpers.h"
#include "brx_diagnostics/jvdiag/system/UserRights.h"
#include "common/logging/JvBrxLogger.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"
#include "platform/Resources.h"
#include "platform/RunAs.h"
#include "platform/Text.h"

namespace jvdiag {

namespace {

constexpr unsigned kTaskListId = 106;
constexpr int kDesktopFolder = 10;
// Set before the one elevation request, so a copy the elevator left unelevated asks no more.
constexpr const char* kAskedVariable = "JVDIAG_ELEVATION_ASKED";

std::string g_program;
std::vector<std::string> g_arguments;

JvOptionParser& options() { return JvOptionParser::Instance(); }

// A name already taken: a file, or a link of any kind (never followed).
bool nameTaken(const std::u16string& path) {
    struct stat info {};
    if (::lstat(plat::toUtf8(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return true;
    return isRegularFile(path);
}

constexpr const char16_t* kLastName = u"jvdiag999.zip";

// Whether the archive can take `path` (named `fileName`): free, or the last name held by a
// regular file of the caller's own, which is replaced.
bool nameUsable(const std::u16string& path, const std::u16string& fileName) {
    struct stat info {};
    if (::lstat(plat::toUtf8(path).c_str(), &info) != 0) return errno == ENOENT;
    return fileName == kLastName && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// The archive is written in `folder` under a temporary name of its own and takes the first free
// archive name only once complete, so a run cut short (the display gone, a kill, a crash) never
// leaves a half archive under a name the user takes for a whole one. A folder whose name for it
// is held by anything else (a folder, a pipe) cannot take it (-1, EEXIST).
int createArchiveFile(Diagnostic& run, const std::u16string& folder, std::u16string& temporary) {
    if (folder.empty()) return -1;
    std::u16string fileName;
    if (!nameUsable(run.MakeOutputPath(folder, fileName), fileName)) {
        errno = EEXIST;
        return -1;
    }
    return createTemporaryBeside(joinPath(folder, u"jvdiag.zip"), temporary);
}

// Gives the complete archive `temporary` the first free name in `folder`, never over a file
// planted there: when every name is taken the last is replaced, but only a regular file of the
// caller's own. False (errno set) when it could not be named.
bool nameArchiveFile(Diagnostic& run, const std::u16string& folder, const std::u16string& temporary,
                     std::u16string& path, std::u16string& fileName) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path = run.MakeOutputPath(folder, fileName);
        if (path.empty()) return false;
        if (renameWithoutReplacing(temporary, path)) return true;
        if (errno != EEXIST) return false;
        if (fileName != kLastName && nameTaken(path)) continue;  // taken meanwhile: the next name
        if (!nameUsable(path, fileName)) {
            errno = EEXIST;  // held by what the names skip (a folder, a pipe) or by another's file
            return false;
        }
        return ::rename(plat::toUtf8(temporary).c_str(), plat::toUtf8(path).c_str()) == 0;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

void setOwnArguments(std::string program, std::vector<std::string> arguments) {
    g_program = std::move(program);
    g_arguments = std::move(arguments);
}

Diagnostic::Diagnostic(IGuiManager& gui, std::shared_ptr<Progress> progress, plat::HANDLE stopEvent)
    : gui_(gui), progress_(std::move(progress)), stopEvent_(stopEvent) {}

Diagnostic::~Diagnostic() = default;

bool Diagnostic::ParseCommandLine(const std::u16string& commandLine) {
    JvOptionParser& parser = options();
    parser.AddOption(OptionKind::NoValue, u"testui", 0);
    parser.AddOption(OptionKind::NoValue, u"silent", u's');
    parser.AddOption(OptionKind::ValueRequired, u"language", u'l');
    for (const char16_t* name : {u"out", u"level", u"operator", u"colors", u"filters"}) {
        parser.AddOption(OptionKind::ValueRequired, name, 0);
    }
    if (parser.Parse(commandLine)) {
        if (parser.IsSet(u"operator")) {
            BrxResLib::Settings::Instance().SetSetting("OperatorName", plat::toUtf8(parser.GetValue(u"operator")));
        }
        return true;
    }
    const std::string error = parser.GetError();
    jvBrxLogPrintA(2, "Diagnostic::ParseCommandLine", "Command-line: '%s'", plat::toUtf8(commandLine).c_str());
    jvBrxLogPrintA(2, "Diagnostic::ParseCommandLine", "Parse error: %s", error.c_str());
    ConsolePrint("Parse error: %s", error.c_str());
    return false;
}

int Diagnostic::MainLogic() {
    int code = kExitOk;
    if (!Prepare(code)) return code;
    if (gui_.ShowWelcome() != 1) return kExitCancelled;
    gui_.ShowProgress();
    JvDiagLib lib(stopEvent_);
    if (!Configure(lib)) {
        gui_.ShowError(kErrorGeneric);
        return kExitFailure;
    }
    auto progress = progress_;
    const ProgressCallback report = [progress](ProgressPhase phase, unsigned processed, unsigned added) {
        progress->Set(phase == ProgressPhase::Tasks ? 1 : 2, processed, added);
    };
    if (SetupOutput(lib) && lib.Process(report)) {
        if (name_) name_();
        gui_.ShowFinished(result_);
        return kExitOk;
    }
    code = kExitCancelled;
    if (!IsStopped()) {
        gui_.ShowError(kErrorGeneric);
        code = kExitFailure;
    }
    return code;
}

bool Diagnostic::Prepare(int& exitCode) {
    BrxResLib::Settings& settings = BrxResLib::Settings::Instance();
    settings.SelectLanguage(plat::toUtf8(options().GetValue(u"language")));
    jvBrxLogPrintA(4, "Diagnostic::Prepare", "Selected language: %s", settings.GetLanguage().c_str());
    return CheckDebugCommands(exitCode) && CheckPrivileges(exitCode);
}

bool Diagnostic::CheckDebugCommands(int& exitCode) {
    if (!options().IsSet(u"testui")) return true;
    jvBrxLogPrintA(4, "Diagnostic::CheckDebugCommands", "Showing TestUI");
    TestUI();
    exitCode = kExitOk;
    return false;
}

bool Diagnostic::CheckPrivileges(int& exitCode) {
    if (isTokenAdmin(nullptr)) return true;
    // The program asks for administrator rights at start: once, through the elevator, with
    // its own arguments; the elevated copy does the run.
    if (!std::getenv(kAskedVariable) && !g_program.empty()) {
        ::setenv(kAskedVariable, "1", 1);
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        plat::DWORD elevatedCode = kExitFailure;
        const plat::DWORD result =
            fd >= 0 ? plat::runElevated(fd, g_program, g_arguments, elevatedCode) : plat::ERROR_INVALID_HANDLE;
        if (fd >= 0) ::close(fd);
        jvBrxLogPrintA(4, "Diagnostic::CheckPrivileges", "Elevation request: %lu, exit code %lu",
                       static_cast<unsigned long>(result), static_cast<unsigned long>(elevatedCode));
        if (result == plat::ERROR_SUCCESS) {
            // The elevated copy's outcome is this run's; anything else than its own codes
            // (a crash, a signal) is a failure.
            exitCode = elevatedCode <= static_cast<plat::DWORD>(kExitCancelled) ? static_cast<int>(elevatedCode)
                                                                                 : kExitFailure;
            return false;
        }
    }
    gui_.ShowError(kErrorPrivileges);
    exitCode = kExitNoPrivileges;
    return false;
}

bool Diagnostic::Configure(JvDiagLib& lib) {
    if (!BrxResLib::hasResource(nullptr, kTaskListId, plat::RT_RCDATA)) {
        jvBrxLogPrintA(1, "Diagnostic::Configure", "Missing config");
        return false;
    }
    std::string text;
    if (const plat::DWORD error = BrxResLib::loadResourceData(nullptr, kTaskListId, plat::RT_RCDATA, text)) {
        jvBrxLogPrintA(2, "ResLoader::LoadResource", "Failed to load resource %u: %ld", kTaskListId,
                       static_cast<long>(error));
        text.clear();
    }
    lib.Configure(text);
    const std::u16string filters = options().GetValue(u"filters");
    if (!filters.empty()) {
        jvBrxLogPrintA(4, "Diagnostic::Configure", "Setting filters: %s", plat::toUtf8(filters).c_str());
        lib.taskManager().SetFilters(splitString(filters, u','));
    }
    return true;
}

bool Diagnostic::SetupOutput(JvDiagLib& lib) {
    const int level = options().IsSet(u"level") ? options().GetIntValue(u"level") : 9;
    name_ = nullptr;
    if (options().IsSet(u"out")) {
        const std::u16string out = options().GetValue(u"out");
        if (!lib.SetOutputFile(out, level)) return false;
        result_ = out;
        return true;
    }
    std::u16string temporary;
    const std::u16string desktop = GetDesktopPath();
    Account account;
    const SessionUser user = SessionUser::ForCurrentSession();
    if (!desktop.empty() && lookUpAccount(sessionUserName(static_cast<plat::DWORD>(user.sessionId)), account)) {
        // Made with the user's own rights: an elevated run reads the desktop's place from his
        // registry, and must not make files where he could not.
        int fd = -1, error = 0;
        runWithRightsOf(account, [&] {
            fd = createArchiveFile(*this, desktop, temporary);
            error = errno;
        });
        if (fd >= 0) {
            const auto asUser = [account](const std::function<void()>& work) { runWithRightsOf(account, work); };
            if (SetupNaming(lib, fd, desktop, temporary, level, asUser, false)) return true;
        } else {
            jvBrxLogPrintA(2, "Diagnostic::SetupOutput", "Cannot make the archive in '%s' as %s: %d",
                           plat::toUtf8(desktop).c_str(), account.name.c_str(), error);
        }
    }
    const std::u16string temp = tempFolder();
    const int fd = createArchiveFile(*this, temp, temporary);
    if (fd < 0) return false;
    return SetupNaming(lib, fd, temp, temporary, level, [](const std::function<void()>& work) { work(); }, true);
}

bool Diagnostic::SetupNaming(JvDiagLib& lib, int fd, const std::u16string& folder, const std::u16string& temporary,
                             int level, const std::function<void(const std::function<void()>&)>& asOwner,
                             bool fullPath) {
    auto remove = [asOwner, temporary] { asOwner([&] { ::unlink(plat::toUtf8(temporary).c_str()); }); };
    if (!lib.SetOutputDescriptor(fd, temporary, level, remove)) return false;
    // Named once the run has completed it. Without a name it is kept whole under its
    // temporary one, and that is where the result says it is.
    name_ = [this, folder, temporary, asOwner, fullPath] {
        std::u16string path, fileName;
        bool named = false;
        int error = 0;
        asOwner([&] {
            named = nameArchiveFile(*this, folder, temporary, path, fileName);
            error = errno;
        });
        if (!named) {
            jvBrxLogPrintA(2, "Diagnostic::SetupOutput", "Failed to name the archive in '%s': %d",
                           plat::toUtf8(folder).c_str(), error);
            path = temporary;
            result_ = temporary;
        } else {
            result_ = fullPath ? path : fileName;
        }
        jvBrxLogPrintA(4, "Diagnostic::SetupOutput", "Archive: %s", plat::toUtf8(path).c_str());
    };
    return true;
}

std::u16string Diagnostic::MakeOutputPath(const std::u16string& folder, std::u16string& fileName) {
    if (folder.empty()) return {};
    fileName = u"jvdiag.zip";
    std::u16string path = joinPath(folder, fileName);
    for (unsigned n = 2; n <= 999 && nameTaken(path); ++n) {
        char name[128];
        std::snprintf(name, sizeof name, "jvdiag%u.zip", n);
        fileName = plat::toUtf16(name);
        path = joinPath(folder, fileName);
    }
    return path;
}

std::u16string Diagnostic::GetDesktopPath() {
    SessionUser user = SessionUser::ForCurrentSession();
    const std::u16string sid = user.SidString();
    const std::u16string path = sid.empty() ? std::u16string() : knownFolderPath(kDesktopFolder, sid);
    if (path.empty()) {
        jvBrxLogPrintA(2, "Diagnostic::GetDesktopPath", "Failed to get desktop path (session:%lu, SID:%s)",
                       static_cast<unsigned long>(user.sessionId), plat::toUtf8(sid).c_str());
    }
    return path;
}

bool Diagnostic::IsStopped() { return plat::WaitForSingleObject(stopEvent_, 0) != plat::WAIT_TIMEOUT; }

bool Diagnostic::TestUI() {
    if (gui_.ShowWelcome() == 2) return false;
    gui_.ShowProgress();
    for (unsigned i = 0; i < 320; ++i) {
        if (plat::WaitForSingleObject(stopEvent_, 10) == plat::WAIT_OBJECT_0) return false;
        progress_->Set(i < 160 ? 1 : 2, i, 320);
    }
    // Close on a result page sets the stop event, which would end every later page at once:
    // no run is going on here, so it is cleared for the next page. A closed window ends the walk.
    const std::function<int()> pages[] = {
        [this] { return gui_.ShowFinished(u"jvdiag.zip"); },
        [this] { return gui_.ShowError(kErrorGeneric); },
        [this] { return gui_.ShowFinished(u"/this is/aaaaa/bbbbbbb/ccccccccc/really/long/path/to/jvdiag/jvdiag.zip"); },
        [this] { return gui_.ShowError(kErrorPrivileges); },
    };
    for (const auto& page : pages) {
        page();
        plat::ResetEvent(stopEvent_);
    }
    return true;
}

int Run() {
    plat::HANDLE stop = plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr);
    if (!stop) {
        jvBrxLogPrintA(1, "Run", "Failed to create stop event");
        return kExitFailure;
    }
    int code = kExitFailure;
    {
        // With the pages too: the toolkit's threads hold the signals blocked from the start
        // (runWindowed), so this thread alone takes them.
        StopOnSignals signals(stop);
        auto progress = std::make_shared<Progress>();
        std::unique_ptr<IGuiManager> gui;
        if (options().IsSet(u"silent")) {
            jvBrxLogPrintA(4, "Run", "SILENT parameter provided. Running without GUI.");
            gui = std::make_unique<GuiSilent>();
        } else if (const GuiManagerFactory factory = guiManagerFactory()) {
            gui = factory(progress, stop, options().GetValue(u"colors"));
        }
        if (gui) {
            Diagnostic diagnostic(*gui, progress, stop);
            if (gui->Init()) {
                code = diagnostic.MainLogic();
                gui->Finish();
            }
        } else {
            jvBrxLogPrintA(1, "Run", "No dialogs in this build; use -s");
        }
    }
    plat::CloseHandle(stop);
    return code;
}

}  // namespace jvdiag
