/* Progress accounting of the update-channel client: two byte pairs and at most one report
 * per whole second of a stopwatch. Used on the thread that runs the operation; the
 * callbacks run there too. */
#include <stdint.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvtime.h"
#include "jvlib/jvtimer.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

/* Counts the bytes of an update and passes them to two optional callbacks: one gets headerbytes,
   verifiedbytes and transferred against the update size, the other download_base and current
   against the archive size. A reset comes first, then the header step, then the options step,
   because their assertions rely on the state left by the step before. Counts arrive through
   jvvorn2_progress_http_bytes and the small setters; jvvorn2_progress_report reads them and uses
   the stopwatch to decide whether a report is due. The counters carry no lock. */
int64_t (*jvvorn2_time_hook)(void);
uint32_t (*jvvorn2_stopwatch_hook)(void);

int64_t jvvorn2_now(void) { return jvvorn2_time_hook != NULL ? jvvorn2_time_hook() : jv_time(NULL); }

/* The zeroed memory leaves updatesize and last_report at 0 instead of -1, so
   jvvorn2_progress_reset has to run before jvvorn2_progress_header_done, which asserts an
   updatesize of -1. If the timer cannot be created, the structure is freed again before NULL is
   returned. */
jvvorn2_progress *jvvorn2_progress_create(void)
{
    jvvorn2_progress *progress = jv_calloc(1, sizeof *progress);
    if (progress == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the progress data context");
        return NULL;
    }
    if ((progress->stopwatch = jv_timer_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create download timer");
        jv_free(progress);
        return NULL;
    }
    return progress;
}

void jvvorn2_progress_destroy(jvvorn2_progress *progress)
{
    if (progress == NULL)
        return;
    jv_timer_destroy(progress->stopwatch);
    jv_free(progress);
}

void jvvorn2_progress_reset(jvvorn2_progress *progress)
{
    JV_ASSERT(progress != NULL);
    /* No elapsed second equals -1, so the next report is not held back. The callbacks and the
       stopwatch are left as they are. */
    progress->last_report = -1;
    progress->headerbytes = progress->verifiedbytes = progress->transferred = 0;
    progress->archive_size = progress->download_base = progress->current = progress->missing_bytes = 0;
    progress->updatesize = -1;
    progress->follow_http = 1;
}

void jvvorn2_progress_set_callback(jvvorn2_progress *progress, jvvorn2_progress_callback callback, void *data)
{
    JV_ASSERT(progress != NULL);
    progress->callback = callback;
    progress->callback_data = data;
}

void jvvorn2_progress_set_dnld_callback(jvvorn2_progress *progress, jvvorn2_dnld_progress_callback callback,
                                        void *data)
{
    JV_ASSERT(progress != NULL);
    progress->dnld_callback = callback;
    progress->dnld_callback_data = data;
}

void jvvorn2_progress_follow_http(jvvorn2_progress *progress) { progress->follow_http = 1; }

void jvvorn2_progress_unfollow_http(jvvorn2_progress *progress) { progress->follow_http = 0; }

void jvvorn2_progress_http_bytes(jvvorn2_progress *progress, uint64_t n)
{
    /* n is a running total, so it replaces the old value. With follow_http off, transferred is
       left to the add and clear functions, while current takes the count either way. */
    if (progress->follow_http)
        progress->transferred = n;
    progress->current = n;
}

/* Folds a finished metadata transfer into headerbytes: a header of 1000 bytes and then options of
   300 give 1000, then 1300. transferred must drop to 0 here, or a report would count the same
   bytes twice. */
static void metadata_done(jvvorn2_progress *progress)
{
    progress->headerbytes += progress->transferred;
    progress->download_base = progress->headerbytes;
    progress->transferred = 0;
}

void jvvorn2_progress_header_done(jvvorn2_progress *progress)
{
    JV_ASSERT(progress->headerbytes == 0);
    JV_ASSERT(progress->verifiedbytes == 0);
    JV_ASSERT(progress->updatesize == -1);
    metadata_done(progress);
}

void jvvorn2_progress_options_done(jvvorn2_progress *progress)
{
    /* The header has to be counted first. The step can run again when options are fetched anew,
       and headerbytes then includes both copies. */
    JV_ASSERT(progress->headerbytes > 0);
    JV_ASSERT(progress->verifiedbytes == 0);
    JV_ASSERT(progress->updatesize == -1);
    metadata_done(progress);
}

void jvvorn2_progress_set_update_size(jvvorn2_progress *progress, int64_t size)
{
    /* -1 stands for an unknown size, so only a change from one known size to another is logged;
       the new value is stored regardless. */
    if (progress->updatesize != -1 && size != -1 && progress->updatesize != size)
        JV_LOG(JV_LOG_LEVEL_PROGRESS, "Update size changed, old %lu, new %lu", (unsigned long)progress->updatesize,
               (unsigned long)size);
    progress->updatesize = size;
}

void jvvorn2_progress_clear_update_size(jvvorn2_progress *progress) { progress->updatesize = -1; }

/* Goes back to the point where the metadata was complete: headerbytes is kept, and with
   verifiedbytes at 0 and updatesize at -1 the assertions of jvvorn2_progress_options_done hold
   again. */
void jvvorn2_progress_restart(jvvorn2_progress *progress)
{
    JV_ASSERT(progress->headerbytes > 0);
    progress->verifiedbytes = 0;
    progress->updatesize = -1;
    progress->transferred = 0;
    progress->download_base = progress->headerbytes;
}

void jvvorn2_progress_clear_transferred(jvvorn2_progress *progress) { progress->transferred = 0; }

void jvvorn2_progress_add_transferred(jvvorn2_progress *progress, uint64_t n) { progress->transferred += n; }

void jvvorn2_progress_set_verified(jvvorn2_progress *progress, uint64_t n) { progress->verifiedbytes = n; }

void jvvorn2_progress_start_archive(jvvorn2_progress *progress, uint64_t size)
{
    progress->archive_size = size;
    progress->current = 0;
    /* Lets the new archive be reported even within a second that already had its report. */
    progress->last_report = -1;
}

void jvvorn2_progress_set_missing(jvvorn2_progress *progress, uint64_t n) { progress->missing_bytes = n; }

/* Moves finished bytes into the base and clears current, which would otherwise count them again:
   base 1300 and current 5000 become 6300 and 0 for n = 5000. */
void jvvorn2_progress_add_downloaded(jvvorn2_progress *progress, uint64_t n)
{
    progress->download_base += n;
    progress->current = 0;
}

void jvvorn2_progress_force_report(jvvorn2_progress *progress) { progress->last_report = -1; }

static int32_t whole_seconds(jvvorn2_progress *progress)
{
    /* The hook counts in thousandths of a second, so 2999 still gives second 2. */
    if (jvvorn2_stopwatch_hook != NULL)
        return (int32_t)(jvvorn2_stopwatch_hook() / 1000u);
    uint32_t seconds = 0;
    jv_timer_split(progress->stopwatch);
    jv_timer_gettotal(progress->stopwatch, 0, &seconds, NULL, NULL);
    return (int32_t)seconds;
}

jv_error jvvorn2_progress_report(jvvorn2_progress *progress)
{
    JV_ASSERT(progress != NULL);
    if (progress->callback == NULL && progress->dnld_callback == NULL)
        return 0;
    int32_t seconds = whole_seconds(progress);
    /* Calls at 2.1, 2.9 and 3.0 seconds lead to reports at the first and the last. */
    if (seconds == progress->last_report)
        return 0;
    if (progress->callback != NULL) {
        uint64_t done = progress->headerbytes + progress->verifiedbytes + progress->transferred;
        /* An unknown size is passed on as -1. With headerbytes 1300, verifiedbytes 20000,
           transferred 700 and updatesize 50000, the callback gets 22000 of 51300. */
        int64_t expected = progress->updatesize == -1 ? -1 : (int64_t)progress->headerbytes + progress->updatesize;
        jv_error result = progress->callback(done, expected, progress->callback_data);
        if (result != 0) {
            JV_LOG(JV_LOG_LEVEL_PROGRESS, "progress callback returned %d", result);
            /* The second counts as reported even though the callback asked to stop, so another
               call within it returns 0 without calling back. The download callback is skipped this
               time. */
            progress->last_report = seconds;
            return result;
        }
    }
    /* Until jvvorn2_progress_start_archive has given a size there is no meaningful total, so this
       callback stays silent. */
    if (progress->dnld_callback != NULL && progress->archive_size != 0) {
        uint64_t done = progress->download_base + progress->current;
        uint64_t expected = progress->headerbytes + progress->archive_size + progress->missing_bytes;
        jv_error result = progress->dnld_callback(done, expected, progress->dnld_callback_data);
        if (result != 0) {
            JV_LOG(JV_LOG_LEVEL_PROGRESS, "progress callback returned %d", result);
            progress->last_report = seconds;
            return result;
        }
    }
    progress->last_report = seconds;
    return 0;
}
