/*
 * Takes the time from the current clock, and writes dates as UTC text after dropping fractions of
 * a millisecond.
 */
#include "platform/foundation/date.h"

#include "platform/foundation/clock.h"

#include <QDateTime>

namespace platform {

Date Date::now() { return Clock::current().now(); }

QString Date::debugString() const {
    if (!m_valid) return QStringLiteral("(no date)");
    const qint64 ms = qint64(unixMilliseconds());
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

}  // namespace platform
