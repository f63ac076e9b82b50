#pragma once
// The driver's side of callouts: a callout registered under a key is what makes the filters
// that name it act (here: redirect the named applications' sockets, WfpRedirectRouting.h).
// Registering or unregistering renders every session's table again. Any thread.
#include "platform/wfp/FwpTypes.h"

namespace plat::wfp {

// False when the key is registered already.
bool registerCallout(const GUID& key);
void unregisterCallout(const GUID& key);
bool isCalloutRegistered(const GUID& key);

}  // namespace plat::wfp
