#pragma once
// Reading the values of the service's records the way the download steps store
// them: decimals exactly from their text, time stamps by the service's format.
// A value that cannot be read is told either in a line of its own ("<step>: ...")
// or among its answer's entries left out (outside_text::LeftOut); the text quoted
// of it is cut.

#include "common/services/remote/outside_text.h"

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
std::optional<platform::Decimal> decimal(const QJsonObject& record, const QString& key, outside_text::LeftOut& leftOut);

// A whole number from a number or the text of one. A missing (or null) field
// answers nothing; one that is no whole number of the int64 range (1e30, 2.5,
// "x") is logged as "<step>: Unparseable number value for <key>: <text>" and
// answers nothing.
std::optional<qint64> integer(const QJsonObject& record, const QString& key, const char* step);
std::optional<qint64> integer(const QJsonObject& record, const QString& key, outside_text::LeftOut& leftOut);

// Whether an entry of a list is a record (an object); one that is not is logged
// as "<step>: Skipping a <what> that is not an object: <text>".
bool isRecord(const QJsonValue& entry, const char* step, const char* what);
bool isRecord(const QJsonValue& entry, outside_text::LeftOut& leftOut, const char* what);

// "yyyy-MM-dd'T'HH:mm:ss'Z'" in UTC; no date for text of another form.
platform::Date serverDate(const QString& text);

}  // namespace service_values
