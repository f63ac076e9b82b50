#pragma once
// The fast path of a pushed "current_service_status": reads the plain form the service writes
// straight into the record, with no JSON tree in between. Any thread; no state.
#include <cstddef>

#include "jvvpnsdk/messages/HLXIpcMessageCurrentServiceStatus.h"

namespace JVVpnSDK {

// True when `data` is a top-level object holding only "current_service_status", written in
// the plain form: strings of printable ASCII without escapes, integers without fraction or
// exponent (at most 18 digits), each known member once with the kind the service writes, the
// four required flags present. `out` (default-constructed by the caller) then holds exactly
// what createIpcMessageFromJson would give. Anything else, malformed text included, gives
// false: the caller takes the general path, which reads it or reports the error as always.
bool readPlainServiceStatus(const unsigned char* data, std::size_t length, HLXIpcMessageCurrentServiceStatus& out);

}  // namespace JVVpnSDK
