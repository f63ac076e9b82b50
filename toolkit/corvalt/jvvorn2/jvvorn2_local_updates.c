/* The latest known version per channel and the sharing try-later back-off. Every operation
 * holds the handle's local updates mutex for its list work and logs after releasing it
 * (the sharing server's threads read the list while the owner downloads). */
#include <string.h>

#include "jvlib/jvdir.h"
#include "jvlib/jvlist.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvmutex.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvutf8fs.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

/* When the list cannot be made, the mutex is taken down again and its pointer cleared, so both
   members end up NULL, a state the destroy function accepts. Either failure returns 12. */
jv_error jvvorn2_local_updates_create(jvvorn2 *vorn2)
{
    if ((vorn2->local_updates_mutex = jv_mutex_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create local_updates list mutex");
        return 12;
    }
    if ((vorn2->local_updates = jv_list_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create local_updates list");
        jv_mutex_destroy(vorn2->local_updates_mutex);
        vorn2->local_updates_mutex = NULL;
        return 12;
    }
    return 0;
}

/* The list link lies inside the entry, so the entry must be off its list before it comes here. The
   channel text is the entry's own copy and goes with it. */
static void entry_destroy(jvvorn2_local_update_channel *entry)
{
    jv_free(entry->channel);
    jv_free(entry);
}

/* Takes the head off until none is left; the list itself stays usable. It takes no lock, so the
   caller either holds the mutex, as the rebuild does, or is the last user, as in the destroy
   function. */
void jvvorn2_local_updates_clear(jvlist *list)
{
    while (list->head != NULL) {
        jvvorn2_local_update_channel *entry = (jvvorn2_local_update_channel *)list->head;
        jv_list_remove(list, entry);
        entry_destroy(entry);
    }
}

/* Copes with either member being NULL and can be called twice. The mutex is not taken here, so no
   other thread may still be using the list. */
void jvvorn2_local_updates_destroy(jvvorn2 *vorn2)
{
    if (vorn2->local_updates != NULL) {
        jvvorn2_local_updates_clear(vorn2->local_updates);
        jv_list_destroy(vorn2->local_updates);
        vorn2->local_updates = NULL;
    }
    if (vorn2->local_updates_mutex != NULL)
        jv_mutex_destroy(vorn2->local_updates_mutex);
    vorn2->local_updates_mutex = NULL;
}

/* A link is cast straight to its entry, which requires the link to stay the first member of the
   entry type. The result still belongs to the list: use it only while the mutex is held, since a
   removal or a rebuild frees it. */
jvvorn2_local_update_channel *jvvorn2_local_updates_find(jvlist *list, const char *channel)
{
    for (jvlistlink *link = list->head; link != NULL; link = link->next)
        if (strcmp(((jvvorn2_local_update_channel *)link)->channel, channel) == 0)
            return (jvvorn2_local_update_channel *)link;
    return NULL;
}

jvvorn2_local_update_channel *jvvorn2_local_updates_get(jvlist *list, const char *channel)
{
    jvvorn2_local_update_channel *entry = jvvorn2_local_updates_find(list, channel);
    if (entry != NULL)
        return entry;
    /* Zero filling matters: version 0 lets the first positive version be accepted, and a zero
       stamp means that no back-off has begun. */
    entry = jv_calloc(1, sizeof *entry);
    if (entry == NULL || (entry->channel = jv_strdup(channel)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "memory allocation failed");
        jv_free(entry);
        return NULL;
    }
    jv_list_add_tail(list, entry);
    return entry;
}

/* Under the mutex: a version above 0 and not below the recorded one is kept, and clears
 * the try-later stamp. Whether the entry could be had. */
static int record_version(jvvorn2 *vorn2, const char *channel, int64_t version)
{
    jvvorn2_local_update_channel *entry = jvvorn2_local_updates_get(vorn2->local_updates, channel);
    if (entry == NULL)
        return 0;
    /* With 7 recorded, 6 changes nothing, 7 only clears the stamp, and 9 replaces the number and
       clears the stamp. A version of 0 or less still leaves the channel with an entry. */
    if (version > 0 && version >= entry->version) {
        entry->version = version;
        entry->trylater = 0;
    }
    return 1;
}

void jvvorn2_local_updates_set_version(jvvorn2 *vorn2, const char *channel, int64_t version)
{
    jv_mutex_lock(vorn2->local_updates_mutex);
    int recorded = record_version(vorn2, channel, version);
    jv_mutex_unlock(vorn2->local_updates_mutex);
    if (recorded)
        JV_LOG(JV_LOG_LEVEL_NOTABLE, "channel '%s' latest version:'%lld'", channel, (long long)version);
}

int64_t jvvorn2_local_updates_get_version(jvvorn2 *vorn2, const char *channel)
{
    jv_mutex_lock(vorn2->local_updates_mutex);
    jvvorn2_local_update_channel *entry = jvvorn2_local_updates_find(vorn2->local_updates, channel);
    /* The number is copied while the lock is held because the entry may be freed afterwards. 0
       stands both for an unknown channel and for an entry with no accepted version. */
    int64_t version = entry != NULL ? entry->version : 0;
    jv_mutex_unlock(vorn2->local_updates_mutex);
    return version;
}

jv_error jvvorn2_local_updates_remove(jvvorn2 *vorn2, const char *channel)
{
    jv_mutex_lock(vorn2->local_updates_mutex);
    jvvorn2_local_update_channel *entry = jvvorn2_local_updates_find(vorn2->local_updates, channel);
    if (entry != NULL) {
        jv_list_remove(vorn2->local_updates, entry);
        entry_destroy(entry);
    }
    jv_mutex_unlock(vorn2->local_updates_mutex);
    if (entry == NULL)
        return JV_ERROR_NOT_FOUND;
    JV_LOG(JV_LOG_LEVEL_PROGRESS, "Removed jvvorn2_local_update_channel for '%s'", channel);
    return 0;
}

int jvvorn2_local_updates_rebuild(jvvorn2 *vorn2, const char *datadir)
{
    /* The lock covers only the clearing, so another thread can see an empty or partly filled list
       until the scan ends. */
    jv_mutex_lock(vorn2->local_updates_mutex);
    jvvorn2_local_updates_clear(vorn2->local_updates);
    jv_mutex_unlock(vorn2->local_updates_mutex);
    jvutf8dir *dir = jv_utf8dir_open(datadir);
    /* A data folder that cannot be opened counts as one without channels: the list stays empty and
       the result is still 0. */
    if (dir == NULL)
        return 0;
    while (jv_utf8dir_next(dir) == 0) {
        const char *name = jv_utf8dir_fetch_name(dir);
        if (name == NULL || jv_utf8dir_is_directory(dir) != 1 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        char *header_path = jv_strdupf("%s%c%s%cheader.json", datadir, JVVORN2_SEPARATOR, name, JVVORN2_SEPARATOR);
        int exists = header_path != NULL && jv_utf8file_exists(header_path);
        jv_free(header_path);
        /* only a folder that is a valid channel name can hold one */
        if (!exists || !jvvorn2_channel_name_valid(name))
            continue;
        jvvorn2_header *header = jvvorn2_header_load(vorn2, name);
        if (header == NULL)
            continue;
        /* The key is the name inside the header, not the folder's. This call takes the mutex
           itself, so the lock is not held during the disk reads. */
        jvvorn2_local_updates_set_version(vorn2, header->typestring, header->version);
        jvvorn2_header_destroy(header);
    }
    jv_utf8dir_destroy(dir);
    return 0;
}

jv_error jvvorn2_local_updates_trylater(jvvorn2 *vorn2, const char *channel)
{
    int64_t now = jvvorn2_now();
    /* Counted in seconds, like the stamps it is compared with; only the log line turns it into
       minutes. */
    int64_t backoff = (int64_t)vorn2->peerwave.trylater_backoff;
    int64_t remaining = 0;
    jv_error result = JV_ERROR_NOT_FOUND;
    jv_mutex_lock(vorn2->local_updates_mutex);
    /* a channel never held has nothing a peer could send a difference against */
    jvvorn2_local_update_channel *entry = jvvorn2_local_updates_find(vorn2->local_updates, channel);
    if (entry != NULL) {
        /* The first request starts the wait. A stamp later than now means the clock was set back,
           so the wait starts afresh instead of lasting until the clock catches up. */
        if (entry->trylater == 0 || entry->trylater > now) {
            entry->trylater = now;
            remaining = backoff;
            result = JV_ERROR_IN_PROGRESS;
        } else if (now - entry->trylater <= backoff) {
            /* With a back-off of 3600 and a stamp of 1000, a call at 2800 leaves 1800 seconds,
               logged as 30 minutes. From 4601 on the result is JV_ERROR_NOT_FOUND, and the old
               stamp stays until a version is recorded. */
            remaining = backoff - (now - entry->trylater);
            result = JV_ERROR_IN_PROGRESS;
        }
    }
    jv_mutex_unlock(vorn2->local_updates_mutex);
    JV_LOG(JV_LOG_LEVEL_NOTABLE, "Handled peerwave 'trylater' response: result:%d, timeout ends in %u min.", result,
           (unsigned)(remaining / 60));
    return result;
}
