/*
 * Turns a byte count into a short text by testing units from the largest down and dividing by the
 * first that fits. TB and GB carry one decimal below 100, so 1,500,000,000 bytes give 1.5 in GB;
 * MB and kB are whole numbers. Counts under 1000 show as 0 kB.
 */
#include "ostragui/controller/TrafficText.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

QString withUnit(const char* key, const QString& number) {
    return QCoreApplication::translate("OstraGui", key).arg(number, 0, QLatin1Char(' '));
}

}  // namespace

QString protectedTrafficText(quint64 bytes) {
    const QLocale locale;
    constexpr quint64 kTera = 1000000000000ull;
    constexpr quint64 kGiga = 1000000000ull;
    constexpr quint64 kMega = 1000000ull;
    if (bytes >= kTera) {
        const double value = static_cast<double>(bytes) / static_cast<double>(kTera);
        return withUnit("desktop_protected_traffic_tb", locale.toString(value, 'f', value < 100.0 ? 1 : 0));
    }
    if (bytes >= kGiga) {
        double value = static_cast<double>(bytes) / static_cast<double>(kGiga);
        const int decimals = value < 100.0 ? 1 : 0;
        // Without the cap, 999.7 would round up to 1000 in this unit; it shows 999 instead.
        if (value >= 999.0) value = 999.0;
        return withUnit("desktop_protected_traffic_gb", locale.toString(value, 'f', decimals));
    }
    if (bytes >= kMega) {
        double value = static_cast<double>(bytes) / static_cast<double>(kMega);
        if (value >= 999.0) value = 999.0;
        return withUnit("desktop_protected_traffic_mb", locale.toString(value, 'f', 0));
    }
    if (bytes >= 1000) {
        // Integer division rounds down, so 1,999 bytes show as 1.
        const quint64 kilobytes = std::min<quint64>(bytes, 999000) / 1000;
        return withUnit("desktop_protected_traffic_kb", locale.toString(kilobytes));
    }
    return withUnit("desktop_protected_traffic_kb", locale.toString(0));
}
