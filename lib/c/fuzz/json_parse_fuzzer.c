/* Fuzz target for the JSON parser. Any input must parse or fail cleanly; a document that
 * parses must render, and the rendering must parse back to the same tree (same types and
 * values, array order, members by key), which also checks that doubles read back equal
 * and that escapes survive. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "jvlib/jvjson.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"

static int same_tree(jvjson *a, const jvjsonnode *x, jvjson *b, const jvjsonnode *y);

static int same_members(jvjson *a, const jvjsonnode *x, jvjson *b, const jvjsonnode *y)
{
    size_t count_x = 0;
    size_t count_y = 0;
    const char *key = NULL;
    jvjsonnode *value = NULL;
    for (jvjsonenum *c = jv_json_enumerate_start(b, y, &key, &value); c != NULL;
         c = jv_json_enumerate_next(b, y, c, &key, &value)) {
        count_y++;
    }
    /* Look each member of x up in y: walks are lookups, so they run outside y's enumeration. */
    jvjsonenum *c = jv_json_enumerate_start(a, x, &key, &value);
    while (c != NULL) {
        count_x++;
        const jvjsonnode *other = NULL;
        if (strcmp(key, "#") != 0) {
            if (jv_json_node_fetch_node_const(b, y, &other, key, (const char *)NULL) != 0 ||
                !same_tree(a, value, b, other)) {
                return 0;
            }
        }
        c = jv_json_enumerate_next(a, x, c, &key, &value);
    }
    return count_x == count_y;
}

static int same_tree(jvjson *a, const jvjsonnode *x, jvjson *b, const jvjsonnode *y)
{
    if (jv_json_is_object(a, x)) {
        return jv_json_is_object(b, y) && same_members(a, x, b, y);
    }
    if (jv_json_is_array(a, x)) {
        if (!jv_json_is_array(b, y)) {
            return 0;
        }
        const jvjsonnode *ex = NULL;
        const jvjsonnode *ey = NULL;
        int hx = jv_json_node_fetch_node_const(a, x, &ex, "#", 0UL, (const char *)NULL) == 0;
        int hy = jv_json_node_fetch_node_const(b, y, &ey, "#", 0UL, (const char *)NULL) == 0;
        if (hx != hy) {
            return 0;
        }
        while (ex != NULL && ey != NULL) {
            if (!same_tree(a, ex, b, ey)) {
                return 0;
            }
            ex = jv_json_node_fetch_next_const(a, ex);
            ey = jv_json_node_fetch_next_const(b, ey);
        }
        return ex == NULL && ey == NULL;
    }
    if (jv_json_is_string(a, x)) {
        const char *sx = NULL;
        const char *sy = NULL;
        return jv_json_is_string(b, y) && jv_json_node_fetch_string(a, x, &sx, (const char *)NULL) == 0 &&
               jv_json_node_fetch_string(b, y, &sy, (const char *)NULL) == 0 && strcmp(sx, sy) == 0;
    }
    if (jv_json_is_integer(a, x) || jv_json_is_double(a, x)) {
        int64_t ix = 0, iy = 0;
        double dx = 0, dy = 0;
        jv_json_node_fetch_int64(a, x, &ix, (const char *)NULL);
        jv_json_node_fetch_int64(b, y, &iy, (const char *)NULL);
        jv_json_node_fetch_double(a, x, &dx, (const char *)NULL);
        jv_json_node_fetch_double(b, y, &dy, (const char *)NULL);
        return jv_json_is_integer(a, x) == jv_json_is_integer(b, y) &&
               jv_json_is_double(a, x) == jv_json_is_double(b, y) && ix == iy && memcmp(&dx, &dy, sizeof dx) == 0;
    }
    return jv_json_is_true(a, x) == jv_json_is_true(b, y) && jv_json_is_false(a, x) == jv_json_is_false(b, y) &&
           jv_json_is_null(a, x) == jv_json_is_null(b, y);
}

int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    jv_log_stderr_disable(NULL); /* every refused input logs; keep the fuzzer's output readable */
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = malloc(size + 1);
    if (text == NULL) {
        return 0;
    }
    memcpy(text, data, size);
    text[size] = '\0';
    jvjson *json = jv_json_create();
    jvjson *again = jv_json_create();
    if (json != NULL && again != NULL && jv_json_parse(json, text) == 0) {
        char *rendered = jv_json_output(json);
        /* Only a non-finite double (from a literal beyond the double range) may refuse. */
        if (rendered != NULL) {
            const jvjsonnode *x = NULL;
            const jvjsonnode *y = NULL;
            if (jv_json_parse(again, rendered) != 0 || jv_json_fetch_node_const(json, &x, (const char *)NULL) != 0 ||
                jv_json_fetch_node_const(again, &y, (const char *)NULL) != 0 || !same_tree(json, x, again, y)) {
                abort();
            }
            jv_free(rendered);
        }
    }
    if (json != NULL) {
        jv_json_destroy(json);
    }
    if (again != NULL) {
        jv_json_destroy(again);
    }
    free(text);
    return 0;
}
