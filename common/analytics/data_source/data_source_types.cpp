/*
 * Ties column type names to behaviour in both directions: which names count as numeric, what value
 * an empty cell of a name starts from, and which name a given value reports. The three numeric
 * sets are built one on another, each adding a name to the one before, so a name added to the
 * plain set reaches all three. The names reported for values do not all have a zero value: a
 * column typed "__NSCFNumber", "__NSCFString" or "__NSDate" gets none.
 */
#include "common/analytics/data_source/data_source_types.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/key_value_coding.h"
#include "platform/store/key_value_object.h"

KXPropertyListing::~KXPropertyListing() = default;

namespace kx_types {

namespace {
const QStringList& scalarNames() {
    static const QStringList names = {"f", "d", "l", "i"};
    return names;
}
}  // namespace

bool isInPlainNumericSet(const QString& typeName) {
    return scalarNames().contains(typeName) || typeName == kNumber || typeName == kDecimalNumber;
}

bool isInZeroValueSet(const QString& typeName) {
    return isInPlainNumericSet(typeName) || typeName == QLatin1String("NSCFNumber");
}

bool isInWideNumericSet(const QString& typeName) {
    return isInZeroValueSet(typeName) || typeName == QLatin1String("__NSCFNumber");
}

// A row's setObject ignores an invalid value, so a zero row simply has no cell for a column whose
// name is not handled here.
QVariant zeroValue(const QString& typeName) {
    if (typeName == kString) return QString(QLatin1String(""));
    if (isInZeroValueSet(typeName)) return QVariant(qint64(0));
    if (typeName == kDate) return QVariant::fromValue(platform::Date::fromUnixSeconds(0));
    return QVariant();
}

QString typeNameOfValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::UnknownType:
            return QString();
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Float:
        case QMetaType::Double:
            return QStringLiteral("__NSCFNumber");
        case QMetaType::QString:
            return QStringLiteral("__NSCFString");
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            return QStringLiteral("__NSArrayM");
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            return QStringLiteral("__NSDictionaryM");
        default:
            break;
    }
    // Decimal and Date are registered with the meta-type system at run time and have no constant
    // id to switch on, so they are compared here.
    if (value.metaType() == QMetaType::fromType<platform::Decimal>()) return kDecimalNumber;
    if (value.metaType() == QMetaType::fromType<platform::Date>()) return QStringLiteral("__NSDate");
    if (platform::isNullPlaceholder(value)) return QStringLiteral("NSNull");
    if (value.metaType() == QMetaType::fromType<platform::store::ObjectRef>()) return QStringLiteral("NSManagedObject");
    // Having the KeyValueObject interface is not enough to count as stored; the object must also
    // have an entity.
    if (const auto object = platform::objectFromVariant(value)) {
        const auto* stored = dynamic_cast<const platform::store::KeyValueObject*>(object.get());
        return stored && stored->entity() ? QStringLiteral("NSManagedObject") : QStringLiteral("NSObject");
    }
    return QStringLiteral("NSObject");
}

}  // namespace kx_types
