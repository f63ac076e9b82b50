#pragma once
// The service program's outer layer: the process entry, the service main function that the
// service host runs on its own thread, the control handler (the host's control thread) and
// the IP-change callback (the notifier's thread).
#include <memory>

#include "platform/WinTypes.h"

class IAgentServicesFactory;

// Process entry of jvvpnservice. Exits 0, or 3 (with a line on standard error) when the
// service could not record its status (a full disk, a read-only state root).
int ostraServiceEntry(int argc, char** argv);

void OstraMain(plat::DWORD argc, plat::LPWSTR* argv);
plat::DWORD OstraCtrlHandler(plat::DWORD control, plat::DWORD eventType, plat::LPVOID eventData,
                             plat::LPVOID context);
void ipInterfaceChangeCallback(void* context, void* row, int notificationType);

// Sets the namespace from the command line: the last "--namespace" followed by a value wins,
// the value without leading blanks. False (printed on stderr) for a value that cannot be a
// path part.
bool applyNamespaceArgument(int argc, char** argv);

// The collaborators the next agent is built with; null (the default) builds the service's own.
void setServiceAgentFactory(std::shared_ptr<IAgentServicesFactory> factory);
