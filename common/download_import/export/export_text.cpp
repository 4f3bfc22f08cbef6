#include "common/download_import/export/export_text.h"

#include <QDateTime>
#include <QSaveFile>

#include <cerrno>
#include <cmath>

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
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
    platform::Error e = platform::Error::make(platform::kPosixErrorDomain, EIO,
                                              QStringLiteral("The file could not be written."), file.errorString());
    e.userInfo().insert(platform::Error::kFilePathKey, path);
    platform::setError(error, e);
    return false;
}

}  // namespace ExportText
