/*
 * Turns the command line into start-up state in one pass. Some switches act on shared objects
 * straight away (DrawingHelper, RenderingErrorHandler), while -r and -m are also reported to the
 * caller in the returned struct. An argument that matches no switch, such as the program path, is
 * just logged.
 */
#include "ostragui/app/StartupSwitches.h"

#include "common/logging/HLXLogLine.h"
#include "ostragui/app/RenderingErrorHandler.h"
#include "ostragui/core/DrawingHelper.h"

StartupSwitches applyStartupSwitches(const std::vector<std::string>& arguments,
                                     const std::function<void(int)>& sleepMs) {
    constexpr const char* tag = "start";
    StartupSwitches switches;
    for (const std::string& argument : arguments) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Cmd line param: " << argument;
        if (argument == "-m") {
            HLXLogLine(JV::LogLevel::Info, tag) << "Found -m";
            DrawingHelper::setMinimizedStartEnabled(true);
            switches.minimized = true;
        } else if (argument == "-r") {
            HLXLogLine(JV::LogLevel::Info, tag) << "Found -r, wait while before continuing restart of the app";
            switches.restart = true;
            // Blocks inside the loop, so with "-r -warp" the warp mode is set only after the 5000
            // ms have passed. The wait is repeated for a second -r.
            sleepMs(kRelaunchWaitMs);
            HLXLogLine(JV::LogLevel::Info, tag) << "Restart continues";
        } else if (argument == "-warp") {
            HLXLogLine(JV::LogLevel::Info, tag) << "Found -warp";
            RenderingErrorHandler::instance().setIsWarpMode(true);
        } else if (argument == "-software") {
            HLXLogLine(JV::LogLevel::Info, tag) << "Found -software";
            RenderingErrorHandler::instance().setIsSoftwareRenderingMode(true);
        }
    }
    return switches;
}
