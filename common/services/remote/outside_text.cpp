#include "common/services/remote/outside_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace outside_text {

QString cut(QStringView text, qsizetype longest) {
    if (text.size() <= longest) return text.toString();
    return text.left(longest).toString() + QStringLiteral("… (%1 characters)").arg(text.size());
}

QString cut(const QByteArray& bytes, qsizetype longest) {
    // Decoded only as far as it is quoted (a UTF-8 character takes at most four bytes).
    const QString start = QString::fromUtf8(bytes.left(4 * longest));
    if (bytes.size() <= 4 * longest) return cut(start, longest);
    return start.left(longest) + QStringLiteral("… (%1 bytes)").arg(bytes.size());
}

QString cut(const QJsonValue& value, qsizetype longest) {
    if (value.isObject()) return cut(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact), longest);
    if (value.isArray()) return cut(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact), longest);
    if (value.isNull() || value.isUndefined()) return QStringLiteral("(null)");
    return cut(value.toVariant().toString(), longest);
}

}  // namespace outside_text
