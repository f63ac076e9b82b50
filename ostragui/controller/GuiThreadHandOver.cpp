// The one hand-over mutex of ThreadSanitizer builds (GuiThreadHandOver.h).
#include "ostragui/controller/GuiThreadHandOver.h"

#ifdef JV_GUI_HANDOVER_VISIBLE
namespace guihandover {

std::recursive_mutex& handOverMutex() {
    // Never destroyed: a thread may post while the process exits.
    static std::recursive_mutex* const mutex = new std::recursive_mutex;
    return *mutex;
}

}  // namespace guihandover
#endif
