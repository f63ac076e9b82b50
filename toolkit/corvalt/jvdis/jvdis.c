/* The data-intake client: the handle, its settings and the one POST per send. One thread at a
 * time per handle; a send blocks it for the exchange. */
#include <string.h>

#include "jvlib/jvdis.h"
#include "jvlib/jvhttp.h"
#include "jvlib/jvhttps.h"
#include "jvlib/jvjson.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvurlencode.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvservice_url.h"

#define REQUEST_TIMEOUT_SECONDS 30

/* The texts and the data are copies owned by the handle and stay NULL until set; jv_dis_send uses
   NULL to find a missing setting. reply is reused, taking the parsed answer of one send after
   another. */
struct jvdis {
    jvhttp *http;
    jvjson *reply;
    char *url;
    char *tenant;
    char *topic;
    char *format;
    char *apikey;
    void *data;
    uint32_t length;
};

/* Also used by jv_dis_create to clean up a half-built handle, which is why http and reply are
   tested before they are destroyed. */
void jv_dis_destroy(jvdis *dis)
{
    if (dis == NULL)
        return;
    jv_free(dis->url);
    jv_free(dis->tenant);
    jv_free(dis->topic);
    jv_free(dis->format);
    jv_free(dis->apikey);
    jv_free(dis->data);
    if (dis->reply != NULL)
        jv_json_destroy(dis->reply);
    if (dis->http != NULL)
        jv_http_destroy(dis->http);
    jv_free(dis);
}

/* Has no work to do: the state here belongs to a handle and is released by jv_dis_destroy. */
void jv_dis_uninit(void)
{
}

jvdis *jv_dis_create(void)
{
    /* The zeroed memory matters: the destroy path and the checks in jv_dis_send read fields that
       nothing else has set yet. */
    jvdis *dis = jv_calloc(1, sizeof *dis);
    if (dis == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvdis context");
        return NULL;
    }
    if ((dis->http = jv_https_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create jvhttp client context");
        jv_dis_destroy(dis);
        return NULL;
    }
    jv_http_set_timeout(dis->http, REQUEST_TIMEOUT_SECONDS, 0);
    if ((dis->reply = jv_json_create()) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create jvjson module context");
        jv_dis_destroy(dis);
        return NULL;
    }
    return dis;
}

void jv_dis_enable_system_ca(jvdis *dis)
{
    JV_ASSERT(dis != NULL);
    jv_http_enable_system_ca(dis->http);
}

/* The CA settings go straight to the HTTP client and have no field in this handle, so its result
   is returned unchanged. */
jv_error jv_dis_set_ca_filename(jvdis *dis, const char *filename)
{
    JV_ASSERT(dis != NULL);
    return jv_http_set_ca_filename(dis->http, filename);
}

jv_error jv_dis_set_ca_path(jvdis *dis, const char *path)
{
    JV_ASSERT(dis != NULL);
    return jv_http_set_ca_path(dis->http, path);
}

/* jv_dis_send appends "dis/v1/..." to the stored text without a separator, so the stored URL has
   to end in a slash. */
jv_error jv_dis_set_url(jvdis *dis, const char *url)
{
    JV_ASSERT(dis != NULL);
    return jvservice_set_url(&dis->url, url);
}

/* An equal text changes nothing; a failed copy keeps the held one. */
static jv_error text_set(char **slot, const char *value, const char *what, int show_value)
{
    /* NULL is not a way to clear a text; once set, a text can only be replaced. */
    JV_ASSERT(value != NULL);
    /* This also covers a caller that passes the held pointer back: it returns before the free
       below could release the text it points to. */
    if (*slot != NULL && strcmp(*slot, value) == 0)
        return 0;
    char *copy = jv_strdup(value);
    if (copy == NULL) {
        if (show_value)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for %s '%s'", what, value);
        else
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for %s", what);
        return 12;
    }
    jv_free(*slot);
    *slot = copy;
    return 0;
}

jv_error jv_dis_set_tenant(jvdis *dis, const char *tenant)
{
    JV_ASSERT(dis != NULL);
    return text_set(&dis->tenant, tenant, "tenant", 1);
}

jv_error jv_dis_set_topic(jvdis *dis, const char *topic)
{
    JV_ASSERT(dis != NULL);
    return text_set(&dis->topic, topic, "topic", 1);
}

jv_error jv_dis_set_content_format(jvdis *dis, const char *format)
{
    JV_ASSERT(dis != NULL);
    return text_set(&dis->format, format, "content format", 1);
}

jv_error jv_dis_set_apikey(jvdis *dis, const char *apikey)
{
    JV_ASSERT(dis != NULL);
    /* The key is a secret: never in the log. */
    return text_set(&dis->apikey, apikey, "apikey", 0);
}

jv_error jv_dis_set_content_data(jvdis *dis, const void *data, uint32_t length)
{
    JV_ASSERT(dis != NULL);
    JV_ASSERT(data != NULL || length == 0);
    /* Unlike the texts, the old data goes before the new copy is made. After a failed allocation
       the handle has no data and jv_dis_send returns 22. The caller must not pass a pointer into
       the held buffer. */
    jv_free(dis->data);
    dis->data = NULL;
    dis->length = 0;
    /* A length of 0 still allocates one byte, so data is not NULL and an empty body that was set
       on purpose passes the check in jv_dis_send, which then posts 0 bytes. */
    dis->data = jv_malloc(length > 0 ? length : 1);
    if (dis->data == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for copying data (length %lu bytes)", (unsigned long)length);
        return 12;
    }
    if (length > 0)
        memcpy(dis->data, data, length);
    dis->length = length;
    return 0;
}


/* The intake URL with every path part percent-encoded, so a "/" stays inside its part. */
static char *intake_url(const jvdis *dis)
{
    /* With tenant "t1", topic "a/b" and format "json", the path after the base URL is
       dis/v1/tenant/t1/topic/a%2Fb/contentformat/json. The caller frees the result; NULL means
       lack of memory. */
    char *tenant = jv_urlencode(dis->tenant);
    char *topic = jv_urlencode(dis->topic);
    char *format = jv_urlencode(dis->format);
    char *url = NULL;
    if (tenant != NULL && topic != NULL && format != NULL)
        url = jv_strdupf("%sdis/v1/tenant/%s/topic/%s/contentformat/%s", dis->url, tenant, topic, format);
    jv_free(tenant);
    jv_free(topic);
    jv_free(format);
    return url;
}

jv_error jv_dis_send(jvdis *dis)
{
    JV_ASSERT(dis != NULL);
    /* The checks run in this order and stop at the first missing setting, before the HTTP client
       is touched. intake_url and the header below rely on them for texts that are not NULL. */
    const struct {
        const void *value;
        const char *message;
    } checks[] = {{dis->url, "the server base URL is not set"}, {dis->tenant, "tenant is not set"},
                  {dis->topic, "topic is not set"},            {dis->format, "content format is not set"},
                  {dis->data, "contebt data is not set"},      {dis->apikey, "apikey is not set"}};
    for (size_t i = 0; i < sizeof checks / sizeof checks[0]; i++) {
        if (checks[i].value == NULL) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "%s", checks[i].message);
            return 22;
        }
    }
    /* The HTTP client is kept between sends, so the URL, both headers, the method and the body are
       set again each time. */
    jv_http_reset(dis->http);
    char *url = intake_url(dis);
    if (url == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for Data Intake Service URL");
        return 12;
    }
    jv_error error = jv_http_set_url(dis->http, url);
    jv_free(url);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set dis URL, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    char *header = jv_strdupf("apikey: %s", dis->apikey);
    if (header == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for apikey");
        return 12;
    }
    error = jv_http_add_header(dis->http, header);
    jv_free(header);
    if (error != 0) {
        /* The message names the header but leaves its value out, which keeps the key out of the
           log. */
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set the apikey header, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    /* The type is fixed to JSON; the content format set on the handle appears only in the URL. */
    if ((error = jv_http_add_header(dis->http, "Content-Type: application/json")) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set the Content-Type header, error %d (%s)", error,
               jv_error_string(error));
        return error;
    }
    jv_http_set_method_post(dis->http);
    if ((error = jv_http_set_request_body(dis->http, dis->data, dis->length)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "setting the POST data failed, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    if ((error = jv_http_perform(dis->http)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "HTTP request failed, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    int status = jv_http_get_status_code(dis->http);
    /* Another status is logged but does not end the send: the body is still read and parsed, so
       reply also receives a refusal's JSON. */
    if (status != 200)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "HTTP request returned status code %d, expected 200 OK", status);
    char *body = NULL;
    if ((error = jv_http_get_response_body(dis->http, &body)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to get the response body, error %d (%s)", error,
               jv_error_string(error));
        return error;
    }
    JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "response body: '%s'", body);
    /* Parsing comes before the status in the result. A 500 with an HTML body gives 209, while a
       500 with a JSON body gives 211. */
    int parsed = jv_json_parse(dis->reply, body) == 0;
    jv_free(body);
    if (!parsed) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to parse the response body JSON");
        return 209;
    }
    /* A refusal is not a success, whatever its body. */
    return status == 200 ? 0 : 211;
}
