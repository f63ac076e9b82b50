/*
 * Caches the theme flag behind the toolkit's colour choices and builds its fonts. Calling
 * loadUserTheme before the first isDarkTheme makes a given user's setting count instead of the
 * current user's.
 */
#include "brx_diagnostics/jvdiag/jvui/Theme.h"

#include <QGuiApplication>
#include <QScreen>
#include <atomic>

#include "platform/Registry.h"

namespace JvUI {
namespace {

std::atomic<bool> g_known{false};
std::atomic<bool> g_dark{false};

const std::u16string kPersonalize = u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

bool readDark(plat::HKEY root, const std::u16string& subKey) {
    // Starts as light, and a missing or unreadable value also counts as light.
    plat::DWORD value = 1;
    plat::DWORD size = sizeof value;
    const auto status = plat::RegGetValueW(root, subKey.c_str(), u"AppsUseLightTheme", plat::RRF_RT_REG_DWORD,
                                           nullptr, &value, &size);
    return status == 0 && size == sizeof value && value == 0;
}

}  // namespace

void loadUserTheme(const std::u16string& sid) {
    // The flag is stored before g_known, so a thread that sees g_known set also sees a loaded
    // value.
    g_dark = readDark(plat::HKEY_USERS, sid + u"\\" + kPersonalize);
    g_known = true;
}

bool isDarkTheme() {
    if (!g_known) {
        g_dark = readDark(plat::HKEY_CURRENT_USER, kPersonalize);
        g_known = true;
    }
    return g_dark;
}

QFont createFont(int points, int weight, unsigned style) {
    QString face = QStringLiteral("Segoe UI");
    if (weight <= 200) face = QStringLiteral("Segoe UI Light");
    else if (weight <= 300) face = QStringLiteral("Segoe UI Semilight");
    else if (weight >= 600) face = QStringLiteral("Segoe UI Semibold");
    QFont font(face);
    font.setStyleHint(QFont::SansSerif);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // Converts points to whole pixels, rounded: 8 points at 96 dpi are 10.67, so 11.
    font.setPixelSize(static_cast<int>(points * dpi / 72.0 + 0.5));
    // Semilight shares the Light weight here; the two differ by face name.
    font.setWeight(weight <= 200 ? QFont::Light : weight <= 300 ? QFont::Light : weight >= 600 ? QFont::DemiBold
                                                                                                : QFont::Normal);
    font.setItalic(style & 1);
    font.setUnderline(style & 2);
    font.setStrikeOut(style & 4);
    return font;
}

}  // namespace JvUI
