#pragma once
// Text helpers used by the import, the report readers and the service clients.
//
// Lengths and indexes count UTF-16 code units. Searches are literal: case
// sensitive, no normalisation, no locale. A missing text (a null QString) is
// not an empty one: every helper given a missing receiver does nothing and
// answers NO, 0 or a null QString (so kxf_isEmpty of a missing text is NO, and
// kxf_indexOfString of a missing text is 0, not kxf_NotFound).

#include "platform/foundation/error.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringConverter>
#include <QVariantMap>

#include <limits>

// The index that means "not found".
inline constexpr qint64 kxf_NotFound = std::numeric_limits<qint64>::max();

// Errors of the file readers below.
inline const QString kxf_TextFileErrorDomain = QStringLiteral("KXTextFileErrorDomain");
enum kxf_TextFileErrorCode : qint64 {
    kxf_TextFileNotFound = 1,
    kxf_TextFileUnreadable = 2,
    kxf_TextFileBadEncoding = 3,  // the bytes are not valid text in the encoding asked for
};

// ---- making texts ----------------------------------------------------------

// A new random UUID: 36 characters, upper-case hexadecimal in groups 8-4-4-4-12.
QString kxf_stringWithUUID();

// The text of a file read as UTF-8 (a leading byte-order mark is dropped); a
// null QString, with *error filled in, when the file is missing, unreadable or
// not valid UTF-8.
QString kxf_stringWithContentsOfFile(const QString& path, platform::Error* error = nullptr);
// The same for a file of the application's resource folder.
QString kxf_stringWithContentsOfFileFromResources(const QString& fileName, QStringConverter::Encoding encoding,
                                                  platform::Error* error = nullptr);
QString kxf_stringWithContentsOfFileFromResources(const QString& fileName, platform::Error* error = nullptr);
// The same for a file of the user's documents folder.
QString kxf_stringWithContentsOfFileFromDocuments(const QString& fileName, QStringConverter::Encoding encoding,
                                                  platform::Error* error = nullptr);
QString kxf_stringWithContentsOfFileFromDocuments(const QString& fileName, platform::Error* error = nullptr);

// ---- questions -------------------------------------------------------------

// YES for a text of length 0; NO for a missing text.
bool kxf_isEmpty(const QString& text);
// Where the first / last occurrence of the argument begins, or kxf_NotFound.
// An empty or missing argument is never found.
qint64 kxf_indexOfString(const QString& text, const QString& string);
qint64 kxf_lastIndexOfString(const QString& text, const QString& string);
// YES when the argument occurs; an empty argument answers NO.
bool kxf_containsSubstring(const QString& text, const QString& string);
// YES when the text begins with the argument; an empty argument answers NO.
bool tvk_startsWithString(const QString& text, const QString& string);

// ---- new texts -------------------------------------------------------------

// The text without Unicode white space and line breaks at either end.
QString kxf_trim(const QString& text);
// The text itself when shorter than length; else its first length - 3 units,
// widened to whole characters as a reader sees them (a surrogate pair or a
// letter with its combining marks is never split), then "...". A length below
// 3 counts as 3.
QString kxf_trimToLengthWithEllipses(const QString& text, qint64 length);
// When the text ends with (begins with) the non-empty suffix (prefix): the text
// without it, with the replacement in its place (nothing for a null
// replacement). Otherwise the text unchanged.
QString kxf_stringByReplacingSuffix(const QString& text, const QString& suffix, const QString& replacement = QString());
QString kxf_stringByReplacingPrefix(const QString& text, const QString& prefix, const QString& replacement = QString());
// Replaces every occurrence of each key by its value, one pair after the other
// in the list's order, so a value holding a later key is replaced again.
// Empty keys are skipped.
QString kxf_stringByReplacingKeysWithValues(const QString& text, const QList<QPair<QString, QString>>& pairs);
// The same with a map: its pairs are taken in key order (QVariantMap's order);
// values are written as text.
QString kxf_stringByReplacingKeysWithValues(const QString& text, const QVariantMap& pairs);

// ---- URL encoding ----------------------------------------------------------

// Percent-encodes the UTF-8 bytes of the text for a query name or value:
// letters, digits and "-._~" stay; every other byte becomes "%XX" (upper case).
QString kxf_urlEncode(const QString& text);
// Decodes every "%XX" escape as UTF-8; a null QString when an escape is
// malformed or the decoded bytes are not valid UTF-8. "+" stays "+".
QString kxf_removeUrlEncoding(const QString& text);

// ---- clipboard -------------------------------------------------------------

// Replaces the clipboard's contents with the text. GUI thread only; does
// nothing for a missing text or without a QGuiApplication.
void kxf_copyToPasteboard(const QString& text);
