/* The library's telemetry client: a handle collects the data of one event at a time, each
 * track call appends the event as one JSON line to a queue file, and jv_datapipeline_send
 * uploads the queued events one request per event. Results are jv_error codes, 0 success.
 * One thread at a time per handle; the lock callbacks keep handles and processes that share
 * a queue folder apart. */
#ifndef JVLIB_JVDATAPIPELINE_H
#define JVLIB_JVDATAPIPELINE_H

#include <stdint.h>
#include <uchar.h>

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"
#include "jvlib/jvjson.h"
#include "jvlib/jvrandom.h"

/* Declares the C interface through which a program reports its usage events, with a UTF-16 layer
   over the calls that take text. A handle carries two kinds of state: configuration, which
   outlives events, and the parts of the event being built. The usual path is to create a handle,
   configure it, add the event's parts, make one track call to queue them, and later send. Since
   the track calls take nothing but the handle, whatever an event should say has to be on it
   beforehand. Queueing and uploading are separate steps, so a successful track call does not mean
   that the event has left the machine. */
JV_BEGIN_DECLS

typedef struct jvdatapipeline jvdatapipeline;
/* Called with its user data; 0 or an error code. */
typedef jv_error (*jvdatapipeline_lock_callback)(void *user_data);

/* Meant for the type argument of jv_datapipeline_set_status. The numbers start at 1, so a zeroed
   variable matches none of them. */
#define JV_DATAPIPELINE_STATUS_STARTED 1
#define JV_DATAPIPELINE_STATUS_COMPLETED 2
#define JV_DATAPIPELINE_STATUS_ABORTED 3
#define JV_DATAPIPELINE_STATUS_FAILED 4

/* Meant for the category argument of jv_datapipeline_set_error. They are not jv_error codes: a
   failed call's result, such as 12 or 22, has to be mapped to one of these seven first, and the
   plain int32_t parameter means the compiler will not catch a mix-up. */
#define JV_DATAPIPELINE_ERROR_CRASH 1
#define JV_DATAPIPELINE_ERROR_NETWORK 2
#define JV_DATAPIPELINE_ERROR_MEMORY 3
#define JV_DATAPIPELINE_ERROR_DISK 4
#define JV_DATAPIPELINE_ERROR_PERMISSION 5
#define JV_DATAPIPELINE_ERROR_USER 6
#define JV_DATAPIPELINE_ERROR_OTHER 7

/* ---- life cycle ---- */
JV_EXPORT jvdatapipeline *jv_datapipeline_create(void);
JV_EXPORT void jv_datapipeline_destroy(jvdatapipeline *dp);
/* Takes no handle, so unlike destroy it cannot be aimed at a single one. */
JV_EXPORT void jv_datapipeline_uninit(void);
/* 0 when everything queued was handled, 214 when more waits (call again), else an error. */
JV_EXPORT jv_error jv_datapipeline_send(jvdatapipeline *dp);

/* ---- configuration, kept until replaced ---- */
JV_EXPORT void jv_datapipeline_set_random(jvdatapipeline *dp, jvrandom *random);
/* Lock and unlock are registered by separate calls, each with its own user data. Both have to lead
   to the same lock object, or the unlock releases something other than what was taken. */
JV_EXPORT void jv_datapipeline_set_queue_lock_callback(jvdatapipeline *dp, jvdatapipeline_lock_callback callback,
                                                       void *user_data);
JV_EXPORT void jv_datapipeline_set_queue_unlock_callback(jvdatapipeline *dp, jvdatapipeline_lock_callback callback,
                                                         void *user_data);
/* Give this pair a lock of its own rather than the queue's: if both were ever held at once, a
   single non-recursive lock would deadlock. */
JV_EXPORT void jv_datapipeline_set_send_lock_callback(jvdatapipeline *dp, jvdatapipeline_lock_callback callback,
                                                      void *user_data);
JV_EXPORT void jv_datapipeline_set_send_unlock_callback(jvdatapipeline *dp, jvdatapipeline_lock_callback callback,
                                                        void *user_data);
/* This text setting has no UTF-16 twin below, so a caller holding a UTF-16 name converts it to
   UTF-8 itself. */
JV_EXPORT jv_error jv_datapipeline_set_deviceid_filename(jvdatapipeline *dp, const char *filename);
JV_EXPORT jv_error jv_datapipeline_set_queue_path(jvdatapipeline *dp, const char *path);
JV_EXPORT jv_error jv_datapipeline_set_ca_filename(jvdatapipeline *dp, const char *filename);
JV_EXPORT jv_error jv_datapipeline_set_ca_path(jvdatapipeline *dp, const char *path);
/* "https://" only (else 22, the old URL kept); "/" appended when missing. */
JV_EXPORT jv_error jv_datapipeline_set_url(jvdatapipeline *dp, const char *url);
JV_EXPORT jv_error jv_datapipeline_set_source(jvdatapipeline *dp, const char *source);
JV_EXPORT jv_error jv_datapipeline_set_tenant(jvdatapipeline *dp, const char *tenant);
JV_EXPORT jv_error jv_datapipeline_set_base_tenant(jvdatapipeline *dp, const char *tenant);
/* Only the value 1 counts as consent. */
JV_EXPORT void jv_datapipeline_set_consent_product_improvement(jvdatapipeline *dp, int32_t consent);
/* Each consent is set separately. Pass exactly 1 and not merely a non-zero value: a flag test such
   as flags & 4 yields 4, which counts as no consent. */
JV_EXPORT void jv_datapipeline_set_consent_tips(jvdatapipeline *dp, int32_t consent);
JV_EXPORT void jv_datapipeline_set_consent_offers(jvdatapipeline *dp, int32_t consent);
/* As configuration, the user's id, domain and language survive track calls. When another user
   takes over, replace all three before the next event is tracked. */
JV_EXPORT jv_error jv_datapipeline_set_user_analytics_id(jvdatapipeline *dp, const char *id);
JV_EXPORT jv_error jv_datapipeline_set_user_domain(jvdatapipeline *dp, const char *domain);
JV_EXPORT jv_error jv_datapipeline_set_user_language(jvdatapipeline *dp, const char *language);
JV_EXPORT jv_error jv_datapipeline_set_application_name(jvdatapipeline *dp, const char *name);
JV_EXPORT jv_error jv_datapipeline_set_application_version(jvdatapipeline *dp, const char *version);
JV_EXPORT jv_error jv_datapipeline_set_application_package(jvdatapipeline *dp, const char *package);
JV_EXPORT void jv_datapipeline_set_geo(jvdatapipeline *dp, int32_t geo);
/* The document is borrowed: keep it alive and unchanged while it is set. */
JV_EXPORT jv_error jv_datapipeline_set_application_data(jvdatapipeline *dp, const char *version, jvjson *data);

/* ---- per event, cleared by every track call; documents borrowed until then ---- */
JV_EXPORT jv_error jv_datapipeline_set_status(jvdatapipeline *dp, int32_t type, jvjson *context);
/* The context has to stay alive until the next track call of whatever type, not just until this
   call returns; freeing it earlier leaves the handle with a dangling pointer. */
JV_EXPORT jv_error jv_datapipeline_set_error(jvdatapipeline *dp, const char *code, const char *reason,
                                             int32_t category, const char *message, const char *stack_trace,
                                             jvjson *context);
JV_EXPORT jv_error jv_datapipeline_tag_add_string(jvdatapipeline *dp, const char *key, const char *value);
JV_EXPORT jv_error jv_datapipeline_tag_add_true(jvdatapipeline *dp, const char *key);
JV_EXPORT jv_error jv_datapipeline_tag_add_false(jvdatapipeline *dp, const char *key);
/* Use this rather than the double form for large whole numbers: 9007199254740993 (2^53 + 1) has no
   exact double and would become 9007199254740992. */
JV_EXPORT jv_error jv_datapipeline_tag_add_int64(jvdatapipeline *dp, const char *key, int64_t value);
/* Events are stored as JSON, which has no notation for NaN or infinity, so pass finite values. */
JV_EXPORT jv_error jv_datapipeline_tag_add_double(jvdatapipeline *dp, const char *key, double value);
/* The pair and value calls below name no counter, so order has to tie them to one: add the counter
   first, then its pairs and value. The period is unsigned, unlike the gauge's timestamp, so a
   stray -1 turns into 18446744073709551615. */
JV_EXPORT jv_error jv_datapipeline_add_counter(jvdatapipeline *dp, const char *name, uint64_t period_start,
                                               uint64_t period_end);
JV_EXPORT jv_error jv_datapipeline_add_counter_pair_uint64(jvdatapipeline *dp, const char *key, uint64_t value);
JV_EXPORT jv_error jv_datapipeline_add_counter_pair_double(jvdatapipeline *dp, const char *key, double value);
/* Returns nothing, so a problem cannot be reported here; check the result of
   jv_datapipeline_add_counter before relying on the value. */
JV_EXPORT void jv_datapipeline_set_counter_value_uint64(jvdatapipeline *dp, uint64_t value);
JV_EXPORT void jv_datapipeline_set_counter_value_double(jvdatapipeline *dp, double value);
JV_EXPORT jv_error jv_datapipeline_add_gauge(jvdatapipeline *dp, const char *name, int64_t timestamp, jvjson *value);
/* The action's id, URI, timestamp and context belong to one event. Tracking anything else between
   these calls and jv_datapipeline_track_application_action clears them. */
JV_EXPORT jv_error jv_datapipeline_add_application_action_id(jvdatapipeline *dp, const char *action_id);
JV_EXPORT jv_error jv_datapipeline_set_application_action_uri(jvdatapipeline *dp, const char *uri);
JV_EXPORT jv_error jv_datapipeline_set_application_action_timestamp(jvdatapipeline *dp, int64_t timestamp);
JV_EXPORT jv_error jv_datapipeline_set_application_action_context(jvdatapipeline *dp, jvjson *context);
JV_EXPORT jv_error jv_datapipeline_set_share_medium(jvdatapipeline *dp, const char *medium);
JV_EXPORT jv_error jv_datapipeline_set_share_context(jvdatapipeline *dp, jvjson *context);

/* ---- track calls: one event of the named type each ---- */
JV_EXPORT jv_error jv_datapipeline_track_install(jvdatapipeline *dp);
JV_EXPORT jv_error jv_datapipeline_track_launch(jvdatapipeline *dp);
/* The queue is a file, so an event tracked while the program is ending can wait there for a send
   in a later run. */
JV_EXPORT jv_error jv_datapipeline_track_close(jvdatapipeline *dp);
JV_EXPORT jv_error jv_datapipeline_track_crash(jvdatapipeline *dp);
JV_EXPORT jv_error jv_datapipeline_track_signin(jvdatapipeline *dp);
JV_EXPORT jv_error jv_datapipeline_track_signout(jvdatapipeline *dp);
JV_EXPORT jv_error jv_datapipeline_track_share(jvdatapipeline *dp);
JV_EXPORT jv_error jv_datapipeline_track_suspend(jvdatapipeline *dp);
JV_EXPORT jv_error jv_datapipeline_track_resume(jvdatapipeline *dp);
JV_EXPORT jv_error jv_datapipeline_track_metric(jvdatapipeline *dp);
/* This only queues the event. Send before the queue folder is removed, or the event goes with it. */
JV_EXPORT jv_error jv_datapipeline_track_uninstall(jvdatapipeline *dp);
JV_EXPORT jv_error jv_datapipeline_track_account(jvdatapipeline *dp);
JV_EXPORT jv_error jv_datapipeline_track_application_action(jvdatapipeline *dp);
JV_EXPORT jv_error jv_datapipeline_track_marketing(jvdatapipeline *dp);
JV_EXPORT jv_error jv_datapipeline_track_rating(jvdatapipeline *dp);
JV_EXPORT jv_error jv_datapipeline_track_user_interaction(jvdatapipeline *dp);

/* ---- UTF-16 twins: convert, forward, free; 12 when a conversion fails ---- */
JV_EXPORT jv_error jv_datapipeline_set_queue_path_wchar(jvdatapipeline *dp, const char16_t *path);
/* These take char16_t, not wchar_t as the suffix may suggest. On Linux wchar_t is 32 bits wide, so
   literals need the u prefix, not L. The converted text is freed once the call is forwarded, so
   the UTF-8 functions must not keep the pointers they are given. */
JV_EXPORT jv_error jv_datapipeline_set_ca_filename_wchar(jvdatapipeline *dp, const char16_t *filename);
JV_EXPORT jv_error jv_datapipeline_set_ca_path_wchar(jvdatapipeline *dp, const char16_t *path);
/* Forwarding keeps the rules of the UTF-8 call: a URL that converts well but is not https still
   gives 22. */
JV_EXPORT jv_error jv_datapipeline_set_url_wchar(jvdatapipeline *dp, const char16_t *url);
JV_EXPORT jv_error jv_datapipeline_set_source_wchar(jvdatapipeline *dp, const char16_t *source);
JV_EXPORT jv_error jv_datapipeline_set_tenant_wchar(jvdatapipeline *dp, const char16_t *tenant);
JV_EXPORT jv_error jv_datapipeline_set_base_tenant_wchar(jvdatapipeline *dp, const char16_t *tenant);
JV_EXPORT jv_error jv_datapipeline_set_user_analytics_id_wchar(jvdatapipeline *dp, const char16_t *id);
JV_EXPORT jv_error jv_datapipeline_set_user_domain_wchar(jvdatapipeline *dp, const char16_t *domain);
JV_EXPORT jv_error jv_datapipeline_set_user_language_wchar(jvdatapipeline *dp, const char16_t *language);
JV_EXPORT jv_error jv_datapipeline_set_application_name_wchar(jvdatapipeline *dp, const char16_t *name);
JV_EXPORT jv_error jv_datapipeline_set_application_version_wchar(jvdatapipeline *dp, const char16_t *version);
JV_EXPORT jv_error jv_datapipeline_set_application_package_wchar(jvdatapipeline *dp, const char16_t *package);
/* Only the version is converted. The document is passed on as it is, so it stays borrowed after
   this call returns. */
JV_EXPORT jv_error jv_datapipeline_set_application_data_wchar(jvdatapipeline *dp, const char16_t *version,
                                                              jvjson *data);
JV_EXPORT jv_error jv_datapipeline_set_error_wchar(jvdatapipeline *dp, const char16_t *code, const char16_t *reason,
                                                   int32_t category, const char16_t *message,
                                                   const char16_t *stack_trace, jvjson *context);
JV_EXPORT jv_error jv_datapipeline_tag_add_string_wchar(jvdatapipeline *dp, const char16_t *key,
                                                        const char16_t *value);
JV_EXPORT jv_error jv_datapipeline_tag_add_true_wchar(jvdatapipeline *dp, const char16_t *key);
JV_EXPORT jv_error jv_datapipeline_tag_add_false_wchar(jvdatapipeline *dp, const char16_t *key);
/* Just the key is text here; the number needs no conversion. */
JV_EXPORT jv_error jv_datapipeline_tag_add_int64_wchar(jvdatapipeline *dp, const char16_t *key, int64_t value);
JV_EXPORT jv_error jv_datapipeline_tag_add_double_wchar(jvdatapipeline *dp, const char16_t *key, double value);
JV_EXPORT jv_error jv_datapipeline_set_share_medium_wchar(jvdatapipeline *dp, const char16_t *medium);
JV_EXPORT jv_error jv_datapipeline_add_counter_wchar(jvdatapipeline *dp, const char16_t *name, uint64_t period_start,
                                                     uint64_t period_end);
JV_EXPORT jv_error jv_datapipeline_add_counter_pair_uint64_wchar(jvdatapipeline *dp, const char16_t *key,
                                                                 uint64_t value);
JV_EXPORT jv_error jv_datapipeline_add_counter_pair_double_wchar(jvdatapipeline *dp, const char16_t *key,
                                                                 double value);
JV_EXPORT jv_error jv_datapipeline_add_gauge_wchar(jvdatapipeline *dp, const char16_t *name, int64_t timestamp,
                                                   jvjson *value);
JV_EXPORT jv_error jv_datapipeline_add_application_action_id_wchar(jvdatapipeline *dp, const char16_t *action_id);
/* Calls without text, such as those for the action's timestamp and context, have no twin and are
   shared by UTF-8 and UTF-16 callers. */
JV_EXPORT jv_error jv_datapipeline_set_application_action_uri_wchar(jvdatapipeline *dp, const char16_t *uri);

JV_END_DECLS

#endif
