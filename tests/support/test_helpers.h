#pragma once
// Small helpers shared by many tests.

#include "platform/foundation/date.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <unicode/locid.h>

namespace testing_support {

// The instant of a UTC wall-clock time.
// Pictures tests draw for a person to look at are written only when
// TARVEK_TEST_PICTURES names a folder, so test runs leave no files behind.
inline void keepTestPicture(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("TARVEK_TEST_PICTURES");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name));
}

inline platform::Date utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return platform::Date::fromUnixMilliseconds(double(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch()));
}

// The bytes of a PNG image of the size, filled with one colour.
inline QByteArray pngBytes(int width, int height, const QColor& color = Qt::red) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Sets the user's locale (ICU's and Qt's defaults) for a scope and puts the
// previous ones back. An ICU keyword part ("@calendar=...") is left out for Qt.
class ScopedUserLocale {
public:
    explicit ScopedUserLocale(const char* name) : m_icu(icu::Locale::getDefault()), m_qt(QLocale()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
        QLocale::setDefault(QLocale(QString::fromLatin1(name).section('@', 0, 0)));
    }
    ~ScopedUserLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_icu, status);
        QLocale::setDefault(m_qt);
    }
    ScopedUserLocale(const ScopedUserLocale&) = delete;
    ScopedUserLocale& operator=(const ScopedUserLocale&) = delete;

private:
    icu::Locale m_icu;
    QLocale m_qt;
};

}  // namespace testing_support
