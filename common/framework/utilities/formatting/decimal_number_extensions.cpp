#include "common/framework/utilities/formatting/decimal_number_extensions.h"

platform::Decimal tvk_decimalNumberWithString(const QString& text) {
    // The reading never consults a locale, so no per-thread locale is needed.
    return platform::Decimal::fromString(QStringView(text).trimmed());
}

bool tvk_isGreaterThan(const platform::Decimal& receiver, const platform::Decimal& other) {
    if (receiver.isNaN() || other.isNaN()) return false;
    return receiver.compare(other) > 0;
}
