/*
 * Makes the response pointer known to Qt's meta-type system by name.
 */
#include "ostragui/ipc/IPCResponse.h"

void IPCResponse::registerMetaType() {
    qRegisterMetaType<QExplicitlySharedDataPointer<IPCResponse>>("QExplicitlySharedDataPointer<IPCResponse>");
}
