// The shared SDK's own translation unit: the library is the core and the facade, linked in
// whole from jvvpnsdkcore.
#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/JVVpnPrivate.h"
