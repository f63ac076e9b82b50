// The one hand-over mutex of ThreadSanitizer builds (ThreadHandOver.h).
#include "ostragui/app/ThreadHandOver.h"

#ifdef JV_HANDOVER_VISIBLE
namespace threadhandover {

std::recursive_mutex& handOverMutex() {
    // Never destroyed: a thread may post while the process exits.
    static std::recursive_mutex* const mutex = new std::recursive_mutex;
    return *mutex;
}

}  // namespace threadhandover
#endif
