#pragma once
// The named mutex that guards one cache file across handles and processes:
// "Global\JvBrxDatapipeline_" + the file's path with every "\" and "/" turned into "_".
// A mutex left by a holder that died counts as taken. One owner (a JsonArrayCache); the
// thread that locked it unlocks it.
#include <string>

#include "platform/WinTypes.h"

namespace Datapipeline {

std::u16string cacheMutexName(const std::u16string& cachePath);

class CacheMutex {
public:
    CacheMutex() = default;
    virtual ~CacheMutex();
    CacheMutex(const CacheMutex&) = delete;
    CacheMutex& operator=(const CacheMutex&) = delete;

    // Creates the mutex (anonymous logons denied; administrators, the local administrator
    // and the system full access; authenticated users, users and guests read, write and
    // execute), or opens the existing one when creating it is refused.
    virtual bool Initialize(const std::u16string& name);
    virtual bool TryLock(plat::DWORD milliseconds);
    virtual void Unlock();

private:
    plat::HANDLE handle_ = nullptr;
};

}  // namespace Datapipeline
