#pragma once
// The product's error numbers as the GUI passes them to the controller (100: a UI request
// failed in transport, 104: the service refused the sender, 109: no site chosen).
#include <QMetaType>

#include <cstdint>

using OstraError = std::int32_t;
