// VelmoraInstaller: started by the installer framework with its variables; no options, no
// window, no console output; the exit code is its answer.
#include "newInstaller/installer/InstallerEntry.h"

int main() { return installerMain(); }
