#pragma once
// IP interface change notification (NotifyIpInterfaceChange / CancelMibChangeNotify2) on
// rtnetlink: a thread of its own reads address and link messages of the process's network
// namespace and calls back once per batch it reads. Registration and cancellation from any
// thread; the callback runs on the notifier's thread. Cancelling waits for a running callback.
#include "platform/IpHelper.h"  // the notification types and the route notifier beside this one
#include "platform/WinTypes.h"

namespace plat {

using PIPINTERFACE_CHANGE_CALLBACK = void (*)(void* callerContext, void* row, int notificationType);

inline constexpr int AF_UNSPEC_FAMILY = 0;

// NO_ERROR, or an error code when the socket or the thread cannot be set up.
DWORD NotifyIpInterfaceChange(int family, PIPINTERFACE_CHANGE_CALLBACK callback, void* callerContext,
                              bool initialNotification, HANDLE* notificationHandle);
// Stops the notifier; returns after a callback in progress has returned. Not from the callback.
DWORD CancelMibChangeNotify2(HANDLE notificationHandle);

}  // namespace plat
