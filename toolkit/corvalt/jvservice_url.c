/* The service clients' server URL setter. Any thread, on the caller's handle. */
#include <string.h>

#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"
#include "lib/c/util/jvassert.h"
#include "toolkit/corvalt/jvservice_url.h"

#define HTTPS_PREFIX "https://"

jv_error jvservice_set_url(char **slot, const char *url)
{
    JV_ASSERT(url != NULL);
    if (strncmp(url, HTTPS_PREFIX, strlen(HTTPS_PREFIX)) != 0) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "the server url '%s' must begin with '%s'", url, HTTPS_PREFIX);
        return 22;
    }
    size_t length = strlen(url);
    char *copy = length > 0 && url[length - 1] == '/' ? jv_strdup(url) : jv_strdupf("%s/", url);
    if (copy == NULL) {
        JV_LOG(JV_LOG_LEVEL_FAILURE, "not enough memory for server url '%s'", url);
        return 12;
    }
    jv_free(*slot);
    *slot = copy;
    return 0;
}

void jvservice_set_timeout(jvhttp *http, uint32_t milliseconds)
{
    jv_http_set_timeout(http, (int32_t)(milliseconds / 1000u), (milliseconds % 1000u) * 1000u);
}
