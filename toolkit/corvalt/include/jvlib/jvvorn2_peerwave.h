/* Sharing the newest downloaded version of each channel with hosts of the local network:
 * a UDP discovery and session service and an HTTP archive server, both on the handle's
 * sharing port. Start and stop belong to the handle's thread. */
#ifndef JVLIB_JVVORN2_PEERWAVE_H
#define JVLIB_JVVORN2_PEERWAVE_H

#include "jvlib/jverror.h"
#include "jvlib/jvexport.h"
#include "jvlib/jvvorn2.h"

JV_BEGIN_DECLS

/* 0; 22 already running; 12; 202 (HTTP server); the UDP server's start error. */
JV_EXPORT jv_error jv_vorn2_peerwave_server_start(jvvorn2 *vorn2);
/* 0; 22 when not running. */
JV_EXPORT jv_error jv_vorn2_peerwave_server_stop(jvvorn2 *vorn2);

JV_END_DECLS

#endif
