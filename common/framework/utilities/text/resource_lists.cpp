/*
 * Loads a property list from the application's resources and returns it only when its top-level
 * value is the container asked for.
 */
#include "common/framework/utilities/text/resource_lists.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"

std::optional<QVariantList> kxf_arrayWithContentsOfFileFromResources(const QString& fileName) {
    const QVariant value = platform::readPropertyListFromFile(platform::pathInResources(fileName));
    // Without this test, toList could turn a wrong type into an empty list, indistinguishable from
    // an empty array.
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    return value.toList();
}

std::optional<QVariantMap> kxf_dictionaryWithContentsOfFileFromResources(const QString& fileName) {
    const QVariant value = platform::readPropertyListFromFile(platform::pathInResources(fileName));
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value.toMap();
}
