#pragma once
// Compact numbers for a graph's y axis: 1500 as "2K", 3400000 as "3M". Numbers
// that get no unit (below 1, 0, negative, 10^12 and above, not a number) are
// written by the plain fallback formatter: whole numbers, no grouping, half to
// even, as a default number formatter writes them.

#include "platform/foundation/number_formatter.h"

#include <QString>
#include <QVariant>

#include <optional>

class TVKHumanReadableNumberFormatter {
public:
    TVKHumanReadableNumberFormatter();

    // "", "K", "M", "B" for 0 to 3; none from 4 on.
    static std::optional<QString> unitForIndex(unsigned index);
    // The compact text, or none when the number gets no unit.
    static std::optional<QString> humanReadableStringFromNumber(double value);

    QString stringFromNumber(double value) const;
    // A number (any numeric variant) compactly when it has a unit; anything else
    // by the fallback formatter (an empty text when it is no number at all).
    QString stringForObjectValue(const QVariant& value) const;

    QString fallbackString(double value) const;

private:
    platform::NumberFormatter m_fallback;
};
