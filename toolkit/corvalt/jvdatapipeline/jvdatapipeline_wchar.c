/* The UTF-16 twins of the telemetry client's text functions: convert, forward, free. */
#include "jvlib/jvdatapipeline.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvwchar.h"
#include "lib/c/util/jvassert.h"

#define GENERIC "not enough memory to convert wide character string to UTF-8"

/* Converts a text (NULL stays NULL when optional): 0, or -1 after logging the message. */
static int convert(const char16_t *text, int optional, const char *message, char **out)
{
    *out = NULL;
    /* An optional NULL is passed on as NULL with result 0, so the UTF-8 function decides what a
       missing text means. For a required text the assertion rejects it. */
    if (text == NULL) {
        JV_ASSERT(optional);
        return 0;
    }
    *out = jv_wchar_to_utf8(text);
    /* *out is NULL both for an absent optional text and for a failed conversion, so callers must
       test the return value and not the pointer. */
    if (*out != NULL)
        return 0;
    JV_LOG(JV_LOG_LEVEL_FAILURE, "%s", message);
    /* A NULL from the conversion is reported as lack of memory, whatever caused it; the callers
       turn -1 into 12. */
    return -1;
}

/* Expands to one complete public function. The UTF-8 copy lives just for the call, so target must
   not keep the pointer after it returns. The target's result is passed on unchanged, and it is not
   called at all when the conversion fails. */
#define TWIN(name, target, optional, message)              \
    jv_error name(jvdatapipeline *dp, const char16_t *text) \
    {                                                       \
        char *utf8;                                         \
        if (convert(text, optional, message, &utf8) != 0)   \
            return 12;                                      \
        jv_error result = target(dp, utf8);                 \
        jv_free(utf8);                                      \
        return result;                                      \
    }
/* The third argument says whether NULL is accepted. The queue path and the two CA settings allow
   it; the other entries of this table require a text. A new entry should follow what its UTF-8
   function accepts. */
TWIN(jv_datapipeline_set_queue_path_wchar, jv_datapipeline_set_queue_path, 1, GENERIC)
TWIN(jv_datapipeline_set_ca_filename_wchar, jv_datapipeline_set_ca_filename, 1, GENERIC)
TWIN(jv_datapipeline_set_ca_path_wchar, jv_datapipeline_set_ca_path, 1, GENERIC)
TWIN(jv_datapipeline_set_url_wchar, jv_datapipeline_set_url, 0, "not enough memory for server url")
TWIN(jv_datapipeline_set_source_wchar, jv_datapipeline_set_source, 0, "not enough memory for data source")
TWIN(jv_datapipeline_set_tenant_wchar, jv_datapipeline_set_tenant, 0, "not enough memory for tenant id")
TWIN(jv_datapipeline_set_base_tenant_wchar, jv_datapipeline_set_base_tenant, 0,
     "not enough memory for base tenant id")
TWIN(jv_datapipeline_set_user_analytics_id_wchar, jv_datapipeline_set_user_analytics_id, 0,
     "not enough memory for analytics id")
TWIN(jv_datapipeline_set_user_domain_wchar, jv_datapipeline_set_user_domain, 0, "not enough memory for user domain")
TWIN(jv_datapipeline_set_user_language_wchar, jv_datapipeline_set_user_language, 0,
     "not enough memory for user language")
TWIN(jv_datapipeline_set_application_name_wchar, jv_datapipeline_set_application_name, 0,
     "not enough memory for application name")
TWIN(jv_datapipeline_set_application_version_wchar, jv_datapipeline_set_application_version, 0,
     "not enough memory for application version")
TWIN(jv_datapipeline_set_application_package_wchar, jv_datapipeline_set_application_package, 0,
     "not enough memory for application package")
TWIN(jv_datapipeline_set_share_medium_wchar, jv_datapipeline_set_share_medium, 0,
     "not enough memory for the social share medium code")
TWIN(jv_datapipeline_tag_add_true_wchar, jv_datapipeline_tag_add_true, 0, GENERIC)
TWIN(jv_datapipeline_tag_add_false_wchar, jv_datapipeline_tag_add_false, 0, GENERIC)
TWIN(jv_datapipeline_add_application_action_id_wchar, jv_datapipeline_add_application_action_id, 0,
     "not enough memory for the application action id")
TWIN(jv_datapipeline_set_application_action_uri_wchar, jv_datapipeline_set_application_action_uri, 0,
     "not enough memory for the application action URI")

jv_error jv_datapipeline_set_application_data_wchar(jvdatapipeline *dp, const char16_t *version, jvjson *data)
{
    /* Written out because the extra JSON argument does not fit TWIN. The version may be NULL. */
    char *utf8;
    /* When this fails the target is not called, so data has not been handed to anything. */
    if (convert(version, 1, GENERIC, &utf8) != 0)
        return 12;
    jv_error result = jv_datapipeline_set_application_data(dp, utf8, data);
    jv_free(utf8);
    return result;
}

jv_error jv_datapipeline_set_error_wchar(jvdatapipeline *dp, const char16_t *code, const char16_t *reason,
                                         int32_t category, const char16_t *message, const char16_t *stack_trace,
                                         jvjson *context)
{
    /* The order is that of the target's text arguments with category left out, so index 2 is
       message and index 3 is stack_trace. Changing it means changing the indexes in the call
       below. */
    const char16_t *texts[4] = {code, reason, message, stack_trace};
    /* Starts as NULL because the loop can end early and the cleanup goes over the whole array. */
    char *utf8[4] = {NULL, NULL, NULL, NULL};
    jv_error result = 0;
    /* Stops at the first failure. If reason cannot be converted, entry 0 holds a copy and entries
       1 to 3 are still NULL when the cleanup runs. Each of the four texts may be NULL on input,
       which is not a failure. */
    for (int i = 0; i < 4 && result == 0; i++)
        if (convert(texts[i], 1, GENERIC, &utf8[i]) != 0)
            result = 12;
    if (result == 0)
        result = jv_datapipeline_set_error(dp, utf8[0], utf8[1], category, utf8[2], utf8[3], context);
    for (int i = 0; i < 4; i++)
        jv_free(utf8[i]);
    return result;
}

jv_error jv_datapipeline_tag_add_string_wchar(jvdatapipeline *dp, const char16_t *key, const char16_t *value)
{
    /* Both start as NULL: if the key fails, the && skips the second conversion and v would
       otherwise be freed uninitialised. */
    char *k = NULL, *v = NULL;
    /* Preset to the memory error, so only a call that really reached the target replaces it. */
    jv_error result = 12;
    if (convert(key, 0, GENERIC, &k) == 0 && convert(value, 0, GENERIC, &v) == 0)
        result = jv_datapipeline_tag_add_string(dp, k, v);
    jv_free(k);
    jv_free(v);
    return result;
}

/* Like TWIN, with a second argument of the given type that needs no conversion and is passed by
   value. The text is a key or name and is required, so there is no optional flag. */
#define KEY_TWIN(name, target, type, message)                               \
    jv_error name(jvdatapipeline *dp, const char16_t *text, type value)      \
    {                                                                        \
        char *utf8;                                                          \
        if (convert(text, 0, message, &utf8) != 0)                           \
            return 12;                                                       \
        jv_error result = target(dp, utf8, value);                           \
        jv_free(utf8);                                                       \
        return result;                                                       \
    }
/* The type given here must match the value parameter of the UTF-8 function; otherwise C would
   convert the number silently on the way through. */
KEY_TWIN(jv_datapipeline_tag_add_int64_wchar, jv_datapipeline_tag_add_int64, int64_t, GENERIC)
KEY_TWIN(jv_datapipeline_tag_add_double_wchar, jv_datapipeline_tag_add_double, double, GENERIC)
KEY_TWIN(jv_datapipeline_add_counter_pair_uint64_wchar, jv_datapipeline_add_counter_pair_uint64, uint64_t,
         "not enough memory for the counter pair key")
KEY_TWIN(jv_datapipeline_add_counter_pair_double_wchar, jv_datapipeline_add_counter_pair_double, double,
         "not enough memory for the counter pair key")

jv_error jv_datapipeline_add_counter_wchar(jvdatapipeline *dp, const char16_t *name, uint64_t period_start,
                                           uint64_t period_end)
{
    /* Its two period values fit neither macro. They are passed on unchecked, so any rule about
       their order is left to the target. */
    char *utf8;
    if (convert(name, 0, "not enough memory for the counter name", &utf8) != 0)
        return 12;
    jv_error result = jv_datapipeline_add_counter(dp, utf8, period_start, period_end);
    jv_free(utf8);
    return result;
}

jv_error jv_datapipeline_add_gauge_wchar(jvdatapipeline *dp, const char16_t *name, int64_t timestamp,
                                         jvjson *value)
{
    /* As with the application data, value is not handed on when the name cannot be converted;
       otherwise it goes to the target as it is, and only the text copy is freed here. */
    char *utf8;
    if (convert(name, 0, "not enough memory for the gauge name", &utf8) != 0)
        return 12;
    jv_error result = jv_datapipeline_add_gauge(dp, utf8, timestamp, value);
    jv_free(utf8);
    return result;
}
