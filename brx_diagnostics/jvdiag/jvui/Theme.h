#pragma once
// The user's light or dark application theme, read once per run, and the toolkit's fonts.
#include <string>

#include <QFont>

namespace JvUI {

// Reads AppsUseLightTheme under HKEY_USERS\<sid>; the cache is known afterwards even when
// the read fails (light then).
void loadUserTheme(const std::u16string& sid);
// The cached flag; read from HKEY_CURRENT_USER on first use when not known yet.
bool isDarkTheme();
// Face by weight on the "Segoe UI" family as fontconfig resolves it; style bit 0 italic,
// bit 1 underline, bit 2 strike-out.
QFont createFont(int points, int weight, unsigned style = 0);

}  // namespace JvUI
