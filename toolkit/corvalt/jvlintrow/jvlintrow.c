/* The token service client: the handle and settings, the three authentications with their
 * one POST each, and the service look-up in the last reply. One thread at a time per handle;
 * a request blocks it for the exchange. */
#include <stdint.h>
#include <string.h>

#include "jvlib/jvbase64.h"
#include "jvlib/jvhttp.h"
#include "jvlib/jvhttps.h"
#include "jvlib/jvjson.h"
#include "jvlib/jvlintrow.h"
#include "jvlib/jvlist.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvurlencode.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvservice_url.h"

/* Exchanges credentials for a set of service descriptions in one JSON POST, then answers look-ups
   from the stored reply. Callers queue API names with jv_lintrow_add_request_api before each
   authentication. The three authenticate functions drop what the handle still holds, reset the
   HTTP client, prepare their own header or body members and meet in authenticate, which sends the
   request and empties the queue. token_request parses the answer into reply, and
   jv_lintrow_fetch_service can read that repeatedly without another request. The arrays it hands
   out belong to the handle and last until the next look-up, authentication or destroy. */
#define REQUEST_TIMEOUT_SECONDS 30

typedef struct request_api {
    /* Must stay the first member: the list deals in links, and the code casts between a link and
       its request_api. */
    jvlistlink link;
    char *name;
    int32_t version;
} request_api;

struct jvlintrow {
    jvhttp *http;
    /* The parsed answer of the last exchange that got as far as parsing. It lives as long as the
       handle, and look-ups read from it. */
    jvjson *reply;
    /* Base URL, null until jv_lintrow_set_url succeeds; token_request refuses to run without it. */
    char *url;
    /* APIs to ask for in the next authentication. The list itself is reused, while its items last
       for one attempt. */
    jvlist *apis;
    /* Results of the last look-up, as is params. The handle owns the arrays but not the texts they
       point to. */
    const char **headers;
    const char **params;
    uint32_t timeout;
    /* Response text of the last exchange, owned here and released by held_clear. */
    char *body;
    jvlintrow_proxy_callback proxy_callback;
    void *proxy_user_data;
};

/* Empties the list but keeps it usable. Each item is unlinked before it is freed, so head never
   points at freed memory. */
static void apis_clear(jvlist *apis)
{
    while (apis->head != NULL) {
        request_api *api = (request_api *)apis->head;
        jv_list_remove(apis, api);
        jv_free(api->name);
        jv_free(api);
    }
}

/* Invalidates the arrays given out by jv_lintrow_fetch_service. The pointers are reset so that a
   later call, or destroy, cannot free the same blocks twice. */
static void held_clear(jvlintrow *lintrow)
{
    jv_free(lintrow->body);
    jv_free(lintrow->headers);
    jv_free(lintrow->params);
    lintrow->body = NULL;
    lintrow->headers = lintrow->params = NULL;
}

/* Also serves handles that jv_lintrow_create could not finish, which is why members that have
   their own destructor are tested for null first. */
void jv_lintrow_destroy(jvlintrow *lintrow)
{
    if (lintrow == NULL)
        return;
    held_clear(lintrow);
    if (lintrow->apis != NULL) {
        apis_clear(lintrow->apis);
        jv_list_destroy(lintrow->apis);
    }
    jv_free(lintrow->url);
    if (lintrow->reply != NULL)
        jv_json_destroy(lintrow->reply);
    /* Destroyed while lintrow still exists, because the client may have lintrow registered as the
       user data of proxy_adapter. */
    if (lintrow->http != NULL)
        jv_http_destroy(lintrow->http);
    jv_free(lintrow);
}

/* Nothing to release: this code keeps its state in the handles and has no globals. */
void jv_lintrow_uninit(void)
{
}

/* Logs the message and undoes a partial creation. It accepts null for the case where the handle
   itself could not be allocated. */
static jvlintrow *create_failed(jvlintrow *lintrow, const char *message)
{
    JV_LOG(JV_LOG_LEVEL_FAILURE, "%s", message);
    jv_lintrow_destroy(lintrow);
    return NULL;
}

jvlintrow *jv_lintrow_create(void)
{
    /* The zeroed block lets create_failed be called at each step below, since members not yet
       created are null. */
    jvlintrow *lintrow = jv_calloc(1, sizeof *lintrow);
    if (lintrow == NULL)
        return create_failed(NULL, "not enough memory for jvlintrow context");
    if ((lintrow->http = jv_https_create()) == NULL)
        return create_failed(lintrow, "unable to create jvhttp client context");
    /* Gives each handle a limit of 30 seconds even if jv_lintrow_set_timeout is never called. */
    jv_http_set_timeout(lintrow->http, REQUEST_TIMEOUT_SECONDS, 0);
    if ((lintrow->reply = jv_json_create()) == NULL)
        return create_failed(lintrow, "unable to create jvjson module context");
    if ((lintrow->apis = jv_list_create()) == NULL)
        return create_failed(lintrow, "not enough memory for request API list");
    return lintrow;
}

void jv_lintrow_set_timeout(jvlintrow *lintrow, uint32_t milliseconds)
{
    JV_ASSERT(lintrow != NULL);
    lintrow->timeout = milliseconds;
    jvservice_set_timeout(lintrow->http, milliseconds);
}

/* For https, jv_https_trust_check uses the system roots only when neither a CA file nor a CA path
   is set. */
void jv_lintrow_enable_system_ca(jvlintrow *lintrow)
{
    JV_ASSERT(lintrow != NULL);
    jv_http_enable_system_ca(lintrow->http);
}

jv_error jv_lintrow_set_ca_filename(jvlintrow *lintrow, const char *filename)
{
    JV_ASSERT(lintrow != NULL);
    return jv_http_set_ca_filename(lintrow->http, filename);
}

/* For https, a path without a CA file makes jv_https_trust_check refuse the connection with 216,
   since loading from a path is unsupported. */
jv_error jv_lintrow_set_ca_path(jvlintrow *lintrow, const char *path)
{
    JV_ASSERT(lintrow != NULL);
    return jv_http_set_ca_path(lintrow->http, path);
}

jv_error jv_lintrow_set_proxy(jvlintrow *lintrow, const char *host, int port)
{
    JV_ASSERT(lintrow != NULL);
    JV_ASSERT(port >= 0 && port <= 65535);
    /* Port 0 goes only with a null host, the combination that means no proxy. */
    JV_ASSERT(host == NULL || port != 0);
    return jv_http_set_proxy(lintrow->http, host, port);
}

/* Turns the HTTP client's callback into the caller's: it recovers the handle from user_data and
   passes on the caller's own pointer instead. The callback's result goes back to the client
   unchanged. */
static jv_error proxy_adapter(jvhttp *http, const char *scheme, const char *host, int port, void *user_data)
{
    (void)http;
    jvlintrow *lintrow = user_data;
    JV_ASSERT(scheme != NULL && host != NULL && port >= 1 && port <= 65535);
    return lintrow->proxy_callback != NULL
               ? lintrow->proxy_callback(lintrow, scheme, host, port, lintrow->proxy_user_data)
               : 0;
}

void jv_lintrow_set_proxy_callback(jvlintrow *lintrow, jvlintrow_proxy_callback callback, void *user_data)
{
    JV_ASSERT(lintrow != NULL);
    lintrow->proxy_callback = callback;
    lintrow->proxy_user_data = user_data;
    /* The adapter is registered only while there is a callback to forward to, so passing null
       removes it from the client as well. The handle's fields are set first, so the adapter finds
       them in place. */
    jv_http_set_proxy_callback(lintrow->http, callback != NULL ? proxy_adapter : NULL, lintrow);
}

jv_error jv_lintrow_set_url(jvlintrow *lintrow, const char *url)
{
    JV_ASSERT(lintrow != NULL);
    /* Receives the address of the member, so the stored URL can be replaced there;
       jv_lintrow_destroy frees it. */
    return jvservice_set_url(&lintrow->url, url);
}

/* Queues one API for the next authentication only, as authenticate empties the list on success and
   failure alike. A retry must add its APIs again. The name is copied, so the caller may free its
   own. */
jv_error jv_lintrow_add_request_api(jvlintrow *lintrow, const char *name, int32_t version)
{
    JV_ASSERT(lintrow != NULL);
    JV_ASSERT(name != NULL);
    request_api *api = jv_calloc(1, sizeof *api);
    if (api == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for API list item");
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create API list item");
        return 12;
    }
    if ((api->name = jv_strdup(name)) == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for API name");
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create API list item");
        /* The item is not in the list yet, so nothing else would free it. */
        jv_free(api);
        return 12;
    }
    api->version = version;
    jv_list_add_tail(lintrow->apis, api);
    return 0;
}

/* ---- request body ---- */

static jv_error add_text(jvjson *json, jvjsonnode *object, const char *key, const char *text)
{
    jvjsonnode *node = jv_json_node_object_add(json, object, key);
    /* A null node means that the member could not be added, which is reported as 12, the
       out-of-memory error. */
    return node == NULL ? 12 : jv_json_node_set_string(json, node, text);
}

/* Writes one member per queued API, so "maps" at version 2 becomes "request_apis": {"maps":
   {"version": 2}}. With nothing queued the member is still written, as an empty object. */
static jv_error add_request_apis(jvlintrow *lintrow, jvjson *json, jvjsonnode *root)
{
    jvjsonnode *apis = jv_json_node_object_add(json, root, "request_apis");
    jv_error error = apis == NULL ? 12 : jv_json_node_set_object(json, apis);
    for (const jvlistlink *link = lintrow->apis->head; link != NULL && error == 0; link = link->next) {
        const request_api *api = (const request_api *)link;
        /* A repeated name replaces the member: the version added last wins. */
        jvjsonnode *entry = jv_json_node_object_add(json, apis, api->name);
        jvjsonnode *version = NULL;
        /* Each step runs only while error is 0, so a failure skips the rest of the item and also
           ends the loop. */
        error = entry == NULL ? 12 : jv_json_node_set_object(json, entry);
        if (error == 0 && (version = jv_json_node_object_add(json, entry, "version")) == NULL)
            error = 12;
        if (error == 0)
            error = jv_json_node_set_integer(json, version, api->version);
    }
    if (error != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to generate request_apis");
    return error;
}

/* The body for the given members (region, or username and password SHA-1), or NULL. */
static jv_error body_build(jvlintrow *lintrow, const char *region, const char *username, const char *password_sha1,
                           char **text)
{
    *text = NULL;
    /* A separate document, so that building a request leaves lintrow->reply untouched. */
    jvjson *json = jv_json_create();
    if (json == NULL)
        return 12;
    /* The null node stands for the document's root, which must be an object before members can be
       added. The fetch below, with an empty path, then returns that root. */
    jv_error error = jv_json_node_set_object(json, NULL);
    jvjsonnode *root = NULL;
    if (error == 0 && jv_json_fetch_node(json, &root, NULL) != 0)
        error = 12;
    if (error == 0 && region != NULL)
        error = add_text(json, root, "region", region);
    /* A username needs a non-null password_sha1 beside it. This gives "auth_type": "simple" and a
       "credentials" object with the two texts; the other two authentications pass null and carry
       their credentials in a header instead. */
    if (error == 0 && username != NULL) {
        error = add_text(json, root, "auth_type", "simple");
        jvjsonnode *credentials = NULL;
        if (error == 0 && (credentials = jv_json_node_object_add(json, root, "credentials")) == NULL)
            error = 12;
        if (error == 0)
            error = jv_json_node_set_object(json, credentials);
        if (error == 0)
            error = add_text(json, credentials, "username", username);
        if (error == 0)
            error = add_text(json, credentials, "password_sha1", password_sha1);
    }
    if (error == 0)
        error = add_request_apis(lintrow, json, root);
    if (error == 0 && (*text = jv_json_output(json)) == NULL)
        error = 12;
    if (error != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to generate JSON request, error %d (%s)", error, jv_error_string(error));
    /* The nodes go with the document, while the text from jv_json_output is separate and is freed
       by authenticate. */
    jv_json_destroy(json);
    return error;
}

/* Sends one POST and leaves the answer in lintrow->body and lintrow->reply. The caller must have
   reset the client and called held_clear before, because the body pointer is overwritten here
   without being freed. On errors it returns at once and leaves the reset to authenticate. */
static jv_error token_request(jvlintrow *lintrow, const char *body)
{
    if (lintrow->url == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "the server base URL is not set");
        return 22;
    }
    /* The path is joined without a separator, so the stored base must already end in a slash. */
    char *url = jv_strdupf("%slintrow/v1/tokens", lintrow->url);
    if (url == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for lintrow URL");
        return 12;
    }
    jv_error error = jv_http_set_url(lintrow->http, url);
    jv_free(url);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set lintrow URL, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    if ((error = jv_http_add_header(lintrow->http, "Content-Type: application/json")) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set the Content-Type header, error %d (%s)", error,
               jv_error_string(error));
        return error;
    }
    jv_http_set_method_post(lintrow->http);
    if ((error = jv_http_set_request_body(lintrow->http, body, (uint32_t)strlen(body))) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "setting the POST data failed, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    if ((error = jv_http_perform(lintrow->http)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "HTTP request failed, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    int status = jv_http_get_status_code(lintrow->http);
    /* Only logged at this point: the body of an error answer is still fetched and parsed, and the
       status decides the result at the end. */
    if (status != 200)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "HTTP request returned status code %d, expected 200 OK", status);
    if ((error = jv_http_get_response_body(lintrow->http, &lintrow->body)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to get the response body, error %d (%s)", error,
               jv_error_string(error));
        return error;
    }
    /* Comes before the status decision, so a 403 with a body that is not JSON gives 209, while a
       403 with valid JSON gives 211 and leaves that JSON in reply. */
    if (jv_json_parse(lintrow->reply, lintrow->body) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to parse the response body JSON");
        return 209;
    }
    return status == 200 ? 0 : 211;
}

/* Builds the body, sends it, and in every case empties the API list; a failure also resets
 * the HTTP client so no header of the attempt stays. */
static jv_error authenticate(jvlintrow *lintrow, jv_error result, const char *region, const char *username,
                             const char *password_sha1)
{
    /* Stays null when an earlier step failed. Otherwise it lives until token_request has returned,
       so the client can read it throughout the exchange. */
    char *body = NULL;
    /* A failure from the caller's own preparation is passed in as result instead of being returned
       there. Nothing is sent then, but the list is still emptied and the client still reset. */
    if (result == 0)
        result = body_build(lintrow, region, username, password_sha1, &body);
    if (result == 0)
        result = token_request(lintrow, body);
    jv_free(body);
    apis_clear(lintrow->apis);
    if (result != 0)
        jv_http_reset(lintrow->http);
    return result;
}

/* Adds the header to the client, where it stays until the next jv_http_reset. It must therefore be
   called after the reset at the start of an authentication, or the header would be lost. */
static jv_error authorization_header(jvlintrow *lintrow, const char *scheme, const char *credentials)
{
    char *header = jv_strdupf("Authorization: %s %s", scheme, credentials);
    if (header == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for authorization header");
        return 12;
    }
    jv_error error = jv_http_add_header(lintrow->http, header);
    jv_free(header);
    if (error != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set the Authorization header, error %d (%s)", error,
               jv_error_string(error));
    return error;
}

/* Sends the token, URL-encoded, in a Bearer header. The JSON body then carries only request_apis. */
jv_error jv_lintrow_authenticate_access_token(jvlintrow *lintrow, const char *token)
{
    JV_ASSERT(lintrow != NULL);
    JV_ASSERT(token != NULL);
    held_clear(lintrow);
    /* Removes headers left by an earlier success, which authenticate does not reset. Otherwise two
       Authorization headers could go out together. */
    jv_http_reset(lintrow->http);
    jv_error result = 0;
    char *encoded = jv_urlencode(token);
    if (encoded == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for encoded access token");
        result = 12;
    } else {
        result = authorization_header(lintrow, "Bearer", encoded);
        jv_free(encoded);
    }
    return authenticate(lintrow, result, NULL, NULL, NULL);
}

/* Sends uuid and password in a Basic header and the region in the JSON body. */
jv_error jv_lintrow_authenticate_basic(jvlintrow *lintrow, const char *region, const char *uuid,
                                       const char *password)
{
    JV_ASSERT(lintrow != NULL);
    JV_ASSERT(region != NULL && uuid != NULL && password != NULL);
    held_clear(lintrow);
    jv_http_reset(lintrow->http);
    /* Preset to out of memory, which is the right answer for both allocation failures below; only
       reaching authorization_header replaces it. */
    jv_error result = 12;
    char *joined = jv_strdupf("%s:%s", uuid, password);
    /* With uuid "u" and password "p" the joined text is "u:p" and the header becomes
       "Authorization: Basic dTpw". */
    char *encoded = joined != NULL ? jv_base64_encode(joined, strlen(joined)) : NULL;
    if (joined == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for uuid and password");
    else if (encoded == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for base64 form of authorization");
    else
        result = authorization_header(lintrow, "Basic", encoded);
    if (joined != NULL) {
        memset(joined, 0, strlen(joined));  /* the password does not linger in freed memory */
        jv_free(joined);
    }
    jv_free(encoded);
    return authenticate(lintrow, result, region, NULL, NULL);
}

/* Needs no header: both values travel in the JSON body, and password_sha1 is sent as given, so the
   caller must do the hashing. */
jv_error jv_lintrow_authenticate_simple(jvlintrow *lintrow, const char *username, const char *password_sha1)
{
    JV_ASSERT(lintrow != NULL);
    JV_ASSERT(username != NULL && password_sha1 != NULL);
    held_clear(lintrow);
    jv_http_reset(lintrow->http);
    return authenticate(lintrow, 0, NULL, username, password_sha1);
}

/* ---- service look-up ---- */

/* key, value, ..., NULL from an object of text members. */
static jv_error members_array(jvjson *json, const jvjsonnode *object, const char ***out)
{
    *out = NULL;
    size_t n = 0;
    const char *key = NULL;
    jvjsonnode *value = NULL;
    /* A first pass only counts the members, so that the array can be allocated once at its final
       size. */
    for (jvjsonenum *e = jv_json_enumerate_start(json, object, &key, &value); e != NULL;
         e = jv_json_enumerate_next(json, object, e, &key, &value))
        n++;
    /* Keeps (2 * n + 1) * sizeof(char *) within size_t, so neither the element count nor the byte
       size can wrap. */
    if (n > (SIZE_MAX / sizeof(char *) - 1) / 2) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "array size would overflow");
        return 34;
    }
    /* Two slots per member and one for the end: 2 members need 5 slots. The zeroed memory already
       holds the closing null, and an empty object gives an array with just that. */
    const char **array = jv_calloc(2 * n + 1, sizeof *array);
    if (array == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for array (size %lu bytes)",
               (unsigned long)((2 * n + 1) * sizeof *array));
        return 12;
    }
    size_t i = 0;
    for (jvjsonenum *e = jv_json_enumerate_start(json, object, &key, &value); e != NULL;
         e = jv_json_enumerate_next(json, object, e, &key, &value)) {
        const char *text = NULL;
        /* A value must pass both tests, so a number or a nested object among the members fails the
           whole array. */
        if (jv_json_node_fetch_string(json, value, &text, NULL) != 0 || !jv_json_is_string(json, value)) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to fetch value for key '%s'", key);
            jv_free(array);
            return 12;
        }
        /* Pointers are stored, not copies, so freeing the array releases no text. */
        array[i++] = key;
        array[i++] = text;
    }
    *out = array;
    return 0;
}

/* Finds allowed_apis, then api, then service in the last reply, and requires ttl, service_url,
   headers and params to be there. On failure *headers and *params are null, while *service_url and
   *ttl keep what the caller had in them. */
jv_error jv_lintrow_fetch_service(jvlintrow *lintrow, const char *api, const char *service,
                                  const char **service_url, int32_t *ttl, const char ***headers,
                                  const char ***params)
{
    JV_ASSERT(lintrow != NULL);
    JV_ASSERT(api != NULL && service != NULL && service_url != NULL && ttl != NULL && headers != NULL &&
              params != NULL);
    /* Frees the arrays of the previous look-up, so a caller who needs two services at once must
       copy the first result before asking for the second. */
    held_clear(lintrow);
    *headers = *params = NULL;
    jvjson *json = lintrow->reply;
    jvjsonnode *node = NULL;
    if (jv_json_fetch_node(json, &node, "allowed_apis", api, service, NULL) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to find api '%s' service '%s'", api, service);
        return 207;
    }
    int value = 0;
    const char *url = NULL;
    jvjsonnode *header_object = NULL, *param_object = NULL;
    if (jv_json_node_fetch_int(json, node, &value, "ttl", NULL) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no ttl specified in Lintrow SDK response for api '%s'", api);
        return 211;
    }
    if (jv_json_node_fetch_string(json, node, &url, "service_url", NULL) != 0) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no service_url specified in Lintrow SDK response for api '%s'", api);
        return 211;
    }
    if (jv_json_node_fetch_node(json, node, &header_object, "headers", NULL) != 0 ||
        !jv_json_is_object(json, header_object)) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no headers specified in Lintrow SDK response for api '%s'", api);
        return 211;
    }
    /* Stored in the handle straight away, which makes the handle the owner. On failure
       members_array leaves the member null, so this error path has nothing to release. */
    jv_error error = members_array(json, header_object, &lintrow->headers);
    if (error != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to populate headers, error %d (%s)", error, jv_error_string(error));
        return error;
    }
    if (jv_json_node_fetch_node(json, node, &param_object, "params", NULL) != 0 ||
        !jv_json_is_object(json, param_object)) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no params specified in Lintrow SDK response for api '%s'", api);
        /* The headers array already exists by now and is dropped, so a failed look-up leaves no
           half result in the handle. */
        held_clear(lintrow);
        return 211;
    }
    if ((error = members_array(json, param_object, &lintrow->params)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to populate paramss, error %d (%s)", error, jv_error_string(error));
        held_clear(lintrow);
        return error;
    }
    *service_url = url;
    *ttl = value;
    *headers = lintrow->headers;
    *params = lintrow->params;
    return 0;
}
