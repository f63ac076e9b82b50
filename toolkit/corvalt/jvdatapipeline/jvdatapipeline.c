/* The telemetry client's handle: creation in order (a failure releases what was made), the
 * persistent configuration, the per-event data and the track calls. One thread at a time
 * per handle. */
#include <string.h>

#include "jvlib/jvhttps.h"
#include "jvlib/jvhost.h"
#include "jvlib/jvjson.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvdatapipeline/jvdatapipeline_internal.h"
#include "toolkit/corvalt/jvservice_url.h"

/* Applied once, when the handle is created. */
#define REQUEST_TIMEOUT_SECONDS 30

/* Destructor given to the tag hash, and also used directly by tag_add() when an insert fails. Only
   a string tag owns a separate text; the other kinds hold their value in the struct. */
static void tag_free(void *value, void *userdata)
{
    (void)userdata;
    jvdp_tag *tag = value;
    if (tag->kind == JVDP_TAG_STRING)
        jv_free(tag->text);
    jv_free(tag);
}

/* Empties the list but keeps it for the next event. Each item is unlinked before it is freed, so
   the list never follows a pointer into released memory. The action's JSON context is not freed,
   because the handle only borrows it. */
static void actions_clear(jvlist *actions)
{
    while (actions->head != NULL) {
        jvdp_action *action = (jvdp_action *)actions->head;
        jv_list_remove(actions, action);
        jv_free(action->id);
        jv_free(action->uri);
        jv_free(action);
    }
}

static void pairs_clear(jvlist *pairs)
{
    while (pairs->head != NULL) {
        jvdp_pair *pair = (jvdp_pair *)pairs->head;
        jv_list_remove(pairs, pair);
        jv_free(pair->key);
        jv_free(pair);
    }
}

/* Also accepts a half-built counter, as jv_datapipeline_add_counter() passes one when a copy or
   list cannot be made; pairs is NULL in that case. */
static void counter_free(jvdp_counter *counter)
{
    if (counter->pairs != NULL) {
        pairs_clear(counter->pairs);
        jv_list_destroy(counter->pairs);
    }
    jv_free(counter->name);
    jv_free(counter);
}

static void counters_clear(jvlist *counters)
{
    while (counters->head != NULL) {
        jvdp_counter *counter = (jvdp_counter *)counters->head;
        jv_list_remove(counters, counter);
        counter_free(counter);
    }
}

/* Frees the name and the item, but not the gauge's JSON value, which is borrowed. */
static void gauges_clear(jvlist *gauges)
{
    while (gauges->head != NULL) {
        jvdp_gauge *gauge = (jvdp_gauge *)gauges->head;
        jv_list_remove(gauges, gauge);
        jv_free(gauge->name);
        jv_free(gauge);
    }
}

/* Resets everything that describes a single event and leaves the configuration (url, tenant,
   consents, application data) untouched. track() runs it after each event, and destroy runs it as
   well. The containers are emptied, not destroyed, and may still be NULL when creation failed
   early. */
void jvdp_event_state_clear(jvdatapipeline *dp)
{
    dp->status_type = 0;
    /* The JSON contexts are dropped without being freed: the setters stored the caller's pointers. */
    dp->status_context = NULL;
    jv_free(dp->error_code);
    jv_free(dp->error_reason);
    jv_free(dp->error_message);
    jv_free(dp->error_stack_trace);
    /* Needed because the handle lives on: a stale pointer would be freed again by the next clear
       or set. */
    dp->error_code = dp->error_reason = dp->error_message = dp->error_stack_trace = NULL;
    dp->error_category = 0;
    dp->error_context = NULL;
    if (dp->tags != NULL)
        jv_stringhash_clear(dp->tags);
    if (dp->actions != NULL)
        actions_clear(dp->actions);
    if (dp->counters != NULL)
        counters_clear(dp->counters);
    if (dp->gauges != NULL)
        gauges_clear(dp->gauges);
    jv_free(dp->share_medium);
    dp->share_medium = NULL;
    dp->share_context = NULL;
}

/* Works on a partly created handle too, since create starts from zeroed memory and the modules and
   containers are checked before release. The items go first, through the event clear, and the
   containers after them. os_kind is not freed because it points to a constant string, and app_data
   is not because it is borrowed. */
void jv_datapipeline_destroy(jvdatapipeline *dp)
{
    if (dp == NULL)
        return;
    jvdp_event_state_clear(dp);
    if (dp->actions != NULL)
        jv_list_destroy(dp->actions);
    if (dp->counters != NULL)
        jv_list_destroy(dp->counters);
    if (dp->gauges != NULL)
        jv_list_destroy(dp->gauges);
    if (dp->tags != NULL)
        jv_stringhash_destroy(dp->tags);
    /* Addresses of the configuration texts the handle owns. A new owned text field must be added
       here or it leaks; the per-event texts are released by the event clear above. */
    char **texts[] = {&dp->os_version, &dp->deviceid_filename, &dp->queue_path, &dp->url, &dp->source,
                      &dp->tenant, &dp->base_tenant, &dp->user_analytics_id, &dp->user_domain,
                      &dp->user_language, &dp->app_name, &dp->app_version, &dp->app_package,
                      &dp->app_data_version};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; i++)
        jv_free(*texts[i]);
    if (dp->uuid != NULL)
        jv_uuid_destroy(dp->uuid);
    if (dp->http != NULL)
        jv_http_destroy(dp->http);
    jv_free(dp);
}

void jv_datapipeline_uninit(void)
{
}

/* Maps the system name to the word stored in the handle, for example Darwin to osx. The match is
   exact and case-sensitive. It does not return NULL: lack of memory gives \"error\" and an
   unlisted system \"unknown\", so neither stops creation. The results are constant strings and
   must not be freed. */
static const char *os_kind(void)
{
    static const struct {
        const char *name;
        const char *kind;
    } kinds[] = {{"Windows", "windows"}, {"Linux", "linux"}, {"Darwin", "osx"}, {"Android", "android"},
                 {"iOS", "ios"}};
    char *name = jv_uname_sysname();
    if (name == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for uname");
        return "error";
    }
    const char *kind = NULL;
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0] && kind == NULL; i++)
        if (strcmp(name, kinds[i].name) == 0)
            kind = kinds[i].kind;
    if (kind == NULL) {
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "unrecognized operating system '%s'", name);
        kind = "unknown";
    }
    jv_free(name);
    return kind;
}

/* Logs, releases whatever has been made so far and returns NULL, so each failing step in create is
   a single return. A NULL handle is fine, as destroy then returns at once. */
static jvdatapipeline *create_failed(jvdatapipeline *dp, const char *message)
{
    JV_LOG(JV_LOG_LEVEL_FAILURE, "%s", message);
    jv_datapipeline_destroy(dp);
    return NULL;
}

jvdatapipeline *jv_datapipeline_create(void)
{
    /* Zeroed memory lets destroy tell which parts exist, and leaves the consents at 0, which
       track() treats as not given. */
    jvdatapipeline *dp = jv_calloc(1, sizeof *dp);
    if (dp == NULL)
        return create_failed(NULL, "not enough memory for jvdatapipeline context");
    dp->http = jv_https_create();
    if (dp->http == NULL)
        return create_failed(dp, "unable to create jvhttp client context");
    jv_http_set_timeout(dp->http, REQUEST_TIMEOUT_SECONDS, 0);
    dp->os_kind = os_kind();
    dp->os_version = jv_uname_version();
    if (dp->os_version == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "jv_uname_version() failed");
        return create_failed(dp, "unable to fetch the operating system version");
    }
    /* On these two systems only the part up to the first blank is kept, cut in place: \"5.10.0
       extra\" becomes \"5.10.0\". os_kind has to be set before this test. */
    if (strcmp(dp->os_kind, "linux") == 0 || strcmp(dp->os_kind, "osx") == 0) {
        char *blank = strchr(dp->os_version, ' ');
        if (blank != NULL)
            *blank = '\0';
    }
    dp->uuid = jv_uuid_create();
    if (dp->uuid == NULL)
        return create_failed(dp, "unable to create the UUID module context");
    /* From here on the hash owns its tags and releases them with tag_free, both when cleared and
       when destroyed. */
    dp->tags = jv_stringhash_create(tag_free, NULL);
    if (dp->tags == NULL)
        return create_failed(dp, "not enough memory for hashtable of tags");
    dp->actions = jv_list_create();
    if (dp->actions == NULL)
        return create_failed(dp, "not enough memory for the application action list");
    dp->counters = jv_list_create();
    if (dp->counters == NULL)
        return create_failed(dp, "not enough memory for the counter list");
    dp->gauges = jv_list_create();
    if (dp->gauges == NULL)
        return create_failed(dp, "not enough memory for the gauge list");
    return dp;
}

/* ---- configuration ---- */

/* Copies value into *slot; an equal text is kept, NULL clears; a failed copy keeps the old. */
static jv_error text_set(char **slot, const char *value)
{
    if (value == NULL) {
        jv_free(*slot);
        *slot = NULL;
        return 0;
    }
    if (*slot != NULL && strcmp(*slot, value) == 0)
        return 0;
    /* The copy is made before the old text is freed, so a failure changes nothing and value may
       even point into the old text. */
    char *copy = jv_strdup(value);
    if (copy == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for copy of the value");
        return 12;
    }
    jv_free(*slot);
    *slot = copy;
    return 0;
}

/* Passes the generator to the UUID module; the handle keeps no reference of its own. */
void jv_datapipeline_set_random(jvdatapipeline *dp, jvrandom *random)
{
    JV_ASSERT(dp != NULL);
    jv_uuid_set_random(dp->uuid, random);
}

/* Stores the function together with its own user data, so a lock and its unlock callback can
   receive different pointers. Setting one replaces the previous pair. */
#define CALLBACK_SETTER(name, member)                                                         \
    void name(jvdatapipeline *dp, jvdatapipeline_lock_callback callback, void *user_data)      \
    {                                                                                         \
        JV_ASSERT(dp != NULL);                                                                \
        dp->member.fn = callback;                                                             \
        dp->member.user_data = user_data;                                                     \
    }
/* The queue and the sending have separate locks. Set both halves of a pair; these setters do not
   check that a lock has its matching unlock. */
CALLBACK_SETTER(jv_datapipeline_set_queue_lock_callback, queue_lock)
CALLBACK_SETTER(jv_datapipeline_set_queue_unlock_callback, queue_unlock)
CALLBACK_SETTER(jv_datapipeline_set_send_lock_callback, send_lock)
CALLBACK_SETTER(jv_datapipeline_set_send_unlock_callback, send_unlock)

jv_error jv_datapipeline_set_deviceid_filename(jvdatapipeline *dp, const char *filename)
{
    JV_ASSERT(dp != NULL);
    if (filename == NULL) {
        jv_free(dp->deviceid_filename);
        dp->deviceid_filename = NULL;
        return 0;
    }
    /* Copy first, free later, as in text_set(): when memory runs out the old name stays in force.
       An equal name is copied again here. */
    char *copy = jv_strdup(filename);
    if (copy == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for deviceid filename");
        return 12;
    }
    jv_free(dp->deviceid_filename);
    dp->deviceid_filename = copy;
    return 0;
}

jv_error jv_datapipeline_set_queue_path(jvdatapipeline *dp, const char *path)
{
    JV_ASSERT(dp != NULL);
    return text_set(&dp->queue_path, path);
}

/* Certificate settings go straight to the HTTP client and its error is returned unchanged; nothing
   is stored in this handle. */
jv_error jv_datapipeline_set_ca_filename(jvdatapipeline *dp, const char *filename)
{
    JV_ASSERT(dp != NULL);
    return jv_http_set_ca_filename(dp->http, filename);
}

jv_error jv_datapipeline_set_ca_path(jvdatapipeline *dp, const char *path)
{
    JV_ASSERT(dp != NULL);
    return jv_http_set_ca_path(dp->http, path);
}

/* Replaces the handle's url through the shared service URL helper. Until one is set, track() fails
   with 22 for events that pass the consent check. */
jv_error jv_datapipeline_set_url(jvdatapipeline *dp, const char *url)
{
    JV_ASSERT(dp != NULL);
    return jvservice_set_url(&dp->url, url);
}

/* Unlike the queue path, these texts may not be NULL, so the clearing branch of text_set() is not
   reached through them. */
#define TEXT_SETTER(name, member)                   \
    jv_error name(jvdatapipeline *dp, const char *value) \
    {                                               \
        JV_ASSERT(dp != NULL);                      \
        JV_ASSERT(value != NULL);                   \
        return text_set(&dp->member, value);        \
    }
/* The last setter in this group, the share medium, is different: it belongs to one event and is
   cleared after each track call, while the others last as long as the handle. */
TEXT_SETTER(jv_datapipeline_set_source, source)
TEXT_SETTER(jv_datapipeline_set_tenant, tenant)
TEXT_SETTER(jv_datapipeline_set_base_tenant, base_tenant)
TEXT_SETTER(jv_datapipeline_set_user_analytics_id, user_analytics_id)
TEXT_SETTER(jv_datapipeline_set_user_domain, user_domain)
TEXT_SETTER(jv_datapipeline_set_user_language, user_language)
TEXT_SETTER(jv_datapipeline_set_application_name, app_name)
TEXT_SETTER(jv_datapipeline_set_application_version, app_version)
TEXT_SETTER(jv_datapipeline_set_application_package, app_package)
TEXT_SETTER(jv_datapipeline_set_share_medium, share_medium)

void jv_datapipeline_set_consent_product_improvement(jvdatapipeline *dp, int32_t consent)
{
    JV_ASSERT(dp != NULL);
    /* track() tests for exactly 1; any other value, including the initial 0, holds back the event
       types that need consent. */
    dp->consent_product_improvement = consent;
}

void jv_datapipeline_set_consent_tips(jvdatapipeline *dp, int32_t consent)
{
    JV_ASSERT(dp != NULL);
    dp->consent_tips = consent;
}

void jv_datapipeline_set_consent_offers(jvdatapipeline *dp, int32_t consent)
{
    JV_ASSERT(dp != NULL);
    dp->consent_offers = consent;
}

void jv_datapipeline_set_geo(jvdatapipeline *dp, int32_t geo)
{
    JV_ASSERT(dp != NULL);
    dp->geo = geo;
}

/* The version is copied but data is only borrowed, so the caller must keep it alive for as long as
   events are tracked. If the copy fails, the old data stays in place, so version and data do not
   get mixed. */
jv_error jv_datapipeline_set_application_data(jvdatapipeline *dp, const char *version, jvjson *data)
{
    JV_ASSERT(dp != NULL);
    jv_error result = text_set(&dp->app_data_version, version);
    if (result == 0)
        dp->app_data = data;
    return result;
}

/* ---- per event ---- */

jv_error jv_datapipeline_set_status(jvdatapipeline *dp, int32_t type, jvjson *context)
{
    JV_ASSERT(dp != NULL);
    dp->status_type = type;
    /* Borrowed until the next track call or destroy, which forgets the pointer without freeing it. */
    dp->status_context = context;
    return 0;
}

/* A NULL text is valid and leaves a NULL copy. Since a failed copy is NULL as well, the return
   value is what tells the two apart. */
static int copy_optional(const char *text, char **copy)
{
    *copy = NULL;
    if (text == NULL)
        return 0;
    *copy = jv_strdup(text);
    return *copy != NULL ? 0 : -1;
}

/* Replaces the whole error at once. All four copies are made before any old text is freed, so a
   failure leaves the earlier error complete. A NULL text clears its field, and context is
   borrowed. */
jv_error jv_datapipeline_set_error(jvdatapipeline *dp, const char *code, const char *reason, int32_t category,
                                   const char *message, const char *stack_trace, jvjson *context)
{
    JV_ASSERT(dp != NULL);
    char *copies[4] = {NULL, NULL, NULL, NULL};
    const char *texts[4] = {code, reason, message, stack_trace};
    for (int i = 0; i < 4; i++) {
        if (copy_optional(texts[i], &copies[i]) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for copy of the value");
            /* Only the copies before the failed one exist: if the third fails (i is 2), entries 0
               and 1 are freed. */
            for (int j = 0; j < i; j++)
                jv_free(copies[j]);
            return 12;
        }
    }
    jv_free(dp->error_code);
    jv_free(dp->error_reason);
    jv_free(dp->error_message);
    jv_free(dp->error_stack_trace);
    dp->error_code = copies[0];
    dp->error_reason = copies[1];
    dp->error_category = category;
    dp->error_message = copies[2];
    dp->error_stack_trace = copies[3];
    dp->error_context = context;
    return 0;
}

/* Shared by the typed tag functions. The caller passes kind and value in model, which is copied to
   the heap; text is used for string tags only and duplicated, so the caller keeps its own. */
static jv_error tag_add(jvdatapipeline *dp, const char *key, jvdp_tag model, const char *text)
{
    JV_ASSERT(dp != NULL);
    JV_ASSERT(key != NULL);
    jvdp_tag *tag = jv_malloc(sizeof *tag);
    if (tag == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for a tag");
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for tag context");
        return 12;
    }
    *tag = model;
    if (model.kind == JVDP_TAG_STRING) {
        tag->text = jv_strdup(text);
        if (tag->text == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for a tag string value");
            jv_free(tag);
            return 12;
        }
    }
    /* On success the hash takes over the tag. On failure it is still ours, and tag_free() also
       releases a string's text. */
    if (jv_stringhash_add(dp->tags, key, tag) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for adding a tag");
        tag_free(tag, NULL);
        return 12;
    }
    return 0;
}

jv_error jv_datapipeline_tag_add_string(jvdatapipeline *dp, const char *key, const char *value)
{
    JV_ASSERT(value != NULL);
    return tag_add(dp, key, (jvdp_tag){.kind = JVDP_TAG_STRING}, value);
}

jv_error jv_datapipeline_tag_add_true(jvdatapipeline *dp, const char *key)
{
    /* Booleans share the integer field, with 1 for true and 0 for false; kind keeps them apart
       from int64 tags. */
    return tag_add(dp, key, (jvdp_tag){.kind = JVDP_TAG_BOOLEAN, .integer = 1}, NULL);
}

jv_error jv_datapipeline_tag_add_false(jvdatapipeline *dp, const char *key)
{
    return tag_add(dp, key, (jvdp_tag){.kind = JVDP_TAG_BOOLEAN, .integer = 0}, NULL);
}

jv_error jv_datapipeline_tag_add_int64(jvdatapipeline *dp, const char *key, int64_t value)
{
    return tag_add(dp, key, (jvdp_tag){.kind = JVDP_TAG_INT64, .integer = value}, NULL);
}

jv_error jv_datapipeline_tag_add_double(jvdatapipeline *dp, const char *key, double value)
{
    return tag_add(dp, key, (jvdp_tag){.kind = JVDP_TAG_DOUBLE, .number = value}, NULL);
}

/* Starts a counter without values; the pair functions fill it afterwards. The period limits are
   stored as given, with no check that start comes before end. */
jv_error jv_datapipeline_add_counter(jvdatapipeline *dp, const char *name, uint64_t period_start,
                                     uint64_t period_end)
{
    JV_ASSERT(dp != NULL);
    JV_ASSERT(name != NULL);
    jvdp_counter *counter = jv_calloc(1, sizeof *counter);
    if (counter == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for a counter");
        return 12;
    }
    counter->name = jv_strdup(name);
    if (counter->name == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for counter name");
        counter_free(counter);
        return 12;
    }
    counter->pairs = jv_list_create();
    if (counter->pairs == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for counter value pair list");
        counter_free(counter);
        return 12;
    }
    counter->period_start = period_start;
    counter->period_end = period_end;
    /* Linked only when complete, so a failure above never leaves a half-built counter in the list.
       Being the tail makes it the target of the following pairs. */
    jv_list_add_tail(dp->counters, counter);
    return 0;
}

/* Adds to the counter added last. After counter a, pair x, counter b, pair y, the pair x is in a
   and y in b. Without any counter it returns 207, which is also the case right after a track call,
   as that empties the list. */
static jv_error pair_add(jvdatapipeline *dp, const char *key, jvdp_pair model)
{
    JV_ASSERT(dp != NULL);
    JV_ASSERT(key != NULL);
    jvdp_counter *counter = (jvdp_counter *)dp->counters->tail;
    if (counter == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no counter present for adding a pair");
        return 207;
    }
    jvdp_pair *pair = jv_malloc(sizeof *pair);
    if (pair == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for a counter pair");
        return 12;
    }
    *pair = model;
    pair->key = jv_strdup(key);
    if (pair->key == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for a counter pair key name");
        jv_free(pair);
        return 12;
    }
    jv_list_add_tail(counter->pairs, pair);
    return 0;
}

jv_error jv_datapipeline_add_counter_pair_uint64(jvdatapipeline *dp, const char *key, uint64_t value)
{
    /* is_double stays 0 here, which marks integer as the field in use; the double variant sets it
       to 1 and fills number. */
    return pair_add(dp, key, (jvdp_pair){.integer = value});
}

jv_error jv_datapipeline_add_counter_pair_double(jvdatapipeline *dp, const char *key, double value)
{
    return pair_add(dp, key, (jvdp_pair){.number = value, .is_double = 1});
}

void jv_datapipeline_set_counter_value_uint64(jvdatapipeline *dp, uint64_t value)
{
    JV_ASSERT(dp != NULL);
    (void)value;
    JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "setting a counter value not implemented");
}

void jv_datapipeline_set_counter_value_double(jvdatapipeline *dp, double value)
{
    JV_ASSERT(dp != NULL);
    (void)value;
    JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "setting a counter value not implemented");
}

/* Copies the name but borrows the JSON value, which must live until the event has been tracked.
   Names are not compared, so adding the same one twice gives two entries. */
jv_error jv_datapipeline_add_gauge(jvdatapipeline *dp, const char *name, int64_t timestamp, jvjson *value)
{
    JV_ASSERT(dp != NULL);
    JV_ASSERT(name != NULL);
    jvdp_gauge *gauge = jv_calloc(1, sizeof *gauge);
    if (gauge == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for a gauge");
        return 12;
    }
    gauge->name = jv_strdup(name);
    if (gauge->name == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for gauge name");
        jv_free(gauge);
        return 12;
    }
    gauge->timestamp = timestamp;
    gauge->value = value;
    jv_list_add_tail(dp->gauges, gauge);
    return 0;
}

/* Opens a new action holding only its id. The URI, timestamp and context setters then work on this
   newest action, so each action has to be completed before the next is added. */
jv_error jv_datapipeline_add_application_action_id(jvdatapipeline *dp, const char *action_id)
{
    JV_ASSERT(dp != NULL);
    JV_ASSERT(action_id != NULL);
    jvdp_action *action = jv_calloc(1, sizeof *action);
    if (action == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for an application action");
        return 12;
    }
    action->id = jv_strdup(action_id);
    if (action->id == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for action id");
        jv_free(action);
        return 12;
    }
    jv_list_add_tail(dp->actions, action);
    return 0;
}

/* Finds the action that the setters below modify. NULL means none was added since the last track
   call, which they turn into 207; what only completes the log message. */
static jvdp_action *last_action(jvdatapipeline *dp, const char *what)
{
    JV_ASSERT(dp != NULL);
    jvdp_action *action = (jvdp_action *)dp->actions->tail;
    if (action == NULL)
        JV_LOG(JV_LOG_LEVEL_INPUT, "no application action present for adding an action %s", what);
    return action;
}

jv_error jv_datapipeline_set_application_action_uri(jvdatapipeline *dp, const char *uri)
{
    JV_ASSERT(uri != NULL);
    jvdp_action *action = last_action(dp, "URI");
    /* Through text_set(), setting a second URI on the same action replaces the first. */
    return action == NULL ? 207 : text_set(&action->uri, uri);
}

jv_error jv_datapipeline_set_application_action_timestamp(jvdatapipeline *dp, int64_t timestamp)
{
    jvdp_action *action = last_action(dp, "timestamp");
    if (action == NULL)
        return 207;
    action->timestamp = timestamp;
    /* A separate flag, because 0 is itself a possible timestamp and could not mean that none was
       set. */
    action->timestamp_set = 1;
    return 0;
}

jv_error jv_datapipeline_set_application_action_context(jvdatapipeline *dp, jvjson *context)
{
    jvdp_action *action = last_action(dp, "context");
    if (action == NULL)
        return 207;
    /* Borrowed: clearing the actions frees the id and URI but not this. */
    action->context = context;
    return 0;
}

jv_error jv_datapipeline_set_share_context(jvdatapipeline *dp, jvjson *context)
{
    JV_ASSERT(dp != NULL);
    dp->share_context = context;
    return 0;
}

/* ---- track calls ---- */

static int consent_free_type(const char *type)
{
    /* Event types that are queued even without product improvement consent. The comparison is
       exact, so signin is listed while signout still needs consent. */
    static const char *const types[] = {"install", "launch", "signin", "rating", "uninstall"};
    for (size_t i = 0; i < sizeof types / sizeof types[0]; i++)
        if (strcmp(type, types[i]) == 0)
            return 1;
    return 0;
}

/* Common path of the track functions: check consent and url, build the JSON tree from the handle,
   turn it into text and append that to the queue. Nothing is sent from here. Whatever the outcome,
   the per-event data is gone afterwards, so a caller that retries must set it again. */
static jv_error track(jvdatapipeline *dp, const char *type)
{
    JV_ASSERT(dp != NULL);
    jv_error result = 0;
    char *text = NULL;
    jvjson *json = jv_json_create();
    if (json == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create jvjson context");
        result = 12;
        goto done;
    }
    /* An event held back for lack of consent is no error: result is still 0, so the caller cannot
       tell it from a queued one. As this comes before the url test, a missing url is not reported
       for such events. */
    if (dp->consent_product_improvement != 1 && !consent_free_type(type))
        goto done;
    if (dp->url == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the server base URL is not set");
        result = 22;
        goto done;
    }
    /* Only selects the log message below; the returned error is the same either way. */
    int device_failed = 0;
    result = jvdp_event_build(dp, json, type, &device_failed);
    if (result != 0) {
        if (device_failed)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to generate Core::device information, error %d (%s)", result,
                   jv_error_string(result));
        else
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to generate JSON tree, error %d (%s)", result,
                   jv_error_string(result));
        goto done;
    }
    text = jv_json_output(json);
    if (text == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for json payload");
        result = 12;
        goto done;
    }
    /* The event holds the device id: trace level only, never standard output. */
    JV_LOG(JV_LOG_LEVEL_TRACE, "json: '%s'", text);
    result = jvdp_queue_append(dp, text);
    if (result != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to enqueue event, error %d (%s)", result, jv_error_string(result));
done:
    /* Every path ends here, including the early ones, so tags or counters of a dropped or failed
       event cannot turn up in the next one. */
    jvdp_event_state_clear(dp);
    jv_free(text);
    if (json != NULL)
        jv_json_destroy(json);
    return result;
}

/* The type string does two jobs: it is passed to the event builder and it is looked up in the list
   of consent-free types. */
#define TRACK(name, type)             \
    jv_error name(jvdatapipeline *dp) \
    {                                 \
        return track(dp, type);       \
    }
TRACK(jv_datapipeline_track_install, "install")
TRACK(jv_datapipeline_track_launch, "launch")
TRACK(jv_datapipeline_track_close, "close")
TRACK(jv_datapipeline_track_crash, "crash")
TRACK(jv_datapipeline_track_signin, "signin")
TRACK(jv_datapipeline_track_signout, "signout")
TRACK(jv_datapipeline_track_suspend, "suspend")
TRACK(jv_datapipeline_track_resume, "resume")
TRACK(jv_datapipeline_track_metric, "metric")
TRACK(jv_datapipeline_track_uninstall, "uninstall")
TRACK(jv_datapipeline_track_account, "account")
TRACK(jv_datapipeline_track_application_action, "application_action")
TRACK(jv_datapipeline_track_marketing, "marketing")
TRACK(jv_datapipeline_track_rating, "rating")
TRACK(jv_datapipeline_track_user_interaction, "user_interaction")

jv_error jv_datapipeline_track_share(jvdatapipeline *dp)
{
    JV_ASSERT(dp != NULL);
    /* A missing medium is only logged; the event still goes through the usual path. The test must
       come before track(), which clears the medium. */
    if (dp->share_medium == NULL)
        JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "share medium is not set");
    return track(dp, "share");
}
