#pragma once
// The one rule for names that come from outside (the service, a report, an
// archive entry, a user) and become a file or folder name: they are reduced to a
// single safe path component, so that no such name leads out of its folder,
// hides itself or cuts the path.

#include <QChar>
#include <QString>

// Separators ("/" and "\"), control and format characters and NUL become the
// replacement; so do leading dots (a leading dot hides the item, and ".." climbs
// out of the folder). Whitespace at either end goes. A name left empty becomes
// the replacement alone, so the answer is never empty, ".", ".." or hidden.
// Everything else (letters of any script, spaces inside, punctuation) stays.
QString kxf_safePathComponent(const QString& name, QChar replacement = QLatin1Char('_'));
