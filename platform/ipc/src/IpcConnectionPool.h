#pragma once
// The senders' kept connections (IpcClient.cpp holds them). A kept connection speaks for the
// callback channel it named as the sender: when that server stops, its connections close.
#include <string>

namespace plat::ipc {

// Closes the idle connections that name `sender` (a callback channel of this process in
// `ns`) as the sender's channel; none that names it is kept after this returns.
void closeKeptConnections(const std::string& ns, const std::string& sender);

}  // namespace plat::ipc
