#include "platform/gui/ShellLaunch.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace plat {

HRESULT queryCurrentDefaultUrlHandler(const QString& scheme, QString& handler) {
    handler.clear();
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    QProcess query;
    query.setProgram(xdgMime);
    query.setArguments({QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    query.setStandardInputFile(QProcess::nullDevice());
    query.start();
    // The script reads a few small files; a hung one must not hold the GUI for long.
    if (!query.waitForFinished(10000)) {
        query.kill();
        query.waitForFinished(1000);
        return E_FAIL;
    }
    if (query.exitStatus() != QProcess::NormalExit) return E_FAIL;
    const QString answer = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    // xdg-mime exits 0 with nothing printed when no handler is set.
    if (answer.isEmpty()) return query.exitCode() == 0 ? kNoAssociation : E_FAIL;
    handler = answer.section(QLatin1Char('\n'), 0, 0).trimmed();
    return S_OK;
}

bool shellExecuteDefault(const QString& program, const QStringList& arguments, qint64& processId, DWORD& error) {
    processId = 0;
    error = 0;
    if (QProcess::startDetached(program, arguments, QString(), &processId)) return true;
    error = QFileInfo::exists(program) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    return false;
}

}  // namespace plat
