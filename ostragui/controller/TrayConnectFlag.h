#pragma once
// Set by the tray's connect action just before it connects; the conflicting-VPN dialog reads
// and clears it (a tray connect brings the window forward first). GUI thread only.
bool& trayConnectRequested();
