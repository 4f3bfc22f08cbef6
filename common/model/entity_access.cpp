/*
 * Converts between the QVariants a ManagedObject holds and plain C++ types, with a reader and a
 * writer for each kind of value. An invalid QVariant stands for absence in both directions, so
 * what a writer clears, its reader reports as absent. No state is kept here, and the writers
 * return the result of setValueForKey with the caller's error pointer passed straight through.
 */
#include "common/model/entity_access.h"

#include <QVariant>

namespace entity_access {

QString string(const ManagedObject& object, const QString& key) {
    const QVariant v = object.valueForKey(key);
    return v.isValid() ? v.toString() : QString();
}

std::optional<qint64> integer(const ManagedObject& object, const QString& key) {
    const QVariant v = object.valueForKey(key);
    if (!v.isValid()) return std::nullopt;
    return v.toLongLong();
}

bool boolean(const ManagedObject& object, const QString& key) { return object.valueForKey(key).toBool(); }

std::optional<bool> optionalBoolean(const ManagedObject& object, const QString& key) {
    const QVariant v = object.valueForKey(key);
    if (!v.isValid()) return std::nullopt;
    return v.toBool();
}

std::optional<platform::Decimal> decimal(const ManagedObject& object, const QString& key) {
    const QVariant v = object.valueForKey(key);
    // Tests for the exact type, not just for a valid value: a number held as a double gives no
    // value here and is not converted.
    if (v.metaType() != QMetaType::fromType<platform::Decimal>()) return std::nullopt;
    return v.value<platform::Decimal>();
}

std::optional<double> real(const ManagedObject& object, const QString& key) {
    const QVariant v = object.valueForKey(key);
    if (!v.isValid()) return std::nullopt;
    return v.toDouble();
}

platform::Date date(const ManagedObject& object, const QString& key) {
    const QVariant v = object.valueForKey(key);
    return v.metaType() == QMetaType::fromType<platform::Date>() ? v.value<platform::Date>() : platform::Date();
}

QByteArray bytes(const ManagedObject& object, const QString& key) { return object.valueForKey(key).toByteArray(); }

bool set(ManagedObject& object, const QString& key, const QString& value, platform::Error* error) {
    // Tests isNull, not isEmpty: an empty but non-null string is written as a value, and only a
    // null QString clears the attribute.
    return object.setValueForKey(key, value.isNull() ? QVariant() : QVariant(value), error);
}

bool set(ManagedObject& object, const QString& key, std::optional<qint64> value, platform::Error* error) {
    // The optional is tested, not its number, so 0 is written as 0 and only nullopt clears.
    return object.setValueForKey(key, value ? QVariant(*value) : QVariant(), error);
}

bool set(ManagedObject& object, const QString& key, std::optional<bool> value, platform::Error* error) {
    return object.setValueForKey(key, value ? QVariant(*value) : QVariant(), error);
}

bool set(ManagedObject& object, const QString& key, const std::optional<platform::Decimal>& value, platform::Error* error) {
    return object.setValueForKey(key, value ? QVariant::fromValue(*value) : QVariant(), error);
}

bool set(ManagedObject& object, const QString& key, std::optional<double> value, platform::Error* error) {
    return object.setValueForKey(key, value ? QVariant(*value) : QVariant(), error);
}

bool set(ManagedObject& object, const QString& key, const platform::Date& value, platform::Error* error) {
    return object.setValueForKey(key, value.isNull() ? QVariant() : QVariant::fromValue(value), error);
}

bool set(ManagedObject& object, const QString& key, const QByteArray& value, platform::Error* error) {
    // As with strings, an empty but non-null array is written as a value.
    return object.setValueForKey(key, value.isNull() ? QVariant() : QVariant(value), error);
}

bool setObject(ManagedObject& object, const QString& key, const ManagedObjectPtr& value, platform::Error* error) {
    return object.setValueForKey(key, value ? platform::objectVariant(value) : QVariant(), error);
}

}  // namespace entity_access
