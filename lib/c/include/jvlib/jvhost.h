/* Host name and operating-system description (name, version, processor architecture).
 * Every result is a new string released with jv_free, or NULL on failure. Any thread. */
#ifndef JVLIB_JVHOST_H
#define JVLIB_JVHOST_H

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

/* The host name (at most 256 characters). */
JV_EXPORT char *jv_gethostname(void);
/* The operating system's name. */
JV_EXPORT char *jv_uname_sysname(void);
/* The host name; any failure is logged as a memory shortage for the node name. */
JV_EXPORT char *jv_uname_nodename(void);
/* The operating system's version. */
JV_EXPORT char *jv_uname_version(void);
/* The native processor architecture: "x86", "arm", "ia64", "amd64"; "unknown" when the
 * system cannot tell; "unrecognized" for any other (64-bit ARM included). */
JV_EXPORT char *jv_uname_architecture(void);

JV_END_DECLS

#endif
