/*
 * Makes random UUIDs as text: 16 bytes straight from the system's generator, six bits overwritten
 * with the version and variant marks, then formatted into a new string that the caller owns.
 */
#include <stdio.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvrandom.h"
#include "lib/c/crypto/jvsysrandom.h"
#include "lib/c/util/jvassert.h"

struct jvuuid {
    jvrandom *random; /* kept for the caller; generation uses the system's generator */
};

jvuuid *jv_uuid_create(void)
{
    jvuuid *uuid = jv_cmalloc(sizeof(*uuid));
    if (uuid == NULL)
        JV_LOG(JV_LOG_LEVEL_FAILURE, "unable to create uuid context");
    return uuid;
}

void jv_uuid_destroy(jvuuid *uuid)
{
    JV_ASSERT(uuid != NULL);
    jv_free(uuid);
}

void jv_uuid_set_random(jvuuid *uuid, jvrandom *random)
{
    JV_ASSERT(uuid != NULL);
    uuid->random = random;
}

char *jv_uuid_random(jvuuid *uuid)
{
    JV_ASSERT(uuid != NULL);
    unsigned char b[16];
    int err = jv_sysrandom_fill(b, sizeof(b), NULL);
    if (err != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "getrandom() returned error %d", err);
        return NULL;
    }
    /* A byte of 0xff becomes 0x4f here and 0xbf on the next line, so the third group starts with 4
       and the fourth with 8, 9, a or b. */
    b[6] = (unsigned char)((b[6] & 0x0f) | 0x40); /* version 4: random */
    b[8] = (unsigned char)((b[8] & 0x3f) | 0x80); /* RFC 4122 variant */
    /* 32 hex digits, 4 hyphens and the terminating NUL make 37. */
    char *text = jv_malloc(37);
    if (text == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for UUID string");
        return NULL;
    }
    snprintf(text, 37, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
             b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
             b[13], b[14], b[15]);
    return text;
}
