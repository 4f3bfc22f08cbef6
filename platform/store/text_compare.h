#pragma once
// Text comparison shared by the SQL collations and the in-memory evaluator, so that
// both order and match texts the same way.

#include <QString>
#include <QStringView>

namespace platform::store {

// Case folding ([c]) and diacritic removal ([d]), Unicode-wide.
QString foldText(QStringView text, bool caseInsensitive, bool diacriticInsensitive);

// Orders by Unicode code point, as SQLite's binary collation does on UTF-8.
int compareCodePoints(QStringView a, QStringView b);

// compareCodePoints after folding.
int compareFolded(QStringView a, QStringView b, bool caseInsensitive, bool diacriticInsensitive);

}  // namespace platform::store
