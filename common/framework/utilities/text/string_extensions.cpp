/*
 * Reads text files, searches and rewrites strings, converts percent-encoding and fills the
 * clipboard. The file readers differ only in how they build the path and choose the encoding; all
 * end in readText, which reports failure by a null QString and the optional error. Because null
 * means missing or failed, helpers whose Qt calls may give null for an empty result put an empty,
 * non-null string in its place.
 */
#include "common/framework/utilities/text/string_extensions.h"

#include "platform/foundation/bundle.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cctype>

namespace {

platform::Error fileError(kxf_TextFileErrorCode code, const QString& description, const QString& reason, const QString& path) {
    platform::Error e = platform::Error::make(kxf_TextFileErrorDomain, code, description, reason);
    e.userInfo().insert(platform::Error::kFilePathKey, path);
    return e;
}

QString readText(const QString& path, QStringConverter::Encoding encoding, platform::Error* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Checked only after opening has failed, to choose the error code: a file that exists but
        // can't be opened, for example for lack of permission, is unreadable rather than not
        // found.
        const bool missing = !QFileInfo::exists(path);
        platform::setError(
            error, fileError(missing ? kxf_TextFileNotFound : kxf_TextFileUnreadable,
                             missing ? QStringLiteral("The file doesn't exist.") : QStringLiteral("The file couldn't be opened."),
                             file.errorString(), path));
        return QString();
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got and has no failure result of its own, so only the file's
    // error state tells a broken read from a complete one.
    if (file.error() != QFileDevice::NoError) {
        platform::setError(
            error, fileError(kxf_TextFileUnreadable, QStringLiteral("The file couldn't be read."), file.errorString(), path));
        return QString();
    }
    // Stateless: a sequence cut short at the end of the file is an error too.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    // The decoding runs when the result is converted to a QString, so hasError means something
    // only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        platform::setError(
            error, fileError(kxf_TextFileBadEncoding,
                             QStringLiteral("The file couldn't be read because its text encoding is not the one expected."),
                             QStringLiteral("The bytes are not valid %1 text.")
                                 .arg(QString::fromLatin1(QStringConverter::nameForEncoding(encoding))),
                             path));
        return QString();
    }
    // An empty file is an empty text, not a missing one.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// Only joins the names. Nothing is created or checked here, so a missing folder surfaces as
// readText's not-found error.
QString documentsPath(const QString& fileName) {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/') + fileName;
}

}  // namespace

// QUuid writes lower-case hexadecimal digits, hence the toUpper.
QString kxf_stringWithUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString kxf_stringWithContentsOfFile(const QString& path, platform::Error* error) {
    return readText(path, QStringConverter::Utf8, error);
}

QString kxf_stringWithContentsOfFileFromResources(const QString& fileName, QStringConverter::Encoding encoding,
                                                  platform::Error* error) {
    return readText(platform::pathInResources(fileName), encoding, error);
}

QString kxf_stringWithContentsOfFileFromResources(const QString& fileName, platform::Error* error) {
    return kxf_stringWithContentsOfFileFromResources(fileName, QStringConverter::Utf8, error);
}

QString kxf_stringWithContentsOfFileFromDocuments(const QString& fileName, QStringConverter::Encoding encoding,
                                                  platform::Error* error) {
    return readText(documentsPath(fileName), encoding, error);
}

QString kxf_stringWithContentsOfFileFromDocuments(const QString& fileName, platform::Error* error) {
    return kxf_stringWithContentsOfFileFromDocuments(fileName, QStringConverter::Utf8, error);
}

// QString::isEmpty is true for a null string too, so null has to be ruled out separately.
bool kxf_isEmpty(const QString& text) { return !text.isNull() && text.isEmpty(); }

qint64 kxf_indexOfString(const QString& text, const QString& string) {
    // This 0 can't be told from a match at the start, so a caller must test for null itself, as
    // kxf_containsSubstring does.
    if (text.isNull()) return 0;
    // Qt finds an empty string at index 0; this check makes it count as not found.
    if (string.isEmpty()) return kxf_NotFound;
    const qsizetype i = text.indexOf(string, 0, Qt::CaseSensitive);
    return i < 0 ? kxf_NotFound : qint64(i);
}

qint64 kxf_lastIndexOfString(const QString& text, const QString& string) {
    if (text.isNull()) return 0;
    if (string.isEmpty()) return kxf_NotFound;
    // The -1 starts the search at the end, but the index returned still counts from the front:
    // "ab" in "abab" gives 2.
    const qsizetype i = text.lastIndexOf(string, -1, Qt::CaseSensitive);
    return i < 0 ? kxf_NotFound : qint64(i);
}

bool kxf_containsSubstring(const QString& text, const QString& string) {
    return !text.isNull() && kxf_indexOfString(text, string) != kxf_NotFound;
}

bool tvk_startsWithString(const QString& text, const QString& string) {
    // startsWith accepts an empty prefix, so that case is excluded first.
    return !text.isNull() && !string.isEmpty() && text.startsWith(string, Qt::CaseSensitive);
}

QString kxf_trim(const QString& text) {
    // QChar::isSpace is Unicode's white space and line breaks (Z*, U+0009-U+000D, U+0085).
    if (text.isNull()) return QString();
    const QString trimmed = text.trimmed();
    return trimmed.isNull() ? QString(QLatin1String("")) : trimmed;
}

QString kxf_trimToLengthWithEllipses(const QString& text, qint64 length) {
    if (text.isNull()) return QString();
    // Leaves room for the three dots and keeps cut from going negative.
    length = std::max<qint64>(length, 3);
    // A text of exactly length units is shortened too: 10 units with length 10 become 7 units plus
    // the dots.
    if (text.size() < length) return text;
    qsizetype cut = qsizetype(length - 3);
    if (cut > 0) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        graphemes.setPosition(cut);
        // The cut only moves forward, so the result can exceed length. With length 10 the cut is
        // 7; if a surrogate pair fills units 6 and 7, it moves to 8 and the result has 11 units.
        if (!graphemes.isAtBoundary()) {
            const qsizetype next = graphemes.toNextBoundary();
            cut = next < 0 ? text.size() : next;
        }
    }
    return text.left(cut) + QStringLiteral("...");
}

QString kxf_stringByReplacingSuffix(const QString& text, const QString& suffix, const QString& replacement) {
    if (text.isNull()) return QString();
    // Every text ends with the empty suffix, so without the first test the replacement would be
    // appended to each text.
    if (suffix.isEmpty() || !text.endsWith(suffix, Qt::CaseSensitive)) return text;
    return text.left(text.size() - suffix.size()) + replacement;
}

QString kxf_stringByReplacingPrefix(const QString& text, const QString& prefix, const QString& replacement) {
    if (text.isNull()) return QString();
    if (prefix.isEmpty() || !text.startsWith(prefix, Qt::CaseSensitive)) return text;
    return replacement + text.mid(prefix.size());
}

QString kxf_stringByReplacingKeysWithValues(const QString& text, const QList<QPair<QString, QString>>& pairs) {
    if (text.isNull()) return QString();
    QString result = text;
    // Each pass works on the result of the one before: with a to b and then b to c, "a" ends as
    // "c". An empty key would match between all characters, so it is skipped.
    for (const auto& [key, value] : pairs)
        if (!key.isEmpty()) result.replace(key, value, Qt::CaseSensitive);
    return result;
}

QString kxf_stringByReplacingKeysWithValues(const QString& text, const QVariantMap& pairs) {
    QList<QPair<QString, QString>> list;
    list.reserve(pairs.size());
    // Key order matters here: with the keys "a" and "ab", the "a" inside "ab" is replaced first. A
    // value that QVariant can't convert to text becomes empty, which deletes its key from the
    // text.
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) list.append({it.key(), it.value().toString()});
    return kxf_stringByReplacingKeysWithValues(text, list);
}

QString kxf_urlEncode(const QString& text) {
    if (text.isNull()) return QString();
    // QUrl leaves exactly the unreserved characters ALPHA / DIGIT / "-._~".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString kxf_removeUrlEncoding(const QString& text) {
    if (text.isNull()) return QString();
    // Works on bytes because one character may span several escapes: "%C3%A9" is two bytes but one
    // letter. They are collected first and decoded together at the end.
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // Both digits must lie inside the text, so "%4" at the end fails. The uchar casts are
        // needed because isxdigit is undefined for negative char values.
        if (i + 2 >= utf8.size() || !isxdigit(uchar(utf8[i + 1])) || !isxdigit(uchar(utf8[i + 2]))) return QString();
        bytes.append(char(QByteArray::fromHex(utf8.mid(i + 1, 2)).at(0)));
        i += 2;
    }
    // ConvertInitialBom keeps a leading byte-order mark as a character; by default the decoder
    // would drop it.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return QString();
    return decoded.isNull() ? QString(QLatin1String("")) : decoded;
}

void kxf_copyToPasteboard(const QString& text) {
    // The clipboard belongs to the GUI application, so under a plain QCoreApplication or none at
    // all the call does nothing.
    if (text.isNull() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}
