#pragma once
// The envelope's public header lives with the SDK's other public headers.
#include "jvvpnsdk/JVVpnIpcData.h"
