#include "common/download_import/export/export_text.h"

#include <QDateTime>
#include "common/framework/utilities/files/file_utils.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ExportText {

QString formatForOutput(const QString& value) {
    QString out = value;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\r' || u == u'\n' || u == 0x2028 || u == 0x2029) c = u' ';
    }
    return out;
}

QString lineFromValues(const QStringList& values) {
    QStringList safe;
    safe.reserve(values.size());
    for (const QString& value : values) safe << formatForOutput(value);
    return safe.join(u'\t');
}

QString reportFromLines(const QStringList& lines) { return lines.join(u'\n'); }

QString dateText(const platform::Date& date) {
    if (date.isNull()) return QString();
    const auto seconds = qint64(std::floor(date.unixSeconds()));
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000");
}

QString numberText(const std::optional<qint64>& value) { return value ? QString::number(*value) : QString(); }

bool writeTextFile(const QString& path, const QString& text, platform::Error* error) {
    return writeFile(path, text.toUtf8(), error);
}

bool writeFile(const QString& path, const QByteArray& bytes, platform::Error* error) {
    // Written unbuffered under a staging name and renamed into place only once every
    // byte is on disk: a write cut short (a full disk) leaves nothing at the path.
    // (A buffered save file was seen to report a write cut short by a file size
    // limit as a success.)
    const QString folder = QFileInfo(path).absolutePath();
    platform::Error stagingError;
    const QString staging = KXFileUtils::createStagingFileInDirectory(folder, &stagingError);
    QString reason = stagingError.localizedFailureReason();
    if (!staging.isEmpty()) {
        QFile file(staging);
        // The staging file is new and empty: opened without truncating it, since on
        // ext4 a truncated file is flushed to disk when it is closed, which made every
        // file of an export wait for its own write.
        bool ok = file.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        for (qsizetype at = 0; ok && at < bytes.size();) {
            const qint64 written = file.write(bytes.constData() + at, bytes.size() - at);
            ok = written > 0;
            at += ok ? written : 0;
        }
        ok = ok && QFileInfo(staging).size() == bytes.size();
        reason = file.errorString();
        file.close();
        if (ok && std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(path).constData()) == 0) return true;
        if (ok) reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(staging);
    }
    platform::Error e =
        platform::Error::make(platform::kPosixErrorDomain, EIO, QStringLiteral("The file could not be written."), reason);
    e.userInfo().insert(platform::Error::kFilePathKey, path);
    platform::setError(error, e);
    return false;
}

}  // namespace ExportText
