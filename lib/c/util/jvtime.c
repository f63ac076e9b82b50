/* Wall-clock seconds, local broken-down time and sleeping. */
#include "jvlib/jvtime.h"

#include <errno.h>
#include <time.h>

#include "lib/c/util/jvassert.h"

int64_t jv_time(int64_t *out)
{
    int64_t now = (int64_t)time(NULL);
    if (out != NULL) {
        *out = now;
    }
    return now;
}

struct tm *jv_localtime_r(const int64_t *time, struct tm *out)
{
    JV_ASSERT(time != NULL);
    JV_ASSERT(out != NULL);
    time_t t = (time_t)*time;
    return localtime_r(&t, out);
}

void jv_sleep(unsigned long seconds, unsigned long microseconds)
{
    JV_ASSERT(microseconds < 1000000);
    /* Microseconds count in whole milliseconds. */
    struct timespec left = {(time_t)seconds, (long)(microseconds / 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
