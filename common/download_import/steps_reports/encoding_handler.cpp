#include "common/download_import/steps_reports/encoding_handler.h"

#include "common/framework/utilities/files/temporary_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>

#include "common/framework/utilities/files/zip_archive.h"

namespace {

// ---------------------------------------------------------------------------
// Text

// Detected encodings trusted in the first reading: ones whose byte patterns
// identify them. Single-byte guesses decode anything and so prove nothing.
constexpr const char* kTrustedDetections[] = {
    "UTF-8",     "UTF-16BE",    "UTF-16LE",    "UTF-32BE",    "UTF-32LE", "Shift_JIS",
    "EUC-JP",    "ISO-2022-JP", "ISO-2022-KR", "ISO-2022-CN", "GB18030",  "Big5",
    "EUC-KR",
};
constexpr int32_t kMinimumConfidence = 50;
constexpr int32_t kDetectionSample = 1 << 20;

QByteArray detectedEncoding(const QByteArray& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), ucsdet_close);
    if (U_FAILURE(status)) return QByteArray();
    ucsdet_setText(detector.get(), bytes.constData(), int32_t(std::min<qsizetype>(bytes.size(), kDetectionSample)),
                   &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || !match) return QByteArray();
    const char* name = ucsdet_getName(match, &status);
    const int32_t confidence = ucsdet_getConfidence(match, &status);
    if (U_FAILURE(status) || !name || confidence < kMinimumConfidence) return QByteArray();
    for (const char* trusted : kTrustedDetections)
        if (std::strcmp(name, trusted) == 0) return QByteArray(name);
    return QByteArray();
}

// The bytes decoded with the charset, refusing any byte sequence the charset
// does not define; a leading byte-order mark is dropped.
QString decodeStrictly(const QByteArray& bytes, const char* charset, platform::Error* error) {
    const auto fail = [&](UErrorCode status) {
        platform::setError(error, platform::Error::make(
                                      EncodingHandler::kErrorDomain, EncodingHandler::ErrorUndecodableText,
                                      QStringLiteral("The text could not be read as %1.").arg(QLatin1String(charset)),
                                      QString::fromLatin1(u_errorName(status))));
        return QString();
    };
    if (bytes.size() > std::numeric_limits<int32_t>::max() / 2) return fail(U_BUFFER_OVERFLOW_ERROR);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset, &status), ucnv_close);
    if (U_FAILURE(status)) return fail(status);
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // No charset here gives more UTF-16 units than it has bytes.
    QString text(bytes.size() + 1, Qt::Uninitialized);
    const int32_t length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                                         bytes.constData(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status)) return fail(status);
    text.truncate(length);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

QString decodeText(const QByteArray& bytes, platform::Error* error) {
    if (bytes.isEmpty()) return QStringLiteral("");
    QList<QByteArray> attempts;
    const QByteArray detected = detectedEncoding(bytes);
    if (!detected.isEmpty()) attempts << detected;
    attempts << QByteArray("UTF-8") << QByteArray("Shift_JIS") << QByteArray("ISO-8859-1");
    platform::Error last;
    for (const QByteArray& charset : attempts) {
        QString text = decodeStrictly(bytes, charset.constData(), &last);
        if (!text.isNull()) return text;
    }
    platform::setError(error, last);
    return QString();
}

// ---------------------------------------------------------------------------
// Archives

bool failWith(platform::Error* error, ArchiveErrorCode code, const QString& description, const QString& path) {
    platform::setError(error, archiveError(code, description, path));
    return false;
}

QString randomSuffix() { return QString::number(QRandomGenerator::global()->generate64(), 36); }

// The name an archive expands to, as one safe path component.
bool expansionName(const QString& path, QString* name, platform::Error* error) {
    *name = EncodingHandler::fileNameWithoutExtension(path);
    if (name->isEmpty() || *name == QLatin1String(".") || *name == QLatin1String("..") || name->contains('/'))
        return failWith(error, ArchiveErrorUnsafeEntry, QStringLiteral("The archive's name gives no usable file name."),
                        path);
    return true;
}

// Deletes the files (not the subfolders) directly inside the folder.
void deleteFilesIn(const QString& folder) {
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        dir.remove(name);
}

struct Expansion {
    ArchiveLimits limits;
    qint64 written = 0;
    platform::Error* error = nullptr;

    ArchiveLimits remaining() const {
        ArchiveLimits left = limits;
        left.maxTotalSize = limits.maxTotalSize - written;
        return left;
    }
};

bool expandInto(const QString& path, const QString& folder, int depth, Expansion& x, QStringList* files) {
    if (depth > x.limits.maxNestingDepth)
        return failWith(x.error, ArchiveErrorTooDeep,
                        QStringLiteral("Archives are nested more than %1 deep.").arg(x.limits.maxNestingDepth), path);
    QString name;
    if (!expansionName(path, &name, x.error)) return false;
    const QString target = folder + '/' + name;
    qint64 written = 0;
    if (EncodingHandler::isGzipArchive(path)) {
        if (!gzipInflateFile(path, target, x.remaining(), x.error, &written)) return false;
        x.written += written;
        files->append(target);
        return true;
    }
    if (!QDir().mkpath(target))
        return failWith(x.error, ArchiveErrorFileSystem, QStringLiteral("The folder could not be created."), target);
    deleteFilesIn(target);
    if (!unzip_archive_to_directory(path, target, x.remaining(), x.error, &written)) return false;
    x.written += written;
    const QFileInfoList found =
        QDir(target).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& file : found) {
        if (EncodingHandler::isArchive(file.filePath())) {
            if (!expandInto(file.filePath(), target, depth + 1, x, files)) return false;
        } else {
            files->append(file.filePath());
        }
    }
    return true;
}

}  // namespace

bool EncodingHandler::isGzipArchive(const QString& path) { return QFileInfo(path).suffix() == QLatin1String("gz"); }

bool EncodingHandler::isZipArchive(const QString& path) { return QFileInfo(path).suffix() == QLatin1String("zip"); }

bool EncodingHandler::isArchive(const QString& path) { return isGzipArchive(path) || isZipArchive(path); }

QString EncodingHandler::fileNameWithoutExtension(const QString& path) { return QFileInfo(path).completeBaseName(); }

QString EncodingHandler::temporaryDirectory() {
    return applicationTemporaryDirectory(QCoreApplication::applicationName());
}

QString EncodingHandler::unzipFile(const QString& path, const QString& directory, platform::Error* error) {
    QString name;
    if (!expansionName(path, &name, error)) return QString();
    const QString folder = QDir::cleanPath(directory);
    if (!QDir().mkpath(folder)) {
        failWith(error, ArchiveErrorFileSystem, QStringLiteral("The folder could not be created."), folder);
        return QString();
    }
    const QString target = folder + '/' + name;
    if (!gzipInflateFile(path, target, ArchiveLimits(), error)) return QString();
    return target;
}

QStringList EncodingHandler::recursivelyExpandArchiveWithFilePath(const QString& path, platform::Error* error) {
    return recursivelyExpandArchiveWithFilePath(path, temporaryDirectory(), ArchiveLimits(), error);
}

QStringList EncodingHandler::recursivelyExpandArchiveWithFilePath(const QString& path, const QString& directory,
                                                                  platform::Error* error) {
    return recursivelyExpandArchiveWithFilePath(path, directory, ArchiveLimits(), error);
}

QStringList EncodingHandler::recursivelyExpandArchiveWithFilePath(const QString& path, const QString& directory,
                                                                  const ArchiveLimits& limits,
                                                                  platform::Error* error) {
    if (!isArchive(path)) return {};
    const QString folder = QDir::cleanPath(directory.isEmpty() ? temporaryDirectory() : directory);
    QString name;
    if (!expansionName(path, &name, error)) return {};
    if (!QDir().mkpath(folder)) {
        failWith(error, ArchiveErrorFileSystem, QStringLiteral("The folder could not be created."), folder);
        return {};
    }

    // Everything is expanded in a private folder first and moved into place
    // only when every archive in the tree was unpacked.
    const QString staging = folder + QStringLiteral("/.expand-") + randomSuffix();
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0) {
        failWith(error, ArchiveErrorFileSystem, QStringLiteral("No working folder could be made for the expansion."),
                 folder);
        return {};
    }
    struct Cleanup {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{staging};

    Expansion x{limits, 0, error};
    QStringList staged;
    if (!expandInto(path, staging, 1, x, &staged)) return {};
    if (isZipArchive(path)) deleteFilesIn(folder + '/' + name);
    if (!merge_folder_into(staging, folder, error)) return {};

    QStringList files;
    for (const QString& file : staged) files.append(folder + file.mid(staging.size()));
    return files;
}

bool EncodingHandler::compressFilesInDirectory(const QString& directory, const QString& archivePath,
                                               bool skipXAttributes, platform::Error* error) {
    if (archivePath.isEmpty() || !QFileInfo(directory).isDir())
        return failWith(error, ArchiveErrorFileSystem, QStringLiteral("There is no folder to archive."), directory);
    return zip_archive_path(directory, archivePath, skipXAttributes, false, error);
}

bool EncodingHandler::compressFilesInDirectory(const QString& directory, const QString& archivePath) {
    return compressFilesInDirectory(directory, archivePath, false);
}

bool EncodingHandler::compressDirectory(const QString& directory, const QString& archivePath) {
    return compressFilesInDirectory(directory, archivePath, false);
}

QString EncodingHandler::getDataFromFile(const QString& path, platform::Error* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::Error e = platform::Error::make(kErrorDomain, ErrorUnreadableFile,
                                                  QStringLiteral("The file could not be read."), file.errorString());
        e.userInfo().insert(platform::Error::kFilePathKey, path);
        platform::setError(error, e);
        return QString();
    }
    return decodeText(file.readAll(), error);
}

QString EncodingHandler::stringWithData(const QByteArray& data, platform::Error* error) {
    return decodeText(data, error);
}

QByteArray EncodingHandler::unzipData(const QByteArray& data, const QString& mimeType, platform::Error* error) {
    if (!mimeType.contains(QLatin1String("gzip"))) return data;
    return gzipInflate(data, error);
}

QString EncodingHandler::stringWithData(const QByteArray& data, const QString& mimeType, platform::Error* error) {
    const QByteArray bytes = unzipData(data, mimeType, error);
    if (bytes.isNull() && !data.isEmpty()) return QString();
    return decodeText(bytes, error);
}
