// A link-time double of the LAN sharing client's two operations: discovery hands out the
// scripted peers (or the scripted error), each session open answers the next scripted
// result. The calls are counted. Test thread only.
#ifndef JV_VORN2_PEER_DOUBLE_H
#define JV_VORN2_PEER_DOUBLE_H

#include <string>
#include <vector>

#include "jvlib/jverror.h"

namespace vorn2test {

struct PeerDouble {
    jv_error find_result = 207;
    std::vector<std::string> peers;     // addresses, in the order found
    std::vector<jv_error> answers;      // one per session open; the last one repeats
    bool abort_on_session = false;      // the session aborts the handle before it answers
    int finds = 0;
    std::vector<std::string> sessions;  // the peer of each session open
};

extern PeerDouble peer_double;

} // namespace vorn2test

#endif
