#pragma once
// Qt set-up around the application object: the plug-in folder, the application's identity
// and environment, and the logging tear-down at the very end. GUI thread, at start-up and
// shut-down.
namespace QtHelpers {

// The running program's folder becomes Qt's only library path (call before the application
// object exists); always true.
bool setLibraryPaths();
// Crypto library, environment, settings and names (call right after the application object
// exists); always true.
bool setupApplication();
// Removes the Qt message bridge and closes the program's log: the program's last step.
void deinitializeLogging();

}  // namespace QtHelpers
