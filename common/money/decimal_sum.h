#pragma once
// The sum of a list of numbers as a decimal, as the report sums and the
// analytics add them up.
//
// tvk_sum(list of QVariant):
// - an empty list, or one whose first element is no number, sums to 0;
// - when the first element is a decimal, every element is added as a decimal to
//   a sum that starts at 0, exactly as long as it fits in 38 significant digits
//   and rounded half to even beyond them; integers and doubles among them are
//   taken at their decimal value;
// - when the first element is any other number (integer, double, boolean),
//   every element is added as a double and the double sum is made decimal.
// Absent elements (an invalid QVariant, the null placeholder) and elements that
// are no number count as 0 in both sums.

#include "platform/foundation/decimal.h"

#include <QList>
#include <QVariant>
#include <QVariantList>

#include <optional>

platform::Decimal tvk_sum(const QVariantList& numbers);
// The decimal form: absent values count as 0.
platform::Decimal tvk_sum(const QList<std::optional<platform::Decimal>>& numbers);
platform::Decimal tvk_sum(const QList<platform::Decimal>& numbers);
