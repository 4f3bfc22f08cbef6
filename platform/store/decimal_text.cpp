#include "platform/store/decimal_text.h"

namespace platform::store {

std::optional<QString> canonicalDecimalText(QStringView text) {
    if (text.compare(u"NaN", Qt::CaseInsensitive) == 0) return QStringLiteral("NaN");
    const Decimal d = Decimal::fromString(text);
    if (d.isNaN()) return std::nullopt;
    return d.toString();
}

std::optional<int> compareDecimalTexts(QStringView a, QStringView b) {
    const Decimal x = Decimal::fromString(a), y = Decimal::fromString(b);
    if (x.isNaN() || y.isNaN()) return std::nullopt;
    return x.compare(y);
}

QString addDecimalTexts(QStringView a, QStringView b) {
    return Decimal::fromString(a).plus(Decimal::fromString(b)).toString();
}

QString decimalTextFromInteger(qint64 value) { return QString::number(value); }

QString decimalTextFromDouble(double value) { return Decimal::fromDouble(value).toString(); }

}  // namespace platform::store
