#pragma once
// The service control manager's registry records: one key per service under
// `HKLM\SYSTEM\CurrentControlSet\Services\<name>` holding Windows' values (`Type`, `Start`,
// `ErrorControl`, `ImagePath`, `DisplayName`, `ObjectName`, `Description`, binary
// `FailureActions`) and `DeleteFlag` once a delete waits for the service to stop.
// Also the removal of everything a service leaves behind (record, unit, host files).
// Any thread; writes need root (the machine hive).
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace plat::servicerecords {

struct FailureAction {
    DWORD type = 0;   // SC_ACTION_*
    DWORD delay = 0;  // ms
};

struct Record {
    DWORD type = 0;
    DWORD start = 3;
    DWORD errorControl = 1;
    std::u16string imagePath;
    std::u16string displayName;
    std::u16string objectName;
    std::u16string description;
    std::vector<BYTE> failureActions;  // as stored (encodeFailureActions)
    bool deleteFlag = false;
};

// A name the manager takes: not empty, no '/' or '\\', not "." or "..".
bool isValidServiceName(const std::u16string& name);

// False when no record (no key with a `Type`) exists.
bool read(const std::string& name, Record& record);
// Writes every value of the record (creating the key) in one transaction: all of them, or
// on a failure none; a Win32 error or 0.
DWORD write(const std::string& name, const Record& record);
// Sets `DeleteFlag`; a Win32 error or 0.
DWORD markForDelete(const std::string& name);

// Windows' stored form: reset period, two zero pointer slots, the count, the offset of the
// actions (20), then type/delay pairs.
std::vector<BYTE> encodeFailureActions(DWORD resetPeriod, const std::vector<FailureAction>& actions);
// False for data shorter than its header or its count claims.
bool decodeFailureActions(const std::vector<BYTE>& data, DWORD& resetPeriod, std::vector<FailureAction>& actions);

// The record, the unit and the host's `.status`/`.command` files go.
void removeService(const std::string& name);
// removeService when a delete is pending; true when it removed.
bool finishPendingDeletion(const std::string& name);

}  // namespace plat::servicerecords
