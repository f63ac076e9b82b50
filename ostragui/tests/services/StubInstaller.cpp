// A stand-in installer for the updater tests: records its arguments and its own bytes
// (InstallerRecord.h) into the folder named by $JV_STUB_RECORD, and does nothing else.
#include <cstdlib>

#include "InstallerRecord.h"

int main(int argc, char** argv) {
    if (!std::getenv("JV_STUB_RECORD")) return 2;
    return installerrecord::recordHowItRan(argc, argv) ? 0 : 1;
}
