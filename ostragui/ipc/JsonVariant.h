#pragma once
// JSON bytes as the QVariant map the controller takes. Stateless; any thread.
#include <QVariant>

// Decodes UTF-8 JSON; anything that is not a JSON object (parse errors included) gives a
// QVariant holding an empty map.
QVariant jsonBytesToVariantMap(const unsigned char* bytes, unsigned int length);
