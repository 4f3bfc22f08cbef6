/*
 * Takes a picture from the open panel to PNG bytes ready for storing. A product icon is read from
 * its path and forced to a fixed square, while an account picture arrives already decoded and is
 * only shrunk. Reading and encoding end in different ways: an unreadable file raises an alert, a
 * failed encoding gives no bytes and no alert.
 */
#include "desktop/shell/icon_choice.h"

#include "desktop/shell/alerts.h"
#include "desktop/support/file_panels.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace icon_choice {

void browseForIcon(std::function<void(const QString& path)> chosen) {
    QStringList extensions;
    // The list comes from the image readers present at run time, but a matching extension does not
    // prove the content: a text file named "a.png" passes here and fails in iconDataFromFile.
    for (const QByteArray& format : QImageReader::supportedImageFormats()) extensions << QString::fromLatin1(format);
    const QString title = QStringLiteral("%1:Choose Icon").arg(QCoreApplication::applicationName());
    kxf_browseFilesWithExtensions(extensions, title, false, QCoreApplication::translate("IconChoice", "Choose"),
                                  [chosen = std::move(chosen)](const std::optional<QStringList>& files) {
                                      if (files && !files->isEmpty() && chosen) chosen(files->first());
                                  });
}

void tellNotAnImage(const std::shared_ptr<Alerts>& alerts, QWidget* anchor) {
    if (!alerts) return;
    Alert alert;
    alert.message = QCoreApplication::translate("IconChoice", "Tarvek failed to open the selected file. Is it an image file ?");
    alerts->show(anchor, alert);
}

std::optional<QByteArray> iconDataFromFile(const QString& path, const std::shared_ptr<Alerts>& alerts, QWidget* anchor) {
    QImage image = QImageReader(path).read();
    if (image.isNull()) {
        tellNotAnImage(alerts, anchor);
        return std::nullopt;
    }
    // Pixels count, not the file name's "@2x": the stored icon is always the same square.
    image.setDevicePixelRatio(1);
    if (image.size() != QSize(kIconSide, kIconSide)) {
        QImage square(kIconSide, kIconSide, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared first; otherwise they would show
        // through the transparent parts of the picture.
        square.fill(Qt::transparent);
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, kIconSide, kIconSide), image);
        painter.end();
        image = square;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return data;
}

QByteArray accountIconData(const QImage& image) {
    // One side over the limit is enough: 512 by 256 becomes 256 by 128, while 200 by 100 is
    // encoded at its own size.
    const QImage fitted = image.width() > kAccountIconSide || image.height() > kAccountIconSide
                              ? image.scaled(kAccountIconSide, kAccountIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : image;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    fitted.save(&buffer, "PNG");
    return bytes;
}

}  // namespace icon_choice
