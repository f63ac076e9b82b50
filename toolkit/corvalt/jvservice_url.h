/* What the service clients share: the server URL setter (https only, "/" appended). */
#ifndef JVLIB_JVSERVICE_URL_H
#define JVLIB_JVSERVICE_URL_H

#include "jvlib/jverror.h"

/* Replaces *slot with url (plus "/" when missing): 22 when it does not begin with
 * "https://", 12 when the copy fails; the old URL is kept on failure. */
jv_error jvservice_set_url(char **slot, const char *url);

#endif
