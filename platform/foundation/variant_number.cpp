#include "platform/foundation/variant_number.h"

#include "platform/foundation/decimal.h"

namespace platform {

NumberKind numberKind(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return NumberKind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char16:
    case QMetaType::Char32:
        return NumberKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return NumberKind::Floating;
    default:
        break;
    }
    return value.metaType() == QMetaType::fromType<Decimal>() ? NumberKind::Decimal : NumberKind::None;
}

}  // namespace platform
