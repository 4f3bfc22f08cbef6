#pragma once
// A small in-memory table engine for the product analyzer: a data source is a list
// of rows (maps from key to value) plus the table of its numeric keys; transformers
// derive new data sources from it (sums per group, per-day averages over trailing
// windows). Nothing is stored; every data source lives for one query, on the
// thread of that query (rows may hold store objects under "product").
//
// Which keys are numeric is decided once per data source and never from the
// values of one row: a source made from store objects or from a fetch of an entity
// takes the attribute types of the entity (integer, boolean and double keys are
// "NSNumber", decimal keys "NSDecimalNumber"); a source made from plain rows
// without a table looks at every row (a key is numeric when some row holds a
// number under it and no row holds anything else). So a first row that lacks a
// figure never drops that figure from every summed row.
//
// Sums are decimal numbers: exact decimal addition when the first value of a key
// is a decimal, otherwise an integer (or floating-point) sum made decimal; missing
// values and null placeholders are skipped and a group without any value sums to 0.

#include "common/analytics/tvk_row.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/store/model.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace platform::store {
class ManagedObject;
}

using TVKRows = QList<TVKRow>;
// Key -> type name ("NSNumber", "NSDecimalNumber", "NSDate", "NSString", a scalar
// code such as "d", or the class name of a plain value).
using TVKTypeNames = QHash<QString, QString>;

inline const QString kTVKDecimalTypeName = QStringLiteral("NSDecimalNumber");
inline const QString kTVKNumberTypeName = QStringLiteral("NSNumber");

// The value at a key path of a row: the first key read from the row, the rest
// followed through the value it holds (objects, maps).
QVariant tvk_rowValueForKeyPath(const TVKRow& row, const QString& keyPath);
// The sum of the key over the rows, as the data source sums (see above).
platform::Decimal tvk_sumOfKey(TVKRowKey key, const QList<const TVKRow*>& rows);

// Whether the type name is one of the numeric ones: "f", "d", "l", "i",
// "NSNumber", "NSDecimalNumber", "NSCFNumber", "__NSCFNumber".
bool tvk_isNumericTypeName(const QString& typeName);
// The type name of a model attribute type; empty for bytes and unknown types.
QString tvk_typeNameOfAttributeType(platform::store::AttributeType type);
// The type name of a plain value: "NSDecimalNumber", "NSNumber" (integers,
// doubles, booleans), "NSDate", "NSString", "NSNull"; the Qt type name otherwise.
QString tvk_typeNameOfValue(const QVariant& value);

class TVKObjectIntrospector {
public:
    // A row (TVKRow or a map): every key with the type name of its value. A store object: every
    // attribute of its entity of the text, number, date or decimal types (key ->
    // type name, taken from the model), and every relationship whose value is
    // present (key -> the related object or list itself).
    QVariantMap propertiesForObject(const QVariant& object) const;
    QVariantMap propertiesForObject(const platform::store::ManagedObject& object) const;
    static TVKTypeNames propertiesFromDictionary(const TVKRow& row);
    // The attributes of the entity (its ancestors' included) with their type names.
    static TVKTypeNames propertiesForEntity(const platform::store::EntityDescription* entity);
    static TVKTypeNames numericPropertiesForEntity(const platform::store::EntityDescription* entity);
    // The entries of propertiesForObject whose type name is numeric.
    TVKTypeNames numericPropertiesForObject(const QVariant& object) const;
};

class TVKDataSourceTransformer;

class TVKDataSource {
public:
    TVKDataSource() = default;
    // Rows from plain rows or store objects (convertToDictionaries); numeric keys
    // from the objects' entity, or from all rows (see the note above).
    explicit TVKDataSource(const QVariantList& objects);
    explicit TVKDataSource(TVKRows rows);
    TVKDataSource(TVKRows rows, TVKTypeNames numericProperties);

    // Plain rows (TVKRow or maps) and store objects as rows: a row stays as it is; a store object
    // becomes a row of its attribute values (a missing value stored as the null
    // placeholder) and its present relationships (the related object or list).
    static TVKRows convertToDictionaries(const QVariantList& objects);

    const TVKRows& data() const { return m_data; }
    TVKRows& mutableData() { return m_data; }
    void setData(TVKRows rows) { m_data = std::move(rows); }
    bool isEmpty() const { return m_data.isEmpty(); }

    // The introspector's properties of the first row.
    TVKTypeNames properties() const;
    const TVKTypeNames& numericProperties() const;

    // In every row the value under the old key moves to the new key (a row without
    // it loses the new key); the old key is removed. A numeric key keeps its type.
    void renamePropertyFrom(const QString& oldKey, const QString& newKey);
    // Calls the block with each row in order; it may change the row in place.
    template <class F>
    void doCalculationsWithBlock(F&& block) {
        for (TVKRow& row : m_data) block(row);
    }

    TVKDataSource dataSourceByTransformingWith(const TVKDataSourceTransformer& transformer) const;
    TVKDataSource dataSourceBySummingWithIndexKeyPaths(const QStringList& keyPaths, const QStringList& exclude = {},
                                                       const QStringList& promote = {}) const;
    // This source's rows followed by the others', summed together: the numeric
    // tables are united (a later source's entry replaces an earlier one), then the
    // union is summed with nothing excluded. Rows of this source come first in
    // every group.
    TVKDataSource dataSourceBySummingWithDataSources(const QList<TVKDataSource>& others, const QStringList& keyPaths,
                                                     const QStringList& promote) const;

private:
    TVKRows m_data;
    mutable std::optional<TVKTypeNames> m_numericProperties;
};

class TVKDataSourceTransformer {
public:
    virtual ~TVKDataSourceTransformer() = default;
    // The base yields a data source without rows.
    virtual TVKDataSource transform(const TVKDataSource& source) const;
};

// Groups rows by the values of the grouping key paths and aggregates every numeric
// key that is neither grouping nor excluded. A new row holds the aggregates, then
// the first row's value of every grouping key path (stored under the key path
// text, "product.objectID" included) and of every promoted key. Other keys are
// dropped. Groups keep the order in which they first appear.
class TVKAggregator : public TVKDataSourceTransformer {
public:
    QStringList groupingKeyPaths;
    QStringList propertiesToPromote;
    QStringList propertiesToExclude;

    TVKDataSource transform(const TVKDataSource& source) const override;

protected:
    // The aggregate of the key over the group's rows; an invalid value stores nothing.
    virtual QVariant aggregateDecimalNumbersFromProperty(TVKRowKey key, const QList<const TVKRow*>& group) const;
    virtual QVariant aggregateNumbersFromProperty(TVKRowKey key, const QList<const TVKRow*>& group) const;
    // The type name an aggregated key has in the result.
    virtual QString aggregatedTypeName(const QString& typeName) const { return typeName; }
};

class TVKSumAggregator : public TVKAggregator {
protected:
    QVariant aggregateDecimalNumbersFromProperty(TVKRowKey key, const QList<const TVKRow*>& group) const override;
    QVariant aggregateNumbersFromProperty(TVKRowKey key, const QList<const TVKRow*>& group) const override;
    QString aggregatedTypeName(const QString&) const override { return kTVKDecimalTypeName; }
};

// Per-day averages over trailing windows ending at the anchor: for a window of N
// days, every numeric key summed over the rows whose "endDate" is later than the
// anchor minus N Pacific calendar days, divided by N. The result has one row: the
// window length (its decimal text as the key) -> the window's row (a QVariantMap).
class TVKTrendCalculation : public TVKDataSourceTransformer {
public:
    TVKTrendCalculation(QList<int> dataPoints, const platform::Date& endDate)
        : dataPoints(std::move(dataPoints)), endDate(endDate) {}

    QList<int> dataPoints;
    platform::Date endDate;
    QStringList propertiesToPromote;
    QStringList propertiesToRemove;

    TVKDataSource transform(const TVKDataSource& source) const override;
    // The key a window's row is filed under in the result row.
    static QString keyForDataPoint(int days) { return QString::number(days); }
};
