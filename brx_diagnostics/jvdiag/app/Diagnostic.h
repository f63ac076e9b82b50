#pragma once
// One run of the diagnostics tool: language, privileges, the task list, the archive's place
// and the pages around it. Built on the stack of Run, entry thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brx_diagnostics/jvdiag/app/GuiManager.h"
#include "platform/WinTypes.h"

namespace jvdiag {

class JvDiagLib;

// Exit codes of the tool.
enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitNoPrivileges = 2, kExitCancelled = 3 };

class Diagnostic {
public:
    Diagnostic(IGuiManager& gui, std::shared_ptr<Progress> progress, plat::HANDLE stopEvent);
    virtual ~Diagnostic();

    virtual int MainLogic();
    virtual bool Prepare(int& exitCode);
    virtual bool CheckDebugCommands(int& exitCode);
    virtual bool CheckPrivileges(int& exitCode);
    virtual bool Configure(JvDiagLib& lib);
    virtual bool SetupOutput(JvDiagLib& lib);
    virtual std::u16string MakeOutputPath(const std::u16string& folder, std::u16string& fileName);
    virtual std::u16string GetDesktopPath();
    virtual bool IsStopped();
    virtual bool TestUI();

    // Declares the eight options and parses the command line; false (logged and printed)
    // on a parse error.
    static bool ParseCommandLine(const std::u16string& commandLine);

private:
    // The archive on `fd`, made as `temporary` in `folder` by its owner (`asOwner` runs work
    // with the owner's rights); once complete it takes its name there.
    bool SetupNaming(JvDiagLib& lib, int fd, const std::u16string& folder, const std::u16string& temporary, int level,
                     const std::function<void(const std::function<void()>&)>& asOwner, bool fullPath);

    IGuiManager& gui_;
    std::shared_ptr<Progress> progress_;
    plat::HANDLE stopEvent_;
    std::u16string result_;
    // Names the completed archive and sets the result text (its temporary path when no name
    // could be taken: it is never lost). Empty when the archive was asked for by name (`out`).
    std::function<void()> name_;
};

// Creates the stop event and the pages (silent or windowed), runs one collection.
int Run();

// The program's own path and arguments, for the one elevation request; set by main.
void setOwnArguments(std::string program, std::vector<std::string> arguments);

}  // namespace jvdiag
