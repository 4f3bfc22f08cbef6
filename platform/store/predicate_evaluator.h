#pragma once
// Evaluates predicates and expressions in memory, by the same rules as the SQL the
// store runs (docs/object-store.md, section 5). The evaluated object is a QVariant
// holding an ObjectRef, a QVariantMap/QVariantHash row, or a QVariantList (for
// collection operators such as "@max.units").

#include "platform/store/predicate.h"

#include <QVariant>

#include <optional>

namespace platform::store {

// Matches or not; nullopt with an error for an unknown key, a to-many key path without
// collection operator, an unset variable or an unsupported operation.
std::optional<bool> evaluatePredicate(const Predicate& predicate, const QVariant& object, Error* error = nullptr);
std::optional<QVariant> evaluateExpression(const Expression& expression, const QVariant& object, Error* error = nullptr);
// The same with $NAME variables bound at evaluation ("date >= $DATE"): a variable the
// map lacks is still an error.
std::optional<bool> evaluatePredicate(const Predicate& predicate, const QVariant& object, const QVariantMap& variables,
                                      Error* error = nullptr);
std::optional<QVariant> evaluateExpression(const Expression& expression, const QVariant& object, const QVariantMap& variables,
                                           Error* error = nullptr);

// The value at a key path ("report.type", "products.@count"), nullopt on an unknown key.
std::optional<QVariant> valueForKeyPath(const QVariant& object, const QStringList& keyPath, Error* error = nullptr);

enum class ValueClass { Absent, Number, Text, Date, Bytes, Object, Collection, Map, Other };
ValueClass valueClass(const QVariant& value);

// Equality of two values by the store's rules (absent equals only absent).
bool valuesEqual(const QVariant& a, const QVariant& b, bool caseInsensitive = false, bool diacriticInsensitive = false);
// Order of two present values of one class; nullopt when they cannot be ordered.
std::optional<int> compareValues(const QVariant& a, const QVariant& b, bool caseInsensitive = false,
                                 bool diacriticInsensitive = false);
// The order of sorted fetches: absent first, then by value.
int compareForSort(const QVariant& a, const QVariant& b, bool caseInsensitive = false);

}  // namespace platform::store
