#pragma once
// Shared by every reader of report files: recognises gzip and zip archives by
// their extension, expands them (recursively, under the archive caps), zips a
// folder, and turns a file's bytes into text.
//
// Text is read with the first of these that decodes the bytes without error:
// the encoding detected from the bytes (a byte-order mark, or a confident
// detection of a multi-byte or Unicode encoding), UTF-8, Shift-JIS, windows-1252
// (ISO Latin-1 with its printable characters in 0x80-0x9F). Statistical guesses
// of single-byte encodings are not trusted: short Japanese texts are routinely
// taken for Central European ones. Plain UTF-8 (ASCII included, no zero or escape
// bytes) is read at once, without detection: it reads the same either way.
// Shift-JIS is passed over for bytes that read as a Latin text with accented
// letters ("Pokémon" in Latin-1 is valid Shift-JIS too).
//
// A file is read a piece at a time into its text, so reading it holds about
// twice its size in memory (the text's UTF-16), and a file larger than
// maximumFileSize() is refused unread. A report read for its lines
// (getFieldBoundDataFromFile) holds each field only up to a bound: a field of
// megabytes never costs its decoded size.
//
// An expansion is all or nothing: it is staged in a private folder and moved
// into place only when every archive in it was unpacked, so a refused archive
// (an unsafe entry, a bomb, nesting deeper than ArchiveLimits allows) leaves
// nothing in the target folder.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "common/framework/utilities/files/gzip.h"
#include "platform/foundation/error.h"

class EncodingHandler {
public:
    static inline const QString kErrorDomain = QStringLiteral("EncodingHandlerErrorDomain");
    enum ErrorCode : int { ErrorUnreadableFile = 1, ErrorUndecodableText = 2, ErrorFileTooLarge = 3 };
    // No report comes near it; a larger file is junk and is not read (nor
    // downloaded past it). Reading a report takes about ten times its size.
    static constexpr qint64 kDefaultMaximumFileSize = qint64(64) << 20;

    EncodingHandler() = delete;

    // By path extension, compared exactly: "gz", "zip", either.
    static bool isGzipArchive(const QString& path);
    static bool isZipArchive(const QString& path);
    static bool isArchive(const QString& path);
    // The last path component without its extension.
    static QString fileNameWithoutExtension(const QString& path);

    // Inflates a gzip file into directory/<name without ".gz">, replacing any file
    // there; that path, or a null string with the error.
    static QString unzipFile(const QString& path, const QString& directory, platform::Error* error = nullptr);

    // The plain files an archive yields: a gzip file gives its one inflated file;
    // a zip archive is unpacked into directory/<name without ".zip"> (emptied of
    // files first) and archives among the files at its top level are expanded
    // inside it in turn. Files in subfolders are not listed. An empty list, with
    // the error, when any archive could not be unpacked. Without a directory the
    // application's temporary folder is used.
    static QStringList recursivelyExpandArchiveWithFilePath(const QString& path, platform::Error* error = nullptr);
    static QStringList recursivelyExpandArchiveWithFilePath(const QString& path, const QString& directory,
                                                            platform::Error* error = nullptr);
    static QStringList recursivelyExpandArchiveWithFilePath(const QString& path, const QString& directory,
                                                            const ArchiveLimits& limits, platform::Error* error);
    // With corruptMembers: a damaged member at the top level of a zip (one whose
    // data does not inflate or fails its checksum, or a damaged archive among the
    // members) is left out and named there (its name inside its zip), and the rest
    // is expanded. An unsafe member, a bomb or too deep a nesting still refuse all.
    static QStringList recursivelyExpandArchiveWithFilePath(const QString& path, const QString& directory,
                                                            const ArchiveLimits& limits, platform::Error* error,
                                                            QStringList* corruptMembers);

    // A zip archive of the folder's contents (its files and subfolders at the top
    // level of the archive); false when the folder does not exist, no archive path
    // is given, or writing failed.
    static bool compressFilesInDirectory(const QString& directory, const QString& archivePath, bool skipXAttributes,
                                         platform::Error* error = nullptr);
    static bool compressFilesInDirectory(const QString& directory, const QString& archivePath);
    static bool compressDirectory(const QString& directory, const QString& archivePath);

    // The text of a file, or a null string with the error (ErrorFileTooLarge for a
    // file larger than maximumFileSize(), which is not read).
    static QString getDataFromFile(const QString& path, platform::Error* error = nullptr);
    // The text of a file read as getDataFromFile reads it (the same encodings,
    // errors and byte-order mark), but with each field (the characters between
    // TABs and line ends) longer than longestField held by its first longestField
    // characters: the rest is left out as it is decoded, and where and how much is
    // noted. A null text with the error.
    struct FieldBoundText {
        struct Cut {
            qsizetype at;  // in text: where the kept start of the field ends
            qsizetype dropped;  // how many characters were left out there
        };
        QString text;
        std::vector<Cut> cuts;  // in order
        QByteArray charset;  // what read it, for writeFileAsUtf8
    };
    static FieldBoundText getFieldBoundDataFromFile(const QString& path, qsizetype longestField,
                                                    platform::Error* error = nullptr);
    // The file's text decoded with that charset (as getFieldBoundDataFromFile
    // named it), handed to `write` as UTF-8 a piece at a time: the bytes
    // getDataFromFile's text would give, without the text being held. False when
    // `write` answers false or the file no longer reads with that charset.
    static bool writeFileAsUtf8(const QString& path, const QByteArray& charset, const std::function<bool(QByteArrayView)>& write,
                                platform::Error* error = nullptr);
    static qint64 maximumFileSize();
    static void setMaximumFileSize(qint64 bytes);  // for tests and tools
    // How many texts so far needed charset detection (plain UTF-8 needs none).
    static qint64 charsetDetections();
    // The text of some bytes, decoded the same way.
    static QString stringWithData(const QByteArray& data, platform::Error* error = nullptr);
    // The bytes inflated when the response's MIME type contains "gzip", else unchanged;
    // a null array with the error when inflation fails.
    static QByteArray unzipData(const QByteArray& data, const QString& mimeType, platform::Error* error = nullptr);
    static QString stringWithData(const QByteArray& data, const QString& mimeType, platform::Error* error);

    // The folder used when no directory is given: a private folder of the
    // application under the user's cache folder, made (mode 0700) when missing.
    static QString temporaryDirectory();
};
