#pragma once
// Fills the package catalog (PackageCatalog.h) from Flatpak installations: each installed
// app becomes a package, each runtime a framework package, and ".Locale" and ".Debug"
// extensions become resource packages. The display name comes from the app's exported
// .desktop entry, the publisher from the AppStream developer name, the logo from the
// exported hicolor PNG icon nearest 48 x 48. A full name is
// "<id>_<version>_<architecture>__<publisher id>", the publisher id being 13 characters of
// base32 over the SHA-256 of "CN=<developer>" (or of the id's domain when the app names no
// developer). Only the "active" link of a deployment is followed; everything else that is a
// link is skipped. Any thread.
#include <string>
#include <vector>

#include "platform/PackageCatalog.h"

namespace plat {

// $JV_FLATPAK_INSTALLATIONS (colon separated) when set, else /var/lib/flatpak and the
// user's $XDG_DATA_HOME/flatpak (default ~/.local/share/flatpak).
std::vector<std::string> defaultFlatpakInstallations();

// Installations that do not exist are skipped; apps first, then runtimes, each sorted by id.
std::vector<Package> importFlatpakInstallations(const std::vector<std::string>& installations);

// The 13-character publisher id of a publisher text.
std::u16string publisherIdOf(const std::u16string& publisher);

}  // namespace plat
