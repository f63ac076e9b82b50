/* Stand-ins for the LAN sharing client while this library is built without it: weak, so
 * the real operations replace them at link time. Discovery finds no peer (207), and the
 * download goes on to the update server. Any thread that runs an operation. */
#include "jvlib/jvlog.h"
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"

__attribute__((weak)) jv_error jvvorn2_peerwave_find_servers(jvvorn2 *vorn2, jvvorn2_header *header,
                                                             jvlist **servers)
{
    (void)vorn2;
    (void)header;
    *servers = NULL;
    JV_LOG(JV_LOG_LEVEL_NOTABLE, "LAN sharing is not built into this library");
    return 207;
}

__attribute__((weak)) jv_error jvvorn2_peerwave_open_session(jvvorn2 *vorn2, jvvorn2_peerwave_server *server,
                                                             jvvorn2_header *header, jvvorn2_header *prevheader)
{
    (void)vorn2;
    (void)server;
    (void)header;
    (void)prevheader;
    return 207;
}
