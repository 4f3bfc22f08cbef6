/*
 * Turns store objects, maps and ready rows into one row form, decides which keys are numeric, and
 * derives new row lists by grouping, summing and averaging. The introspector's type names feed a
 * source's numeric table, and that table, not the single row, tells the transformers what to
 * aggregate. The aggregator collects pointers to the source's rows per group, hands them to its
 * virtual hooks and builds fresh rows, so the source must stay unchanged while a transform runs.
 * The sum and the trend both add through tvk_sumOfKey. Results carry an explicit numeric table, so
 * a chained step does not scan their rows again.
 */
#include "common/analytics/live_data_source.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"

#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/variant_key.h"
#include "platform/foundation/variant_number.h"
#include "platform/store/managed_object.h"

#include <QSet>

#include <algorithm>

using platform::Decimal;
using platform::VariantKey;
using platform::store::AttributeType;
using platform::store::ManagedObject;

namespace {

// The only key the trend calculation reads to place a row in time; a row without a date under it
// counts in no window.
const QString kEndDate = QStringLiteral("endDate");

const QSet<QString>& numericTypeNames() {
    static const QSet<QString> names = {"f", "d", "l", "i", "NSNumber", "NSDecimalNumber", "NSCFNumber", "__NSCFNumber"};
    return names;
}

// Numeric keys of plain rows: present as a number in some row, never as anything
// else but the null placeholder.
TVKTypeNames numericPropertiesOfRows(const TVKRows& rows) {
    TVKTypeNames numeric;
    // Keys once seen with a non-number. Without this memory a later number would bring the key
    // back: for 1, "x", 2 under one key, the first row adds it, the second removes it, and the
    // third is ignored.
    QSet<QString> refused;
    for (const TVKRow& row : rows) {
        row.forEach([&](const QString& key, const QVariant& value) {
            if (platform::isNullPlaceholder(value) || refused.contains(key)) return;
            const QString type = tvk_typeNameOfValue(value);
            if (!tvk_isNumericTypeName(type)) {
                refused.insert(key);
                numeric.remove(key);
                return;
            }
            auto existing = numeric.find(key);
            // The type only ever moves from plain number to decimal, so the order of the rows does
            // not change the resulting table.
            if (existing == numeric.end()) numeric.insert(key, type);
            else if (*existing != type && type == kTVKDecimalTypeName) *existing = type;  // decimals decide the sum
        });
    }
    return numeric;
}

}  // namespace

QVariant tvk_rowValueForKeyPath(const TVKRow& row, const QString& keyPath) {
    // Only the first dot splits: "product.objectID" reads "product" from the row and follows
    // "objectID" through the value found there. A missing head gives an invalid value without
    // following the rest.
    const qsizetype dot = keyPath.indexOf(u'.');
    if (dot < 0) return row.value(keyPath);
    const QVariant head = row.value(keyPath.left(dot));
    return head.isValid() ? platform::valueForKeyPath(head, keyPath.mid(dot + 1)) : QVariant();
}

// Decimal addition when the first value is a decimal; otherwise an exact integer
// sum while every value is an integer, a floating-point sum once one is not.
Decimal tvk_sumOfKey(TVKRowKey key, const QList<const TVKRow*>& rows) {
    using Kind = TVKRow::NumberKind;
    Decimal decimal;
    qint64 integer = 0;
    double floating = 0;
    Kind mode = Kind::None;
    for (const TVKRow* row : rows) {
        const Kind kind = row->numberKind(key);
        if (kind == Kind::None) continue;
        // The first value present fixes how the sum starts. Once the mode is decimal it stays so,
        // and later integers or doubles are added as decimals.
        if (mode == Kind::None) mode = kind;
        if (mode == Kind::Decimal) {
            decimal = decimal.plus(*row->decimal(key));
        } else if (mode == Kind::Integer && kind == Kind::Integer) {
            integer += row->decimal(key)->toInt64();
        } else {
            // The first value that is not an integer moves the exact total so far into the
            // floating sum, once. For 2, 3, 0.5 the integer total 5 becomes 5.0 and the result is
            // 5.5. The mode never goes back, so integers that follow are added as doubles too. A
            // decimal arriving after an integer also takes this path.
            if (mode == Kind::Integer) {
                floating = double(integer);
                mode = Kind::Double;
            }
            floating += row->decimal(key)->toDouble();
        }
    }
    if (mode == Kind::Decimal) return decimal;
    if (mode == Kind::Integer) return Decimal::fromInt64(integer);
    if (mode == Kind::Double) return Decimal::fromDouble(floating);
    return Decimal();
}

bool tvk_isNumericTypeName(const QString& typeName) { return numericTypeNames().contains(typeName); }

QString tvk_typeNameOfAttributeType(AttributeType type) {
    switch (type) {
        case AttributeType::Integer:
        case AttributeType::Boolean:
        case AttributeType::Double:
            return kTVKNumberTypeName;
        case AttributeType::Decimal:
            return kTVKDecimalTypeName;
        case AttributeType::Date:
            return QStringLiteral("NSDate");
        case AttributeType::String:
            return QStringLiteral("NSString");
        default:
            // An empty name keeps the attribute out of propertiesForEntity, and with that out of
            // the rows convertToDictionaries builds.
            return QString();
    }
}

QString tvk_typeNameOfValue(const QVariant& value) {
    if (!value.isValid()) return QString();
    if (platform::isNullPlaceholder(value)) return QStringLiteral("NSNull");
    const QMetaType type = value.metaType();
    // Decimals are tested before numbers in general, so they keep their own name whatever isNumber
    // says of them.
    if (type == QMetaType::fromType<Decimal>()) return kTVKDecimalTypeName;
    if (platform::isNumber(value)) return kTVKNumberTypeName;
    if (type == QMetaType::fromType<platform::Date>()) return QStringLiteral("NSDate");
    if (type.id() == QMetaType::QString) return QStringLiteral("NSString");
    // A name from here is not a numeric one for values such as maps or lists, so one such value
    // under a key makes numericPropertiesOfRows refuse that key.
    return QString::fromLatin1(type.name());
}

// --- TVKObjectIntrospector ---

QVariantMap TVKObjectIntrospector::propertiesForObject(const QVariant& object) const {
    if (object.metaType() == QMetaType::fromType<QVariantMap>() || object.metaType() == QMetaType::fromType<TVKRow>()) {
        QVariantMap out;
        const TVKTypeNames names = propertiesFromDictionary(
            object.metaType() == QMetaType::fromType<TVKRow>() ? object.value<TVKRow>() : TVKRow::fromMap(object.toMap()));
        for (auto it = names.constBegin(); it != names.constEnd(); ++it) out.insert(it.key(), it.value());
        return out;
    }
    // Anything that is neither a row, a map nor a store object has no properties and yields an
    // empty map.
    if (const auto managed = platform::objectFromVariant<ManagedObject>(object)) return propertiesForObject(*managed);
    return {};
}

// The result mixes two kinds of value: type names as strings for attributes, the related objects
// themselves for relationships. Readers must check which one they hold, as
// numericPropertiesForObject does.
QVariantMap TVKObjectIntrospector::propertiesForObject(const ManagedObject& object) const {
    QVariantMap out;
    const TVKTypeNames attributes = propertiesForEntity(object.entity());
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) out.insert(it.key(), it.value());
    for (const auto* relationship : object.entity()->relationships()) {
        const QVariant value = object.valueForKey(relationship->name());
        if (value.isValid()) out.insert(relationship->name(), value);
    }
    return out;
}

TVKTypeNames TVKObjectIntrospector::propertiesFromDictionary(const TVKRow& row) {
    TVKTypeNames out;
    row.forEach([&](const QString& key, const QVariant& value) { out.insert(key, tvk_typeNameOfValue(value)); });
    return out;
}

TVKTypeNames TVKObjectIntrospector::propertiesForEntity(const platform::store::EntityDescription* entity) {
    TVKTypeNames out;
    if (!entity) return out;
    for (const auto* attribute : entity->attributes()) {
        const QString type = tvk_typeNameOfAttributeType(attribute->type());
        if (!type.isEmpty()) out.insert(attribute->name(), type);
    }
    return out;
}

TVKTypeNames TVKObjectIntrospector::numericPropertiesForEntity(const platform::store::EntityDescription* entity) {
    TVKTypeNames out = propertiesForEntity(entity);
    out.removeIf([](const auto& entry) { return !tvk_isNumericTypeName(entry.value()); });
    return out;
}

TVKTypeNames TVKObjectIntrospector::numericPropertiesForObject(const QVariant& object) const {
    TVKTypeNames out;
    const QVariantMap properties = propertiesForObject(object);
    // The string check leaves out relationships, whose entries hold objects rather than type
    // names.
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        if (it->metaType().id() == QMetaType::QString && tvk_isNumericTypeName(it->toString()))
            out.insert(it.key(), it->toString());
    return out;
}

// --- TVKDataSource ---

TVKDataSource::TVKDataSource(const QVariantList& objects) : m_data(convertToDictionaries(objects)) {
    if (objects.isEmpty()) return;
    // Only the first object's entity is asked. For maps and rows the table stays unset, and
    // numericProperties works it out from the rows when first called.
    if (const auto managed = platform::objectFromVariant<ManagedObject>(objects.first()))
        m_numericProperties = TVKObjectIntrospector::numericPropertiesForEntity(managed->entity());
}

TVKDataSource::TVKDataSource(TVKRows rows) : m_data(std::move(rows)) {}

// The given table is taken as it is, without a look at the rows. An empty table still counts as
// set and means that no key is numeric, which differs from the constructor above, where the table
// is left to be computed.
TVKDataSource::TVKDataSource(TVKRows rows, TVKTypeNames numericProperties)
    : m_data(std::move(rows)), m_numericProperties(std::move(numericProperties)) {}

TVKRows TVKDataSource::convertToDictionaries(const QVariantList& objects) {
    TVKRows rows;
    if (objects.isEmpty()) return rows;
    rows.reserve(objects.size());
    // The kind of the first object decides for the whole list.
    if (objects.first().metaType() == QMetaType::fromType<TVKRow>()) {
        for (const QVariant& object : objects) rows << object.value<TVKRow>();
        return rows;
    }
    if (objects.first().metaType() == QMetaType::fromType<QVariantMap>()) {
        for (const QVariant& object : objects) rows << TVKRow::fromMap(object.toMap());
        return rows;
    }
    const auto first = platform::objectFromVariant<ManagedObject>(objects.first());
    // A first element of no known kind gives no rows at all, even if store objects follow it.
    if (!first) return rows;
    // The first object's entity supplies the attribute names for all objects, while relationships
    // below come from each object's own entity.
    const TVKTypeNames attributes = TVKObjectIntrospector::propertiesForEntity(first->entity());
    for (const QVariant& object : objects) {
        const auto managed = platform::objectFromVariant<ManagedObject>(object);
        if (!managed) continue;
        TVKRow row;
        for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
            const QVariant value = managed->valueForKey(it.key());
            // The placeholder keeps the key present in the row, so a missing value is told apart
            // from a key the entity does not have. Sums and the numeric scan pass over it.
            row.insert(it.key(), value.isValid() ? value : platform::nullValue());
        }
        for (const auto* relationship : managed->entity()->relationships()) {
            if (relationship->isToMany()) continue;  // lists are read on demand; rows keep to-ones
            const QVariant value = managed->valueForKey(relationship->name());
            // Unlike attributes, an absent relationship leaves no key; grouping by a path through
            // it then falls under the null key.
            if (value.isValid()) row.insert(relationship->name(), value);
        }
        rows << row;
    }
    return rows;
}

TVKTypeNames TVKDataSource::properties() const {
    if (m_data.isEmpty()) return {};
    return TVKObjectIntrospector::propertiesFromDictionary(m_data.first());
}

const TVKTypeNames& TVKDataSource::numericProperties() const {
    // Computed at the first call and kept. setData, mutableData and doCalculationsWithBlock do not
    // reset it, so a numeric key added after that call is not in the table.
    if (!m_numericProperties) m_numericProperties = numericPropertiesOfRows(m_data);
    return *m_numericProperties;
}

void TVKDataSource::renamePropertyFrom(const QString& oldKey, const QString& newKey) {
    for (TVKRow& row : m_data) {
        // The value is taken out before it is stored again, so renaming a key to itself keeps it.
        // Where the old key is missing, the new key is cleared so that no unrelated earlier value
        // passes for the renamed one.
        const QVariant value = row.take(oldKey);
        if (value.isValid()) row.insert(newKey, value);
        else row.remove(newKey);
    }
    // The table follows the rows by the same rule. If it is not computed yet there is nothing to
    // move, since it will be read from the renamed rows.
    if (m_numericProperties) {
        const QString type = m_numericProperties->take(oldKey);
        if (!type.isEmpty()) m_numericProperties->insert(newKey, type);
        else m_numericProperties->remove(newKey);
    }
}

TVKDataSource TVKDataSource::dataSourceByTransformingWith(const TVKDataSourceTransformer& transformer) const {
    return transformer.transform(*this);
}

TVKDataSource TVKDataSource::dataSourceBySummingWithIndexKeyPaths(const QStringList& keyPaths, const QStringList& exclude,
                                                                  const QStringList& promote) const {
    TVKSumAggregator aggregator;
    aggregator.groupingKeyPaths = keyPaths;
    aggregator.propertiesToExclude = exclude;
    aggregator.propertiesToPromote = promote;
    return aggregator.transform(*this);
}

TVKDataSource TVKDataSource::dataSourceBySummingWithDataSources(const QList<TVKDataSource>& others, const QStringList& keyPaths,
                                                                const QStringList& promote) const {
    TVKRows rows = m_data;
    // A copy, because the others' entries are merged into it while this source's own table must
    // stay unchanged.
    TVKTypeNames numeric = numericProperties();
    for (const TVKDataSource& other : others) {
        rows.append(other.m_data);
        const TVKTypeNames& theirs = other.numericProperties();
        for (auto it = theirs.constBegin(); it != theirs.constEnd(); ++it) numeric.insert(it.key(), it.value());
    }
    // Passing the united table means the joined rows are not scanned, so a key that is numeric in
    // one source is summed even if another source lacks it. With units 2 here and 3 in another
    // source under the same grouping values, the new row holds 5 and promoted values from this
    // source's row.
    return TVKDataSource(std::move(rows), std::move(numeric)).dataSourceBySummingWithIndexKeyPaths(keyPaths, {}, promote);
}

// --- Transformers ---

TVKDataSource TVKDataSourceTransformer::transform(const TVKDataSource&) const { return TVKDataSource(); }

// The base hooks return invalid values, which transform does not store, so a plain TVKAggregator
// yields rows with just the grouping and promoted keys.
QVariant TVKAggregator::aggregateDecimalNumbersFromProperty(TVKRowKey, const QList<const TVKRow*>&) const { return {}; }
QVariant TVKAggregator::aggregateNumbersFromProperty(TVKRowKey, const QList<const TVKRow*>&) const { return {}; }

TVKDataSource TVKAggregator::transform(const TVKDataSource& source) const {
    if (source.isEmpty()) return TVKDataSource(TVKRows(), TVKTypeNames());
    TVKTypeNames keys = source.numericProperties();
    // A numeric grouping key, such as a year, identifies the group and must not be added up or
    // listed as numeric in the result.
    for (const QString& k : groupingKeyPaths) keys.remove(k);
    for (const QString& k : propertiesToExclude) keys.remove(k);

    // Groups in order of first appearance; a plain key is read straight from the
    // row, a key path through the values it reaches.
    QHash<QList<VariantKey>, int> groupIndex;
    // The groups point into the source's rows rather than copying them; the pointers hold only as
    // long as that list is not changed.
    QList<QList<const TVKRow*>> groups;
    const TVKRows& rows = source.data();
    groupIndex.reserve(rows.size());
    for (const TVKRow& row : rows) {
        QList<VariantKey> key;
        key.reserve(groupingKeyPaths.size());
        for (const QString& path : groupingKeyPaths) {
            const QVariant value = tvk_rowValueForKeyPath(row, path);
            // Rows without a value at a path share the null key and so form a group together
            // instead of being dropped. With no grouping paths each key is an empty list, and all
            // rows fall into one group.
            key << (value.isValid() ? VariantKey(value) : VariantKey::null());
        }
        auto it = groupIndex.find(key);
        if (it == groupIndex.end()) {
            // The index is taken before the append, so it equals the new group's position.
            // Grouping rows A, B, A gives A index 0 with the first and third rows, and B index 1
            // with the second.
            it = groupIndex.insert(key, int(groups.size()));
            groups.append(QList<const TVKRow*>());
        }
        groups[*it] << &row;
    }

    TVKTypeNames resultTypes;
    QList<std::pair<TVKRowKey, bool>> aggregated;  // key, decimal
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        resultTypes.insert(it.key(), aggregatedTypeName(it.value()));
        // Row keys and the decimal flag are settled once here instead of again for every group.
        aggregated.append({tvk_rowKey(it.key()), it.value() == kTVKDecimalTypeName});
    }
    TVKRows out;
    out.reserve(groups.size());
    for (const auto& group : groups) {
        TVKRow row;
        row.reserve(aggregated.size() + groupingKeyPaths.size() + propertiesToPromote.size());
        for (const auto& [key, isDecimal] : aggregated) {
            const QVariant value =
                isDecimal ? aggregateDecimalNumbersFromProperty(key, group) : aggregateNumbersFromProperty(key, group);
            if (value.isValid()) row.insert(key, value);
        }
        // A group is created together with its first row, so it is never empty here.
        const TVKRow& first = *group.first();
        for (const QString& path : groupingKeyPaths) {
            const QVariant value = tvk_rowValueForKeyPath(first, path);
            if (value.isValid()) row.insert(path, value);
        }
        for (const QString& key : propertiesToPromote) {
            const QVariant value = first.value(key);
            if (value.isValid()) row.insert(key, value);
        }
        out << row;
    }
    return TVKDataSource(std::move(out), std::move(resultTypes));
}

QVariant TVKSumAggregator::aggregateDecimalNumbersFromProperty(TVKRowKey key, const QList<const TVKRow*>& group) const {
    // Both hooks share one sum because tvk_sumOfKey chooses its arithmetic from the values, not
    // from the table's type. The result is a decimal in either case, which is what
    // aggregatedTypeName declares.
    return QVariant::fromValue(tvk_sumOfKey(key, group));
}

QVariant TVKSumAggregator::aggregateNumbersFromProperty(TVKRowKey key, const QList<const TVKRow*>& group) const {
    return QVariant::fromValue(tvk_sumOfKey(key, group));
}

TVKDataSource TVKTrendCalculation::transform(const TVKDataSource& source) const {
    TVKTypeNames keys = source.numericProperties();
    for (const QString& k : propertiesToRemove) keys.remove(k);
    // Without numeric keys there is no result row at all; with keys but no source rows, the row is
    // still built and its averages are 0.
    if (keys.isEmpty()) return TVKDataSource(TVKRows(), TVKTypeNames());

    QList<int> windows = dataPoints;
    // Longest first is required, because each pass filters what the previous one kept. For windows
    // 7 and 30, the 30-day pass runs first and the 7-day pass narrows its rows; the other way
    // round, the 30-day sum would miss all rows older than 7 days.
    std::sort(windows.begin(), windows.end(), std::greater<int>());
    // Promoted values come from the first row of the whole source, even if that row lies outside a
    // window.
    const TVKRow first = source.isEmpty() ? TVKRow() : source.data().first();
    const platform::Calendar calendar = tvk_pacificUSCalendar();

    // The windows shrink, so each one's rows are among the previous one's.
    QList<const TVKRow*> working;
    for (const TVKRow& row : source.data()) working << &row;
    const TVKRowKey endKey = tvk_rowKey(kEndDate);
    TVKRow result;
    for (int days : windows) {
        // Also keeps the division below from meeting a zero divisor.
        if (days <= 0) continue;
        const platform::Date windowStart = kxf_dateByAddingDays(endDate, -days, calendar);
        QList<const TVKRow*> kept;
        for (const TVKRow* row : working) {
            // The start itself is excluded: with an anchor of 31 January and 7 days, the start is
            // 24 January and rows dated the 25th to the 31st at the anchor's time of day count,
            // seven days in all. Only this lower bound is tested, so rows dated after the anchor
            // are kept too.
            const auto end = row->date(endKey);
            if (end && !end->isNull() && *end > windowStart) kept << row;
        }
        working = kept;
        QVariantMap windowRow;
        // The divisor is the window's length, not the number of rows found: a sum of 70 over 7
        // days gives 10 even if only three days have rows.
        const Decimal divisor = Decimal::fromInt64(days);
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
            const Decimal sum = tvk_sumOfKey(tvk_rowKey(it.key()), working);
            windowRow.insert(it.key(), QVariant::fromValue(sum.dividedBy(divisor)));
        }
        for (const QString& key : propertiesToPromote) {
            const QVariant value = first.value(key);
            if (value.isValid()) windowRow.insert(key, value);
        }
        // The window is stored as a map, so a key path such as "7.units" reaches an average
        // through tvk_rowValueForKeyPath.
        result.insert(keyForDataPoint(days), QVariant(windowRow));
    }
    // The table is set to empty because the row's values are maps, which cannot be summed.
    return TVKDataSource(TVKRows{result}, TVKTypeNames());
}
