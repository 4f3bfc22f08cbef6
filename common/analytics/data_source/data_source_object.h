#pragma once
// A row of a table (KXDataSource): a map from column name to value. Values are
// texts, numbers (qint64, double, platform::Decimal, bool), platform::Date, or any
// other value (a stored object, a list of objects).
//
// A row is shared, never copied, between the tables that hold it: slices, filters,
// sorted tables and detail lists hold the same row objects, so a cell written
// through one is seen through all. Its owner is a weak back reference.
//
// The row answers key-value coding (its cells by name) and is read by the object
// store's predicate engine as an object, so expressions and predicates over rows
// ("units * 2", "units > 3 AND region == 'A'") use the store's one parser and
// evaluator. Used from one thread at a time.

#include "common/analytics/data_source/data_source_types.h"

#include "platform/foundation/date_formatter.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/key_value_coding.h"
#include "platform/store/key_value_object.h"
#include "platform/store/predicate.h"

#include <QList>
#include <QVariantMap>

#include <memory>
#include <optional>

class KXDataSource;
class KXDataSourceObject;
using KXDataSourceObjectPtr = std::shared_ptr<KXDataSourceObject>;
using KXRowList = QList<KXDataSourceObjectPtr>;

class KXDataSourceObject final : public platform::KeyValueCoding,
                                 public platform::store::KeyValueObject,
                                 public std::enable_shared_from_this<KXDataSourceObject> {
public:
    KXDataSourceObject() = default;

    static KXDataSourceObjectPtr create(qsizetype capacity = 0);
    // A row of the object's declared properties of the four recognised types
    // (KXDataTransform::getProperties), in ascending name order, each where the object
    // has a value; the object becomes the row's coreObject. A row given as the object
    // declares no properties and gives a row without cells.
    static KXDataSourceObjectPtr withObject(const QVariant& object);
    // The same for the given names, each read from the object by name.
    static KXDataSourceObjectPtr withObject(const QVariant& object, const QStringList& names);
    // A new row holding the zero value of every column of the table, the table
    // becoming its column-type table.
    static KXDataSourceObjectPtr createZeroObjectWithPropertyDictionary(const KXColumnTypesPtr& types);
    // A new row (made with this row as its object) holding the zero value of every
    // column of this row's column-type table and nothing else; no table, no owner.
    KXDataSourceObjectPtr cloneZeroObjectWithPropertyDictionary() const;

    // --- The map ---
    // Storing no value (an invalid QVariant) is ignored: the cell keeps what it held.
    void setObject(const QVariant& value, const QString& key);
    void setValue(const QVariant& value, const QString& key) { setObject(value, key); }
    void removeObject(const QString& key) { m_cells.remove(key); }
    QVariant objectForKey(const QString& key) const { return m_cells.value(key); }
    bool contains(const QString& key) const { return m_cells.contains(key); }
    qsizetype count() const { return m_cells.size(); }
    QStringList keys() const { return m_cells.keys(); }
    // The cell; no value for a missing cell.
    QVariant valueForKey(const QString& key) const override { return m_cells.value(key); }
    bool valueForKey(const QString& key, QVariant* value) const override;
    QString description() const override;

    // --- Evaluation with the store's predicate engine ---
    // The value of the expression text for this row: parsed as the left side of
    // "<text> == 42"; the integer 0 when it does not parse or fails to evaluate.
    QVariant evaluateWithString(const QString& expression) const;
    // The value of a parsed expression for this row, $NAME variables bound from the
    // map; the integer 0 when evaluation fails.
    QVariant evaluateWithExpression(const platform::store::Expression& expression, const QVariantMap& variables = {}) const;
    // The row as the predicate engine reads it (keeping it alive when it is held by a
    // shared pointer).
    QVariant evaluatedObject() const;

    // --- Cell forms ---
    // "$" and the number rounded once to 2 places, half away from zero, in exact
    // decimal ("$1.01" for 1.005, "$-2.50"); "0.00" for a cell that is no number.
    QString dollar(const QString& key) const;
    // The number cell as a float; 0 for any other cell.
    float floatValue(const QString& key) const;
    // Whether the cell equals the value: numbers numerically, dates by instant, other
    // cells as text. False for a missing cell.
    bool compareValueForKey(const QString& key, const QVariant& value) const;
    // A number in its default text form, a date through the formatter, any other
    // value unchanged; no value for a missing cell.
    QVariant stringValueForKey(const QString& key, const platform::DateFormatter& formatter) const;
    // The cell as a literal of script text: a number in its default text form (null
    // when not finite), a date as new Date("<formatted>"), a text as a JSON string
    // literal (escaped so that it can neither end the string nor close a script
    // element), anything else, a missing cell included, as null.
    QString JSONStringValueForKey(const QString& key, const platform::DateFormatter& formatter) const;

    // --- Number lists from the detail rows ---
    // One double per detail row (the cell read as a double, 0 when it is no number)
    // times the factor; then zeros appended up to fillTo when above 0 (a longer list
    // is not cut).
    QList<double> arrayFromDetailValue(const QString& key, double scale = 1.0, qsizetype fillTo = 0) const;
    // The same with factor = target / the column's maximum over the detail rows
    // ("@max.<key>"); factor 1 when the target is 0, or the maximum is 0, missing or
    // no number.
    QList<double> arrayFromDetailValueScaledTo(const QString& key, double target, qsizetype fillTo = 0) const;

    // --- Fields ---
    bool changed() const { return m_changed; }
    void setChanged(bool changed) { m_changed = changed; }
    const QVariant& coreObject() const { return m_coreObject; }
    void setCoreObject(const QVariant& object) { m_coreObject = object; }
    const QVariantMap& dictionary() const { return m_cells; }
    void setDictionary(const QVariantMap& cells) { m_cells = cells; }
    const KXColumnTypesPtr& propertyDictionary() const { return m_types; }
    void setPropertyDictionary(const KXColumnTypesPtr& types) { m_types = types; }
    const KXRowList& aggregateValues() const { return m_details; }
    void setAggregateValues(const KXRowList& rows) { m_details = rows; }
    std::shared_ptr<KXDataSource> ownerDataSource() const { return m_owner.lock(); }
    void setOwnerDataSource(const std::shared_ptr<KXDataSource>& owner) { m_owner = owner; }

private:
    bool m_changed = false;
    QVariant m_coreObject;
    QVariantMap m_cells;
    KXColumnTypesPtr m_types;
    KXRowList m_details;
    std::weak_ptr<KXDataSource> m_owner;
};

// Helpers the library shares.
namespace kx_rows {
// A value read as a double: numbers (decimals included) by value, anything else 0.
double doubleValue(const QVariant& value);
// A number value read exactly as a decimal; zero for anything else.
platform::Decimal decimalValue(const QVariant& value);
bool isNumber(const QVariant& value);
bool isDate(const QVariant& value);
// The rows as one collection the predicate engine reads ("@max.units").
QVariant evaluatedList(const KXRowList& rows);
// The maximum of the column over the rows as a double; nullopt when there is none or
// it is no number.
std::optional<double> maximum(const KXRowList& rows, const QString& key);
// target / maximum, 1 when the target is 0 or the maximum is 0 or missing.
double scaleFactor(const KXRowList& rows, const QString& key, double target);
// The default text of a number: integers without a fraction, others with the digits needed.
QString numberText(const QVariant& value);
// The text as a JSON string literal, also safe inside a script element: quotes,
// backslashes, control characters, "<", ">", "&" and the line separators escaped.
QString jsonStringLiteral(const QString& text);
}  // namespace kx_rows
