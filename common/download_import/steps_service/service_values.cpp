/*
 * Reads decimals, whole numbers and dates out of JSON records, and tells list entries that are
 * objects from those that are not. The paired public functions differ only in where a problem is
 * told: each wraps its target in a sink and calls one shared reader, so both forms accept and
 * refuse the same values. The date reader takes no sink and reports nothing itself.
 */
#include "common/download_import/steps_service/service_values.h"

#include "common/framework/utilities/formatting/checked_numbers.h"
#include "common/framework/utilities/formatting/decimal_number_extensions.h"
#include "common/framework/utilities/formatting/formatters.h"

#include <QJsonValue>
#include <QVariant>

#include <functional>

namespace service_values {

namespace {

// Where a reading's problem goes: a log line of its own, or an answer's summary.
using ProblemSink = std::function<void(const QString&)>;

// The sink keeps the bare pointer, so the step's name must outlive it. The text goes through "%s",
// so a percent sign in a quoted value is not taken as a format.
ProblemSink ownLine(const char* step) {
    return [step](const QString& why) { qWarning("%s: %s", step, qPrintable(why)); };
}

// Holds the caller's collector by reference; the sink must not be kept beyond the call it is made
// for.
ProblemSink summary(outside_text::LeftOut& leftOut) {
    return [&leftOut](const QString& why) { leftOut.add(why); };
}

std::optional<platform::Decimal> readDecimal(const QJsonObject& record, const QString& key, const ProblemSink& problem) {
    const QJsonValue value = record.value(key);
    // An absent key reads as undefined, so it is treated like an explicit null.
    if (value.isUndefined() || value.isNull()) {
        problem(QStringLiteral("Missing value for %1").arg(key));
        return std::nullopt;
    }
    // A number is read from its shortest text, so 0.1 stays 0.1.
    const QString text = value.isString() ? value.toString() : value.toVariant().toString();
    const platform::Decimal number = tvk_decimalNumberWithString(text);
    // NaN marks text that is no number; it is turned into nothing here so that it cannot enter a
    // caller's sums.
    if (number.isNaN()) {
        problem(QStringLiteral("Unparseable number value for %1: %2").arg(key, outside_text::cut(text)));
        return std::nullopt;
    }
    return number;
}

std::optional<qint64> readInteger(const QJsonObject& record, const QString& key, const ProblemSink& problem) {
    const QJsonValue value = record.value(key);
    // Unlike in readDecimal, a missing field is not reported, so a caller that requires it has to
    // check for nothing itself.
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    const std::optional<qint64> number = kxf_checkedInteger(value);
    // Tests whether there is a number, not its value: a 0 is returned without a report, while 2.5
    // is reported and gives nothing.
    if (!number) problem(QStringLiteral("Unparseable number value for %1: %2").arg(key, outside_text::cut(value)));
    return number;
}

bool checkRecord(const QJsonValue& entry, const char* what, const ProblemSink& problem) {
    if (entry.isObject()) return true;
    problem(QStringLiteral("Skipping a %1 that is not an object: %2").arg(QLatin1String(what), outside_text::cut(entry)));
    return false;
}

}  // namespace

std::optional<platform::Decimal> decimal(const QJsonObject& record, const QString& key, const char* step) {
    return readDecimal(record, key, ownLine(step));
}

std::optional<platform::Decimal> decimal(const QJsonObject& record, const QString& key, outside_text::LeftOut& leftOut) {
    return readDecimal(record, key, summary(leftOut));
}

std::optional<qint64> integer(const QJsonObject& record, const QString& key, const char* step) {
    return readInteger(record, key, ownLine(step));
}

std::optional<qint64> integer(const QJsonObject& record, const QString& key, outside_text::LeftOut& leftOut) {
    return readInteger(record, key, summary(leftOut));
}

bool isRecord(const QJsonValue& entry, const char* step, const char* what) { return checkRecord(entry, what, ownLine(step)); }

bool isRecord(const QJsonValue& entry, outside_text::LeftOut& leftOut, const char* what) {
    return checkRecord(entry, what, summary(leftOut));
}

platform::Date serverDate(const QString& text) {
    // Empty text gives the null date without asking the formatter.
    if (text.isEmpty()) return platform::Date();
    return Formatters::utcServerDateFormatter().dateFromString(text);
}

}  // namespace service_values
