#pragma once
// The typed reads and writes the generated entity accessors go through: one place
// that turns the store's values into the accessors' types and back.
//
// Absent values: a string, date or byte string reads as its null value, a number as
// no value, a boolean as false (its optional form tells absent from false). Writing
// the null value or no value makes the attribute absent again.

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/error.h"
#include "platform/store/managed_object.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace entity_access {

using platform::store::ManagedObject;
using platform::store::ManagedObjectPtr;

QString string(const ManagedObject& object, const QString& key);
std::optional<qint64> integer(const ManagedObject& object, const QString& key);
bool boolean(const ManagedObject& object, const QString& key);
std::optional<bool> optionalBoolean(const ManagedObject& object, const QString& key);
std::optional<platform::Decimal> decimal(const ManagedObject& object, const QString& key);
std::optional<double> real(const ManagedObject& object, const QString& key);
platform::Date date(const ManagedObject& object, const QString& key);
QByteArray bytes(const ManagedObject& object, const QString& key);

bool set(ManagedObject& object, const QString& key, const QString& value, platform::Error* error);
bool set(ManagedObject& object, const QString& key, std::optional<qint64> value, platform::Error* error);
bool set(ManagedObject& object, const QString& key, std::optional<bool> value, platform::Error* error);
bool set(ManagedObject& object, const QString& key, const std::optional<platform::Decimal>& value, platform::Error* error);
bool set(ManagedObject& object, const QString& key, std::optional<double> value, platform::Error* error);
bool set(ManagedObject& object, const QString& key, const platform::Date& value, platform::Error* error);
bool set(ManagedObject& object, const QString& key, const QByteArray& value, platform::Error* error);
// A to-one relationship; null clears it.
bool setObject(ManagedObject& object, const QString& key, const ManagedObjectPtr& value, platform::Error* error);

// The members of a to-many relationship that are objects of class T (all of them
// once the entity classes are registered).
template <class T>
QList<std::shared_ptr<T>> objects(const ManagedObject& object, const QString& key) {
    const QList<ManagedObjectPtr> all = object.objectsForKey(key);
    QList<std::shared_ptr<T>> out;
    out.reserve(all.size());
    for (const ManagedObjectPtr& o : all)
        if (auto t = std::dynamic_pointer_cast<T>(o)) out << std::move(t);
    return out;
}

}  // namespace entity_access
