#pragma once
// Property lists kept among the application's resources (the store, country
// and category tables, the currency list, the style overrides).

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The array stored in that resource file; none when the file is missing,
// unreadable, not a property list, or holds something other than an array.
std::optional<QVariantList> kxf_arrayWithContentsOfFileFromResources(const QString& fileName);
// The dictionary stored in that resource file; none in the same cases.
std::optional<QVariantMap> kxf_dictionaryWithContentsOfFileFromResources(const QString& fileName);
