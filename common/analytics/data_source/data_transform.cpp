/*
 * Computes columns over a table's rows and works out which columns an object, a map or a table
 * offers. The column operations write into the row objects of the table they are given and return
 * that same table, so every other table sharing those rows sees the new cells. Only the predicate
 * filter builds a new table. The property functions produce column-type maps, and the numeric
 * selections then pick names out of such maps by type name.
 */
#include "common/analytics/data_source/data_transform.h"

#include "platform/store/model.h"

KXDataTransform::~KXDataTransform() = default;

KXDataSourcePtr KXDataTransform::transform(const KXDataSourcePtr& table) { return table; }

namespace {

// Window averages or sums: a width of 0 has no window, so nothing is computed.
QList<double> windowed(const QVariantList& values, quint64 width, bool average) {
    QList<double> out;
    if (width == 0) return out;
    const quint64 n = quint64(values.size());
    double sum = 0.0;
    // Primes the sum with the width - 1 values before the first full window. For 2, 4, 6, 8 and
    // width 3 it leaves the sum at 6 and writes 0, 0; the loop below then reaches 12 and 18,
    // giving averages 4 and 6.
    for (quint64 i = 0; i + 1 < width; ++i) {
        if (i < n) {
            sum += kx_rows::doubleValue(values.at(qsizetype(i)));
            out << 0.0;
        }
    }
    // A list exactly one window long still has that window.
    if (n >= width) {
        // Both counts are unsigned, so without the check above n - width would wrap round to a
        // huge number and the loop would read past the list.
        for (quint64 j = 0; j <= n - width; ++j) {
            sum += kx_rows::doubleValue(values.at(qsizetype(width - 1 + j)));
            out << (average ? sum / double(width) : sum);
            // Dropping the oldest value leaves width - 1 values in the sum, as the next pass
            // expects.
            sum -= kx_rows::doubleValue(values.at(qsizetype(j)));
        }
    }
    return out;
}

}  // namespace

QList<double> KXDataTransform::movingAverageFor(const QVariantList& values, quint64 width) {
    return windowed(values, width, true);
}

QList<double> KXDataTransform::runningSum(const QVariantList& values, quint64 width) { return windowed(values, width, false); }

QList<double> KXDataTransform::accumulatedSum(const QVariantList& values) {
    QList<double> out;
    out.reserve(values.size());
    double sum = 0.0;
    // The assignment yields the new total, which is what gets appended: 1, a text, 3 gives 1, 1,
    // 4.
    for (const QVariant& v : values) out << (sum += kx_rows::doubleValue(v));
    return out;
}

void KXDataTransform::storeCalculationArray(const QVariantList& values, KXDataSource& table, const QString& key) {
    // The shorter side decides: three values for five rows leave the last two rows as they were.
    // An invalid value also leaves its cell untouched, because setObject ignores it.
    const qsizetype n = std::min(values.size(), table.count());
    for (qsizetype i = 0; i < n; ++i)
        if (const auto row = table.objectAtIndex(i)) row->setObject(values.at(i), key);
}

void KXDataTransform::storeCalculationArray(const QList<double>& values, KXDataSource& table, const QString& key) {
    const qsizetype n = std::min(values.size(), table.count());
    for (qsizetype i = 0; i < n; ++i)
        if (const auto row = table.objectAtIndex(i)) row->setObject(values.at(i), key);
}

KXDataSourcePtr KXDataTransform::setMovingAverageIn(const KXDataSourcePtr& table, const QString& key, quint64 width,
                                                    const QString& storeIn) {
    // The whole list is computed before the first cell is written, so storeIn may be the same
    // column as key. The first width - 1 rows receive 0 rather than staying empty, and a width of
    // 0 stores nothing.
    storeCalculationArray(movingAverageFor(table->valueForKey(key), width), *table, storeIn);
    return table;
}

KXDataSourcePtr KXDataTransform::createValueIn(const KXDataSourcePtr& table, const QString& expression, const QString& storeIn) {
    table->addProperty(storeIn, kx_types::kNumber);
    // Each row is evaluated before its own cell is written, so the expression may read storeIn
    // itself. A failed evaluation returns 0, which replaces whatever the cell held.
    for (const auto& row : *table)
        if (row) row->setObject(row->evaluateWithString(expression), storeIn);
    return table;
}

KXDataSourcePtr KXDataTransform::createValueIn(const KXDataSourcePtr& table, const QString& property, const QString& objectKey,
                                               const QString& storeIn) {
    // Where the property yields an invalid value, the row keeps what it had under storeIn.
    for (const auto& row : *table)
        if (row) row->setObject(platform::valueForKey(row->objectForKey(objectKey), property), storeIn);
    return table;
}

KXDataSourcePtr KXDataTransform::filter(const KXDataSourcePtr& table, const QString& format, const QVariantList& arguments) {
    const auto matching = table->filterWithString(format, arguments);
    // The result gets its own column map, so a type recorded on it later does not reach the source
    // table; a source without a map gives an empty one.
    auto result =
        KXDataSource::createWithPropertyList(table->propertyDictionary() ? *table->propertyDictionary() : KXColumnTypes());
    result->setArrayOfDataSourceObjects(matching->arrayOfDataSourceObjects());
    return result;
}

// A later call replaces an earlier entry of the same name, but only with a recognised type: if a
// subclass declares a name as NSNumber and its ancestor as int, the NSNumber entry stays.
void KXDataTransform::populateDictionary(KXColumnTypes& types, const QList<KXPropertyDeclaration>& classProperties) {
    for (const auto& property : classProperties) {
        const QString& type = property.typeName;
        if (type == kx_types::kString || type == kx_types::kNumber || type == kx_types::kDate || type == kx_types::kDecimalNumber)
            types.insert(property.name, type);
    }
}

namespace {

QString columnTypeOfAttribute(platform::store::AttributeType type) {
    using platform::store::AttributeType;
    switch (type) {
        case AttributeType::String:
            return kx_types::kString;
        case AttributeType::Integer:
        case AttributeType::Boolean:
        case AttributeType::Double:
            return kx_types::kNumber;
        case AttributeType::Decimal:
            return kx_types::kDecimalNumber;
        case AttributeType::Date:
            return kx_types::kDate;
        default:
            // The empty name tells getProperties to leave the attribute out.
            return QString();
    }
}

}  // namespace

KXColumnTypes KXDataTransform::getProperties(const QVariant& object) {
    KXColumnTypes types;
    const auto value = platform::objectFromVariant(object);
    if (!value) return types;
    if (const auto* listing = dynamic_cast<const KXPropertyListing*>(value.get())) {
        for (const auto& classProperties : listing->declaredPropertiesByClass()) populateDictionary(types, classProperties);
    }
    const auto* stored = dynamic_cast<const platform::store::KeyValueObject*>(value.get());
    const platform::store::EntityDescription* entity = stored ? stored->entity() : nullptr;
    if (!entity) return types;
    // Attributes are inserted after the declared properties, so for a name found in both the
    // entity's type wins.
    for (const auto* attribute : entity->attributes()) {
        const QString type = columnTypeOfAttribute(attribute->type());
        if (!type.isEmpty()) types.insert(attribute->name(), type);
    }
    for (const auto* relationship : entity->relationships()) {
        const QVariant current = value->valueForKey(relationship->name());
        if (platform::isMissingOrNull(current)) continue;
        // To-many is judged from the value held now, not from the relationship's description.
        // Empty and unset relationships are left out, so two objects of one entity can give
        // different maps.
        const bool many = current.typeId() == QMetaType::QVariantList;
        if (many && current.toList().isEmpty()) continue;
        types.insert(relationship->name(), many ? QStringLiteral("NSSet") : QStringLiteral("NSManagedObject"));
    }
    return types;
}

KXColumnTypes KXDataTransform::getPropertiesFromDictionary(const QVariantMap& map) {
    KXColumnTypes types;
    // Plain numbers are recorded here as "__NSCFNumber", which the plain numeric set lacks. For a
    // map with units = 3, the one-argument arrayOfNumericProperties finds nothing, while the
    // overload with a deny list finds units.
    for (auto it = map.cbegin(); it != map.cend(); ++it) types.insert(it.key(), kx_types::typeNameOfValue(it.value()));
    return types;
}

QStringList KXDataTransform::arrayOfNumericProperties(const KXColumnTypes& types) {
    QStringList names;
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        if (kx_types::isInPlainNumericSet(it.value())) names << it.key();
    return names;  // a QMap yields its names in ascending order
}

QStringList KXDataTransform::arrayOfNumericProperties(const KXColumnTypes& types, const QStringList& deny) {
    QStringList names;
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        if (kx_types::isInWideNumericSet(it.value()) && !deny.contains(it.key())) names << it.key();
    return names;
}
