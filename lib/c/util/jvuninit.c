#include "jvlib/jvuninit.h"

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvrandom.h"

int jv_uninit(void)
{
    jv_log_uninit();
    jv_malloc_uninit();
    jv_random_uninit();
    return 0;
}
