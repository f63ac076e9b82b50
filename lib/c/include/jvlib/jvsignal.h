/* Routing the interrupt (2) and termination (15) signals to a callback. The signal handler
 * only notes the signal; the callback runs afterwards on the library's signal thread, so it
 * may log, allocate and take locks. Register from one thread, before the signals can come. */
#ifndef JVLIB_JVSIGNAL_H
#define JVLIB_JVSIGNAL_H

#include "jvlib/jvexport.h"

JV_BEGIN_DECLS

typedef void (*jvsignal_callback)(int signal_number, void *user_data);

/* Stores the callback and user data and routes the signal to it; NULL restores the default
 * action. 0, or -1 when the signal thread cannot be set up (logged). */
JV_EXPORT int jv_signal_register_sigint(jvsignal_callback callback, void *user_data);
JV_EXPORT int jv_signal_register_sigterm(jvsignal_callback callback, void *user_data);
/* Writing to a closed pipe or socket then fails with EPIPE instead of ending the process. */
JV_EXPORT int jv_signal_ignore_sigpipe(void);

JV_END_DECLS

#endif
