#pragma once
// The protected-traffic text: decimal units (kB, MB, GB, TB) in the default locale, the
// number as %1 of the unit's translated text. GUI thread (translation).
#include <QString>

QString protectedTrafficText(quint64 bytes);
