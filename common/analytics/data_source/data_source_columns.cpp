// The table's derived columns, series, number lists, line simplification and
// script text.

#include "common/analytics/data_source/data_source.h"

#include "common/analytics/data_source/data_transform.h"
#include "common/framework/utilities/errors/kx_exception.h"
#include "common/framework/utilities/formatting/formatters.h"

#include "platform/store/key_value_object.h"
#include "platform/store/object_id.h"

#include <QRegularExpression>

#include <cmath>

namespace store = platform::store;

// Common last step of the moving average, running sum and accumulated sum: the numbers go into
// this table through KXDataTransform, and the column is recorded as a number so that the type
// table and the cells stay in step.
void KXDataSource::storeNumbers(const QList<double>& values, const QString& storeIn) {
    KXDataTransform::storeCalculationArray(values, *this, storeIn);
    recordType(storeIn, kx_types::kNumber);
}

// valueForKey gives one entry per row, with a placeholder where the cell is missing, so the
// calculation sees the rows without gaps in position. The whole input list is read before anything
// is stored, which lets storeIn be the same column as key.
KXDataSource& KXDataSource::createMovingAverageFromProperty(const QString& key, quint64 width, const QString& storeIn) {
    storeNumbers(KXDataTransform::movingAverageFor(valueForKey(key), width), storeIn);
    return *this;
}

KXDataSource& KXDataSource::createRunningSumFromProperty(const QString& key, quint64 width, const QString& storeIn) {
    storeNumbers(KXDataTransform::runningSum(valueForKey(key), width), storeIn);
    return *this;
}

KXDataSource& KXDataSource::createAccumulatedSumFromProperty(const QString& key, const QString& storeIn) {
    storeNumbers(KXDataTransform::accumulatedSum(valueForKey(key)), storeIn);
    return *this;
}

KXDataSource& KXDataSource::createPropertyFromArray(const QVariantList& values, const QString& storeIn) {
    // The type below is taken from the first entry, so an empty list has to leave before first()
    // is called.
    if (values.isEmpty()) return *this;
    KXDataTransform::storeCalculationArray(values, *this, storeIn);
    // Later entries are not checked against this type; a list of mixed kinds is recorded under the
    // kind of its first entry.
    recordType(storeIn, kx_types::typeNameOfValue(values.first()));
    return *this;
}

// Records the type alone and writes no cells. Until a row gets a value, the column reads as
// missing there and JSONString prints null for it.
KXDataSource& KXDataSource::addProperty(const QString& key, const QString& typeName) {
    recordType(key, typeName);
    return *this;
}

// The rows are shared with the tables derived from this one, so the cell disappears from those
// tables too, while their own copies of the column types still list it.
KXDataSource& KXDataSource::removeProperty(const QString& key) {
    if (m_types) m_types->remove(key);
    for (const auto& row : m_rows)
        if (row) row->removeObject(key);
    return *this;
}

KXDataSource& KXDataSource::renamePropertyFrom(const QString& from, const QString& to) {
    // The type table decides whether the column exists: without a recorded type the rows are left
    // alone, even if some of them hold a cell under the old name.
    if (!m_types || !m_types->contains(from)) return *this;
    const QString type = m_types->take(from);
    m_types->insert(to, type);
    for (const auto& row : m_rows) {
        // A row without the old cell is skipped and keeps whatever it already holds under the new
        // name.
        if (!row || !row->contains(from)) continue;
        // The value has to be stored under the new name before the old cell goes, since the row
        // holds it nowhere else.
        row->setObject(row->objectForKey(from), to);
        row->removeObject(from);
    }
    return *this;
}

// The alias is a second cell holding the present value, not a link: a later change to the first
// column does not reach it. A row without a value for the key gets no alias cell, because
// setObject ignores invalid values.
KXDataSource& KXDataSource::createAliasFrom(const QString& key, const QString& alias) {
    if (m_types && m_types->contains(key)) m_types->insert(alias, m_types->value(key));
    for (const auto& row : m_rows)
        if (row) row->setObject(row->objectForKey(key), alias);
    return *this;
}

// The store parses whole predicates, not bare expressions, so a comparison is added and its left
// side taken out again. For example "units * 2" is parsed as "units * 2 == 42" and the result is
// units * 2; the 42 is thrown away. A format that does not end up as a single comparison at the
// top raises the exception.
store::Expression KXDataSource::parseExpression(const QString& format, const QVariantList& arguments, const char* operation) {
    platform::Error error;
    const auto predicate = store::Predicate::parse(format + QStringLiteral(" == 42"), arguments, &error);
    if (!predicate || predicate->node()->kind != store::PredicateNode::Kind::Comparison)
        throw KXException(QString::fromLatin1(operation), QStringLiteral("Unable to parse the format string \"%1\"").arg(format));
    return store::Expression(predicate->node()->left);
}

KXDataSource& KXDataSource::createValueWithExpression(const QString& format, const QString& storeIn,
                                                      const QVariantList& arguments) {
    // Parsing comes before the loop, so a format that is refused throws while the rows and the
    // type table are still unchanged.
    const store::Expression expression = parseExpression(format, arguments, "KXDataSource::createValueWithExpression");
    for (const auto& row : m_rows)
        if (row) row->setObject(row->evaluateWithExpression(expression), storeIn);
    recordType(storeIn, kx_types::kNumber);
    return *this;
}

KXDataSource& KXDataSource::createValueWithSelector(const QString& property, const QString& objectKey, const QString& storeIn,
                                                    const QString& resultClass) {
    // Where the held object or its property gives no value, setObject stores nothing, and an
    // earlier cell under storeIn stays. The type is recorded even if no row received a value.
    for (const auto& row : m_rows)
        if (row) row->setObject(platform::valueForKey(row->objectForKey(objectKey), property), storeIn);
    recordType(storeIn, resultClass);
    return *this;
}

KXDataSource& KXDataSource::createValueWithObject(const std::function<QVariant(const KXDataSourceObjectPtr&)>& operation,
                                                  const QString& storeIn, const QString& resultClass) {
    for (const auto& row : m_rows)
        if (row) row->setObject(operation(row), storeIn);
    recordType(storeIn, resultClass);
    return *this;
}

KXDataSource& KXDataSource::processObjects(const std::function<void(const KXDataSourceObjectPtr&)>& operation) {
    // The operation is called for null entries as well, unlike in createValueWithObject, so it
    // must check its argument. No type is recorded here; a column it adds needs addProperty to
    // appear in the default JSONString.
    for (const auto& row : m_rows) operation(row);
    return *this;
}

// --- Sortable keys ---

QString KXDataSource::createSortableKeyWithList(const QStringList& keyPaths, const KXDataSourceObject& row) const {
    // Pieces follow each other in path order with no separator. A row with "East" and 12.5 gives
    // "East   12.5000".
    QString key;
    for (const QString& path : keyPaths) {
        const QVariant value = row.valueForKeyPath(path);
        if (value.typeId() == QMetaType::QString) {
            key += value.toString();
        } else if (kx_rows::isDate(value)) {
            // Without a key date formatter a date adds nothing to the key; createSortableKey sets
            // one before it calls this method.
            if (m_keyDateFormatter) key += m_keyDateFormatter->stringFromDate(value.value<platform::Date>());
        } else if (kx_rows::isNumber(value)) {
            // Padding to ten characters makes text order follow number order for values from 0 to
            // 99999.9999: "    9.0000" sorts before "   10.0000", which unpadded text would
            // reverse.
            key += QString::asprintf("%10.4f", kx_rows::doubleValue(value));
        } else if (value.metaType() == QMetaType::fromType<store::ObjectId>()) {
            key += value.value<store::ObjectId>().uriRepresentation();
        } else if (const auto object = platform::objectFromVariant(value)) {
            if (const auto* stored = dynamic_cast<const store::KeyValueObject*>(object.get()))
                if (!stored->objectId().isNull()) key += stored->objectId().uriRepresentation();
        }
    }
    return key;
}

KXDataSource& KXDataSource::createSortableKey(const QString& storeIn, const QStringList& keyPaths) {
    // The default format runs from year down to second, so that sorting the text sorts by time. It
    // is kept on the table and used by later keys too; a formatter set earlier is respected.
    if (!m_keyDateFormatter) m_keyDateFormatter = kxf_dateFormatterWithFormat(QStringLiteral("yyyy-MM-dd-HH:mm:ss"));
    for (const auto& row : m_rows)
        if (row) row->setObject(createSortableKeyWithList(keyPaths, *row), storeIn);
    recordType(storeIn, kx_types::kString);
    return *this;
}

// --- Series and number lists ---

namespace {

// The values up to the first missing one.
QVariantList pair(const QVariant& x, const QVariant& y) {
    // A missing x gives an empty entry and a missing y an entry with x alone. The callers append
    // the entry either way, so entry i of a series still belongs to row i.
    QVariantList entry;
    if (!x.isValid()) return entry;
    entry << x;
    if (y.isValid()) entry << y;
    return entry;
}

}  // namespace

KXSeries KXDataSource::seriesWith(const QString& xKey, const QString& yKey) const {
    KXSeries series;
    for (const auto& row : m_rows) series << pair(row->objectForKey(xKey), row->objectForKey(yKey));
    return series;
}

KXSeries KXDataSource::seriesWithScaledTo(const QString& xKey, const QString& yKey, double target) const {
    const double factor = kx_rows::scaleFactor(m_rows, yKey, target);
    KXSeries series;
    for (const auto& row : m_rows) {
        const QVariant y = row->objectForKey(yKey);
        QVariant scaled;
        // With a factor of 2, a y of 12.3 becomes 24.6, then 25.1 after the added half, and is
        // stored as 25. A y that is present but not a number counts as 0, while a missing y stays
        // missing.
        if (y.isValid()) scaled = qint64(qint32(std::trunc(kx_rows::doubleValue(y) * factor + 0.5)));
        series << pair(row->objectForKey(xKey), scaled);
    }
    return series;
}

KXSeries KXDataSource::seriesWithExpression(const QString& xKey, const QString& format, const QVariantList& arguments) const {
    const store::Expression expression = parseExpression(format, arguments, "KXDataSource::seriesWithExpression");
    KXSeries series;
    // An evaluation that fails yields 0, so the point is drawn at 0 and not left out.
    for (const auto& row : m_rows) series << pair(row->objectForKey(xKey), row->evaluateWithExpression(expression));
    return series;
}

std::optional<KXSeries> KXDataSource::seriesWith(const QString& yKey) const {
    // The empty optional tells a table without an index key apart from one that has a key but no
    // rows, which gives an empty series.
    if (m_indexKey.isEmpty()) return std::nullopt;
    return seriesWith(m_indexKey, yKey);
}

QList<double> KXDataSource::arrayFromDataSource(const QString& key, double scale, qsizetype fillTo) const {
    QList<double> out;
    // fillTo is a minimum length, not a limit: 3 rows with fillTo 5 give three values and two
    // zeros, while 8 rows still give eight. Null rows and cells that are not numbers become 0, so
    // positions match the rows.
    out.reserve(std::max(m_rows.size(), fillTo));
    for (const auto& row : m_rows) out << (row ? kx_rows::doubleValue(row->objectForKey(key)) : 0.0) * scale;
    while (fillTo > 0 && out.size() < fillTo) out << 0.0;
    return out;
}

QList<double> KXDataSource::arrayFromDataSourceScaledTo(const QString& key, double target, qsizetype fillTo) const {
    return arrayFromDataSource(key, kx_rows::scaleFactor(m_rows, key, target), fillTo);
}

// --- Line simplification ---

KXDataSourcePtr KXDataSource::filterDataSource(const KXDataSourcePtr& table, const QString& key, double tolerance) {
    // A tolerance below 0 would split a straight part forever; it simplifies nothing.
    if (table->count() < 3 || tolerance <= 0.0) return table;
    const qsizetype count = table->count();
    const double y0 = kx_rows::doubleValue(table->valueForKeyAt(key, 0));
    const double yN = kx_rows::doubleValue(table->valueForKeyAt(key, count - 1));
    const double h = double(count - 1);
    const double norm = std::sqrt(h * h + (y0 - yN) * (y0 - yN));
    double largest = 0.0;
    qsizetype kept = 0;
    for (qsizetype i = 1; i < count - 1; ++i) {
        const double yi = kx_rows::doubleValue(table->valueForKeyAt(key, i));
        // Distance of the point (i, yi) at right angles to the line from (0, y0) to (h, yN). With
        // at least 3 rows h is 2 or more, so norm is never 0.
        const double distance = std::fabs((y0 - yN) * double(i) + h * yi - h * y0) / norm;
        if (distance > largest) {
            largest = distance;
            kept = i;
        }
    }
    auto result = table->cloneEmptyDataSource();
    if (kept > 0 && largest >= tolerance) {
        // The split row goes into the second part only, so it is not added twice. It is never the
        // first row, and so both parts are shorter than the table and the recursion ends.
        const auto first = filterDataSource(table->arrayFromTo(0, kept - 1), key, tolerance);
        const auto second = filterDataSource(table->arrayFromTo(kept, count - 1), key, tolerance);
        result->addObjectsFromArray(*first);
        result->addObjectsFromArray(*second);
    } else {
        result->addObject(table->objectAtIndex(0));
        result->addObject(table->objectAtIndex(count - 1));
    }
    return result;
}

// --- Script text ---

QString KXDataSource::JSONString(const QString& variable) const {
    return JSONString(variable, m_types ? m_types->keys() : QStringList());
}

QString KXDataSource::JSONString(const QString& variable, const QStringList& columns) const {
    // 24-hour clock: a 12-hour time without a marker would be read wrongly.
    const platform::DateFormatter formatter = kxf_dateFormatterWithFormat(QStringLiteral("MM/dd/yyyy HH:mm:ss Z"));
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
    // Names are prepared once, at the same positions as columns: a plain identifier stays bare,
    // and a name such as "unit price" is quoted, since it could not stand unquoted before the
    // colon.
    QStringList names;
    for (const QString& column : columns)
        names << (identifier.match(column).hasMatch() ? column : kx_rows::jsonStringLiteral(column));
    QString text;
    text.reserve(100000);
    text += QStringLiteral("var %1 = [").arg(variable);
    for (const auto& row : m_rows) {
        text += u'{';
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i) text += u',';
            text += names.at(i);
            text += u':';
            // A null row still writes every column, as null, so that the objects in the script
            // match the rows one to one.
            text += row ? row->JSONStringValueForKey(columns.at(i), formatter) : QStringLiteral("null");
        }
        text += QStringLiteral("},");
    }
    text += QStringLiteral("];");
    return text;
}
