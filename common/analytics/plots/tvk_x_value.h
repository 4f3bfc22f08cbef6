#pragma once
// An x value of a plot set: a date (start of a day, week, month, year or hour), a
// number (a trend window in days) or a text (a product's name, or the marker of
// the remainder "kTVKOtherName"). Values hash and compare exactly: dates by their
// seconds, numbers by their decimal value, texts by their characters. One set holds
// values of one kind; values of different kinds order by kind (date, number, text).

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"

#include <QHash>
#include <QString>

#include <compare>
#include <optional>

class TVKXValue {
public:
    enum class Kind { None, Date, Number, Text };

    TVKXValue() = default;
    TVKXValue(const platform::Date& date) : m_kind(Kind::Date), m_date(date) {}
    TVKXValue(const platform::Decimal& number) : m_kind(Kind::Number), m_number(number) {}
    TVKXValue(qint64 number) : TVKXValue(platform::Decimal::fromInt64(number)) {}
    TVKXValue(int number) : TVKXValue(platform::Decimal::fromInt64(number)) {}
    TVKXValue(const QString& text) : m_kind(Kind::Text), m_text(text) {}
    TVKXValue(const char* text) : TVKXValue(QString::fromUtf8(text)) {}

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::None; }
    bool isDate() const { return m_kind == Kind::Date; }
    bool isNumber() const { return m_kind == Kind::Number; }
    bool isText() const { return m_kind == Kind::Text; }
    const platform::Date& date() const { return m_date; }
    const platform::Decimal& number() const { return m_number; }
    const QString& text() const { return m_text; }

    // The plain string value: the text, the number's decimal text, the date's ISO text.
    QString toString() const;

    friend bool operator==(const TVKXValue& a, const TVKXValue& b);
    // Natural order within a kind: dates by time, numbers by value, texts by code units.
    friend std::strong_ordering operator<=>(const TVKXValue& a, const TVKXValue& b);

private:
    Kind m_kind = Kind::None;
    platform::Date m_date;
    platform::Decimal m_number;
    QString m_text;
};

size_t qHash(const TVKXValue& value, size_t seed = 0);

// The marker of the remainder x value.
inline const QString kTVKOtherName = QStringLiteral("kTVKOtherName");
