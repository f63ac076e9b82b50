/* What the service clients share: the server URL setter (https only, "/" appended) and the
 * time-out in milliseconds. */
#ifndef JVLIB_JVSERVICE_URL_H
#define JVLIB_JVSERVICE_URL_H

#include "jvlib/jverror.h"

/* Replaces *slot with url (plus "/" when missing): 22 when it does not begin with
 * "https://", 12 when the copy fails; the old URL is kept on failure. */
jv_error jvservice_set_url(char **slot, const char *url);

#endif

#include <stdint.h>

#include "jvlib/jvhttp.h"

/* The request time-out from milliseconds: ms / 1000 s and (ms mod 1000) * 1000 us. */
void jvservice_set_timeout(jvhttp *http, uint32_t milliseconds);
