#pragma once
// Rebuilds a notification from the bytes the service sent (GUI side). Any thread; keeps no
// state between calls.
#include <memory>
#include <vector>

#include "jvvpnsdk/messages/HLXIpcMessageBase.h"

// Null for empty input, for JSON that is not an object and for an object without any known
// notification key; otherwise the notification of the first known key (in a fixed order).
// Throws HLXJsonException, and nothing else, for unparsable JSON or a malformed body.
std::shared_ptr<HLXIpcMessageBase> createIpcMessageFromJson(const std::vector<unsigned char>& data);
