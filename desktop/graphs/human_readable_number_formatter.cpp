/*
 * Writes a number as a rounded count of ones, thousands, millions or billions with its unit
 * letter. Numbers outside that range go to the plain fallback formatter, and values that are not
 * numeric give an empty text.
 */
#include "desktop/graphs/human_readable_number_formatter.h"

#include <array>
#include <cmath>

namespace {

constexpr unsigned kUnitCount = 4;

}  // namespace

TVKHumanReadableNumberFormatter::TVKHumanReadableNumberFormatter() {
    m_fallback.setPositiveFormat(QStringLiteral("0"));
    m_fallback.setMinimumFractionDigits(0);
    m_fallback.setMaximumFractionDigits(0);
}

std::optional<QString> TVKHumanReadableNumberFormatter::unitForIndex(unsigned index) {
    static const std::array<QString, kUnitCount> units = {QString(), QStringLiteral("K"), QStringLiteral("M"),
                                                          QStringLiteral("B")};
    if (index >= kUnitCount) return std::nullopt;
    return units[index];
}

std::optional<QString> TVKHumanReadableNumberFormatter::humanReadableStringFromNumber(double value) {
    // Below 1 the unit index would be negative, for 0 minus infinity and for
    // negative or NaN values not a number; none of these may reach an unsigned
    // conversion, so they are turned away first and get no unit.
    if (!(value >= 1.0) || !std::isfinite(value)) return std::nullopt;
    // Three decimal digits make one unit: 1500 has a logarithm of about 3.18, a third of that is
    // 1.06, so the index is 1.
    const double exponent = std::floor(std::log10(value) / 3.0);
    if (exponent >= kUnitCount) return std::nullopt;
    const auto index = static_cast<unsigned>(exponent);
    const std::optional<QString> unit = unitForIndex(index);
    if (!unit) return std::nullopt;
    const double scaled = value / std::pow(1000.0, index);
    // The unit is chosen before rounding, so 999999 becomes "1000K" and not "1M". Exact halves go
    // to the even digit: 1500 and 2500 both give "2K".
    return QString::asprintf("%0.0f", scaled) + *unit;
}

QString TVKHumanReadableNumberFormatter::fallbackString(double value) const { return m_fallback.stringFromDouble(value); }

QString TVKHumanReadableNumberFormatter::stringFromNumber(double value) const {
    if (std::optional<QString> text = humanReadableStringFromNumber(value)) return *text;
    return fallbackString(value);
}

QString TVKHumanReadableNumberFormatter::stringForObjectValue(const QVariant& value) const {
    bool ok = false;
    const double number = value.toDouble(&ok);
    const bool numeric = ok && value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray;
    if (!numeric) return QString();
    return stringFromNumber(number);
}
