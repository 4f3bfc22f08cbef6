#pragma once
// Shared by every reader of report files: recognises gzip and zip archives by
// their extension, expands them (recursively, under the archive caps), zips a
// folder, and turns a file's bytes into text.
//
// Text is read with the first of these that decodes the bytes without error:
// the encoding detected from the bytes (a byte-order mark, or a confident
// detection of a multi-byte or Unicode encoding), UTF-8, Shift-JIS, ISO Latin-1.
// Statistical guesses of single-byte encodings are not trusted: short Japanese
// texts are routinely taken for Central European ones.
//
// An expansion is all or nothing: it is staged in a private folder and moved
// into place only when every archive in it was unpacked, so a refused archive
// (an unsafe entry, a bomb, nesting deeper than ArchiveLimits allows) leaves
// nothing in the target folder.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "common/framework/utilities/files/gzip.h"
#include "platform/foundation/error.h"

class EncodingHandler {
public:
    static inline const QString kErrorDomain = QStringLiteral("EncodingHandlerErrorDomain");
    enum ErrorCode : int { ErrorUnreadableFile = 1, ErrorUndecodableText = 2 };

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

    // A zip archive of the folder's contents (its files and subfolders at the top
    // level of the archive); false when the folder does not exist, no archive path
    // is given, or writing failed.
    static bool compressFilesInDirectory(const QString& directory, const QString& archivePath, bool skipXAttributes,
                                         platform::Error* error = nullptr);
    static bool compressFilesInDirectory(const QString& directory, const QString& archivePath);
    static bool compressDirectory(const QString& directory, const QString& archivePath);

    // The text of a file, or a null string with the error.
    static QString getDataFromFile(const QString& path, platform::Error* error = nullptr);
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
