/* A C program on the installed header and library: opens a pipeline on the cache file
 * argv[1], grants product-improvement consent, tracks two views and sends them to the
 * data-pipeline server argv[2]. Prints each step's result; exits 0 when all are 0. */
#include <stdio.h>
#include <string.h>

#include "brx_datapipeline.h"

static char16_t* widen(const char* text, char16_t* out, size_t capacity) {
    size_t i = 0;
    for (; text[i] && i + 1 < capacity; ++i) out[i] = (char16_t)(unsigned char)text[i];
    out[i] = 0;
    return out;
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    char16_t path[1024], host[256];
    BrxDpOpenContext context;
    memset(&context, 0, sizeof context);
    context.size = sizeof context;
    context.source = u"c_client";
    context.tenantId = u"tenant";
    context.applicationName = u"Velmora VPN";
    context.applicationVersion = u"1.0";
    context.applicationLanguage = u"en-US";
    BrxDpHandle handle = BrxDp_Open(widen(argv[1], path, 1024), &context, NULL);
    if (!handle) {
        printf("open failed\n");
        return 1;
    }
    BrxDpConsent consent = {sizeof consent, 1, 0, 0};
    const BrxDpResult results[4] = {BrxDp_SetConsent(handle, &consent),
                                    BrxDp_TrackViewEvent(handle, u"home", u"{\"tab\":1}"),
                                    BrxDp_TrackViewEvent(handle, u"settings", NULL),
                                    BrxDp_SendToServer(handle, widen(argv[2], host, 256), NULL)};
    BrxDp_Close(handle);
    int failed = 0;
    for (int i = 0; i < 4; ++i) {
        printf("%d ", (int)results[i]);
        failed |= results[i] != 0;
    }
    printf("\n");
    return failed;
}
