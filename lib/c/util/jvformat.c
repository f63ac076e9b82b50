/* Named-variable template formatter. One walk does both jobs: with no buffer it measures
 * (and reports 34 with the needed size), with a buffer of that size it substitutes. */
#include "jvlib/jvformat.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>

#include "jvlib/jverror.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "lib/c/util/jvassert.h"

struct output {
    char *buffer;
    size_t capacity;
    size_t position; /* keeps counting past the capacity */
    jv_error result;
};

static void put(struct output *out, char c)
{
    if (out->position < out->capacity) {
        out->buffer[out->position] = c;
    } else if (out->result == 0) {
        out->result = ERANGE;
    }
    out->position++;
}

static void put_text(struct output *out, const char *text, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        put(out, text[i]);
    }
}

/* Looks the variable up in the pairs and writes its value; 0, or 12 to stop at once. */
static void substitute(struct output *out, const char *format_template, const char *name_start,
                       size_t name_length, va_list pairs)
{
    char *name = jv_strndup(name_start, name_length);
    if (name == NULL) {
        JV_LOG(7, "not enough memory for variable name");
        out->result = ENOMEM;
        return;
    }
    va_list scan;
    va_copy(scan, pairs);
    int matched = 0;
    for (;;) {
        const char *pair_name = va_arg(scan, const char *);
        if (pair_name == NULL) {
            break;
        }
        const char *value = va_arg(scan, const char *);
        if (value == NULL) {
            JV_LOG(6, "value given for '%s' was NULL", name);
            out->result = EINVAL;
            matched = 1;
            break;
        }
        if (strcmp(pair_name, name) == 0) {
            put_text(out, value, strlen(value));
            matched = 1;
            break;
        }
    }
    va_end(scan);
    if (!matched && out->buffer != NULL) {
        JV_LOG(6, "no variable '%s' given for format string '%s'", name, format_template);
    }
    jv_free(name);
}

/* Returns the result code and stores the needed size (output length + 1). */
static jv_error format_walk(char *buffer, size_t capacity, size_t *needed,
                            const char *format_template, va_list pairs)
{
    struct output out = {buffer, capacity, 0, 0};
    const char *name_start = NULL; /* inside a variable: the byte after its '%' */
    const char *p = format_template;
    for (; *p != '\0'; p++) {
        if (name_start == NULL) {
            if (*p == '%') {
                name_start = p + 1;
            } else {
                put(&out, *p);
            }
            continue;
        }
        if (*p != '%') {
            continue;
        }
        if (p == name_start) {
            put(&out, '%'); /* "%%" */
        } else {
            substitute(&out, format_template, name_start, (size_t)(p - name_start), pairs);
            if (out.result == ENOMEM) {
                *needed = out.position + 1;
                return out.result;
            }
        }
        name_start = NULL;
    }
    if (name_start != NULL) {
        /* An unterminated variable stays as written, its '%' included. */
        if (buffer != NULL) {
            JV_LOG(6, "unterminated variable '%s' in format string '%s'", name_start,
                   format_template);
        }
        put_text(&out, name_start - 1, strlen(name_start - 1));
    }
    if (out.position < out.capacity) {
        out.buffer[out.position] = '\0';
    } else if (out.result == 0) {
        out.result = ERANGE;
    }
    *needed = out.position + 1;
    return out.result;
}

char *jv_format(const char *format_template, ...)
{
    JV_ASSERT(format_template != NULL);
    va_list pairs;
    va_start(pairs, format_template);
    size_t needed = 0;
    jv_error rc = format_walk(NULL, 0, &needed, format_template, pairs);
    if (rc != ERANGE) {
        JV_LOG(6, "initial formatting returned error %d (%s)", rc, jv_error_string(rc));
        va_end(pairs);
        return NULL;
    }
    char *buffer = jv_malloc(needed);
    if (buffer == NULL) {
        JV_LOG(7, "not enough memory for formatting string");
        va_end(pairs);
        return NULL;
    }
    rc = format_walk(buffer, needed, &needed, format_template, pairs);
    va_end(pairs);
    if (rc != 0) {
        JV_LOG(6, "final formatting returned error %d (%s)", rc, jv_error_string(rc));
        jv_free(buffer);
        return NULL;
    }
    return buffer;
}
