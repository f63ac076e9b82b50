/* The telemetry event's JSON form: its members added in a fixed order, the placeholder
 * device block and the device id. Called by the track calls on the handle's thread. */
#include <string.h>

#include "jvlib/jvfile.h"
#include "jvlib/jvhex.h"
#include "jvlib/jvjson.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvsha1.h"
#include "jvlib/jvtime.h"
#include "platform/RegistryC.h"
#include "toolkit/corvalt/jvdatapipeline/jvdatapipeline_internal.h"

/* Builds one telemetry event as a JSON document from the state held in the handle.
   jvdp_event_build drives the work: it makes the root an object, then passes a stack-allocated
   builder to small helpers that each add a member or a section. The builder carries the first
   error, so the build code runs straight down without testing each add, and the final error is
   returned at the end. The device section takes its id from jvdp_device_id, which hashes text from
   a file or the registry together with a fixed salt. Optional sections are left out when the
   handle has nothing for them. */
#define SDK_VERSION "1.1.78"
/* The LL suffix marks a 64-bit constant; the value does not fit in 32 bits and goes to add_int,
   which takes an int64_t. */
#define SDK_DATE 1661230177000LL
#define SDK_UNKNOWN "XXX_UNIMPLEMENTED_ON_WINDOWS_XXX"
#define PLACEHOLDER "XXX"

/* Hashed after the id text on both the file and the registry path, without its terminating zero.
   Changing one character changes the device id reported for the same machine. */
const char jvdp_salt[] = "Morv_Tavel_Kestin_Wup";

/* ---- device id ---- */

static char *digest_hex(jvsha1 *sha1)
{
    /* Takes over the hash object: it is finalized, read and destroyed here, in that order, so a
       caller must not touch it afterwards. The 20 digest bytes become 40 hexadecimal characters,
       which the caller frees; NULL means the conversion failed. */
    unsigned char digest[20];
    jv_sha1_finalize(sha1);
    jv_sha1_digest(sha1, digest);
    jv_sha1_destroy(sha1);
    char *hex = jv_bin2hex(digest, sizeof digest);
    if (hex == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create SHA-1 digest string");
    return hex;
}

static char *device_id_from_file(const char *filename)
{
    void *data = NULL;
    size_t length = 0;
    if (jv_file_data_load(filename, &data, &length) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to read file '%s'", filename);
        return NULL;
    }
    /* Only the first line counts. Stopping at either CR or LF gives the same id for a file ending
       in LF, CRLF or nothing: "abc\r\n" and "abc" both hash the three bytes "abc". The length
       bound matters because the search does not rely on a terminating zero. */
    const char *text = data;
    size_t line = 0;
    while (line < length && text[line] != '\n' && text[line] != '\r')
        line++;
    jvsha1 *sha1 = jv_sha1_create();
    if (sha1 == NULL) {
        jv_free(data);
        return NULL;
    }
    jv_sha1_init(sha1);
    jv_sha1_update(sha1, text, line);
    jv_sha1_update(sha1, jvdp_salt, strlen(jvdp_salt));
    /* text points into data, so the buffer can be released only once the hash has consumed the
       line. */
    jv_free(data);
    return digest_hex(sha1);
}

/* A registry text value, UTF-16 without its terminator, or NULL. */
static char16_t *registry_text(const char16_t *subkey, const char16_t *name, int view64, size_t *units)
{
    jvregkey *key = NULL;
    long status = jv_reg_open_machine_key(subkey, view64, &key);
    /* A missing key is an expected outcome, since the caller has another place to look, so it
       returns NULL without a log line. Other failures are logged. */
    if (status == JV_REG_NOT_FOUND)
        return NULL;
    if (status != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "RegOpenKeyExW() returned error %ld", status);
        return NULL;
    }
    /* The value is read in two steps: a query without a buffer gives the size in bytes, then a
       second one fills the buffer. An odd size cannot be whole UTF-16 units and is refused. The
       buffer has two extra zeroed bytes, so the text ends in a zero unit even if the stored value
       has none. */
    char16_t *text = NULL;
    uint32_t size = 0;
    status = jv_reg_query_value(key, name, NULL, &size);
    if (status != 0) {
        if (status != JV_REG_NOT_FOUND)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "RegQueryValueExW() returned error %ld", status);
    } else if (size % 2 != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE,
               "RegQueryValueExW() unexpectedly returned length %u which is odd for a wide character string",
               (unsigned)size);
    } else if ((text = jv_calloc(1, (size_t)size + 2)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for value (%lu bytes)", (unsigned long)size + 2);
    } else if ((status = jv_reg_query_value(key, name, text, &size)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "RegGetValueW() returned error %ld", status);
        jv_free(text);
        text = NULL;
    }
    /* Reached on success and on failure alike once the key is open, which is why the branches
       above record their result in text instead of returning. */
    jv_reg_close(key);
    if (text == NULL)
        return NULL;
    /* The stored size may or may not include a terminator, so units are counted up to the first
       zero or the end. A 36-character id stored with its terminator has size 74, giving 37 units,
       and n stops at 36. */
    size_t n = 0;
    while (n < size / 2 && text[n] != 0)
        n++;
    *units = n;
    return text;
}

static void update_utf16le(jvsha1 *sha1, const char16_t *text, size_t units)
{
    for (size_t i = 0; i < units; i++) {
        /* Splitting each unit low byte first fixes the hashed bytes whatever the byte order of the
           host: 0x0041 is hashed as 41 00. */
        unsigned char bytes[2] = {(unsigned char)(text[i] & 0xff), (unsigned char)(text[i] >> 8)};
        jv_sha1_update(sha1, bytes, 2);
    }
}

static char *device_id_from_registry(void)
{
    size_t units = 0;
    /* DeviceGuid takes precedence and MachineGuid is tried only when the first read yields NULL. A
       DeviceGuid that reads as empty is not NULL, so it does not fall through to MachineGuid; it
       is refused below. */
    char16_t *text = registry_text(u"SOFTWARE\\Corvalt\\Datapipeline", u"DeviceGuid", 0, &units);
    if (text == NULL)
        text = registry_text(u"SOFTWARE\\Microsoft\\Cryptography", u"MachineGuid", 1, &units);
    if (text == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to read the device id");
        return NULL;
    }
    if (units == 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "the device id is empty");
        jv_free(text);
        return NULL;
    }
    jvsha1 *sha1 = jv_sha1_create();
    if (sha1 == NULL) {
        jv_free(text);
        return NULL;
    }
    jv_sha1_init(sha1);
    update_utf16le(sha1, text, units);
    /* The salt is widened to two bytes per character to match the UTF-16 id text, so 'M' goes in
       as 4D 00. The file path hashes the salt as single bytes, so the same id text gives different
       digests on the two paths. */
    for (const char *s = jvdp_salt; *s != '\0'; s++)
        jv_sha1_update(sha1, (const unsigned char[]){(unsigned char)*s, 0}, 2);
    jv_free(text);
    return digest_hex(sha1);
}

char *jvdp_device_id(const char *filename)
{
    /* A configured file is final: if it cannot be read the result is NULL, with no fallback to the
       registry. The caller frees the string. */
    return filename != NULL ? device_id_from_file(filename) : device_id_from_registry();
}

/* ---- event ---- */

/* Builder state: the first failure is kept and every later add is skipped. */
typedef struct builder {
    jvjson *json;
    jv_error error;
} builder;

static jvjsonnode *add(builder *b, jvjsonnode *object, const char *key)
{
    /* This test lets callers pass a NULL object after a failure: the helpers that return NULL for
       a section have already set the error, so the NULL is never used as a parent. A failed add is
       recorded as 12. */
    if (b->error != 0)
        return NULL;
    jvjsonnode *node = jv_json_node_object_add(b->json, object, key);
    if (node == NULL)
        b->error = 12;
    return node;
}

static void check(builder *b, jv_error error)
{
    /* Keeps the earliest error, so a later result cannot hide the cause. The call passed as the
       argument has already run by then, so callers test the node for NULL first. */
    if (b->error == 0)
        b->error = error;
}

static void add_text(builder *b, jvjsonnode *object, const char *key, const char *text)
{
    jvjsonnode *node = add(b, object, key);
    if (node != NULL)
        check(b, jv_json_node_set_string(b->json, node, text));
}

static void add_int(builder *b, jvjsonnode *object, const char *key, int64_t value)
{
    jvjsonnode *node = add(b, object, key);
    if (node != NULL)
        check(b, jv_json_node_set_integer(b->json, node, value));
}

static void add_bool(builder *b, jvjsonnode *object, const char *key, int value)
{
    jvjsonnode *node = add(b, object, key);
    if (node != NULL)
        check(b, value ? jv_json_node_set_true(b->json, node) : jv_json_node_set_false(b->json, node));
}

static void set_object(builder *b, jvjsonnode *node)
{
    if (node != NULL)
        check(b, jv_json_node_set_object(b->json, node));
}

static jvjsonnode *add_object(builder *b, jvjsonnode *object, const char *key)
{
    jvjsonnode *node = add(b, object, key);
    set_object(b, node);
    /* Setting the type can fail after the member was added, so the error is tested again and NULL
       is returned instead of a node that is not an object. */
    return b->error == 0 ? node : NULL;
}

/* An object holding the members of the document's root (nothing for none). */
static void add_content(builder *b, jvjsonnode *object, const char *key, jvjson *document)
{
    jvjsonnode *node = add_object(b, object, key);
    /* With no document the member remains as an empty object, so "context" or "data" is still
       present as {}. */
    if (node != NULL && document != NULL)
        check(b, jv_json_node_copy(b->json, node, document));
}

static const char *status_text(int32_t type)
{
    static const char *const texts[] = {"started", "completed", "aborted", "failed"};
    /* Types count from 1: 1 gives "started" and 4 gives "failed". Anything else, including 0,
       gives NULL, and the caller then omits the status section. */
    return type >= 1 && type <= 4 ? texts[type - 1] : NULL;
}

static const char *category_text(int32_t category)
{
    static const char *const texts[] = {"crash", "network", "memory", "disk", "permission", "user", "other"};
    /* Unlike status_text, an unknown category gives an empty string, because the error section is
       written for any non-zero category: 1 gives "crash", 9 gives "". */
    return category >= 1 && category <= 7 ? texts[category - 1] : "";
}

static const char *or_empty(const char *text)
{
    return text != NULL ? text : "";
}

static void add_device(builder *b, jvdatapipeline *dp, jvjsonnode *root, int *device_failed)
{
    /* Returning here leaves *device_failed at 0, so a failure in an earlier section is not
       reported as a device failure. */
    if (b->error != 0)
        return;
    /* The id is fetched before the section is created, so a missing id ends with error 202 and no
       "device" member. */
    char *device_id = jvdp_device_id(dp->deviceid_filename);
    if (device_id == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to find device id hash");
        b->error = 202;
        *device_failed = 1;
        return;
    }
    jvjsonnode *device = add_object(b, root, "device");
    add_text(b, device, "device_id", device_id);
    jv_free(device_id);
    add_text(b, device, "device_type", "other");
    add_text(b, device, "manufacturer", PLACEHOLDER);
    add_text(b, device, "model", PLACEHOLDER);
    add_text(b, device, "architecture", PLACEHOLDER);
    add_int(b, device, "memory", 0);
    add_text(b, device, "timezone", PLACEHOLDER);
    add_int(b, device, "timezone_offset", 0);
    jvjsonnode *display = add_object(b, device, "display_resolution");
    add_int(b, display, "width", 0);
    add_int(b, display, "height", 0);
    jvjsonnode *os = add_object(b, device, "operating_system");
    add_text(b, os, "kind", dp->os_kind);
    add_text(b, os, "version", dp->os_version);
    /* The builder had no error on entry, so an error seen here arose inside this section. */
    if (b->error != 0)
        *device_failed = 1;
}

static void add_tags(builder *b, jvdatapipeline *dp, jvjsonnode *root)
{
    const char *key = NULL;
    void *value = NULL;
    jvstringhashitem *item = jv_stringhash_enumerate_start(dp->tags, &key, &value);
    /* An empty table gives no first item, and the "tags" member is then left out altogether. */
    if (item == NULL)
        return;
    jvjsonnode *tags = add_object(b, root, "tags");
    for (; item != NULL && b->error == 0; item = jv_stringhash_enumerate_next(dp->tags, item, &key, &value)) {
        const jvdp_tag *tag = value;
        jvjsonnode *node = add(b, tags, key);
        if (node == NULL)
            break;
        switch (tag->kind) {
        case JVDP_TAG_STRING:
            check(b, jv_json_node_set_string(b->json, node, tag->text));
            break;
        case JVDP_TAG_BOOLEAN:
            /* A boolean tag keeps its value in the integer field; non-zero is written as true. */
            check(b, tag->integer ? jv_json_node_set_true(b->json, node) : jv_json_node_set_false(b->json, node));
            break;
        case JVDP_TAG_INT64:
            check(b, jv_json_node_set_integer(b->json, node, tag->integer));
            break;
        /* Takes JVDP_TAG_DOUBLE, and also any kind not named above, from the number field. */
        default:
            check(b, jv_json_node_set_double(b->json, node, tag->number));
            break;
        }
    }
}

static void fill_action(builder *b, jvjsonnode *node, const jvdp_action *action)
{
    /* The node arrives without a type, either as the "application_action" member or as an array
       element, and must become an object before members are added. The id and context are written
       each time, the URI and timestamp only when set. */
    set_object(b, node);
    add_text(b, node, "action_id", action->id);
    if (action->uri != NULL)
        add_text(b, node, "action_uri", action->uri);
    if (action->timestamp_set)
        add_int(b, node, "timestamp", action->timestamp);
    add_content(b, node, "context", action->context);
}

static void add_actions(builder *b, jvdatapipeline *dp, jvjsonnode *root)
{
    /* The cast from a list link to its record works because link is the first member of
       jvdp_action. The counter, pair and gauge records rely on the same layout. */
    const jvdp_action *first = (const jvdp_action *)dp->actions->head;
    if (first == NULL)
        return;
    jvjsonnode *node = add(b, root, "application_action");
    if (node == NULL)
        return;
    /* The shape depends on the count: one action is written directly as an object, while two or
       more become an array of such objects in list order. */
    if (first->link.next == NULL) {
        fill_action(b, node, first);
        return;
    }
    check(b, jv_json_node_set_array(b->json, node));
    for (const jvlistlink *link = dp->actions->head; link != NULL && b->error == 0; link = link->next) {
        jvjsonnode *element = jv_json_node_array_add(b->json, node);
        if (element == NULL) {
            check(b, 12);
            break;
        }
        fill_action(b, element, (const jvdp_action *)link);
    }
}

static jvjsonnode *array_element(builder *b, jvjsonnode *array)
{
    /* Returns an element already made into an object, or NULL with the builder's error set, so the
       adds that follow can use the result unchecked. */
    if (b->error != 0)
        return NULL;
    jvjsonnode *element = jv_json_node_array_add(b->json, array);
    if (element == NULL)
        check(b, 12);
    set_object(b, element);
    return b->error == 0 ? element : NULL;
}

static void add_metric(builder *b, jvdatapipeline *dp, jvjsonnode *root)
{
    /* With neither counters nor gauges the "metric" member is omitted; otherwise just the arrays
       that have entries are written. */
    if (dp->counters->head == NULL && dp->gauges->head == NULL)
        return;
    jvjsonnode *metric = add_object(b, root, "metric");
    if (dp->counters->head != NULL) {
        jvjsonnode *array = add(b, metric, "counter");
        if (array != NULL)
            check(b, jv_json_node_set_array(b->json, array));
        for (const jvlistlink *link = dp->counters->head; link != NULL && b->error == 0; link = link->next) {
            const jvdp_counter *counter = (const jvdp_counter *)link;
            jvjsonnode *element = array_element(b, array);
            add_text(b, element, "name", counter->name);
            add_int(b, element, "period_start", (int64_t)counter->period_start);
            add_int(b, element, "period_end", (int64_t)counter->period_end);
            /* The type of "value" varies: a counter without pairs gets the number 0, one with
               pairs gets an object. Pairs a=2 and b=0.5 (a double) give {"a":2,"b":0.5}. */
            if (counter->pairs->head == NULL) {
                add_int(b, element, "value", 0);
                continue;
            }
            jvjsonnode *value = add_object(b, element, "value");
            for (const jvlistlink *p = counter->pairs->head; p != NULL && b->error == 0; p = p->next) {
                const jvdp_pair *pair = (const jvdp_pair *)p;
                jvjsonnode *node = add(b, value, pair->key);
                if (node != NULL)
                    check(b, pair->is_double ? jv_json_node_set_double(b->json, node, pair->number)
                                             : jv_json_node_set_integer(b->json, node, (int64_t)pair->integer));
            }
        }
    }
    if (dp->gauges->head != NULL) {
        jvjsonnode *array = add(b, metric, "gauge");
        if (array != NULL)
            check(b, jv_json_node_set_array(b->json, array));
        for (const jvlistlink *link = dp->gauges->head; link != NULL && b->error == 0; link = link->next) {
            const jvdp_gauge *gauge = (const jvdp_gauge *)link;
            jvjsonnode *element = array_element(b, array);
            add_text(b, element, "name", gauge->name);
            add_int(b, element, "timestamp", gauge->timestamp);
            add_content(b, element, "value", gauge->value);
        }
    }
}

jv_error jvdp_event_build(jvdatapipeline *dp, jvjson *json, const char *type, int *device_failed)
{
    /* Starts with no error; the json document is borrowed from the caller and is not freed here. */
    builder b = {json, 0};
    *device_failed = 0;
    /* Tested before the document is touched. The error section below relies on it when it passes
       error_code on without a NULL check. */
    if (dp->error_category != 0 && dp->error_code == NULL) {
        /* The error section needs its code; an error without one is refused, not sent blank. */
        JV_LOG(JV_LOG_LEVEL_INPUT, "an error of category %d was set without an error code", (int)dp->error_category);
        return 22;
    }
    check(&b, jv_json_node_set_object(json, NULL));
    jvjsonnode *root = NULL;
    /* The root node can be fetched only after the document has been made an object. If this fails,
       root stays NULL and the error makes the later adds skip it. */
    if (b.error == 0 && jv_json_fetch_node(json, &root, NULL) != 0)
        b.error = 12;
    add_text(&b, root, "format", "base-v2-client");
    add_text(&b, root, "source", dp->source != NULL ? dp->source : "_UNSET_");
    add_text(&b, root, "type", type);
    if (dp->tenant != NULL)
        add_text(&b, root, "tenant_id", dp->tenant);
    if (dp->base_tenant != NULL)
        add_text(&b, root, "base_tenant_id", dp->base_tenant);
    /* No UUID is drawn once the build has failed. A failure to make one returns at once, bypassing
       the builder. */
    if (b.error == 0) {
        char *event_id = jv_uuid_random(dp->uuid);
        if (event_id == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to generate a random UUID");
            return 12;
        }
        add_text(&b, root, "event_id", event_id);
        jv_free(event_id);
    }
    jvjsonnode *time = add_object(&b, root, "time");
    add_int(&b, time, "create_timestamp", jv_time(NULL) * 1000);
    jvjsonnode *consent = add_object(&b, root, "consent");
    /* Consent counts as given only when the stored value is exactly 1; 0, 2 or a negative value is
       written as false. */
    add_bool(&b, consent, "product_improvement", dp->consent_product_improvement == 1);
    add_bool(&b, consent, "tips", dp->consent_tips == 1);
    add_bool(&b, consent, "offers", dp->consent_offers == 1);
    add_bool(&b, consent, "force_send", 0);
    /* The analytics id decides whether the section exists. A domain or language set without it is
       not sent; with it, missing ones become empty strings. */
    if (dp->user_analytics_id != NULL) {
        jvjsonnode *user = add_object(&b, root, "user");
        add_text(&b, user, "analytics_id", dp->user_analytics_id);
        add_text(&b, user, "domain", or_empty(dp->user_domain));
        add_text(&b, user, "language", or_empty(dp->user_language));
    }
    jvjsonnode *sdk = add_object(&b, root, "sdk");
    add_text(&b, sdk, "version", SDK_VERSION);
    add_int(&b, sdk, "date", SDK_DATE);
    add_text(&b, sdk, "revision", SDK_UNKNOWN);
    add_text(&b, sdk, "branch", SDK_UNKNOWN);
    jvjsonnode *application = add_object(&b, root, "application");
    add_text(&b, application, "name", dp->app_name != NULL ? dp->app_name : "(unset)");
    add_text(&b, application, "version", dp->app_version != NULL ? dp->app_version : "(unset)");
    add_text(&b, application, "package_name", dp->app_package != NULL ? dp->app_package : "-unset-");
    add_text(&b, application, "language", PLACEHOLDER);
    add_device(&b, dp, root, device_failed);
    const char *status = status_text(dp->status_type);
    if (status != NULL) {
        jvjsonnode *node = add_object(&b, root, "status");
        add_text(&b, node, "type", status);
        add_content(&b, node, "context", dp->status_context);
    }
    /* Written as an empty object on purpose of form: it has no members, and a failure is still
       caught by the builder. */
    add_object(&b, root, "network");
    /* Any non-zero setting adds the section, but its contents are fixed text and hold no real
       location. */
    if (dp->geo != 0) {
        jvjsonnode *geo = add_object(&b, root, "geo");
        add_text(&b, geo, "type", "geoip");
        add_text(&b, geo, "country", "XX");
        add_text(&b, geo, "subdiv", "XX");
        add_text(&b, geo, "city", PLACEHOLDER);
    }
    /* The version decides whether the section exists, so app_data without a version is not
       written. A version without data gives "data" as {}. */
    if (dp->app_data_version != NULL) {
        jvjsonnode *node = add_object(&b, root, "app_data");
        add_text(&b, node, "version", dp->app_data_version);
        add_content(&b, node, "data", dp->app_data);
    }
    if (dp->error_category != 0) {
        jvjsonnode *node = add_object(&b, root, "error");
        add_text(&b, node, "code", dp->error_code);
        add_text(&b, node, "reason", or_empty(dp->error_reason));
        add_text(&b, node, "category", category_text(dp->error_category));
        add_text(&b, node, "message", or_empty(dp->error_message));
        add_text(&b, node, "stack_trace", or_empty(dp->error_stack_trace));
        add_content(&b, node, "context", dp->error_context);
    }
    if (b.error == 0)
        add_tags(&b, dp, root);
    if (b.error == 0)
        add_actions(&b, dp, root);
    if (b.error == 0)
        add_metric(&b, dp, root);
    /* A "share" event has this section even when no medium was set, with "medium" as an empty
       string. A medium left in the handle also adds it to other event types. type must not be
       NULL, as strcmp reads it. */
    if (dp->share_medium != NULL || strcmp(type, "share") == 0) {
        jvjsonnode *node = add_object(&b, root, "share");
        add_text(&b, node, "medium", or_empty(dp->share_medium));
        add_content(&b, node, "context", dp->share_context);
    }
    /* On an error the document may already hold the members added before the failure, so it is
       complete only when 0 is returned. */
    return b.error;
}
