/* The telemetry client's handle and records, shared by its handle, event and queue code. */
#ifndef JVLIB_JVDATAPIPELINE_INTERNAL_H
#define JVLIB_JVDATAPIPELINE_INTERNAL_H

#include <stdint.h>

#include "jvlib/jvdatapipeline.h"
#include "jvlib/jvhttp.h"
#include "jvlib/jvlist.h"
#include "jvlib/jvrandom.h"
#include "jvlib/jvstringhash.h"

#define JVDP_TAG_STRING 1
#define JVDP_TAG_BOOLEAN 2
#define JVDP_TAG_INT64 3
#define JVDP_TAG_DOUBLE 4

#define JVDP_QUEUE_NAME "jvdatapipeline-queue.json"
#define JVDP_BATCH_NAME "jvdatapipeline-send.json"

typedef struct jvdp_tag {
    int kind;
    char *text;
    int64_t integer;
    double number;
} jvdp_tag;

typedef struct jvdp_action {
    jvlistlink link;
    char *id;
    char *uri;
    int64_t timestamp;
    int timestamp_set;
    jvjson *context;
} jvdp_action;

typedef struct jvdp_pair {
    jvlistlink link;
    char *key;
    uint64_t integer;
    double number;
    int is_double;
} jvdp_pair;

typedef struct jvdp_counter {
    jvlistlink link;
    char *name;
    uint64_t period_start;
    uint64_t period_end;
    uint64_t value;
    double value_double;
    int value_is_double;
    jvlist *pairs;
} jvdp_counter;

typedef struct jvdp_gauge {
    jvlistlink link;
    char *name;
    int64_t timestamp;
    jvjson *value;
} jvdp_gauge;

typedef struct jvdp_callback {
    jvdatapipeline_lock_callback fn;
    void *user_data;
} jvdp_callback;

struct jvdatapipeline {
    jvhttp *http;
    const char *os_kind;
    char *os_version;
    jvuuid *uuid;
    char *deviceid_filename;
    char *queue_path;
    char *url;
    jvdp_callback queue_lock;
    jvdp_callback queue_unlock;
    jvdp_callback send_lock;
    jvdp_callback send_unlock;
    char *source;
    char *tenant;
    char *base_tenant;
    int32_t consent_product_improvement;
    int32_t consent_tips;
    int32_t consent_offers;
    char *user_analytics_id;
    char *user_domain;
    char *user_language;
    char *app_name;
    char *app_version;
    char *app_package;
    int32_t status_type;
    jvjson *status_context;
    int32_t geo;
    char *app_data_version;
    jvjson *app_data;
    char *error_code;
    char *error_reason;
    int32_t error_category;
    char *error_message;
    char *error_stack_trace;
    jvjson *error_context;
    jvstringhash *tags;
    jvlist *actions;
    jvlist *counters;
    jvlist *gauges;
    char *share_medium;
    jvjson *share_context;
};

/* The 8-bit salt hashed after a device id read from a file. */
extern const char jvdp_salt[];

/* Renders one event of the given type into the empty document: 0 or an error code
 * (202 without a device id). *device_failed is set when the device section failed. */
jv_error jvdp_event_build(jvdatapipeline *dp, jvjson *json, const char *type, int *device_failed);
/* 40 hexadecimal characters, or NULL; from the file when a name is given, else the registry. */
char *jvdp_device_id(const char *filename);
/* Appends one line to the queue file under the queue lock callbacks. */
jv_error jvdp_queue_append(jvdatapipeline *dp, const char *text);
/* Calls a lock callback when set; what calls it names it in the log line. */
jv_error jvdp_callback_call(const jvdp_callback *callback, const char *what);
/* Empties the per-event state. */
void jvdp_event_state_clear(jvdatapipeline *dp);

#endif
