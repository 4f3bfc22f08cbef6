#pragma once
// Arrays and dictionaries kept as property lists in the user's documents folder
// (KXFileUtils::pathInDocumentsForFilename). Those among the application's
// resources are read by text/resource_lists.h.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The array stored in that file of the documents folder; none when the file is
// missing, unreadable, not a property list, or holds something other than an array.
std::optional<QVariantList> kxf_arrayWithContentsOfFileFromDocuments(const QString& fileName);
// The dictionary stored in that file of the documents folder; none in the same cases.
std::optional<QVariantMap> kxf_dictionaryWithContentsOfFileFromDocuments(const QString& fileName);
