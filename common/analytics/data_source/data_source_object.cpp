/*
 * Stores a row's cells by column name and turns them into numbers, display text, script text and
 * expression results. The creating functions fill a row from a source object or with zero values,
 * and pass each value through setObject, which drops invalid ones, so a missing value is an absent
 * cell. The reading methods look the cell up, ask the kx_rows helpers what kind it is, and fall
 * back to a fixed answer when it does not fit. For expressions the row is wrapped as a store
 * object and handed to the predicate evaluator. The tables use the same helpers for scaling and
 * script text.
 */
#include "common/analytics/data_source/data_source_object.h"

#include "common/analytics/data_source/data_transform.h"

#include "platform/foundation/date.h"
#include "platform/foundation/variant_number.h"
#include "platform/store/predicate_evaluator.h"

#include <cmath>

using platform::Decimal;
namespace store = platform::store;

namespace kx_rows {

bool isNumber(const QVariant& value) { return platform::isNumber(value); }
bool isDate(const QVariant& value) { return store::valueClass(value) == store::ValueClass::Date; }

// Whatever isNumber refuses, a missing cell included, counts as 0, so callers can multiply or add
// without testing first. Decimal is a type of its own inside the variant and is converted by its
// own method.
double doubleValue(const QVariant& value) {
    if (!isNumber(value)) return 0.0;
    if (value.metaType() == QMetaType::fromType<Decimal>()) return value.value<Decimal>().toDouble();
    return value.toDouble();
}

Decimal decimalValue(const QVariant& value) { return platform::decimalOfNumber(value).value_or(Decimal()); }

// Wraps the rows so that the store's collection operators can read them; a null row keeps its
// place as an invalid entry.
QVariant evaluatedList(const KXRowList& rows) {
    QVariantList list;
    list.reserve(rows.size());
    for (const auto& row : rows) list << (row ? row->evaluatedObject() : QVariant());
    return list;
}

// Uses the store's "@max" operator on the column. The result is empty when there is no maximum or
// when it is not a number, as with a column of texts or dates.
std::optional<double> maximum(const KXRowList& rows, const QString& key) {
    const auto value = store::valueForKeyPath(evaluatedList(rows), {QStringLiteral("@max"), key});
    if (!value || !isNumber(*value)) return std::nullopt;
    return doubleValue(*value);
}

// Factor that brings the column's largest value to the target: a largest value of 50 and a target
// of 100 give 2.
double scaleFactor(const KXRowList& rows, const QString& key, double target) {
    if (target == 0.0) return 1.0;
    const auto max = maximum(rows, key);
    // Without a usable maximum the factor is 1, which leaves the values unscaled and avoids
    // dividing by 0 or by an infinite value.
    if (!max || *max == 0.0 || !std::isfinite(*max)) return 1.0;
    return target / *max;
}

QString numberText(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<Decimal>()) return value.value<Decimal>().toString();
    return platform::describeValue(value);
}

QString jsonStringLiteral(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '"':
                out += QLatin1String("\\\"");
                break;
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            case '\t':
                out += QLatin1String("\\t");
                break;
            case '\b':
                out += QLatin1String("\\b");
                break;
            case '\f':
                out += QLatin1String("\\f");
                break;
            default:
                // Control characters, the markup characters (so "</script>" cannot close the
                // element holding the script) and the two line separators of script text.
                if (c.unicode() < 0x20 || c == u'<' || c == u'>' || c == u'&' || c.unicode() == 0x2028 || c.unicode() == 0x2029)
                    out += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
                else out += c;
        }
    }
    out += u'"';
    return out;
}

}  // namespace kx_rows

KXDataSourceObjectPtr KXDataSourceObject::create(qsizetype) { return std::make_shared<KXDataSourceObject>(); }

KXDataSourceObjectPtr KXDataSourceObject::withObject(const QVariant& object) {
    return withObject(object, KXDataTransform::getProperties(object).keys());
}

// Remembers the source object and reads each named property once. A name without a value leaves no
// cell, so the row may hold fewer cells than names.
KXDataSourceObjectPtr KXDataSourceObject::withObject(const QVariant& object, const QStringList& names) {
    auto row = create(names.size());
    row->m_coreObject = object;
    for (const QString& name : names) row->setObject(platform::valueForKey(object, name), name);
    return row;
}

KXDataSourceObjectPtr KXDataSourceObject::createZeroObjectWithPropertyDictionary(const KXColumnTypesPtr& types) {
    auto row = create();
    // The row shares the given type table and does not copy it, so a column recorded there later
    // is known to the row as well.
    row->m_types = types;
    if (types)
        for (auto it = types->cbegin(); it != types->cend(); ++it) row->setObject(kx_types::zeroValue(it.value()), it.key());
    return row;
}

KXDataSourceObjectPtr KXDataSourceObject::cloneZeroObjectWithPropertyDictionary() const {
    // A row as source object declares no properties: the clone starts without cells.
    auto row = create();
    // This row becomes the clone's source object. The pointer is empty if the row is not held by a
    // shared pointer; the cast is needed because the method is const.
    row->m_coreObject = platform::objectVariant(std::const_pointer_cast<KXDataSourceObject>(weak_from_this().lock()));
    if (m_types)
        for (auto it = m_types->cbegin(); it != m_types->cend(); ++it) row->setObject(kx_types::zeroValue(it.value()), it.key());
    return row;
}

void KXDataSourceObject::setObject(const QVariant& value, const QString& key) {
    // An invalid value is ignored and does not clear the cell: the earlier value stays. Taking a
    // value away needs removeObject.
    if (!value.isValid()) return;
    m_cells.insert(key, value);
}

bool KXDataSourceObject::valueForKey(const QString& key, QVariant* value) const {
    *value = m_cells.value(key);
    // The lookup reports success even when the row has no such cell; the caller then receives an
    // invalid value.
    return true;
}

QString KXDataSourceObject::description() const {
    QStringList parts;
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
        parts << it.key() + QStringLiteral(" = ") + platform::describeValue(it.value());
    return QLatin1Char('{') + parts.join(QStringLiteral("; ")) + QLatin1Char('}');
}

QVariant KXDataSourceObject::evaluatedObject() const {
    // An owning reference, since "SELF" hands the row back to the caller; a row not
    // held by a shared pointer is referred to for the evaluation only.
    const auto* object = static_cast<const store::KeyValueObject*>(this);
    // The reference points at the store base class but shares ownership of the whole row, so a
    // result that refers to the row keeps it alive.
    if (auto self = weak_from_this().lock()) return QVariant::fromValue(store::ObjectRef(std::move(self), object));
    return QVariant::fromValue(store::ObjectRef(store::ObjectRef(), object));
}

// Adds a comparison to get a bare expression through the predicate parser, then evaluates its left
// side: "units * price" with 3 and 2.5 gives 7.5. Text that does not parse gives 0 and no
// exception. It is parsed again on each call, so a loop over many rows should parse once and use
// evaluateWithExpression.
QVariant KXDataSourceObject::evaluateWithString(const QString& expression) const {
    const auto predicate = store::Predicate::parse(expression + QStringLiteral(" == 42"));
    if (!predicate || predicate->node()->kind != store::PredicateNode::Kind::Comparison) return QVariant(qint64(0));
    return evaluateWithExpression(store::Expression(predicate->node()->left));
}

QVariant KXDataSourceObject::evaluateWithExpression(const store::Expression& expression, const QVariantMap& variables) const {
    const auto value = store::evaluateExpression(expression, evaluatedObject(), variables);
    // Only a failed evaluation is replaced by 0; a result the evaluator did deliver is passed on
    // as it is.
    return value ? *value : QVariant(qint64(0));
}

QString KXDataSourceObject::dollar(const QString& key) const {
    const QVariant cell = m_cells.value(key);
    if (!kx_rows::isNumber(cell)) return QStringLiteral("0.00");
    const Decimal rounded = kx_rows::decimalValue(cell).roundedToScale(2, platform::RoundingMode::Plain);
    if (rounded.isNaN()) return QStringLiteral("0.00");
    QString text = rounded.toString();
    const qsizetype point = text.indexOf(u'.');
    // Fills the decimals up to two places: 7 becomes "$7.00", and 12.5 has one decimal, so one
    // zero is added for "$12.50". The rounding above leaves at most two decimals, so the number of
    // zeros is not negative.
    if (point < 0) text += QStringLiteral(".00");
    else text += QString(2 - (text.size() - point - 1), u'0');
    return QLatin1Char('$') + text;
}

float KXDataSourceObject::floatValue(const QString& key) const { return float(kx_rows::doubleValue(m_cells.value(key))); }

// The kind of the cell decides the comparison: a number matches only a number and a date only a
// date, and other kinds are compared by their description text. A missing cell matches nothing,
// not even a missing value.
bool KXDataSourceObject::compareValueForKey(const QString& key, const QVariant& value) const {
    const QVariant cell = m_cells.value(key);
    if (!cell.isValid()) return false;
    if (kx_rows::isNumber(cell)) return kx_rows::isNumber(value) && platform::valuesEqual(cell, value);
    if (kx_rows::isDate(cell)) return kx_rows::isDate(value) && platform::valuesEqual(cell, value);
    return platform::describeValue(cell) == platform::describeValue(value);
}

QVariant KXDataSourceObject::stringValueForKey(const QString& key, const platform::DateFormatter& formatter) const {
    const QVariant cell = m_cells.value(key);
    if (kx_rows::isNumber(cell)) return kx_rows::numberText(cell);
    if (kx_rows::isDate(cell)) return formatter.stringFromDate(cell.value<platform::Date>());
    // Texts and other kinds come back unchanged, and a missing cell as an invalid value, so the
    // result is not always a text.
    return cell;
}

// Every kind of cell yields something that can stand after a colon in the table's script text;
// kinds without a form of their own, and missing cells, become null.
QString KXDataSourceObject::JSONStringValueForKey(const QString& key, const platform::DateFormatter& formatter) const {
    const QVariant cell = m_cells.value(key);
    if (kx_rows::isNumber(cell)) {
        if (cell.typeId() == QMetaType::Bool) return cell.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        // NaN and infinity have no number literal in JSON, so they are written as null. Decimal is
        // tested through its own isNaN.
        const bool finite =
            cell.metaType() == QMetaType::fromType<Decimal>() ? !cell.value<Decimal>().isNaN() : std::isfinite(cell.toDouble());
        return finite ? kx_rows::numberText(cell) : QStringLiteral("null");
    }
    if (kx_rows::isDate(cell))
        return QStringLiteral("new Date(%1)")
            .arg(kx_rows::jsonStringLiteral(formatter.stringFromDate(cell.value<platform::Date>())));
    if (cell.typeId() == QMetaType::QString) return kx_rows::jsonStringLiteral(cell.toString());
    return QStringLiteral("null");
}

// Works on this row's detail rows as the table's arrayFromDataSource does on its rows: one scaled
// value each, 0 where there is no number, then zeros up to fillTo. A longer list is not cut.
QList<double> KXDataSourceObject::arrayFromDetailValue(const QString& key, double scale, qsizetype fillTo) const {
    QList<double> out;
    out.reserve(std::max(m_details.size(), fillTo));
    for (const auto& row : m_details) out << (row ? kx_rows::doubleValue(row->objectForKey(key)) : 0.0) * scale;
    while (fillTo > 0 && out.size() < fillTo) out << 0.0;
    return out;
}

QList<double> KXDataSourceObject::arrayFromDetailValueScaledTo(const QString& key, double target, qsizetype fillTo) const {
    // The maximum is taken over this row's details alone, so the same target gives different
    // factors in rows whose largest details differ.
    return arrayFromDetailValue(key, kx_rows::scaleFactor(m_details, key, target), fillTo);
}
