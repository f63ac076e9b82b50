// The sharing client's operations replaced at link time: the test builds the channel's sources in
// and links these instead of the client's.
#include "toolkit/corvalt/tests/vorn2_peer_double.h"

#include <cstring>

#include "jvlib/jvlist.h"
#include "jvlib/jvmalloc.h"
#include "jvlib/jvstring.h"

extern "C" {
#include "toolkit/corvalt/jvvorn2/jvvorn2_internal.h"
}

namespace vorn2test {
// One object for the whole test program: scripts and counts stay until a test sets them again.
PeerDouble peer_double;
}

using vorn2test::peer_double;

extern "C" jv_error jvvorn2_peerwave_find_servers(jvvorn2 *, jvvorn2_header *, jvlist **servers)
{
    // Counted before the result is chosen, so failed searches count too.
    peer_double.finds++;
    *servers = nullptr;
    if (peer_double.find_result != 0)
        return peer_double.find_result;
    jvlist *list = jv_list_create();
    for (const std::string &address : peer_double.peers) {
        // Zeroed memory leaves the other fields at 0. The list, the servers and their strings are
        // separate allocations that pass to the caller.
        auto *server = static_cast<jvvorn2_peerwave_server *>(jv_calloc(1, sizeof(jvvorn2_peerwave_server)));
        server->address = jv_strdup(address.c_str());
        server->cookie = jv_strdup("00112233");
        server->port = 1;
        jv_list_add_tail(list, server);
    }
    *servers = list;
    return 0;
}

extern "C" jv_error jvvorn2_peerwave_open_session(jvvorn2 *vorn2, jvvorn2_peerwave_server *server, jvvorn2_header *,
                                                  jvvorn2_header *)
{
    // Taken before the push, so it is this call's number from 0. With answers 5 and 0, the calls
    // return 5, 0, 0 and so on.
    const size_t index = peer_double.sessions.size();
    peer_double.sessions.push_back(server->address);
    if (peer_double.abort_on_session)
        jv_vorn2_abort(vorn2);
    if (peer_double.answers.empty())
        return 207;
    return peer_double.answers[index < peer_double.answers.size() ? index : peer_double.answers.size() - 1];
}
