#pragma once
// The systemd unit of an automatic-start service record: `$(systemd-escape <name>).service`
// under `<state root>/Services/` (Type=notify, ExecStart from ImagePath, the state root in
// its environment, restarts from the failure actions). Linked into /etc/systemd/system and
// enabled only for the machine's default state root on a systemd machine; tests' state roots
// keep the unit file alone. Any thread; root.
#include <string>

#include "platform/WinTypes.h"
#include "platform/service/ServiceRecords.h"

namespace plat {

// What `systemd-escape` prints for the text (no path mode).
std::string systemdEscape(const std::string& text);
// Where the unit of the service lives under the state root.
std::string serviceUnitPath(const std::string& serviceName);
// The unit text for the record; empty when the record is missing, has no usable ImagePath
// or does not start automatically (Start 2).
std::string serviceUnitText(const std::string& serviceName);
std::string serviceUnitText(const std::string& serviceName, const servicerecords::Record& record);

// The unit brought to what a record about to be written asks for, before that record is
// written: a failure of either then leaves both as they were. One thread.
class ServiceUnitChange {
public:
    // Puts the record's unit in place (written whole into `<unit>.new`, flushed and renamed
    // over the unit) or takes the unit away when the record asks for none; the earlier unit
    // waits aside as `<unit>.old`. See error().
    ServiceUnitChange(std::string serviceName, const servicerecords::Record& record);
    // Puts the earlier unit back unless kept.
    ~ServiceUnitChange();
    ServiceUnitChange(const ServiceUnitChange&) = delete;
    ServiceUnitChange& operator=(const ServiceUnitChange&) = delete;

    // 0, or the Win32 error of a unit that could not be put in place (ERROR_DISK_FULL on a
    // full disk); the earlier unit is then still the unit.
    DWORD error() const { return error_; }
    // The record is written: the earlier unit goes and systemd takes up the change.
    void keep();

private:
    DWORD put(const std::string& text);

    std::string serviceName_;
    bool hasUnit_ = false;   // the record asks for a unit
    bool changed_ = false;   // the unit in place is the new one (or none)
    bool hasAside_ = false;  // an earlier unit waits aside
    bool kept_ = false;
    DWORD error_ = 0;
};

// The unit goes (disabled and unlinked when it was linked).
void removeServiceUnit(const std::string& serviceName);

}  // namespace plat
