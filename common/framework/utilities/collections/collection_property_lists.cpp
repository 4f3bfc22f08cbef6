/*
 * Reads a property list from the documents folder and returns it only when its root is the kind of
 * container asked for.
 */
#include "common/framework/utilities/collections/collection_property_lists.h"

#include "common/framework/utilities/files/file_utils.h"

#include "platform/foundation/property_list.h"

namespace {

QVariant documentsPropertyList(const QString& fileName) {
    return platform::readPropertyListFromFile(KXFileUtils::pathInDocumentsForFilename(fileName));
}

}  // namespace

std::optional<QVariantList> kxf_arrayWithContentsOfFileFromDocuments(const QString& fileName) {
    const QVariant value = documentsPropertyList(fileName);
    // The type is tested before converting, so an empty list in the file gives an empty list,
    // while a map gives no value.
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    return value.toList();
}

std::optional<QVariantMap> kxf_dictionaryWithContentsOfFileFromDocuments(const QString& fileName) {
    const QVariant value = documentsPropertyList(fileName);
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value.toMap();
}
