#pragma once
// Whole numbers and dates read from values that came from outside (JSON answers,
// property lists, texts of numbers). A number outside the range of what it fills
// (1e30 for an id or a count, a date beyond the year 9999) is no value: the caller
// gets nothing and treats it as unreadable, never a cast out of range.

#include "platform/foundation/date.h"

#include <QJsonValue>
#include <QVariant>

#include <optional>

// An integer or whole double inside the int64 range, or the text of one (spaces
// around it allowed); nothing for anything else, fractions included.
std::optional<qint64> kxf_checkedInteger(const QVariant& value);
std::optional<qint64> kxf_checkedInteger(const QJsonValue& value);

// A number of seconds since 1970 whose date lies between the years 1 and 9999.
std::optional<platform::Date> kxf_checkedDateFromUnixSeconds(double seconds);
// The same from a JSON number; nothing for another kind of value.
std::optional<platform::Date> kxf_checkedDateFromUnixSeconds(const QJsonValue& value);
