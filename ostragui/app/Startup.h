#pragma once
// The GUI program's start-up: command line, rendering mode, settings, single instance, SDK,
// controller, QML window, event loop. GUI thread.

// Runs the program; its result is the process's exit code.
int start(int argc, char** argv);
