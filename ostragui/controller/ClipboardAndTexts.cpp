// The clipboard and the small texts the window shows. GUI thread.
#include <QClipboard>
#include <QGuiApplication>

#include "common/logging/HLXLogLine.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"

// Puts text on the system clipboard and builds small strings for the window. An empty text leaves
// the clipboard as it was.
void OstraGui::copyToClipboard(const QString& textToCopy) {
    constexpr const char* tag = "OstraGui::copyToClipboard";
    HLXLogLine(JV::LogLevel::Info, tag) << "";
    if (textToCopy.isEmpty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No data to copy";
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No clipboard";
        return;
    }
    clipboard->setText(textToCopy, QClipboard::Clipboard);
}

// Puts an HTML link in place of "%1" in the translated sentence; a translation without "%1" comes
// back unchanged. With no customization manager the link text remains but its address is empty.
QString OstraGui::contactSupportText() const {
    const QString url = customizationManager ? customizationManager->getSupportUrl() : QString();
    const QString link = QStringLiteral("<a href='") + url + QStringLiteral("'>") + tr("support") + QStringLiteral("</a>");
    return tr("contact_support").replace(QStringLiteral("%1"), link);
}

QString OstraGui::vpnStateName(int state) {
    switch (state) {
        case 0: return QStringLiteral("unknown");
        case 1: return QStringLiteral("disconnected");
        case 2: return QStringLiteral("no_network");
        case 3: return QStringLiteral("connecting");
        case 4: return QStringLiteral("connected");
        // A number outside 0 to 4 comes back as its digits, for example 7 as "7", so the result is
        // not empty.
        default: return QString::number(state);
    }
}
