/* Discovery queries and session opens reach the sharing server from any host of the local
 * network: any datagram is answered or dropped, never read past its end. The handle holds
 * one version of "chanA" so that well-formed queries reach the session code. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jvlib/jvhandle.h"
#include "jvlib/jvlog.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvutf8fs.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_peerwave.h"

static jvvorn2 *vorn2;
static jvhandle *reply;

static char dir[] = "/tmp/peerwave_fuzz_XXXXXX";

static void remove_dir(void)
{
    jv_utf8dir_remove_recursive(dir);
}

static void setup(void)
{
    jv_log_stderr_disable(NULL);
    if (mkdtemp(dir) == NULL)
        abort();
    atexit(remove_dir);
    char path[128];
    snprintf(path, sizeof path, "%s/chanA", dir);
    mkdir(path, 0700);
    snprintf(path, sizeof path, "%s/chanA/5", dir);
    mkdir(path, 0700);
    vorn2 = jv_vorn2_create();
    if (vorn2 == NULL || jv_vorn2_set_datadir_utf8(vorn2, dir) != 0)
        abort();
    jvvorn2_local_updates_set_version(vorn2, "chanA", 5);
    jv_vorn2_set_peerwave_port(vorn2, 9);
    jvvorn2_peerwave_sharing *server = jv_cmalloc(sizeof *server);
    server->cookie_mutex = jv_mutex_create();
    server->cookies = jv_list_create();
    server->active_mutex = jv_mutex_create();
    vorn2->peerwave.server = server;
    /* a handle without a back end: answers are built and then refused */
    reply = jv_handle_create();
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (vorn2 == NULL)
        setup();
    /* an exact copy, so the sanitizer sees any read past the datagram */
    unsigned char *copy = malloc(size > 0 ? size : 1);
    if (copy == NULL)
        return 0;
    memcpy(copy, data, size);
    jvvorn2_peerwave_server_udp_callback(NULL, reply, copy, size, vorn2);
    free(copy);
    jvvorn2_peerwave_sharing *server = vorn2->peerwave.server;
    unsigned sessions = 0;
    for (jvlistlink *link = server->cookies->head; link != NULL; link = link->next) {
        jvvorn2_peerwave_cookieitem *item = (jvvorn2_peerwave_cookieitem *)link;
        if (strcmp(item->series, "chanA") != 0 || item->version != 5 || strlen(item->cookie) != 8)
            abort();
        sessions++;
    }
    /* one version held: one session at most */
    if (sessions > 1)
        abort();
    return 0;
}
