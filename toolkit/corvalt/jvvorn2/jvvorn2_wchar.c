/* The UTF-16 twins of the update-channel exports: each converts its texts to UTF-8 and
 * forwards, or returns its own value when a conversion fails. Same threads as the UTF-8
 * forms. */
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvvorn2.h"
#include "jvlib/jvwchar.h"
#include "lib/c/util/jvassert.h"

/* A UTF-8 copy of an optional text: 0 with *out (NULL for NULL), or -1 logged. */
static int optional_utf8(const char16_t *text, char **out, const char *message)
{
    *out = NULL;
    /* A missing text counts as success, not failure: *out is already NULL and is passed on as "not
       given". Callers that need a text must rule out NULL themselves before calling. */
    if (text == NULL)
        return 0;
    /* On failure *out stays NULL, so a caller that frees its pointers on a shared exit path never
       sees an indeterminate value. */
    if ((*out = jv_wchar_to_utf8(text)) == NULL) {
        /* The message goes through "%s" as an argument, so a percent sign in it would be printed
           as is instead of being read as a conversion. */
        JV_LOG(JV_LOG_LEVEL_FAILURE, "%s", message);
        return -1;
    }
    return 0;
}

/* The UTF-8 copy belongs to this function and lives only for the forwarded call. A failed
   conversion gives 12 without calling the UTF-8 form; otherwise that form's own result is returned
   unchanged. */
jv_error jv_vorn2_set_url_wchar(jvvorn2 *vorn2, const char16_t *url)
{
    /* Needed because optional_utf8 treats NULL as success, which would otherwise send a NULL url
       on to the UTF-8 form. */
    JV_ASSERT(url != NULL);
    char *text;
    if (optional_utf8(url, &text, "not enough memory for server url") != 0)
        return 12;
    /* The result is held in a local so that the copy can be freed before returning. */
    jv_error result = jv_vorn2_set_url_utf8(vorn2, text);
    jv_free(text);
    return result;
}

/* Unlike jv_vorn2_set_url_wchar there is no assert here: a NULL url passes through optional_utf8
   and reaches the UTF-8 form as NULL. */
jv_error jv_vorn2_set_content_url_wchar(jvvorn2 *vorn2, const char16_t *url)
{
    char *text;
    if (optional_utf8(url, &text, "not enough memory for server url") != 0)
        return 12;
    jv_error result = jv_vorn2_set_content_url_utf8(vorn2, text);
    jv_free(text);
    return result;
}

/* This one returns a plain int, so a failed conversion is reported as -1 and not as the 12 used by
   the jv_error functions. */
int jv_vorn2_set_datadir_wchar(jvvorn2 *vorn2, const char16_t *datadir)
{
    JV_ASSERT(datadir != NULL);
    char *text;
    if (optional_utf8(datadir, &text, "not enough memory for local data directory") != 0)
        return -1;
    int result = jv_vorn2_set_datadir_utf8(vorn2, text);
    jv_free(text);
    return result;
}

/* Any of the three texts may be NULL and is then forwarded as NULL. They are converted in order,
   and the UTF-8 form is called only when none of the conversions failed. */
jv_error jv_vorn2_append_user_agent_wchar(jvvorn2 *vorn2, const char16_t *product, const char16_t *version,
                                          const char16_t *comment)
{
    /* All three start as NULL because the && chain below stops at the first failure, while the
       frees run over every pointer. If version fails, for example, c is never written by
       optional_utf8. */
    char *p = NULL, *v = NULL, *c = NULL;
    /* Preset to the conversion failure value; only a completed chain replaces it with the UTF-8
       form's result. */
    jv_error result = 12;
    if (optional_utf8(product, &p, "not enough memory to append User-Agent header") == 0 &&
        optional_utf8(version, &v, "not enough memory to append User-Agent header") == 0 &&
        optional_utf8(comment, &c, "not enough memory to append User-Agent header") == 0)
        result = jv_vorn2_append_user_agent_utf8(vorn2, p, v, c);
    /* Reached on success and on failure alike, so copies made before a failing conversion are
       released too. */
    jv_free(p);
    jv_free(v);
    jv_free(c);
    return result;
}

/* A NULL host is forwarded as NULL, and the port needs no conversion and is not checked here. */
jv_error jv_vorn2_set_proxy_wchar(jvvorn2 *vorn2, const char16_t *host, int port)
{
    char *h;
    if (optional_utf8(host, &h, "not enough memory for converting the hostname to UTF-8") != 0)
        return 12;
    jv_error result = jv_vorn2_set_proxy_utf8(vorn2, h, port);
    jv_free(h);
    return result;
}

/* Works like jv_vorn2_append_user_agent_wchar, with one message per text so that the log tells
   which conversion failed. If user cannot be converted, password is not tried, h is still freed
   and 12 is returned. */
jv_error jv_vorn2_set_proxy_with_auth_wchar(jvvorn2 *vorn2, const char16_t *host, int port, const char16_t *user,
                                            const char16_t *password)
{
    /* The frees below cover pointers the chain may not have reached, so they need a defined value
       from the start. */
    char *h = NULL, *u = NULL, *p = NULL;
    jv_error result = 12;
    if (optional_utf8(host, &h, "not enough memory for converting the hostname to UTF-8") == 0 &&
        optional_utf8(user, &u, "not enough memory for converting the username to UTF-8") == 0 &&
        optional_utf8(password, &p, "not enough memory for converting the userpass to UTF-8") == 0)
        result = jv_vorn2_set_proxy_with_auth_utf8(vorn2, h, port, u, p);
    jv_free(h);
    jv_free(u);
    jv_free(p);
    return result;
}

/* A NULL filename is allowed through to the UTF-8 form; only a failed conversion returns 12 from
   here. */
jv_error jv_vorn2_set_ca_filename_wchar(jvvorn2 *vorn2, const char16_t *filename)
{
    char *text;
    if (optional_utf8(filename, &text, "not enough memory for CA filename") != 0)
        return 12;
    jv_error result = jv_vorn2_set_ca_filename_utf8(vorn2, text);
    jv_free(text);
    return result;
}

jv_error jv_vorn2_set_ca_path_wchar(jvvorn2 *vorn2, const char16_t *path)
{
    char *text;
    if (optional_utf8(path, &text, "not enough memory for CA path") != 0)
        return 12;
    jv_error result = jv_vorn2_set_ca_path_utf8(vorn2, text);
    jv_free(text);
    return result;
}

/* The channel is required, hence the assert; the copy is freed once the UTF-8 form returns,
   whatever its result. */
jv_error jv_vorn2_channel_register_wchar(jvvorn2 *vorn2, const char16_t *channel)
{
    JV_ASSERT(channel != NULL);
    char *text;
    if (optional_utf8(channel, &text, "not enough memory for the channel name") != 0)
        return 12;
    jv_error result = jv_vorn2_channel_register_utf8(vorn2, text);
    jv_free(text);
    return result;
}

/* A twin taking one text: converted, forwarded, or `failed` when it cannot be. */
#define CHANNEL_TWIN(type, function, failed, message)                                                              \
    type function##_wchar(jvvorn2 *vorn2, const char16_t *wide)                                                    \
    {                                                                                                              \
        JV_ASSERT(wide != NULL);                                                                                   \
        char *text;                                                                                                \
        if (optional_utf8(wide, &text, message) != 0)                                                              \
            return failed;                                                                                         \
        type result = function##_utf8(vorn2, text);                                                                \
        jv_free(text);                                                                                             \
        return result;                                                                                             \
    }

/* The third argument has to suit the return type: -1 for the int64_t check and the int fetch, 12
   for the jv_error functions, and -2 for jv_vorn2_get_version. The type also declares the local
   result, so the 64-bit answer of the check is not narrowed on its way back. */
CHANNEL_TWIN(int64_t, jv_vorn2_update_check, -1, "not enough memory for the channel name")
CHANNEL_TWIN(jv_error, jv_vorn2_download_latest, 12, "not enough memory for converting the channel name to UTF-8")
CHANNEL_TWIN(int, jv_vorn2_update_fetch, -1, "not enough memory for converting the channel name to UTF-8")
CHANNEL_TWIN(jv_error, jv_vorn2_verify_and_repair, 12, "not enough memory for channel name")
CHANNEL_TWIN(jv_error, jv_vorn2_check_content, 12, "not enough memory for converting the channel name to UTF-8")
CHANNEL_TWIN(jv_error, jv_vorn2_clean_up_channel, 12, "not enough memory for converting the channel name to UTF-8")
CHANNEL_TWIN(jv_error, jv_vorn2_delete_channel, 12, "not enough memory for converting the channel name to UTF-8")
CHANNEL_TWIN(int, jv_vorn2_get_version, -2, "not enough memory for converting the channel name to UTF-8")

CHANNEL_TWIN(jv_error, jv_vorn2_get_update_from_directory, 12, "not enough memory for update directory")

jv_error jv_vorn2_clean_up_version_wchar(jvvorn2 *vorn2, const char16_t *channel, int version)
{
    /* Written out by hand because CHANNEL_TWIN has no place for the extra version argument. */
    JV_ASSERT(channel != NULL);
    char *text;
    if (optional_utf8(channel, &text, "not enough memory for converting the channel name to UTF-8") != 0)
        return 12;
    jv_error result = jv_vorn2_clean_up_version_utf8(vorn2, text, version);
    jv_free(text);
    return result;
}

/* Channel and cookie converted for the two version downloads; 0 or -1 logged. */
static int channel_and_cookie(const char16_t *channel, const char16_t *cookie, char **c, char **k)
{
    /* Both texts are required, so a NULL copy after this helper can only mean a failed conversion,
       not an omitted argument. */
    JV_ASSERT(channel != NULL);
    JV_ASSERT(cookie != NULL);
    *k = NULL;
    /* If this fails both outputs are NULL: *k was cleared above and optional_utf8 clears *c. */
    if (optional_utf8(channel, c, "not enough memory for converting channel name to UTF-8") != 0)
        return -1;
    if (optional_utf8(cookie, k, "not enough memory for convering cookie to UTF-8") != 0) {
        /* Callers return at once on -1 without freeing anything, so the channel copy already made
           must be released here. */
        jv_free(*c);
        *c = NULL;
        return -1;
    }
    /* From here the caller owns both copies and must free them. */
    return 0;
}

jv_error jv_vorn2_download_version_wchar(jvvorn2 *vorn2, const char16_t *channel, int version,
                                         const char16_t *cookie)
{
    /* Left without initial values because channel_and_cookie writes both pointers, and they are
       used only after it returns 0. */
    char *c, *k;
    if (channel_and_cookie(channel, cookie, &c, &k) != 0)
        return 12;
    jv_error result = jv_vorn2_download_version_utf8(vorn2, c, version, k);
    jv_free(c);
    jv_free(k);
    return result;
}

int jv_vorn2_fetch_version_wchar(jvvorn2 *vorn2, const char16_t *channel, int version, const char16_t *cookie)
{
    char *c, *k;
    /* Differs from jv_vorn2_download_version_wchar in its failure value: -1, to match the int
       result. */
    if (channel_and_cookie(channel, cookie, &c, &k) != 0)
        return -1;
    int result = jv_vorn2_fetch_version_utf8(vorn2, c, version, k);
    jv_free(c);
    jv_free(k);
    return result;
}

/* A twin returning text: the UTF-8 answer converted back, NULL when it cannot be. */
#define TEXT_TWIN(function, message)                                                                               \
    char16_t *function##_wchar(jvvorn2 *vorn2, const char16_t *channel)                                            \
    {                                                                                                              \
        JV_ASSERT(channel != NULL);                                                                                \
        char *text;                                                                                                \
        if (optional_utf8(channel, &text, "not enough memory for converting the channel name to UTF-8") != 0)      \
            return NULL;                                                                                           \
        char *answer = function##_utf8(vorn2, text);                                                               \
        jv_free(text);                                                                                             \
        if (answer == NULL)                                                                                        \
            return NULL;                                                                                           \
        char16_t *wide = jv_wchar_from_utf8(answer);                                                               \
        if (wide == NULL)                                                                                          \
            JV_LOG(JV_LOG_LEVEL_FAILURE, message, answer);                                                         \
        jv_free(answer);                                                                                           \
        return wide;                                                                                               \
    }

/* The message is itself the format string and receives the UTF-8 answer as its argument. "%.0s"
   consumes that argument but prints none of it. The wide text returned is the caller's to release,
   while a NULL without this log line means that the channel could not be converted or that the
   UTF-8 form gave no answer. */
TEXT_TWIN(jv_vorn2_fetch_path, "not enough memory for converting the path name to wide character string%.0s")
TEXT_TWIN(jv_vorn2_get_cookie, "not enough memory to convert cookie '%s' to wide characters")
TEXT_TWIN(jv_vorn2_fetch_title, "not enough memory for converting the title to wide character string%.0s")
