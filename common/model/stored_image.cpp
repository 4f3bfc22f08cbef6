/*
 * Decodes stored picture bytes and passes picture names on to the platform's bundle lookup.
 */
#include "common/model/stored_image.h"

#include "platform/foundation/bundle_images.h"

QImage tvk_imageFromData(const QByteArray& data) { return data.isEmpty() ? QImage() : QImage::fromData(data); }

QImage tvk_resourceImage(const QString& name) { return platform::bundleImage(name); }
