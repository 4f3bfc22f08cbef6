#pragma once
// Replaces HTML character references in text taken from web pages and feeds
// (review titles and texts, reviewer names) by the characters they stand for.

#include <QString>

namespace platform {

// Named references ("&amp;", "&eacute;", "&hellip;": every HTML 4 name and the
// common HTML 5 additions) and numeric ones ("&#233;", "&#xE9;"). A reference
// must end with ";". Numeric references outside Unicode, to surrogates or to
// U+0000 become U+FFFD; those to 0x80-0x9F take the windows-1252 character, as
// browsers do (pages written in that code page use "&#146;" for "’").
// Unknown names and malformed references are left as they are. A null text
// gives a null text.
QString unescapeHtmlEntities(const QString& text);

}  // namespace platform
