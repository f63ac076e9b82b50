#pragma once
// The systemd unit of an automatic-start service record: `$(systemd-escape <name>).service`
// under `<state root>/Services/` (Type=notify, ExecStart from ImagePath, the state root in
// its environment, restarts from the failure actions). Linked into /etc/systemd/system and
// enabled only for the machine's default state root on a systemd machine; tests' state roots
// keep the unit file alone. Any thread; root.
#include <string>

namespace plat {

// What `systemd-escape` prints for the text (no path mode).
std::string systemdEscape(const std::string& text);
// Where the unit of the service lives under the state root.
std::string serviceUnitPath(const std::string& serviceName);
// The unit text for the record; empty when the record is missing, has no usable ImagePath
// or does not start automatically (Start 2).
std::string serviceUnitText(const std::string& serviceName);
// Writes, or removes, the unit as the record now says.
void syncServiceUnit(const std::string& serviceName);
// The unit goes (disabled and unlinked when it was linked).
void removeServiceUnit(const std::string& serviceName);

}  // namespace plat
