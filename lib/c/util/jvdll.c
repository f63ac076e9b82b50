/* Entry points for lazy binding; loading the library does no work of its own. */
#include "jvlib/jvdll.h"

int jv_all_dll_delayloadinitialize(void)
{
    return 1;
}

void jv_all_dll_donothing(void)
{
}
