/*
 * Parses JSON bytes into a variant map.
 */
#include "ostragui/ipc/JsonVariant.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

QVariant jsonBytesToVariantMap(const unsigned char* bytes, unsigned int length) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<int>(length));
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // A top-level array such as [1] also ends as an empty map.
    return QVariant(document.toVariant().toMap());
}
