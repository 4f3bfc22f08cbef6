#include "common/model/stored_image.h"

#include "platform/foundation/bundle.h"

QImage tvk_imageFromData(const QByteArray& data) { return data.isEmpty() ? QImage() : QImage::fromData(data); }

QImage tvk_resourceImage(const QString& name) {
    return QImage(platform::pathInResources(name + QStringLiteral(".png")));
}
