#include "common/download_import/steps_service/service_values.h"

#include "common/framework/utilities/formatting/checked_numbers.h"
#include "common/framework/utilities/formatting/decimal_number_extensions.h"
#include "common/framework/utilities/formatting/formatters.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

namespace service_values {

std::optional<platform::Decimal> decimal(const QJsonObject& record, const QString& key, const char* step) {
    const QJsonValue value = record.value(key);
    if (value.isUndefined() || value.isNull()) {
        qWarning("%s: Missing value for %s", step, qPrintable(key));
        return std::nullopt;
    }
    // A number is read from its shortest text, so 0.1 stays 0.1.
    const QString text = value.isString() ? value.toString() : value.toVariant().toString();
    const platform::Decimal number = tvk_decimalNumberWithString(text);
    if (number.isNaN()) {
        qWarning("%s: Unparseable number value for %s: %s", step, qPrintable(key), qPrintable(text));
        return std::nullopt;
    }
    return number;
}

namespace {

QString textOf(const QJsonValue& value) {
    if (value.isObject() || value.isArray())
        return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    return value.toVariant().toString();
}

}  // namespace

std::optional<qint64> integer(const QJsonObject& record, const QString& key, const char* step) {
    const QJsonValue value = record.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    const std::optional<qint64> number = kxf_checkedInteger(value);
    if (!number) qWarning("%s: Unparseable number value for %s: %s", step, qPrintable(key), qPrintable(textOf(value)));
    return number;
}

bool isRecord(const QJsonValue& entry, const char* step, const char* what) {
    if (entry.isObject()) return true;
    qWarning("%s: Skipping a %s that is not an object: %s", step, what, entry.isNull() ? "null" : qPrintable(textOf(entry)));
    return false;
}

platform::Date serverDate(const QString& text) {
    if (text.isEmpty()) return platform::Date();
    return Formatters::utcServerDateFormatter().dateFromString(text);
}

}  // namespace service_values
