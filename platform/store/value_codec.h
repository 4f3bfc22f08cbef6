#pragma once
// Attribute values to the SQLite values the store keeps, and back (docs/object-store.md,
// section 3). Model values: QString, qint64, bool, Decimal, double, platform::Date,
// QByteArray; an invalid QVariant is absent (NULL).

#include "platform/store/model.h"
#include "platform/store/sqlite_connection.h"

#include <QVariant>

#include <optional>

namespace platform::store {

// The SQLite value for a model value of the attribute's type; nullopt when the value
// is of a kind the attribute cannot hold.
std::optional<QVariant> encodeAttributeValue(AttributeType type, const QVariant& value);

// The model value of column `column` of the current row.
QVariant decodeAttributeValue(AttributeType type, const Statement& statement, int column);

// The model value of a raw SQLite value (as Statement::value gives it).
QVariant decodeSqlValue(AttributeType type, const QVariant& sqlValue);

// The attribute's own kind of a value (what an object holds); nullopt when the
// attribute cannot hold it.
std::optional<QVariant> attributeValue(AttributeType type, const QVariant& value);
// Whether attributeValue would give the value back as it is (no conversion to do).
bool isAttributeValue(AttributeType type, const QVariant& value);

}  // namespace platform::store
