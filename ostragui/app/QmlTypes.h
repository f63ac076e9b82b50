#pragma once
// The program's own QML types, all in module "Ostra" 1.0: the globe, the trackers graph and
// the site record. GUI thread, before the root document loads.
void registerOstraQmlTypes();
