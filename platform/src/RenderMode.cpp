/*
 * Turns a render mode number into environment variables that Mesa and Qt Quick read, so a mode
 * must be applied before either of them initialises in this process.
 */
#include "platform/RenderMode.h"

#include <cstdlib>
#include <cstring>

namespace plat {

namespace {
constexpr const char* kSoftwareGl = "LIBGL_ALWAYS_SOFTWARE";
constexpr const char* kQuickBackend = "QT_QUICK_BACKEND";
// What this process set, so that clearing leaves a user's own settings alone.
bool setSoftwareGl = false;
bool setQuickBackend = false;
}  // namespace

void applyRenderMode(int mode) {
    if (mode == 1) {
        ::setenv(kSoftwareGl, "1", 1);
        setSoftwareGl = true;
    } else if (mode == 2) {
        ::setenv(kQuickBackend, "software", 1);
        setQuickBackend = true;
    }
}

void clearRenderMode() {
    if (setSoftwareGl) ::unsetenv(kSoftwareGl);
    if (setQuickBackend) ::unsetenv(kQuickBackend);
    setSoftwareGl = setQuickBackend = false;
}

// Reads the live environment, so a backend set by the user counts too; mode 1 alone does not make
// this true.
bool rendersWithoutOpenGl() {
    const char* backend = ::getenv(kQuickBackend);
    return backend && std::strcmp(backend, "software") == 0;
}

}  // namespace plat
