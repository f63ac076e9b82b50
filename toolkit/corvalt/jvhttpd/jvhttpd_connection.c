/* The per-request connection record of the embedded HTTP server: request headers, query
 * and POST parameters, cookies, uploads, the collected answer and direct writes. Used by
 * the one worker thread that handles the request. */
#include <civetweb.h>
#include <errno.h>
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "jvlib/jvdir.h"
#include "jvlib/jvhttpd.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvhttpd/jvhttpd_internal.h"

/* get_variable() doubles its buffer from the start size up to and including the limit, so 2048
   bytes grow to 1 GiB in at most 19 doublings. */
#define VARIABLE_BUFFER_START 2048u
#define VARIABLE_BUFFER_LIMIT (1024u * 1024u * 1024u)
/* Room for a cookie value of 4096 characters and its terminating zero. */
#define COOKIE_BUFFER 4097u
#define UPLOAD_PREFIX "jvhttpd_upload_"

/* Takes the head again on each round because jv_list_remove() moves it on before the pair is
   freed. The cast from link to pair needs the link to stay the first member of jvhttpd_pair. The
   list itself is part of the connection record and is left empty. */
static void pair_list_free(jvlist *list)
{
    while (list->head != NULL) {
        jvhttpd_pair *pair = (jvhttpd_pair *)list->head;
        jv_list_remove(list, pair);
        jv_free(pair->name);
        jv_free(pair->value);
        jv_free(pair);
    }
}

/* Ends the life of everything handed out from the record. Uploaded files are deleted from disk
   here, so a callback that wants to keep one must move or copy it before the request ends. The
   server library's connection is not closed here. */
void jvhttpd_connection_release(jvhttpdconnection *c)
{
    if (c == NULL)
        return;
    jv_free(c->postdata);
    while (c->uploadlist.head != NULL) {
        jvhttpd_upload *upload = (jvhttpd_upload *)c->uploadlist.head;
        jv_list_remove(&c->uploadlist, upload);
        /* A file that is already gone is no failure, as the callback may have moved it elsewhere. */
        if (unlink(upload->path) != 0 && errno != ENOENT)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to delete the uploaded file '%s'", upload->path);
        jv_free(upload);
    }
    /* A chunk holds its text in the same allocation and begins with its link, so freeing the link
       frees the whole chunk. */
    while (c->contentlist.head != NULL) {
        jvlistlink *chunk = c->contentlist.head;
        jv_list_remove(&c->contentlist, chunk);
        jv_free(chunk);
    }
    pair_list_free(&c->headerlist);
    pair_list_free(&c->cookielist);
    jv_free(c->mimetype);
    jv_free(c);
}

/* The returned pointer belongs to the server library's request data: the caller must not free it
   or use it after the request. It is NULL when the header is absent. */
const char *jv_httpd_get_header(jvhttpdconnection *c, const char *name)
{
    JV_ASSERT(c != NULL && name != NULL);
    return mg_get_header(c->connection, name);
}

/* ---- parameters ---- */

static jv_error get_variable(const char *data, size_t length, char **value, const char *name)
{
    /* mg_get_var() decodes into a buffer of fixed size and tells only that it was too small, not
       how much it needs. So the lookup is repeated with ever larger buffers until the value fits,
       the name turns out to be missing or the limit is reached. */
    size_t size = VARIABLE_BUFFER_START;
    for (;;) {
        char *buffer = jv_malloc(size);
        if (buffer == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for variable value buffer (%lu bytes)", (unsigned long)size);
            return 12;
        }
        int got = mg_get_var(data, length, name, buffer, size);
        /* Zero is a success too: a parameter with an empty value gives an empty string, not the
           "not found" error. The copy is cut to the real length, so the caller does not hold the
           whole work buffer. */
        if (got >= 0) {
            *value = jv_strndup(buffer, (size_t)got);
            jv_free(buffer);
            if (*value == NULL) {
                JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the variable %s value (%lu bytes)", name,
                       (unsigned long)got);
                return 12;
            }
            return 0;
        }
        /* Freed before the result is examined, so neither the error returns below nor the next
           round can leak it. */
        jv_free(buffer);
        if (got == -1) {
            JV_LOG(JV_LOG_LEVEL_TRACE, "variable %s not found", name);
            return 207;
        }
        if (got != -2) {
            JV_LOG(JV_LOG_LEVEL_UNEXPECTED, "mg_get_var() returned an unknown error %d", got);
            return 202;
        }
        JV_LOG(JV_LOG_LEVEL_TRACE, "buffer size %lu was too small for variable %s value", (unsigned long)size, name);
        /* Tested before doubling, so a buffer of exactly the limit has been tried once when this
           gives up. */
        if (size >= VARIABLE_BUFFER_LIMIT) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "variable %s value too long to fit the buffer (%lu bytes)", name,
                   (unsigned long)size);
            return 90;
        }
        /* A value of 5000 characters fails at 2048 and 4096 bytes and fits at 8192. */
        size *= 2;
    }
}

/* On success the caller owns *value and releases it with jv_httpd_free(); on an error it is NULL.
   A request without a query string and a query without the name both give 207, so callers need to
   handle only one "missing" case. */
jv_error jv_httpd_get_query_parameter(jvhttpdconnection *c, char **value, const char *name)
{
    JV_ASSERT(c != NULL && value != NULL && name != NULL);
    *value = NULL;
    const char *query = mg_get_request_info(c->connection)->query_string;
    if (query == NULL) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "no query parameters");
        return 207;
    }
    return get_variable(query, strlen(query), value, name);
}

/* Searches the body that jvhttpd_read_post() stored, with the same ownership and errors as the
   query lookup. A multipart body never sets postdata, so such a request gives 207 for each name. */
jv_error jv_httpd_get_post_parameter(jvhttpdconnection *c, char **value, const char *name)
{
    JV_ASSERT(c != NULL && value != NULL && name != NULL);
    *value = NULL;
    if (c->postdata == NULL) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "no POST data");
        return 207;
    }
    return get_variable(c->postdata, c->postdata_length, value, name);
}

/* ---- cookies ---- */

static jvhttpd_pair *find_pair(jvlist *list, const char *name)
{
    /* Names match without regard to case and the first match wins. The casts rely on the link
       being the first member of the pair. */
    for (jvlistlink *link = list->head; link != NULL; link = link->next)
        if (jv_strcasecmp(((jvhttpd_pair *)link)->name, name) == 0)
            return (jvhttpd_pair *)link;
    return NULL;
}

/* Looks first at cookies set during this request, then at those the client sent, so a callback
   reads back its own change. The result is a copy the caller frees. NULL stands for an absent
   cookie, an oversized value and a lack of memory alike; only the log tells them apart. */
char *jv_httpd_get_cookie(jvhttpdconnection *c, const char *name)
{
    JV_ASSERT(c != NULL && name != NULL);
    jvhttpd_pair *pair = find_pair(&c->cookielist, name);
    if (pair != NULL) {
        char *copy = jv_strdup(pair->value);
        if (copy == NULL)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for cookie '%s' value", name);
        return copy;
    }
    const char *header = mg_get_header(c->connection, "Cookie");
    if (header == NULL)
        return NULL;
    char *buffer = jv_malloc(COOKIE_BUFFER);
    if (buffer == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for cookie buffer (%lu bytes)", (unsigned long)COOKIE_BUFFER);
        return NULL;
    }
    int got = mg_get_cookie(header, name, buffer, COOKIE_BUFFER);
    char *copy = NULL;
    /* The remaining negative result, a cookie that is not in the header, is normal and returns
       NULL without a log line. A length of 0 still gives an empty string. */
    if (got == -3 || got == -2)
        JV_LOG(JV_LOG_LEVEL_INPUT, "cookie '%s' value too long for the buffer (%lu bytes)", name,
               (unsigned long)COOKIE_BUFFER);
    else if (got >= 0 && (copy = jv_strndup(buffer, (size_t)got)) == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for cookie '%s' value", name);
    jv_free(buffer);
    return copy;
}

/* Adds a complete pair or nothing: the list is touched only after both copies exist, so code that
   walks it never meets a NULL name or value. The caller keeps its own strings. */
static int pair_append(jvlist *list, const char *name, const char *value)
{
    jvhttpd_pair *pair = jv_cmalloc(sizeof *pair);
    if (pair == NULL)
        return -1;
    pair->name = jv_strdup(name);
    pair->value = jv_strdup(value);
    if (pair->name == NULL || pair->value == NULL) {
        jv_free(pair->name);
        jv_free(pair->value);
        jv_free(pair);
        return -1;
    }
    jv_list_add_tail(list, pair);
    return 0;
}

/* Keeps at most one pair per name, ignoring case. Setting "Sid" and then "SID" leaves one pair,
   still spelled "Sid", with the newer value. */
int jv_httpd_set_cookie(jvhttpdconnection *c, const char *name, const char *value)
{
    JV_ASSERT(c != NULL && name != NULL && value != NULL);
    jvhttpd_pair *pair = find_pair(&c->cookielist, name);
    if (pair != NULL) {
        if (strcmp(pair->value, value) == 0)
            return 0;
        char *copy = jv_strdup(value);
        if (copy == NULL) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set cookie '%s'", name);
            return -1;
        }
        /* The old value goes only after the new copy exists, so a lack of memory leaves the cookie
           as it was. */
        jv_free(pair->value);
        pair->value = copy;
        return 0;
    }
    if (pair_append(&c->cookielist, name, value) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to set cookie '%s'", name);
        return -1;
    }
    return 0;
}

/* ---- answer parts ---- */

int jv_httpd_add_header(jvhttpdconnection *c, const char *name, const char *value)
{
    /* A colon is refused in the name only, where it would end the name early; values may contain
       it. Existing pairs are not searched, so adding the same name twice keeps both. */
    JV_ASSERT(c != NULL && name != NULL && value != NULL);
    /* a line break would let the value add headers or a body of its own */
    if (strpbrk(name, "\r\n:") != NULL || strpbrk(value, "\r\n") != NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "unable to add jvhttpd '%s' header", name);
        return -1;
    }
    if (pair_append(&c->headerlist, name, value) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for jvhttpd header");
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to add jvhttpd '%s' header", name);
        return -1;
    }
    return 0;
}

/* Stops at the first failure without taking back what was added, so after -1 the list may hold one
   or two of the three headers. */
int jv_httpd_nocache(jvhttpdconnection *c)
{
    int result = jv_httpd_add_header(c, "Cache-Control", "no-cache, no-store, must-revalidate");
    if (result == 0)
        result = jv_httpd_add_header(c, "Pragma", "no-cache");
    if (result == 0)
        result = jv_httpd_add_header(c, "Expires", "0");
    return result;
}

int jv_httpd_connection_set_mimetype(jvhttpdconnection *c, const char *mimetype)
{
    JV_ASSERT(c != NULL && mimetype != NULL);
    /* The type becomes part of a header line, so it gets the same line break check as the values
       of added headers. */
    if (strpbrk(mimetype, "\r\n") != NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "mime type with a line break refused");
        return -1;
    }
    char *copy = jv_strdup(mimetype);
    if (copy == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory to set the mime type to '%s'", mimetype);
        return -1;
    }
    /* Replaced only once the copy has succeeded; a failed call keeps the previous type. */
    jv_free(c->mimetype);
    c->mimetype = copy;
    return 0;
}

/* Only collects: nothing is written to the client here. The text is stored without its terminating
   zero, so readers must go by chunk->length. content_length has to remain the sum of all chunk
   lengths, which is why it changes only after the chunk is listed. */
int jv_httpd_content_append_string(jvhttpdconnection *c, const char *text)
{
    JV_ASSERT(c != NULL && text != NULL);
    size_t length = strlen(text);
    jvhttpd_chunk *chunk = jv_malloc(sizeof *chunk + length);
    if (chunk == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for content data (%lu bytes)", (unsigned long)length);
        return -1;
    }
    chunk->length = length;
    memcpy(chunk->data, text, length);
    jv_list_add_tail(&c->contentlist, chunk);
    c->content_length += length;
    return 0;
}

/* Writes straight to the client, past the collected content, and sends no status line or headers
   of its own. */
int jv_httpd_connection_send_data(jvhttpdconnection *c, const void *data, size_t count)
{
    JV_ASSERT(c != NULL && data != NULL);
    int written = mg_write(c->connection, data, count);
    if (written < 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "mg_write() returned %d", written);
        return -1;
    }
    /* Counted before the short-write test, so the counter is also non-zero after a block that went
       out only in part. */
    c->bytes_sent += count;
    if ((size_t)written != count) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "mg_write() returned %lu but was expected to return %lu", (unsigned long)written,
               (unsigned long)count);
        return -1;
    }
    return 0;
}

int jv_httpd_connection_send_string(jvhttpdconnection *c, const char *text)
{
    JV_ASSERT(text != NULL);
    return jv_httpd_connection_send_data(c, text, strlen(text));
}

/* Releases values from the parameter and cookie getters. Pointers from jv_httpd_get_header() and
   jv_httpd_get_upload() must not come here, as the request and the record own them. NULL is not
   accepted. */
void jv_httpd_free(void *pointer)
{
    JV_ASSERT(pointer != NULL);
    jv_free(pointer);
}

/* ---- POST bodies ---- */

const char *jv_httpd_get_upload(jvhttpdconnection *c)
{
    /* Gives the first stored file only, since uploads are appended in order of arrival. The path
       stays owned by the record, and both path and file last until jvhttpd_connection_release(). */
    JV_ASSERT(c != NULL);
    if (c->uploadlist.head == NULL) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "no files uploaded for this connection");
        return NULL;
    }
    return ((jvhttpd_upload *)c->uploadlist.head)->path;
}

/* Called by mg_handle_form_request() for each form field; the return value decides what happens to
   its data. For a file it creates an empty temporary file, writes its name into path and asks the
   library to store the data there. Each failure skips just this field, and the rest of the form is
   still processed. */
static int field_found(const char *key, const char *filename, char *path, size_t pathlen, void *data)
{
    (void)key;
    jvhttpdconnection *c = data;
    if (filename == NULL || filename[0] == '\0')
        return MG_FORM_FIELD_STORAGE_GET;
    /* Only files accepted for storing are counted, so one that was skipped after an error does not
       use up a place. */
    if (c->upload_count >= JV_HTTPD_MAX_UPLOADS) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "more than %u uploaded files, the rest skipped", JV_HTTPD_MAX_UPLOADS);
        return MG_FORM_FIELD_STORAGE_SKIP;
    }
    const char *tmpdir = getenv("TMPDIR");
    if (tmpdir == NULL || tmpdir[0] == '\0')
        tmpdir = "/tmp";
    /* With /tmp the template has 26 characters, so pathlen must be at least 27; an equal length
       would leave no room for the terminating zero. The cast turns a negative result into a huge
       number, which is refused as well. */
    if ((size_t)jv_snprintf(path, pathlen, "%s/%sXXXXXX", tmpdir, UPLOAD_PREFIX) >= pathlen) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for tempfile (%lu bytes", (unsigned long)pathlen);
        return MG_FORM_FIELD_STORAGE_SKIP;
    }
    /* made here, so the name is ours; the server library then writes into it */
    int fd = mkstemp(path);
    if (fd < 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "GetTempFileName() failed, error %d", errno);
        return MG_FORM_FIELD_STORAGE_SKIP;
    }
    /* Only the created file is needed, as the library opens it by name; keeping the descriptor
       would leak one per upload. */
    close(fd);
    jvhttpd_upload *upload = jv_malloc(sizeof *upload + strlen(path) + 1);
    if (upload == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for upload pathname '%s'", path);
        /* The file is not yet on uploadlist, so the release would not find it and it has to be
           deleted here. */
        unlink(path);
        return MG_FORM_FIELD_STORAGE_SKIP;
    }
    /* listed at once, so a file the handler abandons half-way is deleted too */
    strcpy(upload->path, path);
    jv_list_add_tail(&c->uploadlist, upload);
    c->upload_count++;
    return MG_FORM_FIELD_STORAGE_STORE;
}

/* Receives the data of fields for which field_found() chose GET. The values are not kept; the
   return value just moves on to the next field. */
static int field_get(const char *key, const char *value, size_t length, void *data)
{
    (void)key;
    (void)value;
    (void)length;
    (void)data;
    return MG_FORM_FIELD_HANDLE_NEXT;
}

/* Runs when a file has been stored. field_found() has already recorded the path, so there is
   nothing left to do but trace it. */
static int field_store(const char *path, long long size, void *data)
{
    (void)data;
    JV_LOG(JV_LOG_LEVEL_TRACE, "field store: path '%s', file_size %lld", path, size);
    return MG_FORM_FIELD_HANDLE_NEXT;
}

/* Takes one of two ways: a multipart form goes through the three field callbacks and fills
   uploadlist, any other body is read whole into postdata. Must run before the callback asks for
   parameters or uploads. */
jv_error jvhttpd_read_post(jvhttpdconnection *c)
{
    const char *type = mg_get_header(c->connection, "Content-Type");
    JV_LOG(JV_LOG_LEVEL_TRACE, "Content-Type: %s", type != NULL ? type : "");
    /* Compares just the 19 characters of the type, because a boundary parameter follows it in the
       header. */
    if (type != NULL && jv_strncasecmp(type, "multipart/form-data", 19) == 0) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "Handling multipart/form-data");
        struct mg_form_data_handler handler = {field_found, field_get, field_store, c};
        int handled = mg_handle_form_request(c->connection, &handler);
        /* The result is only traced; files accepted up to this point are already on uploadlist. */
        JV_LOG(JV_LOG_LEVEL_TRACE, "mg_handle_form_request() returned %d", handled);
        return 0;
    }
    const char *header = mg_get_header(c->connection, "Content-Length");
    uint64_t length = 0;
    if (header == NULL) {
        JV_LOG(JV_LOG_LEVEL_TRACE, "no Content-Length header in POST request");
    } else {
        char *end = NULL;
        /* strtoull() sets errno on overflow but does not clear it on success, so an old value
           would make a good length look invalid. */
        errno = 0;
        unsigned long long value = strtoull(header, &end, 10);
        /* Refuses an empty header, trailing text such as "12abc", and a leading minus, which
           strtoull() would accept and wrap to a huge number. */
        if (end == header || *end != '\0' || header[0] == '-' || errno != 0) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "Content-Length '%s' invalid", header);
            return 34;
        }
        /* The largest accepted length is 4294967294, so adding one for the terminating zero still
           fits a 32-bit size_t. */
        if (value >= 4294967295ull) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "Content-Length '%s' is too large", header);
            return 34;
        }
        length = value;
    }
    /* the size was checked against the handle's body limit before this */
    char *data = jv_malloc((size_t)length + 1);
    if (data == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for post data (%lu bytes)", (unsigned long)length);
        return 12;
    }
    size_t got = 0;
    /* One mg_read() may deliver less than asked for, so reading goes on until the announced length
       is there or the client stops sending. */
    while (got < length) {
        int n = mg_read(c->connection, data + got, (size_t)length - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    if (got < length)
        JV_LOG(JV_LOG_LEVEL_INPUT, "post data short read, %d/%lu", (int)got, (unsigned long)length);
    /* The extra byte allocated above makes this valid even for a full body. A short body is still
       handed on as a success, with postdata_length giving what really arrived. */
    data[got] = '\0';
    c->postdata = data;
    c->postdata_length = got;
    return 0;
}
