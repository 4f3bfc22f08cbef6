/*
 * Shortens text of unknown size for log lines and gathers rejected entries into one warning. The
 * overloads for bytes and JSON reduce their input to text or bytes and pass it on, so the length
 * limit holds for each kind. LeftOut cuts its reasons the same way.
 */
#include "common/services/remote/outside_text.h"

#include "platform/foundation/log_lines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace outside_text {

QString cut(QStringView text, qsizetype longest) { return platform::cutText(text, longest); }

// `length` is the size of the full text. With "abcdef" at hand, a length of 5000 and a limit of 4,
// the result is "abcd… (5000 characters)".
QString cutStart(QStringView start, qsizetype length, qsizetype longest) {
    if (length <= start.size()) return cut(start.left(length), longest);
    // As cut() quotes the whole text, never half of a surrogate pair.
    qsizetype kept = std::clamp<qsizetype>(longest, 0, start.size());
    if (kept > 0 && start.at(kept - 1).isHighSurrogate()) --kept;
    return start.left(kept).toString() + QStringLiteral("… (%1 characters)").arg(length);
}

QString cut(const QByteArray& bytes, qsizetype longest) {
    // Decoded only as far as it is quoted (a UTF-8 character takes at most four bytes).
    const QString start = QString::fromUtf8(bytes.left(4 * longest));
    // With the limit of 300, 1000 ASCII bytes are decoded whole and cut with a count of
    // characters; of 5000 bytes only 1200 are decoded, and the note counts bytes.
    if (bytes.size() <= 4 * longest) return cut(start, longest);
    return start.left(longest) + QStringLiteral("… (%1 bytes)").arg(bytes.size());
}

QString cut(const QJsonValue& value, qsizetype longest) {
    if (value.isObject()) return cut(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact), longest);
    if (value.isArray()) return cut(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact), longest);
    if (value.isNull() || value.isUndefined()) return QStringLiteral("(null)");
    return cut(value.toVariant().toString(), longest);
}

LeftOut::~LeftOut() { log(); }

void LeftOut::add(const QString& why) {
    // Only the first three reasons are stored, so memory stays bounded while the count goes on.
    if (m_reasons.size() < kQuotedEntries) m_reasons << cut(why, kQuotedReason);
    ++m_count;
}

QString LeftOut::line() const {
    if (m_count == 0) return QString();
    QString text =
        QStringLiteral("%1: %2 %3 left out: %4")
            .arg(m_what)
            .arg(m_count)
            .arg(m_count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"), m_reasons.join(QStringLiteral("; ")));
    if (m_count > m_reasons.size()) text += QStringLiteral("; …");
    return text;
}

void LeftOut::log() {
    // Repeated calls, and the destructor after log(), stay silent unless entries were added in
    // between.
    if (m_count > m_told) qWarning("%s", qPrintable(line()));
    m_told = m_count;
}

}  // namespace outside_text
