/*
 * Formats and parses numbers by building a fresh platform::NumberFormatter from a pattern for each
 * call. The overloads that take a format code first turn it into a pattern, and the float and
 * double variants all end in the pattern form of stringFromNumber, so a change there reaches them
 * too. Converting text from one pattern to another skips that path and carries the value as
 * decimal text.
 */
#include "shelf/common/framework/utilities/formatting/number_utils.h"

#include "platform/foundation/number_formatter.h"

namespace {

platform::NumberFormatter formatterFor(const QString& pattern) {
    platform::NumberFormatter formatter;
    // Only the positive pattern is set: a negative pattern equal to it would drop
    // the minus sign, and with none the formatter writes "-" before the pattern.
    formatter.setPositiveFormat(pattern);
    return formatter;
}

}  // namespace

// With "," and "." as separators, 1234.5 gives "1,234.50" for code 1 and "1234.50" for 0, 7 or a
// negative code.
QString KXNumberUtils::stringFormatForFormat(int format) {
    return format == 1 ? QStringLiteral("#,##0.00") : QStringLiteral("0.00");
}

QString KXNumberUtils::stringFromNumber(double number, const QString& stringFormat) {
    return formatterFor(stringFormat).stringFromDouble(number);
}

QString KXNumberUtils::stringFromNumber(double number, int format) {
    return stringFromNumber(number, stringFormatForFormat(format));
}

// Widening keeps the float's own rounding: 0.1f becomes about 0.1000000015, which two decimals
// hide but a longer pattern shows.
QString KXNumberUtils::stringFromFloat(float value, const QString& stringFormat) {
    return stringFromNumber(double(value), stringFormat);
}

QString KXNumberUtils::stringFromFloat(float value, int format) {
    return stringFromNumber(double(value), stringFormatForFormat(format));
}

QString KXNumberUtils::stringFromDouble(double value, const QString& stringFormat) {
    return stringFromNumber(value, stringFormat);
}

QString KXNumberUtils::stringFromDouble(double value, int format) {
    return stringFromNumber(value, stringFormatForFormat(format));
}

std::optional<double> KXNumberUtils::numberFromString(const QString& text, const QString& stringFormat) {
    return formatterFor(stringFormat).doubleFromString(text);
}

std::optional<double> KXNumberUtils::numberFromString(const QString& text, int format) {
    return numberFromString(text, stringFormatForFormat(format));
}

QString KXNumberUtils::stringFromNumberString(const QString& text, const QString& fromStringFormat,
                                              const QString& toStringFormat) {
    const QString decimal = formatterFor(fromStringFormat).decimalTextFromString(text);
    // Null marks text the first pattern could not read, so the second formatter is never asked.
    if (decimal.isNull()) return QString();
    return formatterFor(toStringFormat).stringFromDecimalText(decimal);
}

QString KXNumberUtils::stringFromNumberString(const QString& text, int fromFormat, int toFormat) {
    return stringFromNumberString(text, stringFormatForFormat(fromFormat), stringFormatForFormat(toFormat));
}
