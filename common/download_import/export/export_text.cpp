#include "common/download_import/export/export_text.h"

#include "platform/foundation/file_writer.h"

#include <QDateTime>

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
    return writeFile(path, text.toUtf8(), error);
}

bool writeFile(const QString& path, const QByteArray& bytes, platform::Error* error) {
    // Renamed into place only once every byte is written: a write cut short (a full
    // disk) leaves nothing at the path. Not flushed file by file: that made every
    // file of an export wait for its own write.
    platform::FileWriter file(path, platform::FileWriter::Sync::NotFlushed);
    if (file.open() && file.write(bytes) && file.commit()) return true;
    platform::setError(error, file.error());
    return false;
}

}  // namespace ExportText
