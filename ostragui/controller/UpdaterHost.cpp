// What the updater asks of the controller: its counters and the downloaded version go to the
// service (which stores them; the GUI never writes them itself), links to the default browser.
#include <QDesktopServices>
#include <QUrl>

#include "common/logging/HLXLogLine.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/ipc/IpcClient.h"

void OstraGui::setUpdateAttemptsPerVersion(const QString& version, int attempts) {
    if (ipcClient) ipcClient->setUpdateAttemptsPerVersion(version, attempts);
}

void OstraGui::setCurrentlyDownloadedUpdateVersion(const QString& version) {
    if (ipcClient) ipcClient->setCurrentlyDownloadedUpdateVersion(version);
}

void OstraGui::openUrl(const QString& url) {
    if (!QDesktopServices::openUrl(QUrl(url)))
        HLXLogLine(JV::LogLevel::Warning, "OstraGui::openUrl") << "Cannot open:" << url.toStdString();
}
