/*
 * Builds errors whose texts live in the user-info map and reads them back, with a generic sentence
 * when no description was stored. debugString() goes through localizedDescription(), so a log line
 * shows that fallback too.
 */
#include "platform/foundation/error.h"

namespace platform {

Error Error::make(const QString& domain, qint64 code, const QString& description, const QString& failureReason) {
    QVariantMap info;
    // Null means not given; an empty but non-null text is stored and suppresses the fallback.
    if (!description.isNull()) info.insert(kLocalizedDescriptionKey, description);
    if (!failureReason.isNull()) info.insert(kLocalizedFailureReasonKey, failureReason);
    return Error(domain, code, info);
}

QString Error::localizedDescription() const {
    const QVariant d = m_userInfo.value(kLocalizedDescriptionKey);
    if (d.isValid()) return d.toString();
    if (!m_set) return QString();
    return QStringLiteral("The operation couldn't be completed. (%1 error %2.)").arg(m_domain).arg(m_code);
}

QString Error::localizedFailureReason() const { return m_userInfo.value(kLocalizedFailureReasonKey).toString(); }

QString Error::debugString() const {
    if (!m_set) return QStringLiteral("(no error)");
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(m_domain).arg(m_code).arg(localizedDescription());
}

}  // namespace platform
