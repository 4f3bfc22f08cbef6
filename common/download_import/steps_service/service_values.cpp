#include "common/download_import/steps_service/service_values.h"

#include "common/framework/utilities/formatting/decimal_number_extensions.h"
#include "common/framework/utilities/formatting/formatters.h"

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

std::optional<qint64> integer(const QJsonObject& record, const QString& key) {
    const QJsonValue value = record.value(key);
    if (value.isDouble()) return qint64(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok);
        if (ok) return number;
    }
    return std::nullopt;
}

platform::Date serverDate(const QString& text) {
    if (text.isEmpty()) return platform::Date();
    return Formatters::utcServerDateFormatter().dateFromString(text);
}

}  // namespace service_values
