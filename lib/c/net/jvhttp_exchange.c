/* The HTTP/1.0 exchange over one connection handle, shared by the plain back end and the
 * HTTPS back end: connect under the object's timers, request out, status line, headers
 * and body in. Runs on the performing thread. */
#include <string.h>

#include "jvlib/jvhandle.h"
#include "jvlib/jvhttp.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "jvlib/jvurl.h"
#include "lib/c/net/jvhttp_exchange.h"
#include "lib/c/net/jvhttp_internal.h"

/* A status or header line must fit 4096 bytes with its line end. */
#define EXCHANGE_LINE_LIMIT 4096

/* A request for a smaller buffer is raised to 4096, so 100 becomes 4096 while 8192 stays as it is.
   read_line depends on this, because it uses EXCHANGE_LINE_LIMIT as its bound and does not look at
   buffer_length. */
jv_error jv_http_exchange_init(jvhttp_exchange *x, size_t buffer_length)
{
    /* Clearing first leaves connection and buffer NULL even when the allocation below fails, so
       jv_http_exchange_close finds no handle to destroy. */
    memset(x, 0, sizeof *x);
    if (buffer_length < EXCHANGE_LINE_LIMIT)
        buffer_length = EXCHANGE_LINE_LIMIT;
    x->buffer = jv_malloc(buffer_length);
    if (x->buffer == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for receive buffer (%lu bytes)", (unsigned long)buffer_length);
        return 12;
    }
    x->buffer_length = buffer_length;
    return 0;
}

/* Frees what the exchange owns but not the struct itself, which the caller may have embedded in a
   larger one. Both pointers end up NULL, so a second close finds no connection. */
void jv_http_exchange_release(jvhttp_exchange *x)
{
    jv_http_exchange_close(x);
    jv_free(x->buffer);
    x->buffer = NULL;
}

/* Picks the log level for a failed transfer: error 4 is only traced, while other codes are logged
   as failures. The result passed to the caller is the same either way. */
static int level_for(jv_error error)
{
    return error == 4 ? JV_LOG_LEVEL_TRACE : JV_LOG_LEVEL_FAILURE;
}

/* The abort flag is polled: the send, line and body loops call this at the top of each round, so
   an abort is noticed between waits and the loop leaves with 125. */
jv_error jv_http_exchange_aborted(jvhttp *http)
{
    if (!jv_http_is_aborted(http))
        return 0;
    JV_LOG(JV_LOG_LEVEL_PROGRESS, "the transfer was aborted");
    return 125;
}

void jv_http_exchange_close(jvhttp_exchange *x)
{
    /* The pointer is cleared after the destroy, so closing twice is harmless and a later connect
       starts from NULL. */
    if (x->connection != NULL)
        jv_handle_destroy(x->connection);
    x->connection = NULL;
}

/* Timeout check before a wait: the time it may take, or the expired timer's code. */
static jv_error wait_time(jvhttp *http, int32_t *seconds, uint32_t *microseconds, const char *message)
{
    /* Seconds and microseconds become the time limit of the caller's next handle operation. That
       is how a blocking call on the connection stays within the object's timers. */
    jv_error result = jv_http_timeout_check(http, seconds, microseconds);
    if (result != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "%s", message);
    return result;
}

/* The connection's error after a read or write that moved nothing. Its own time-out (201)
 * only ends a slice: the object's timers decide (0 when time is left, else 62 or 201). */
static jv_error connection_error(jvhttp *http, jvhttp_exchange *x)
{
    /* Passing NULL for both times asks only whether a timer has expired. A result of 0 therefore
       means "nothing moved, but try again", and callers must loop on it instead of taking it for
       progress. */
    jv_error error = jv_handle_get_error(x->connection);
    return error == JV_ERROR_TIMED_OUT ? jv_http_timeout_check(http, NULL, NULL) : error;
}

/* After a write or line read that moved n bytes: re-arms the idle timer when bytes moved,
 * else the connection error (0 when only a slice ran out), logged with `failure`. */
static jv_error after_transfer(jvhttp *http, jvhttp_exchange *x, size_t n, const char *failure)
{
    /* Only real traffic re-arms the idle timer. If empty slices did so too, a silent peer could
       hold the transfer open until the full timer ran out. */
    if (n > 0) {
        jv_http_reset_idle_timeout(http);
        return 0;
    }
    jv_error error = connection_error(http, x);
    /* The failure text is used as the format string, so it must take an int and then a string, in
       that order. */
    if (error != 0)
        JV_LOG(level_for(error), failure, error, jv_error_string(error));
    return error;
}

/* ---- connecting ---- */

jv_error jv_http_exchange_connect(jvhttp *http, jvhttp_exchange *x, const char *host, unsigned port)
{
    /* The handle stays local until the connection stands, so x->connection never holds a half-open
       one. On success the old pointer is overwritten without being destroyed, so a caller that
       reconnects must call jv_http_exchange_close first. */
    jvhandle *handle = jv_handle_tcp_create();
    if (handle == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create jvhandle");
        return 12;
    }
    /* The idle timer starts afresh here, so time spent before the connect does not count against
       it. */
    jv_http_reset_idle_timeout(http);
    int32_t s;
    uint32_t us;
    jv_error result = wait_time(http, &s, &us, "a timeout occurred");
    if (result == 0) {
        /* Connecting is bounded by the handle's write timeout, which is set again before each wait
           because the time left shrinks. */
        jv_handle_set_write_timeout(handle, s, us);
        result = jv_handle_connect_begin(handle, host, port);
        /* 115: still connecting; 201: the handle's slice ran out, the object's timers
         * decide whether another follows. */
        int timer_expired = 0;
        /* An example: begin returns 115, the first wait returns 201 and the timers still have time
           left, so a second wait follows. If that returns 0 the loop ends connected; any other
           code ends it as a failure. */
        while (result == JV_ERROR_IN_PROGRESS || result == JV_ERROR_TIMED_OUT) {
            jv_http_progress_download_check(http);
            jv_error timer = wait_time(http, &s, &us, "a timeout occurred");
            if (timer != 0) {
                result = timer;
                /* wait_time has already logged the expiry, so this flag suppresses the second
                   message after the loop. */
                timer_expired = 1;
                break;
            }
            jv_handle_set_write_timeout(handle, s, us);
            result = jv_handle_connect_wait(handle);
        }
        jv_http_progress_download_check(http);
        if (result != 0 && !timer_expired)
            JV_LOG(level_for(result), "connection failed, error %d (%s)", result, jv_error_string(result));
    }
    /* All failures, including a timer that had expired before the first attempt, meet here, so the
       handle is destroyed in one place. */
    if (result != 0) {
        jv_handle_destroy(handle);
        return result;
    }
    x->connection = handle;
    return 0;
}

/* ---- sending ---- */

jv_error jv_http_exchange_send(jvhttp *http, jvhttp_exchange *x, const void *data, size_t length)
{
    /* A byte pointer is needed because the position moves on by whatever each write accepted. */
    const unsigned char *bytes = data;
    /* A write may take only part of the data. With 10000 bytes and a first write of 4096, the next
       round offers the remaining 5904. A length of 0 sends nothing and returns 0 without checking
       for an abort. */
    while (length > 0) {
        jv_error result = jv_http_exchange_aborted(http);
        if (result != 0)
            return result;
        int32_t s;
        uint32_t us;
        result = jv_http_timeout_check(http, &s, &us);
        /* The three branches differ only in what they log; each returns the timer's code
           unchanged. */
        if (result == JV_ERROR_TIMED_OUT) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "a timeout occurred");
            return result;
        }
        if (result == 62) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "the full transfer timer expired");
            return result;
        }
        if (result != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unexpected error checking the timeout, error %d (%s)", result,
                   jv_error_string(result));
            return result;
        }
        jv_handle_set_write_timeout(x->connection, s, us);
        size_t n = jv_handle_write(x->connection, bytes, length);
        /* A slice that ran out gives 0 here with n at 0, so the position stays put and the same
           bytes are offered again in the next round. */
        if ((result = after_transfer(http, x, n, "unable to send data, error %d (%s)")) != 0)
            return result;
        bytes += n;
        length -= n;
        jv_http_progress_upload_check(http);
    }
    return 0;
}

jv_error jv_http_exchange_send_text(jvhttp *http, jvhttp_exchange *x, const char *text)
{
    /* The terminating NUL is not sent, and the text needs its own line end where one is wanted. */
    return jv_http_exchange_send(http, x, text, strlen(text));
}

/* A request header line as it may appear in the log: credentials stay out. */
static const char *loggable(const char *line)
{
    /* Names are compared without regard to case or surrounding blanks, so "Cookie : a=b" is hidden
       too. The results are either the caller's line or constant strings, so nobody frees them. */
    if (jv_http_header_is(line, "proxy-authorization"))
        return "proxy-authorization: <hidden>";
    if (jv_http_header_is(line, "authorization"))
        return "authorization: <hidden>";
    if (jv_http_header_is(line, "cookie"))
        return "cookie: <hidden>";
    return line;
}

/* Sends a formatted text (NULL: memory ran out) and frees it; failures are logged. */
static jv_error send_owned(jvhttp *http, jvhttp_exchange *x, char *text, const char *no_memory, const char *failure)
{
    /* The NULL check sits here so that callers can pass the result of jv_strdupf straight in. */
    if (text == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "%s", no_memory);
        return 12;
    }
    jv_error result = jv_http_exchange_send_text(http, x, text);
    /* The text is freed before the result is looked at, so it is released on success and on
       failure alike. */
    jv_free(text);
    if (result != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, failure, result, jv_error_string(result));
    return result;
}

jv_error jv_http_exchange_send_request(jvhttp *http, jvhttp_exchange *x, const char *method, const char *target,
                                      const char *host, unsigned port, unsigned default_port, int tunnelled)
{
    jv_http_progress_upload_force(http);
    jv_error result = jv_http_exchange_aborted(http);
    if (result != 0)
        return result;
    /* With a default port of 80, port 80 gives "Host: h" and port 8080 gives "Host: h:8080". The
       blank line is not part of this text, since the header lines still have to follow. */
    char *head = port == default_port ? jv_strdupf("%s %s %s\r\nHost: %s\r\n", method, target, "HTTP/1.0", host)
                            : jv_strdupf("%s %s %s\r\nHost: %s:%u\r\n", method, target, "HTTP/1.0", host, port);
    if ((result = send_owned(http, x, head, "not enough memory for request",
                             "sending request failed, error %d (%s)")) != 0)
        return result;
    /* Records whether the caller supplied a Content-Length line. If so, that line goes out as it
       is and none is computed, which avoids sending the header twice. */
    int has_length = 0;
    const char *line;
    for (void *cursor = jv_http_get_header(http, NULL, &line); cursor != NULL;
         cursor = jv_http_get_header(http, cursor, &line)) {
        /* Through a tunnel the origin server must never see the proxy's credentials. */
        if (tunnelled && jv_http_header_is(line, "proxy-authorization"))
            continue;
        if (jv_http_header_is(line, "content-length"))
            has_length = 1;
        if ((result = jv_http_exchange_send_text(http, x, line)) != 0) {
            /* The line goes through loggable here and below, since a failed send would otherwise
               write credentials to the log. */
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to send header '%s', error %d (%s)", loggable(line), result,
                   jv_error_string(result));
            return result;
        }
        if ((result = jv_http_exchange_send_text(http, x, "\r\n")) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to send header '%s' end of line, error %d (%s)", loggable(line), result,
                   jv_error_string(result));
            return result;
        }
    }
    uint32_t body_length = 0;
    const void *body = jv_http_get_request_body(http, &body_length);
    /* The length is sent even without a body, as "Content-Length: 0". The text is formatted only
       when has_length is 0, so nothing is allocated otherwise. */
    if (!has_length &&
        (result = send_owned(http, x, jv_strdupf("Content-Length: %lu\r\n", (unsigned long)body_length),
                             "not enough memory for sending content length",
                             "unable to send content length, error %d (%s)")) != 0)
        return result;
    /* This empty line ends the header section, so every header must have gone out before it. */
    if ((result = jv_http_exchange_send_text(http, x, "\r\n")) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to send end of headers, error %d (%s)", result, jv_error_string(result));
        return result;
    }
    if (body_length > 0) {
        jv_http_progress_upload_check(http);
        if ((result = jv_http_exchange_send(http, x, body, body_length)) != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to send the request body, error %d (%s)", result,
                   jv_error_string(result));
            return result;
        }
    }
    jv_http_progress_upload_force(http);
    /* An abort that arrived during the last piece is reported here, before the caller starts to
       wait for a response. */
    return jv_http_exchange_aborted(http);
}

/* ---- receiving ---- */

/* One line with its LF into the start of the receive buffer (at most EXCHANGE_LINE_LIMIT bytes);
 * *length without the line end. */
static jv_error read_line(jvhttp *http, jvhttp_exchange *x, size_t *length)
{
    /* Counts the bytes of this line across several reads, because a slow peer may deliver it in
       pieces. Each call starts again at the front of the buffer, so the text of the previous line
       is lost. */
    size_t used = 0;
    for (;;) {
        /* A full 4096 bytes without a line feed ends in 90. A line whose LF is the 4096th byte
           still passes, because the LF test at the end of the previous round comes first. */
        if (used == EXCHANGE_LINE_LIMIT) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "input line was too long to fit the buffer (%lu bytes)",
                   (unsigned long)EXCHANGE_LINE_LIMIT);
            return 90;
        }
        jv_error result = jv_http_exchange_aborted(http);
        if (result != 0)
            return result;
        int32_t s;
        uint32_t us;
        result = jv_http_timeout_check(http, &s, &us);
        if (result != 0) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "checking timeout, error %d (%s)", result, jv_error_string(result));
            return result;
        }
        jv_handle_set_read_timeout(x->connection, s, us);
        /* Reads behind what is already there and never past the limit. If the slice ends without
           data, the loop goes round again with used unchanged. */
        size_t n = jv_handle_read_line(x->connection, x->buffer + used, EXCHANGE_LINE_LIMIT - used);
        if ((result = after_transfer(http, x, n, "reading input line failed, error %d (%s)")) != 0)
            return result;
        used += n;
        jv_http_progress_download_check(http);
        /* "HTTP/1.0 200 OK" with CR and LF is 17 bytes: used drops to 16 and then 15, and the NUL
           replaces the CR. A bare LF is accepted as well. Since the LF is always removed, the NUL
           fits even after 4096 bytes. */
        if (used > 0 && x->buffer[used - 1] == '\n') {
            used--;
            if (used > 0 && x->buffer[used - 1] == '\r')
                used--;
            x->buffer[used] = '\0';
            *length = used;
            return 0;
        }
    }
}

jv_error jv_http_exchange_read_status(jvhttp *http, jvhttp_exchange *x)
{
    size_t length;
    /* On success the line lies NUL-terminated in x->buffer, which the string functions below rely
       on. */
    jv_error result = read_line(http, x, &length);
    if (result != 0) {
        JV_LOG(level_for(result), "reading HTTP status code failed, error %d (%s)", result, jv_error_string(result));
        return result;
    }
    const char *line = x->buffer;
    if (length < 5 || strncmp(line, "HTTP/", 5) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "The HTTP response '%s' did not start with '%s'", line, "HTTP/");
        return 71;
    }
    /* The version after "HTTP/" is not examined; the code is taken from behind the first blank. */
    const char *blank = strchr(line, ' ');
    if (blank == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "The HTTP response '%s' did not have the result code", line);
        return 71;
    }
    int code = 0;
    /* For "HTTP/1.0 200 OK" the code grows 2, 20, 200 and the next blank stops the loop, so the
       reason text is ignored. */
    for (const char *p = blank + 1; *p != '\0' && *p != ' '; p++) {
        if (*p < '0' || *p > '9') {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Invalid result code digit '%c' in response '%s'", *p, line);
            return 71;
        }
        code = code * 10 + (*p - '0');
        /* A fourth significant digit is refused at once: "2000" fails when code reaches 2000.
           Checking on each digit also keeps a long run of digits from overflowing the int. */
        if (code >= 1000) {
            JV_LOG(JV_LOG_LEVEL_FAILURE, "Invalid HTTP status code in response '%s'", line);
            return 71;
        }
    }
    JV_LOG(JV_LOG_LEVEL_TRACE, "the HTTP status code is %d", code);
    jv_http_set_status_code(http, code);
    return 0;
}

jv_error jv_http_exchange_read_headers(jvhttp *http, jvhttp_exchange *x)
{
    for (;;) {
        size_t length;
        jv_error result = read_line(http, x, &length);
        if (result != 0) {
            JV_LOG(level_for(result), "unable to read HTTP headers, error %d (%s)", result, jv_error_string(result));
            return result;
        }
        /* The empty line ends the headers. What follows on the connection belongs to the body and
           is left for jv_http_exchange_read_body. */
        if (length == 0)
            return 0;
        char *name = x->buffer;
        char *colon = strchr(name, ':');
        char *value = NULL;
        /* A line without a colon does not fail the response: it is passed on whole as the name,
           with a NULL value. */
        if (colon == NULL) {
            JV_LOG(JV_LOG_LEVEL_INPUT, "header '%s' without a colon", name);
        } else {
            *colon = '\0';
            const char *start = colon + 1;
            while (*start == ' ')
                start++;
            value = jv_strdup(start);
            if (value == NULL) {
                JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for header '%s' value '%s'", name, start);
                return 12;
            }
        }
        result = jv_http_write_response_header(http, name, value);
        if (result != 0)
            JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to store the header '%s' value '%s'", name,
                   value != NULL ? value : "<NULL>");
        /* Freed only after the log call above has used it. The name needs no free, as it points
           into the receive buffer, which the next read_line overwrites. */
        jv_free(value);
        if (result != 0)
            return result;
    }
}

jv_error jv_http_exchange_read_body(jvhttp *http, jvhttp_exchange *x)
{
    uint32_t announced = 0;
    int64_t remaining = -1; /* -1: until the connection closes */
    /* A missing or unreadable length, or one above 2147483647, leaves remaining at -1, and the
       body then runs to the peer's close. */
    if (jv_http_get_response_header_int(http, "content-length", &announced) == 0 && announced <= 2147483647u)
        remaining = announced;
    jv_http_progress_download_force(http);
    jv_error result = 0;
    for (;;) {
        if ((result = jv_http_exchange_aborted(http)) != 0)
            break;
        /* Each round first delivers what the buffer holds and then refills it. In the first round
           the buffer is normally empty, so nothing is written before the first read. */
        size_t available = x->buffer_use - x->buffer_position;
        if (remaining >= 0 && (int64_t)available > remaining)
            available = (size_t)remaining;
        if (available > 0) {
            jv_http_reset_idle_timeout(http);
            result = jv_http_write_response_body(http, x->buffer + x->buffer_position, available);
            if (result != 0) {
                JV_LOG(JV_LOG_LEVEL_FAILURE, "the write callback did not accept the data, error %d (%s)", result,
                       jv_error_string(result));
                break;
            }
            x->buffer_position += available;
            if (remaining >= 0)
                remaining -= (int64_t)available;
        }
        /* Tested before any read, so an announced length of 0 returns without waiting for a peer
           that keeps the connection open. */
        if (remaining == 0)
            break;
        x->buffer_position = x->buffer_use = 0;
        /* Asking for no more than the rest keeps bytes after this body unread. With 10000
           announced and a 4096-byte buffer, the requests are at most 4096, 4096 and 1808 when each
           read is filled. */
        size_t want = x->buffer_length;
        if (remaining >= 0 && (int64_t)want > remaining)
            want = (size_t)remaining;
        int32_t s;
        uint32_t us;
        if ((result = wait_time(http, &s, &us, "a timeout occurred")) != 0)
            break;
        jv_handle_set_read_timeout(x->connection, s, us);
        size_t n = jv_handle_read(x->connection, x->buffer, want);
        if (n > 0) {
            jv_http_reset_idle_timeout(http);
            x->buffer_use = n;
        } else {
            /* A result of 0 means only the slice ran out. The loop then goes round with an empty
               buffer, checking for an abort and the timers before it reads again. */
            jv_error error = connection_error(http, x);
            if (error == JV_ERROR_END_OF_FILE) {
                x->peer_closed = 1;
                /* A close before the announced length is a cut transfer, not success. */
                if (remaining > 0) {
                    JV_LOG(JV_LOG_LEVEL_FAILURE, "the connection closed %lld bytes before the announced content length",
                           (long long)remaining);
                    result = JV_ERROR_INCOMPLETE;
                }
                /* When no length was announced, result is still 0 here, so the close counts as the
                   normal end of the body. */
                break;
            }
            if (error != 0) {
                JV_LOG(level_for(error), "unable to read more body information, error %d (%s)", error,
                       jv_error_string(error));
                result = error;
                break;
            }
        }
        jv_http_progress_download_check(http);
    }
    jv_http_progress_download_force(http);
    /* An earlier error takes precedence; the abort is looked at only when the body itself went
       well. */
    if (result == 0)
        result = jv_http_exchange_aborted(http);
    return result;
}

/* Whether the response announced the end of the connection ("connection: close"). */
int jv_http_exchange_closes(jvhttp *http, const jvhttp_exchange *x)
{
    /* A close seen while reading the body settles the question, whatever the headers said. */
    if (x->peer_closed)
        return 1;
    const char *value = jv_http_get_response_header(http, "connection");
    if (value == NULL)
        return 0;
    size_t length = strlen(value);
    /* The length is passed along because the trimmed text need not end at a NUL. The value " Close
       " counts as "close", while "keep-alive" fails on its length. */
    jv_strptrstrip(&value, &length);
    return length == 5 && jv_strncasecmp(value, "close", 5) == 0;
}


/* The parsed URL lives only while run is executing, so a back end must not keep the host or path
   pointers it takes from it. */
jv_error jv_http_exchange_perform(jvhttp *http, jvhttp_exchange *x, const char *url_text, jvhttp_exchange_run run,
                                  void *context)
{
    if (url_text == NULL) {
        JV_LOG(JV_LOG_LEVEL_INPUT, "no URL set");
        return 22;
    }
    jvurl *url = jv_url_create();
    if (url == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create URL parsing context");
        return 12;
    }
    jv_error result = jv_url_set_url(url, url_text);
    if (result != 0)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "parsing URL '%s' failed, error %d (%s)", url_text, result,
               jv_error_string(result));
    else
        result = run(http, context, url);
    /* The cleanup is also reached when parsing fails. Dropping leftover bytes together with the
       connection keeps them from being taken for the body of the next perform. */
    x->buffer_position = x->buffer_use = 0;
    jv_http_exchange_close(x);
    jv_url_destroy(url);
    return result;
}

/* The copy is made before the old text is freed. On failure the slot keeps its previous URL, and
   url may even point at the slot's own text. */
jv_error jv_http_exchange_copy_url(char **slot, const char *url)
{
    char *copy = jv_strdup(url);
    if (copy == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for the URL '%s'", url);
        return 12;
    }
    jv_free(*slot);
    *slot = copy;
    return 0;
}

/* The steps run in the order of the protocol and the first error skips the rest. After a failure
   the connection may be in the middle of a message, so it must not carry another request. */
jv_error jv_http_exchange_round_trip(jvhttp *http, jvhttp_exchange *x, const char *target, const char *host,
                                     unsigned port, unsigned default_port, int tunnelled)
{
    jv_error result;
    x->peer_closed = 0;
    if ((result = jv_http_exchange_aborted(http)) != 0 ||
        (result = jv_http_exchange_send_request(http, x, jv_http_get_method(http), target, host, port, default_port,
                                                tunnelled)) != 0 ||
        (result = jv_http_exchange_read_status(http, x)) != 0 ||
        (result = jv_http_exchange_read_headers(http, x)) != 0)
        return result;
    return jv_http_exchange_read_body(http, x);
}
