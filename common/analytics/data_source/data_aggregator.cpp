/*
 * Groups a table's rows by a key path and builds a second table with one summed row per key.
 * transform makes the groups, sorts their keys, may swap those keys for an unbroken series, and
 * hands both to fillResult. There the index key must be set before the column types are built, and
 * the types before the rows, since each row looks up a column's type to choose between decimal and
 * double sums. The result shares the group map, and summed rows keep their member rows, so details
 * can be reached later without grouping again.
 */
#include "common/analytics/data_source/data_aggregator.h"

#include "common/framework/utilities/collections/collection_grouping.h"

#include <algorithm>

using platform::Decimal;
using platform::VariantKey;

// Only the number style gets a fill operation here; with another style fill has no effect until
// setFillSelector supplies one.
KXDataAggregator::KXDataAggregator(qint32 style, bool fill) : m_fill(fill), m_style(style) {
    setNilZeros(false);
    if (style == KXDataAggregateStyleNumber) m_fillSelector = &KXDataAggregator::sortedIntegerKeysFrom;
}

// Setting m_useRange is what stops transform from replacing the given ends with the first and last
// key of the run.
KXDataAggregator::KXDataAggregator(qint32 style, const QVariant& rangeFrom, const QVariant& rangeTo)
    : m_useRange(true), m_fill(true), m_style(style), m_rangeFrom(rangeFrom), m_rangeTo(rangeTo) {
    setNilZeros(false);
    if (style == KXDataAggregateStyleNumber) m_fillSelector = &KXDataAggregator::sortedIntegerKeysFrom;
}

std::shared_ptr<KXDataAggregator> KXDataAggregator::dataAggregatorFillWithRangeFrom(quint64 from, quint64 to) {
    return std::make_shared<KXDataAggregator>(KXDataAggregateStyleNumber, QVariant(qint64(from)), QVariant(qint64(to)));
}

QVariantList KXDataAggregator::sortedIntegerKeysFrom(const QVariant& from, const QVariant& to) {
    QVariantList keys;
    const qint32 first = qint32(from.toLongLong()), last = qint32(to.toLongLong());
    // The counter is 64-bit so that the loop also ends when last is 2147483647, where a 32-bit
    // counter would overflow. From 3 to 6 gives 3, 4, 5, 6.
    for (qint64 k = first; k <= last; ++k) keys << QVariant(qint64(k));
    return keys;
}

QVariantList KXDataAggregator::sortedKeys(const KXGroupMap& groups) {
    QList<VariantKey> keys;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        if (!it.key().isNullPlaceholder() && !it.key().isMissing()) keys << it.key();
    std::stable_sort(keys.begin(), keys.end());
    QVariantList out;
    out.reserve(keys.size());
    for (const VariantKey& key : keys) out << key.value();
    return out;
}

KXDataSourcePtr KXDataAggregator::transform(const KXDataSourcePtr& source, const QString& keyPath, const QString& indexKey) {
    if (!source || source->count() == 0) return KXDataSource::create();
    auto groups = std::make_shared<KXGroupMap>(kxf_groupByKeyPath(source->arrayOfDataSourceObjects(), keyPath));
    QVariantList keys = sortedKeys(*groups);
    auto result = KXDataSource::createWithCapacity(keys.size());
    // The ends follow this run's data: keys 3, 5 and 6 set the range 3 to 6, and number fill then
    // adds key 4 with a zero row. Under a given range of 1 to 4, key 5 would get no summed row,
    // though its group stays in the map.
    if (!m_useRange && !keys.isEmpty()) {
        m_rangeFrom = keys.first();
        m_rangeTo = keys.last();
    }
    // Without a key of this run and without a given range there is nothing to fill
    // between (the range of an earlier run would make rows of keys this table lacks).
    if (m_fill && m_fillSelector && (m_useRange || !keys.isEmpty())) keys = m_fillSelector(m_rangeFrom, m_rangeTo);
    fillResult(result, *source, groups, keys, keyPath, indexKey);
    return result;
}

void KXDataAggregator::fillResult(const KXDataSourcePtr& result, const KXDataSource& source, const KXGroupMapPtr& groups,
                                  const QVariantList& keys, const QString& keyPath, const QString& indexKey) const {
    result->setDictionaryOfGroups(groups);
    result->setSortedIndexKeys(keys);
    result->setIndexKey(indexKey);
    result->setAggregateKey(keyPath);
    const QStringList numeric = createPropertyDictionary(source, *result);
    for (const QVariant& key : keys) result->addObject(createTransformedDataSourceObject(key, *groups, numeric, result));
}

QStringList KXDataAggregator::createPropertyDictionary(const KXDataSource& source, KXDataSource& result) const {
    const KXColumnTypes sourceTypes = source.propertyDictionary() ? *source.propertyDictionary() : KXColumnTypes();
    const QStringList numeric = arrayOfNumericProperties(sourceTypes, denyList());
    auto types = std::make_shared<KXColumnTypes>();
    // Later inserts win when names collide, so a summed column keeps its source type even if it is
    // also promoted or is the index column.
    for (const QString& name : promoteList())
        if (sourceTypes.contains(name)) types->insert(name, sourceTypes.value(name));
    types->insert(result.indexKey(), m_style == KXDataAggregateStyleText     ? kx_types::kString
                                     : m_style == KXDataAggregateStyleNumber ? kx_types::kNumber
                                                                             : kx_types::kDate);
    types->insert(QStringLiteral("groupCount"), kx_types::kNumber);
    for (const QString& name : numeric) types->insert(name, sourceTypes.value(name));
    result.setPropertyDictionary(types);
    return numeric;
}

KXDataSourceObjectPtr KXDataAggregator::createTransformedDataSourceObject(const QVariant& key, const KXGroupMap& groups,
                                                                          const QStringList& numericColumns,
                                                                          const KXDataSourcePtr& result) const {
    const auto found = groups.constFind(VariantKey(key));
    auto row = KXDataSourceObject::create();
    const KXColumnTypesPtr& types = result->propertyDictionary();
    if (found != groups.cend()) {
        const KXRowList& members = found.value();
        for (const QString& column : numericColumns) {
            if (types && types->value(column) == kx_types::kDecimalNumber) {
                Decimal sum;
                for (const auto& member : members)
                    sum = sum.plus(kx_rows::decimalValue(member->objectForKey(column)), platform::RoundingMode::Bankers);
                row->setObject(QVariant::fromValue(sum), column);
            } else {
                double sum = 0.0;
                for (const auto& member : members) sum += kx_rows::doubleValue(member->objectForKey(column));
                row->setObject(sum, column);
            }
        }
        // The first member with a valid value supplies the promoted column, so the order of rows
        // in the group matters when their values differ.
        for (const QString& name : promoteList()) {
            for (const auto& member : members) {
                const QVariant value = member->objectForKey(name);
                if (value.isValid()) {
                    row->setObject(value, name);
                    break;
                }
            }
        }
        row->setObject(qint64(members.size()), QStringLiteral("groupCount"));
        if (!groupCountName().isEmpty()) row->setObject(qint64(members.size()), groupCountName());
        row->setAggregateValues(members);
    } else {
        // A key without a group gets integer zeros, in decimal columns too, and no promoted values
        // or detail rows.
        for (const QString& column : numericColumns) row->setObject(qint64(0), column);
        row->setObject(qint64(0), QStringLiteral("groupCount"));
    }
    // Stored last so that the key replaces a sum under the same name: two rows grouped by a
    // numeric column with value 3 would otherwise show 6 there.
    row->setObject(key, result->indexKey());
    row->setOwnerDataSource(result);
    return row;
}
