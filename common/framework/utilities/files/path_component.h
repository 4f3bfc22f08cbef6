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

// The name itself when its UTF-8 form fits in maxBytes; otherwise a name that
// does: its start and its end (where names keep their kind, dates and suffix),
// joined by "~" and a short digest of the whole name, so two long names that
// differ anywhere stay apart and the same name always gives the same answer.
// Characters are never cut in half. maxBytes below 32 is taken as 32.
QString kxf_fittingFileName(const QString& name, qsizetype maxBytes = 255);
