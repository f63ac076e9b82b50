#pragma once
// The shell's two launch services the GUI uses: the desktop's default handler of a URL
// scheme (IApplicationAssociationRegistration::QueryCurrentDefault for AT_URLPROTOCOL), read
// with `xdg-mime query default x-scheme-handler/<scheme>`, and ShellExecuteExW with the
// default verb for a program, which starts it detached (QProcess::startDetached).
// Any thread; both block only while xdg-mime answers.
#include <QString>
#include <QStringList>

#include "platform/WinTypes.h"

namespace plat {

// Windows' "no application is associated" (ERROR_NO_ASSOCIATION as an HRESULT).
inline constexpr HRESULT kNoAssociation = HRESULT_FROM_WIN32(1155);

// S_OK with the handler's id (its .desktop file name); kNoAssociation when none is set,
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) without xdg-mime, E_FAIL when it failed.
HRESULT queryCurrentDefaultUrlHandler(const QString& scheme, QString& handler);

// Starts `program` (an absolute path) with `arguments`, detached: the caller does not wait.
// True with the child's pid; false with ERROR_FILE_NOT_FOUND or ERROR_ACCESS_DENIED.
bool shellExecuteDefault(const QString& program, const QStringList& arguments, qint64& processId, DWORD& error);

}  // namespace plat
