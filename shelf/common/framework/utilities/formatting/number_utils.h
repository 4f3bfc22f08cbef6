#pragma once
// Numbers written and read with a number pattern or a format code (1: "#,##0.00",
// any other code: "0.00"), each call with a new formatter of the user's locale.
// Negative numbers keep their minus sign ("-1,234.50").

#include <QString>

#include <optional>

class KXNumberUtils {
public:
    static QString stringFormatForFormat(int format);

    static QString stringFromNumber(double number, const QString& stringFormat);
    static QString stringFromNumber(double number, int format);
    static QString stringFromFloat(float value, const QString& stringFormat);
    static QString stringFromFloat(float value, int format);
    static QString stringFromDouble(double value, const QString& stringFormat);
    static QString stringFromDouble(double value, int format);

    // The number the whole text holds; none when the text does not match.
    static std::optional<double> numberFromString(const QString& text, const QString& stringFormat);
    static std::optional<double> numberFromString(const QString& text, int format);

    // The text read with one pattern and written with the other, exactly (no double
    // on the way); a null text when the text does not match the first pattern.
    static QString stringFromNumberString(const QString& text, const QString& fromStringFormat, const QString& toStringFormat);
    static QString stringFromNumberString(const QString& text, int fromFormat, int toFormat);
};
