#pragma once
// Reading the values of the service's records the way the download steps store
// them: decimals exactly from their text, time stamps by the service's format.

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace service_values {

// The field read as an exact decimal. A missing (or null) field is logged as
// "<step>: Missing value for <key>", one that is no number as "<step>:
// Unparseable number value for <key>: <text>"; both answer nothing.
std::optional<platform::Decimal> decimal(const QJsonObject& record, const QString& key, const char* step);

// A whole number from a number or the text of one; nothing otherwise.
std::optional<qint64> integer(const QJsonObject& record, const QString& key);

// "yyyy-MM-dd'T'HH:mm:ss'Z'" in UTC; no date for text of another form.
platform::Date serverDate(const QString& text);

}  // namespace service_values
