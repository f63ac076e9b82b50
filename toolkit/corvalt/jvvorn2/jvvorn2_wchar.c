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
    if (text == NULL)
        return 0;
    if ((*out = jv_wchar_to_utf8(text)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "%s", message);
        return -1;
    }
    return 0;
}

jv_error jv_vorn2_set_url_wchar(jvvorn2 *vorn2, const char16_t *url)
{
    JV_ASSERT(url != NULL);
    char *text;
    if (optional_utf8(url, &text, "not enough memory for server url") != 0)
        return 12;
    jv_error result = jv_vorn2_set_url_utf8(vorn2, text);
    jv_free(text);
    return result;
}

jv_error jv_vorn2_set_content_url_wchar(jvvorn2 *vorn2, const char16_t *url)
{
    char *text;
    if (optional_utf8(url, &text, "not enough memory for server url") != 0)
        return 12;
    jv_error result = jv_vorn2_set_content_url_utf8(vorn2, text);
    jv_free(text);
    return result;
}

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

jv_error jv_vorn2_append_user_agent_wchar(jvvorn2 *vorn2, const char16_t *product, const char16_t *version,
                                          const char16_t *comment)
{
    char *p = NULL, *v = NULL, *c = NULL;
    jv_error result = 12;
    if (optional_utf8(product, &p, "not enough memory to append User-Agent header") == 0 &&
        optional_utf8(version, &v, "not enough memory to append User-Agent header") == 0 &&
        optional_utf8(comment, &c, "not enough memory to append User-Agent header") == 0)
        result = jv_vorn2_append_user_agent_utf8(vorn2, p, v, c);
    jv_free(p);
    jv_free(v);
    jv_free(c);
    return result;
}

jv_error jv_vorn2_set_proxy_wchar(jvvorn2 *vorn2, const char16_t *host, int port)
{
    char *h;
    if (optional_utf8(host, &h, "not enough memory for converting the hostname to UTF-8") != 0)
        return 12;
    jv_error result = jv_vorn2_set_proxy_utf8(vorn2, h, port);
    jv_free(h);
    return result;
}

jv_error jv_vorn2_set_proxy_with_auth_wchar(jvvorn2 *vorn2, const char16_t *host, int port, const char16_t *user,
                                            const char16_t *password)
{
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
