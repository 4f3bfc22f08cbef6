#include "common/analytics/plots/tvk_x_value.h"

#include <QDateTime>

QString TVKXValue::toString() const {
    switch (m_kind) {
        case Kind::Date:
            return QDateTime::fromSecsSinceEpoch(qint64(m_date.unixSeconds()), Qt::UTC).toString(Qt::ISODate);
        case Kind::Number:
            return m_number.toString();
        case Kind::Text:
            return m_text;
        case Kind::None:
            break;
    }
    return QString();
}

bool operator==(const TVKXValue& a, const TVKXValue& b) {
    if (a.m_kind != b.m_kind) return false;
    switch (a.m_kind) {
        case TVKXValue::Kind::Date:
            return a.m_date.unixSeconds() == b.m_date.unixSeconds();
        case TVKXValue::Kind::Number:
            return a.m_number == b.m_number;
        case TVKXValue::Kind::Text:
            return a.m_text == b.m_text;
        case TVKXValue::Kind::None:
            return true;
    }
    return false;
}

std::strong_ordering operator<=>(const TVKXValue& a, const TVKXValue& b) {
    if (a.m_kind != b.m_kind) return int(a.m_kind) <=> int(b.m_kind);
    switch (a.m_kind) {
        case TVKXValue::Kind::Date: {
            const double x = a.m_date.unixSeconds(), y = b.m_date.unixSeconds();
            return x < y ? std::strong_ordering::less : (x > y ? std::strong_ordering::greater : std::strong_ordering::equal);
        }
        case TVKXValue::Kind::Number: {
            const int c = a.m_number.compare(b.m_number);
            return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
        }
        case TVKXValue::Kind::Text: {
            const int c = a.m_text.compare(b.m_text);
            return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
        }
        case TVKXValue::Kind::None:
            break;
    }
    return std::strong_ordering::equal;
}

size_t qHash(const TVKXValue& value, size_t seed) {
    switch (value.kind()) {
        case TVKXValue::Kind::Date:
            return qHash(value.date().unixSeconds() + 0.0, seed ^ 1u);
        case TVKXValue::Kind::Number:
            return value.number().hashValue(seed ^ 2u);
        case TVKXValue::Kind::Text:
            return qHash(value.text(), seed ^ 3u);
        case TVKXValue::Kind::None:
            break;
    }
    return seed;
}
