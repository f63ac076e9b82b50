// The GUI program Velmora.
#include <QCoreApplication>

#include "common/logging/HLXLogLine.h"
#include "ostragui/app/QtHelpers.h"
#include "ostragui/app/Startup.h"
#include "ostragui/app/StartupSupport.h"
#include "ostragui/i18n/VelmoraTranslator.h"

// The translator is detached from Qt while the static slot still owns it. Logging is shut down
// last, after the line with the result is written.
int main(int argc, char** argv) {
    const int result = start(argc, argv);
    HLXLogLine(JV::LogLevel::Info, "main") << "App returned: " << result;
    if (processTranslator()) QCoreApplication::removeTranslator(processTranslator().get());
    QtHelpers::deinitializeLogging();
    return result;
}
