// The queue of service error codes: one dialog at a time, each code queued once, and the
// next code shown when the head's dialog has gone. GUI thread; a box runs a nested event
// loop, so queueError is entered again while one of its dialogs is open.
#include <QDesktopServices>
#include <QAbstractButton>
#include <QGridLayout>
#include <QSpacerItem>
#include <QUrl>

#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/ControllerTexts.h"
#include "ostragui/controller/OstraGui.h"

namespace {

// Turns service error codes into dialogs. queueError stores a heap copy of the code, and the call
// that brings the queue to one entry starts showNextQueuedError. That loop passes the head to
// showQueuedErrorDialog, which picks the box or the action, and deletes the head once the answer
// is true. The head stays in errorQueue while its dialog is open, and this keeps a nested
// queueError from opening a second dialog.
constexpr const char* kNetshArticleUrl = "https://help.corvalt.com/redirect/help/desktop/netsh";

}  // namespace

// Example: 113 is on screen when 124 and then 113 arrive. 124 makes the queue two long, so no
// dialog starts here; the second 113 equals the head and is dropped. When the first box closes,
// the outer loop removes 113 and shows 124.
void OstraGui::queueError(OstraError error) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::queueError") << error;
    // The entries are pointers, so the values behind them are compared; the code now on screen
    // counts as waiting too.
    for (const OstraError* waiting : errorQueue) {
        if (*waiting == error) return;
    }
    errorQueue.append(new OstraError(error));
    if (errorQueue.size() == 1) showNextQueuedError();
}

void OstraGui::showNextQueuedError() {
    // Codes queued while a dialog runs its loop wait behind the head; each is shown in turn
    // once the one before it has left the queue.
    while (!errorQueue.isEmpty()) {
        // A false answer leaves the code at the head and ends the loop. While it stays there,
        // further codes only line up behind it, because the queue length no longer becomes 1.
        if (!showQueuedErrorDialog(*errorQueue.first())) return;
        delete errorQueue.takeFirst();
    }
}

// Codes 104, 113, 138 and unlisted ones leave the queue whatever the user answers; for 114, 115,
// 123 and 124 the result of showMessageBox decides.
bool OstraGui::showQueuedErrorDialog(int code) {
    constexpr const char* tag = "OstraGui::notifyError";
    HLXLogLine(JV::LogLevel::Warning, tag) << code;
    // The button reads "ok" but its result is Ignore, unlike the real Ok of code 124. It must be
    // added before its text is set, since button() gives null for a standard button the box lacks.
    auto okBox = [](QMessageBox& box) {
        box.setStandardButtons(QMessageBox::Ignore);
        box.button(QMessageBox::Ignore)->setText(tr("ok"));
        box.setDefaultButton(QMessageBox::Ignore);
    };
    switch (code) {
        case 104:
            showRestartServiceDialog();
            return true;
        case 113:
            HLXLogLine(JV::LogLevel::Error, tag) << "netsh error occurred";
            handleNetshError();
            return true;
        case 114:
        case 115: {
            // Both codes share the title; 114 is a warning with its own text, 115 a critical box
            // with the unknown-error text.
            QMessageBox box(code == 114 ? QMessageBox::Warning : QMessageBox::Critical, QString(),
                            boldTitle(tr("desktop_no_default_email_error_title")));
            box.setInformativeText(code == 114 ? tr("desktop_no_default_email_error_text")
                                               : tr("desktop_error_unknown_error"));
            okBox(box);
            return showMessageBox(&box, false, false);
        }
        case 123: {
            HLXLogLine(JV::LogLevel::Error, tag) << "OpenVPN statechange error";
            QString support;
            // The call goes by name and answers false when the meta-object has no such method; the
            // link is then built here. It has to be direct, as a queued call could not fill in
            // support.
            if (!QMetaObject::invokeMethod(this, "contactSupportText", Qt::DirectConnection,
                                           Q_RETURN_ARG(QString, support))) {
                const QString url = customizationManager ? customizationManager->getSupportUrl() : QString();
                support = tr("contact_support")
                              .arg(QStringLiteral("<a href='") + url + QStringLiteral("'>") + tr("support") +
                                   QStringLiteral("</a>"));
            }
            QMessageBox box(QMessageBox::Critical, QString(),
                            boldTitle(tr("desktop_error_title_vpn_initialization")) + QStringLiteral("<br/><br/>") +
                                tr("desktop_error_unknown_error") + QStringLiteral("<br/><br/>") + support);
            box.setTextFormat(Qt::RichText);
            okBox(box);
            return showMessageBox(&box, false, false);
        }
        case 124: {
            HLXLogLine(JV::LogLevel::Error, tag) << "OpenVPN driver disabled error";
            QMessageBox box(QMessageBox::Critical, QString(), boldTitle(tr("desktop_error_title_driver_installation_error")));
            box.setInformativeText(tr("desktop_error_driver_installation_error"));
            box.setStandardButtons(QMessageBox::Ok);
            box.button(QMessageBox::Ok)->setText(tr("ok"));
            box.setDefaultButton(QMessageBox::Ok);
            // Ok quits: the code stays at the head until the program ends.
            return showMessageBox(&box, false, false);
        }
        case 138:
            HLXLogLine(JV::LogLevel::Warning, tag)
                << "Auto-connect ignored due conflicting product having auto-connect enabled";
            // The conflict is checked again now, so a code whose cause has gone leaves the queue
            // without a dialog.
            if (JVVpnSDK::JVVpn::instance().isConflictingVpnAppActive()) {
                HLXLogLine(JV::LogLevel::Error, tag) << "Conflicting VPN auto-connect is active, don't allow connecting";
                showConflictingVpnActiveDialog();
            }
            return true;
        // An unlisted code shows nothing beyond the warning line above, but still answers true so
        // that it does not block the codes behind it.
        default:
            return true;
    }
}

void OstraGui::handleNetshError() {
    constexpr const char* tag = "OstraGui::handleNetshError";
    QMessageBox box(QMessageBox::Critical, QString(),
                    boldTitle(tr("desktop_error_title_vpn_initialization")) + QStringLiteral("<br/><br/>") +
                        tr("desktop_error_message_vpn_initialization_generic_netsh"));
    box.setTextFormat(Qt::RichText);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(tr("desktop_error_dialog_show_support_article_button"));
    box.button(QMessageBox::Cancel)->setText(tr("cancel"));
    box.setDefaultButton(QMessageBox::Ok);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // Widens the box: an item 300 pixels wide, spanning all columns, goes into the first free
        // row. With three rows (0 to 2), rowCount() is 3 and the item lands in row 3.
        grid->addItem(new QSpacerItem(300, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    const int result = box.exec();
    HLXLogLine(JV::LogLevel::Debug, tag) << "msgbox exec ret:" << result;
    // Escape or closing the window counts as Cancel, so the article opens only on the Ok button.
    if (result == QMessageBox::Ok) {
        HLXLogLine(JV::LogLevel::Info, tag) << "show netsh error article";
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(kNetshArticleUrl)));
    } else {
        HLXLogLine(JV::LogLevel::Info, tag) << "ignored netsh error";
    }
}
