#pragma once
// Small texts several of the controller's areas share. GUI thread.
#include <QString>

// A message box's title line, in bold.
inline QString boldTitle(const QString& title) { return QStringLiteral("<b>") + title + QStringLiteral("</b>"); }

// A switch's value as the telemetry events carry it.
inline QString onOff(bool enabled) { return enabled ? QStringLiteral("on") : QStringLiteral("off"); }
