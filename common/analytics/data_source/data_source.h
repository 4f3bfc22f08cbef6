#pragma once
// A table of rows (KXDataSourceObject) with a column-type table and, after an
// aggregation (KXDataAggregator, KXDateAggregator), the groups that made its rows.
//
// Derived tables (slices, filters, sorted tables, detail tables) hold the same row
// objects and share the groups of the table they came from; only the column-type
// table is copied, so that a derived table can add columns without touching its
// source's types. Rows made by a table share its column-type table object.
//
// Tables are made by the create... functions and held by shared pointer: rows point
// back to their owner weakly (a table made otherwise gives its rows no owner). Operations that add a column record its type and return the table
// itself, so that they chain. Used from one thread at a time.
//
// Expressions and predicates (filters, expression columns, series) are the object
// store's predicate format language, parsed once per operation and evaluated in
// memory against each row (platform/store/predicate.h).

#include "common/analytics/data_source/data_source_object.h"

#include "platform/foundation/date_formatter.h"
#include "platform/foundation/variant_key.h"

#include <QHash>

#include <functional>
#include <limits>
#include <optional>

class KXDataTransform;
class KXDataAggregator;
class KXDataSource;
using KXDataSourcePtr = std::shared_ptr<KXDataSource>;
// Group key -> the source rows of that group, in source order.
using KXGroupMap = QHash<platform::VariantKey, KXRowList>;
using KXGroupMapPtr = std::shared_ptr<KXGroupMap>;
// One entry of a series: the x value, then the y value, up to the first missing one.
using KXSeries = QList<QVariantList>;

enum KXDataSourceKeyType : qint32 {
    KXDataSourceKeyTypeSeconds = 0,  // keys are seconds since 1970-01-01 UTC (numbers or numeric texts)
    KXDataSourceKeyTypeDate = 1,  // keys are dates
    KXDataSourceKeyTypeNumber = 2,  // keys are numbers or numeric texts
};

class KXDataSource : public std::enable_shared_from_this<KXDataSource> {
public:
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();

    KXDataSource() = default;
    // An empty row list and an empty column-type table.
    static KXDataSourcePtr create();
    // An empty row list and a new column-type table with the given entries.
    static KXDataSourcePtr createWithPropertyList(const KXColumnTypes& types);
    // An empty row list and no column-type table (the caller sets one).
    static KXDataSourcePtr createWithCapacity(qsizetype capacity);
    // One row per object (rows, objects with key-value coding, maps), columns from the
    // first object: a row's column-type table, else its declared properties. A missing
    // or empty list gives an empty table with an empty column-type table.
    static KXDataSourcePtr createWithArray(const QVariantList& objects);
    static KXDataSourcePtr createWithArray(const KXRowList& rows);
    // The same restricted to the given names, in their order.
    static KXDataSourcePtr createWithArray(const QVariantList& objects, const QStringList& names);
    // One row per key in ascending order: the key under "number" (NSNumber) or "date"
    // (NSDate) and the value under valueName, typed by the first value.
    static KXDataSourcePtr createWithKeyValuePair(const QMap<platform::VariantKey, QVariant>& pairs, qint32 keyType,
                                                  const QString& valueName);

    // --- Rows ---
    // A new empty row sharing this table's column-type table, owned by this table; appended.
    KXDataSourceObjectPtr addNewObject();
    // The same row, not appended.
    KXDataSourceObjectPtr createNewObject();
    // Gives the row this table's column-type table and this table as owner; appends it.
    KXDataSourceObjectPtr aquireDataSourceObject(const KXDataSourceObjectPtr& row);
    // Plain list operations: the row is taken unchanged (owner and types kept).
    void addObject(const KXDataSourceObjectPtr& row) { m_rows.append(row); }
    void insertObject(const KXDataSourceObjectPtr& row, qsizetype index) { m_rows.insert(index, row); }
    void replaceObjectAtIndex(qsizetype index, const KXDataSourceObjectPtr& row) { m_rows.replace(index, row); }
    void removeLastObject() {
        if (!m_rows.isEmpty()) m_rows.removeLast();
    }
    // Removes the row when the index is below the count; otherwise logs and keeps all.
    void removeObjectAtIndex(qsizetype index);
    void addObjectsFromArray(const KXRowList& rows) { m_rows.append(rows); }
    // The rows, and the other table's column types (its entries win).
    void addObjectsFromArray(const KXDataSource& other);
    qsizetype count() const { return m_rows.size(); }
    // The row at the index; none past the end.
    KXDataSourceObjectPtr objectAtIndex(qsizetype index) const;
    KXRowList::const_iterator begin() const { return m_rows.cbegin(); }
    KXRowList::const_iterator end() const { return m_rows.cend(); }

    // --- Column values ---
    // Every row's value for the column, in row order; the null placeholder for a row without it.
    QVariantList valueForKey(const QString& key) const;
    // A key path over the rows: "@max.units" and the store's other collection
    // operators over all rows; a plain path gives valueForKey of it.
    QVariant valueForKeyPath(const QString& path) const;
    QVariant valueForKeyAt(const QString& key, qsizetype index) const;
    void setValueForKeyAt(const QVariant& value, const QString& key, qsizetype index);

    // --- Slices, filters, sorting: new tables of the same row objects ---
    KXDataSourcePtr arrayFromBeginning(qsizetype n) const;
    KXDataSourcePtr arrayFromEnd(qsizetype n) const;
    KXDataSourcePtr arrayToEndFrom(qsizetype index) const;
    // Rows start to start + length - 1; a slice running past the end logs and stops there.
    KXDataSourcePtr arrayFrom(qsizetype start, qsizetype length) const;
    KXDataSourcePtr arrayFromTo(qsizetype first, qsizetype last) const { return arrayFrom(first, last - first + 1); }
    KXDataSourcePtr reverse() const;
    KXDataSourcePtr filterWithBlock(const std::function<KXRowList(const KXDataSource&)>& block) const;
    // The rows that satisfy the predicate format with its %@ / %K arguments; throws
    // KXException when it does not parse. A row whose evaluation fails does not match.
    KXDataSourcePtr filterWithString(const QString& format, const QVariantList& arguments = {}) const;
    KXDataSourcePtr filterWithPredicate(const platform::store::Predicate& predicate, const QVariantMap& variables = {}) const;
    // Ascending by the first column, ties by the next; stable; missing values first.
    KXDataSourcePtr sortedKXDataSourceWithProperties(const QStringList& keys) const;
    KXDataSourcePtr sortedKXDataSourceWith(const QString& key) const { return sortedKXDataSourceWithProperties({key}); }

    // --- Groups and detail rows ---
    // No rows; a copy of the column types; this table's transform, detail table, keys,
    // groups (the same map), sorted keys and dates.
    KXDataSourcePtr cloneEmptyDataSource() const;
    // With an index key: gives the target a new group map holding the groups of its rows.
    void rebuildAggregateDictionary(KXDataSource& target) const;
    KXGroupMap dictionaryFromDataSourceWithKey(const QString& key) const;
    qint64 findIndexOfValue(const QVariant& value, const QString& key) const;
    KXDataSourcePtr fromDetailForIndex(qint64 index) const;
    KXDataSourcePtr fromDetail() const;
    KXDataSourcePtr fromDetailToEndFrom(qsizetype index) const { return arrayToEndFrom(index)->fromDetail(); }
    KXDataSourcePtr fromDetailForValue(const QVariant& value, const QString& key) const;

    // The aggregator's table of this table grouped by the key (the key is also the index column).
    KXDataSourcePtr transform(KXDataAggregator& aggregator, const QString& key);

    // --- Derived columns (each records the new column's type and returns this table) ---
    KXDataSource& createMovingAverageFromProperty(const QString& key, quint64 width, const QString& storeIn);
    KXDataSource& createRunningSumFromProperty(const QString& key, quint64 width, const QString& storeIn);
    KXDataSource& createAccumulatedSumFromProperty(const QString& key, const QString& storeIn);
    // Entry i in row i, typed by the first entry's own class; an empty list changes nothing.
    KXDataSource& createPropertyFromArray(const QVariantList& values, const QString& storeIn);
    KXDataSource& addProperty(const QString& key, const QString& typeName);
    KXDataSource& removeProperty(const QString& key);
    KXDataSource& renamePropertyFrom(const QString& from, const QString& to);
    KXDataSource& createAliasFrom(const QString& key, const QString& alias);
    // The expression's value per row (0 where it fails); throws KXException when the
    // format does not parse. Typed "NSNumber".
    KXDataSource& createValueWithExpression(const QString& format, const QString& storeIn, const QVariantList& arguments = {});
    // The property of the object each row holds in objectKey, where there is a value.
    KXDataSource& createValueWithSelector(const QString& property, const QString& objectKey, const QString& storeIn,
                                          const QString& resultClass);
    // The callable's answer for each row, where there is one.
    KXDataSource& createValueWithObject(const std::function<QVariant(const KXDataSourceObjectPtr&)>& operation,
                                        const QString& storeIn, const QString& resultClass);
    KXDataSource& processObjects(const std::function<void(const KXDataSourceObjectPtr&)>& operation);

    // --- Sortable keys ---
    // The pieces of the key paths joined: texts as they are, dates through the key
    // date formatter, numbers as "%10.4f", stored objects and ids as their URI.
    QString createSortableKeyWithList(const QStringList& keyPaths, const KXDataSourceObject& row) const;
    KXDataSource& createSortableKey(const QString& storeIn, const QStringList& keyPaths);

    // --- Series and number lists ---
    KXSeries seriesWith(const QString& xKey, const QString& yKey) const;
    // y scaled to the target: the 32-bit integer of y * factor + 0.5 truncated toward zero.
    KXSeries seriesWithScaledTo(const QString& xKey, const QString& yKey, double target) const;
    // Throws KXException when the expression does not parse.
    KXSeries seriesWithExpression(const QString& xKey, const QString& format, const QVariantList& arguments = {}) const;
    // (index key cell, y cell) per row; nothing without an index key.
    std::optional<KXSeries> seriesWith(const QString& yKey) const;
    QList<double> arrayFromDataSource(const QString& key, double scale = 1.0, qsizetype fillTo = 0) const;
    QList<double> arrayFromDataSourceScaledTo(const QString& key, double target, qsizetype fillTo = 0) const;

    // The rows that keep the line's shape within the tolerance (row positions as x).
    // Fewer than 3 rows or a tolerance of 0 or below give the same table.
    static KXDataSourcePtr filterDataSource(const KXDataSourcePtr& table, const QString& key, double tolerance);

    // "var <name> = [{col:value,...},...];" over the listed columns (all typed columns
    // by default), every object followed by a comma.
    QString JSONString(const QString& variable) const;
    QString JSONString(const QString& variable, const QStringList& columns) const;

    // --- Fields ---
    bool changed() const { return m_changed; }
    void setChanged(bool changed) { m_changed = changed; }
    const KXRowList& arrayOfDataSourceObjects() const { return m_rows; }
    void setArrayOfDataSourceObjects(const KXRowList& rows) { m_rows = rows; }
    const std::shared_ptr<KXDataTransform>& dataTransform() const { return m_transform; }
    void setDataTransform(const std::shared_ptr<KXDataTransform>& transform) { m_transform = transform; }
    const KXColumnTypesPtr& propertyDictionary() const { return m_types; }
    void setPropertyDictionary(const KXColumnTypesPtr& types) { m_types = types; }
    const KXDataSourcePtr& detailDataSource() const { return m_detail; }
    void setDetailDataSource(const KXDataSourcePtr& detail) { m_detail = detail; }
    const QString& aggregateKey() const { return m_aggregateKey; }
    void setAggregateKey(const QString& key) { m_aggregateKey = key; }
    const QString& indexKey() const { return m_indexKey; }
    void setIndexKey(const QString& key) { m_indexKey = key; }
    const KXGroupMapPtr& dictionaryOfGroups() const { return m_groups; }
    void setDictionaryOfGroups(const KXGroupMapPtr& groups) { m_groups = groups; }
    const QVariantList& sortedIndexKeys() const { return m_sortedIndexKeys; }
    void setSortedIndexKeys(const QVariantList& keys) { m_sortedIndexKeys = keys; }
    const platform::Date& startDate() const { return m_startDate; }
    void setStartDate(const platform::Date& date) { m_startDate = date; }
    const platform::Date& endDate() const { return m_endDate; }
    void setEndDate(const platform::Date& date) { m_endDate = date; }
    const std::optional<platform::DateFormatter>& keyDateFormatter() const { return m_keyDateFormatter; }
    void setKeyDateFormatter(const std::optional<platform::DateFormatter>& formatter) { m_keyDateFormatter = formatter; }

private:
    void recordType(const QString& key, const QString& typeName);
    KXDataSourcePtr sliceOf(const KXRowList& rows) const;  // clone, rows, groups rebuilt
    void storeNumbers(const QList<double>& values, const QString& storeIn);
    static platform::store::Expression parseExpression(const QString& format, const QVariantList& arguments,
                                                       const char* operation);

    bool m_changed = false;
    KXRowList m_rows;
    std::shared_ptr<KXDataTransform> m_transform;
    KXColumnTypesPtr m_types;
    KXDataSourcePtr m_detail;
    QString m_aggregateKey;
    QString m_indexKey;
    KXGroupMapPtr m_groups;
    QVariantList m_sortedIndexKeys;
    platform::Date m_startDate;
    platform::Date m_endDate;
    std::optional<platform::DateFormatter> m_keyDateFormatter;
};
