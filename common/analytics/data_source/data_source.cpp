// The table: construction, rows, slices, filters, sorting, groups and detail rows.
// Derived columns, series and script text are in data_source_columns.cpp.

#include "common/analytics/data_source/data_source.h"

#include "common/analytics/data_source/data_aggregator.h"
#include "common/analytics/data_source/data_transform.h"
#include "common/framework/utilities/errors/kx_exception.h"

#include "platform/store/predicate_evaluator.h"

#include <QDebug>

#include <algorithm>

namespace store = platform::store;

// Starts with an empty type table rather than none, so recordType and the type merge in
// addObjectsFromArray take effect on it.
KXDataSourcePtr KXDataSource::create() {
    auto table = std::make_shared<KXDataSource>();
    table->m_types = std::make_shared<KXColumnTypes>();
    return table;
}

KXDataSourcePtr KXDataSource::createWithPropertyList(const KXColumnTypes& types) {
    auto table = std::make_shared<KXDataSource>();
    table->m_types = std::make_shared<KXColumnTypes>(types);
    return table;
}

// Leaves the table without a type table, so recordType does nothing and addObjectsFromArray adds
// rows only, until one is assigned, as cloneEmptyDataSource does.
KXDataSourcePtr KXDataSource::createWithCapacity(qsizetype capacity) {
    auto table = std::make_shared<KXDataSource>();
    table->m_rows.reserve(capacity);
    return table;
}

KXDataSourcePtr KXDataSource::createWithArray(const KXRowList& rows) {
    QVariantList objects;
    objects.reserve(rows.size());
    for (const auto& row : rows) objects << platform::objectVariant(row);
    return createWithArray(objects);
}

namespace {

// The first object speaks for the whole list: a column found only in later objects gets no type.
KXColumnTypes typesOfFirstObject(const QVariant& first) {
    if (const auto row = platform::objectFromVariant<KXDataSourceObject>(first))
        return row->propertyDictionary() ? *row->propertyDictionary() : KXColumnTypes();
    return KXDataTransform::getProperties(first);
}

KXDataSourcePtr tableOfObjects(const QVariantList& objects, const std::optional<QStringList>& names) {
    // An empty list still gives a usable table: rows added later are kept.
    if (objects.isEmpty()) return KXDataSource::create();
    KXColumnTypes types = typesOfFirstObject(objects.first());
    if (names) {
        KXColumnTypes kept;
        for (const QString& name : *names)
            if (types.contains(name)) kept.insert(name, types.value(name));
        types = kept;
    }
    auto table = KXDataSource::createWithPropertyList(types);
    // Rows are asked for every requested name, while the type table holds only those the first
    // object has. With names units and note and a first object that knows only units, both go to
    // withObject but only units is typed.
    const QStringList columns = names ? *names : types.keys();
    KXRowList rows;
    rows.reserve(objects.size());
    for (const QVariant& object : objects) {
        auto row = KXDataSourceObject::withObject(object, columns);
        row->setOwnerDataSource(table);
        rows << row;
    }
    table->setArrayOfDataSourceObjects(rows);
    return table;
}

}  // namespace

KXDataSourcePtr KXDataSource::createWithArray(const QVariantList& objects) { return tableOfObjects(objects, std::nullopt); }

KXDataSourcePtr KXDataSource::createWithArray(const QVariantList& objects, const QStringList& names) {
    return tableOfObjects(objects, names);
}

KXDataSourcePtr KXDataSource::createWithKeyValuePair(const QMap<platform::VariantKey, QVariant>& pairs, qint32 keyType,
                                                     const QString& valueName) {
    // Rows follow the map's ascending key order. A key type outside the three handled gives an
    // empty table without columns; a first value of an unhandled type gives the key column but no
    // rows.
    auto table = create();
    if (pairs.isEmpty()) return table;
    QString keyColumn;
    if (keyType == KXDataSourceKeyTypeNumber) keyColumn = QStringLiteral("number");
    else if (keyType == KXDataSourceKeyTypeSeconds || keyType == KXDataSourceKeyTypeDate) keyColumn = QStringLiteral("date");
    else return table;
    table->recordType(keyColumn, keyType == KXDataSourceKeyTypeNumber ? kx_types::kNumber : kx_types::kDate);
    // The value of the smallest key decides the column type for all pairs; later values are stored
    // without a check against it.
    const QVariant first = pairs.first();
    QString valueType;
    if (kx_rows::isNumber(first)) valueType = kx_types::kNumber;
    else if (first.typeId() == QMetaType::QString) valueType = kx_types::kString;
    else if (kx_rows::isDate(first)) valueType = kx_types::kDate;
    else return table;
    table->recordType(valueName, valueType);
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        auto row = KXDataSourceObject::create(2);
        row->setOwnerDataSource(table);
        row->setObject(it.value(), valueName);
        const QVariant key = it.key().value();
        // Numbers are stored as doubles and dates unchanged; seconds become dates, so key 86400
        // turns into 2 January 1970, 00:00 UTC.
        if (keyType == KXDataSourceKeyTypeNumber) row->setObject(key.toDouble(), keyColumn);
        else if (keyType == KXDataSourceKeyTypeDate) row->setObject(key, keyColumn);
        else row->setObject(QVariant::fromValue(platform::Date::fromUnixSeconds(key.toDouble())), keyColumn);
        table->m_rows << row;
    }
    return table;
}

// --- Rows ---

KXDataSourceObjectPtr KXDataSource::createNewObject() {
    // The row is not yet part of the table; addNewObject appends it. It is handed the table's own
    // type table, not a copy, and its owner is null unless the table is held by a shared_ptr.
    auto row = KXDataSourceObject::create(m_types ? m_types->size() : 0);
    row->setPropertyDictionary(m_types);
    row->setOwnerDataSource(weak_from_this().lock());
    return row;
}

KXDataSourceObjectPtr KXDataSource::addNewObject() {
    auto row = createNewObject();
    m_rows << row;
    return row;
}

KXDataSourceObjectPtr KXDataSource::aquireDataSourceObject(const KXDataSourceObjectPtr& row) {
    // The row itself is adopted, not copied, and its types and owner are reset to this table even
    // if another table still lists it. It must not be null.
    row->setPropertyDictionary(m_types);
    row->setOwnerDataSource(weak_from_this().lock());
    m_rows << row;
    return row;
}

void KXDataSource::removeObjectAtIndex(qsizetype index) {
    if (index >= 0 && index < m_rows.size()) {
        // Only the row goes: column types, group map and sorted index keys stay as they were.
        m_rows.removeAt(index);
        return;
    }
    qWarning().noquote() << QString::asprintf("INDEX OUT OF BOUNDS in KXDataSource:removeObjectAtIndex~226 %lu %lu",
                                              (unsigned long)index, (unsigned long)m_rows.size());
}

void KXDataSource::addObjectsFromArray(const KXDataSource& other) {
    // The row pointers are shared, so a change to a row shows in both tables, and the rows keep
    // their owner. For a column typed in both, the other table's type wins.
    m_rows.append(other.m_rows);
    if (m_types && other.m_types)
        for (auto it = other.m_types->cbegin(); it != other.m_types->cend(); ++it) m_types->insert(it.key(), it.value());
}

KXDataSourceObjectPtr KXDataSource::objectAtIndex(qsizetype index) const {
    return index >= 0 && index < m_rows.size() ? m_rows.at(index) : nullptr;
}

void KXDataSource::recordType(const QString& key, const QString& typeName) {
    if (m_types) m_types->insert(key, typeName);
}

// --- Column values ---

QVariantList KXDataSource::valueForKey(const QString& key) const {
    // The null placeholder keeps the list in step with the rows: three rows with the middle value
    // missing still give three entries.
    QVariantList values;
    values.reserve(m_rows.size());
    for (const auto& row : m_rows) {
        const QVariant value = row ? row->objectForKey(key) : QVariant();
        values << (value.isValid() ? value : platform::nullValue());
    }
    return values;
}

QVariant KXDataSource::valueForKeyPath(const QString& path) const {
    // A path without a leading @ is answered with one entry per row. One such as @sum.units is
    // split at the dots and evaluated over the whole row list, giving an invalid variant when
    // there is no result.
    if (!path.startsWith(u'@')) {
        if (!path.contains(u'.')) return valueForKey(path);
        QVariantList values;
        for (const auto& row : m_rows) {
            const QVariant value = row ? row->valueForKeyPath(path) : QVariant();
            values << (value.isValid() ? value : platform::nullValue());
        }
        return values;
    }
    const auto value = store::valueForKeyPath(kx_rows::evaluatedList(m_rows), path.split(u'.'));
    return value ? *value : QVariant();
}

QVariant KXDataSource::valueForKeyAt(const QString& key, qsizetype index) const {
    const auto row = objectAtIndex(index);
    return row ? row->objectForKey(key) : QVariant();
}

void KXDataSource::setValueForKeyAt(const QVariant& value, const QString& key, qsizetype index) {
    if (const auto row = objectAtIndex(index)) row->setObject(value, key);
}

// --- Slices, filters, sorting ---

KXDataSourcePtr KXDataSource::sliceOf(const KXRowList& rows) const {
    // Row pointers are shared with this table, so editing a row of the slice edits it here too.
    // The rows must be in place before the group map is rebuilt, because their keys select the
    // groups.
    auto slice = cloneEmptyDataSource();
    slice->m_rows = rows;
    rebuildAggregateDictionary(*slice);
    return slice;
}

KXDataSourcePtr KXDataSource::arrayFromBeginning(qsizetype n) const {
    // QList::first accepts only 0 to size, hence the clamp: of 4 rows, n = 10 takes 4 and n = -1
    // takes none.
    return sliceOf(m_rows.first(std::clamp<qsizetype>(n, 0, m_rows.size())));
}

KXDataSourcePtr KXDataSource::arrayFromEnd(qsizetype n) const {
    return sliceOf(m_rows.last(std::clamp<qsizetype>(n, 0, m_rows.size())));
}

KXDataSourcePtr KXDataSource::arrayToEndFrom(qsizetype index) const {
    if (index < 0) index = 0;
    return sliceOf(index < m_rows.size() ? m_rows.mid(index) : KXRowList());
}

KXDataSourcePtr KXDataSource::arrayFrom(qsizetype start, qsizetype length) const {
    auto slice = cloneEmptyDataSource();
    if (m_rows.isEmpty()) return slice;
    // The end is worked out before a negative start is raised to 0, so start -2 with length 5
    // takes rows 0 to 2. With 10 rows, start 8 and length 5 give 13, cut to 10, which leaves rows
    // 8 and 9.
    qsizetype end = start + length;
    if (end > m_rows.size()) {
        qWarning().noquote() << "Warning: Invalid date range.";
        end = m_rows.size();
    }
    for (qsizetype i = std::max<qsizetype>(start, 0); i < end; ++i) slice->m_rows << m_rows.at(i);
    rebuildAggregateDictionary(*slice);
    return slice;
}

KXDataSourcePtr KXDataSource::reverse() const {
    KXRowList rows(m_rows.crbegin(), m_rows.crend());
    return sliceOf(rows);
}

KXDataSourcePtr KXDataSource::filterWithBlock(const std::function<KXRowList(const KXDataSource&)>& block) const {
    return sliceOf(block(*this));
}

KXDataSourcePtr KXDataSource::filterWithString(const QString& format, const QVariantList& arguments) const {
    platform::Error error;
    const auto predicate = store::Predicate::parse(format, arguments, &error);
    if (!predicate)
        throw KXException(QStringLiteral("KXDataSource::filterWithString"),
                          QStringLiteral("Unable to parse the format string \"%1\"").arg(format));
    return filterWithPredicate(*predicate);
}

KXDataSourcePtr KXDataSource::filterWithPredicate(const store::Predicate& predicate, const QVariantMap& variables) const {
    KXRowList kept;
    for (const auto& row : m_rows) {
        if (!row) continue;
        const auto matches = store::evaluatePredicate(predicate, row->evaluatedObject(), variables);
        // An evaluation without a result counts like false: the row is dropped without a message.
        if (matches && *matches) kept << row;
    }
    return sliceOf(kept);
}

KXDataSourcePtr KXDataSource::sortedKXDataSourceWithProperties(const QStringList& keys) const {
    KXRowList rows = m_rows;
    // Keys are compared in turn and the first difference decides, ascending. The stable sort
    // leaves rows equal in every key in their present order.
    std::stable_sort(rows.begin(), rows.end(), [&keys](const KXDataSourceObjectPtr& a, const KXDataSourceObjectPtr& b) {
        for (const QString& key : keys) {
            const int c =
                platform::compareValues(a ? a->valueForKeyPath(key) : QVariant(), b ? b->valueForKeyPath(key) : QVariant());
            if (c) return c < 0;
        }
        return false;
    });
    return sliceOf(rows);
}

// --- Groups and detail rows ---

KXDataSourcePtr KXDataSource::cloneEmptyDataSource() const {
    auto clone = createWithCapacity(10);
    // The types are copied so that the clone can record columns of its own. The group map is still
    // shared; rebuildAggregateDictionary swaps in a new map instead of changing this one. The
    // sorted index keys are taken over whole, so a slice can list keys it has no row for.
    clone->m_types = std::make_shared<KXColumnTypes>(m_types ? *m_types : KXColumnTypes());
    clone->m_transform = m_transform;
    clone->m_detail = m_detail;
    clone->m_aggregateKey = m_aggregateKey;
    clone->m_indexKey = m_indexKey;
    clone->m_groups = m_groups;
    clone->m_sortedIndexKeys = m_sortedIndexKeys;
    clone->m_startDate = m_startDate;
    clone->m_endDate = m_endDate;
    return clone;
}

void KXDataSource::rebuildAggregateDictionary(KXDataSource& target) const {
    if (m_indexKey.isEmpty()) return;
    // Groups come from this table, narrowed to the target's keys: with groups 1, 2 and 3 and rows
    // for 2 and 3, the new map holds 2 and 3.
    auto groups = std::make_shared<KXGroupMap>();
    for (const auto& row : target.m_rows) {
        if (!row) continue;
        const QVariant key = row->objectForKey(m_indexKey);
        if (!key.isValid() || !m_groups) continue;
        const auto found = m_groups->constFind(key);
        if (found != m_groups->cend()) groups->insert(key, found.value());
    }
    target.m_groups = groups;
}

KXGroupMap KXDataSource::dictionaryFromDataSourceWithKey(const QString& key) const {
    KXGroupMap result;
    if (!m_groups) return result;
    for (const auto& row : m_rows) {
        const QVariant value = row ? row->objectForKey(key) : QVariant();
        if (!value.isValid()) continue;
        // The lookup uses the row's value under the given key, so entries appear only where that
        // column holds group keys, as the index column does.
        const auto found = m_groups->constFind(value);
        if (found != m_groups->cend()) result.insert(value, found.value());
    }
    return result;
}

qint64 KXDataSource::findIndexOfValue(const QVariant& value, const QString& key) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i) && m_rows.at(i)->compareValueForKey(key, value)) return i;
    return kNotFound;
}

KXDataSourcePtr KXDataSource::fromDetailForIndex(qint64 index) const {
    const auto row = index >= 0 && index < m_rows.size() ? m_rows.at(index) : nullptr;
    auto detail = createWithCapacity(row ? row->aggregateValues().size() : 0);
    if (!row || m_indexKey.isEmpty()) return detail;
    const KXRowList& rows = row->aggregateValues();
    if (rows.isEmpty()) return detail;
    // These are the member rows themselves, not copies. Their column types are copied from the
    // first row's owner, or left empty when it has none.
    detail->m_rows = rows;
    const auto owner = rows.first() ? rows.first()->ownerDataSource() : nullptr;
    detail->m_types = std::make_shared<KXColumnTypes>(owner && owner->m_types ? *owner->m_types : KXColumnTypes());
    return detail;
}

KXDataSourcePtr KXDataSource::fromDetail() const {
    if (m_rows.isEmpty() || m_indexKey.isEmpty()) return createWithCapacity(10);
    // Detail rows are joined in row order. A filled zero row has none and its part comes without a
    // type table, so the first part may lack one.
    auto all = fromDetailForIndex(0);
    for (qsizetype i = 1; i < m_rows.size(); ++i) {
        const auto part = fromDetailForIndex(i);
        // Merging the column types needs a table to merge into.
        if (!all->m_types && part->m_types) all->m_types = std::make_shared<KXColumnTypes>();
        all->addObjectsFromArray(*part);
    }
    return all;
}

KXDataSourcePtr KXDataSource::fromDetailForValue(const QVariant& value, const QString& key) const {
    const qint64 index = findIndexOfValue(value, key);
    // No match gives an empty table without column types, not a null pointer.
    if (index == kNotFound) return createWithCapacity(0);
    return fromDetailForIndex(index);
}

KXDataSourcePtr KXDataSource::transform(KXDataAggregator& aggregator, const QString& key) {
    // The key serves as both the grouping path and the result's index column. The table must be
    // held by a shared_ptr; otherwise lock() gives null, which KXDataAggregator treats like an
    // empty source.
    return aggregator.transform(weak_from_this().lock(), key, key);
}
