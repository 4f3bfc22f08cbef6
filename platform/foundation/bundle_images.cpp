/*
 * Resolves picture names to SVG files and renders them, keeping sizes and rendered images in one
 * process-wide cache. Each lookup goes through parse(), which turns a name into a base name and a
 * scale or refuses it before a path is built. The mutex guards the two tables and is not held
 * while a file is read or drawn, so two threads may render the same picture at once and the later
 * result replaces an equal one.
 */
#include "platform/foundation/bundle_images.h"

#include "platform/foundation/bundle.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <QFile>

#include <cmath>
#include <optional>

namespace platform {

namespace {

struct Parsed {
    QString base;
    qreal scale = 1.0;
};

std::optional<Parsed> parse(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@.-]+$"));
    if (!plain.match(name).hasMatch() || name.contains(QLatin1String(".."))) return std::nullopt;
    Parsed parsed{name};
    for (const char* extension : {".png", ".svg", ".tiff", ".pdf"}) {
        if (parsed.base.endsWith(QLatin1String(extension))) {
            parsed.base.chop(int(qstrlen(extension)));
            break;
        }
    }
    if (parsed.base.endsWith(QLatin1String("@2x"))) {
        parsed.base.chop(3);
        parsed.scale = 2.0;
    }
    if (parsed.base.isEmpty() || parsed.base.startsWith(QLatin1Char('.'))) return std::nullopt;
    return parsed;
}

struct Cache {
    QMutex mutex;
    QHash<QString, QImage> images;
    // Sizes asked for at every paint: the file is read once.
    QHash<QString, QSize> sizes;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

QString imagesDirectory() { return pathInResources(QStringLiteral("images")); }

QString bundleImagePath(const QString& name) {
    const auto parsed = parse(name);
    if (!parsed) return QString();
    return imagesDirectory() + QLatin1Char('/') + parsed->base + QStringLiteral(".svg");
}

bool bundleImageExists(const QString& name) {
    const QString path = bundleImagePath(name);
    return !path.isEmpty() && QFile::exists(path);
}

QSize bundleImageSize(const QString& name) {
    {
        // This scope releases the lock before the insertion below takes it again; QMutex is not
        // recursive, so holding on to it would deadlock.
        QMutexLocker locker(&cache().mutex);
        const auto found = cache().sizes.constFind(name);
        if (found != cache().sizes.constEnd()) return *found;
    }
    const auto parsed = parse(name);
    // Failures return without being stored, so a missing drawing is looked for again on the next
    // call.
    if (!parsed || !bundleImageExists(name)) return QSize();
    QSvgRenderer renderer(bundleImagePath(name));
    if (!renderer.isValid()) return QSize();
    const QSize size = renderer.defaultSize() * parsed->scale;
    QMutexLocker locker(&cache().mutex);
    cache().sizes.insert(name, size);
    return size;
}

QImage bundleImage(const QString& name, qreal devicePixelRatio) {
    const auto parsed = parse(name);
    if (!parsed || devicePixelRatio <= 0) return QImage();
    // The name's own scale and the device ratio apart: "x@2x" at ratio 1 and "x" at ratio 2
    // have the same pixels but not the same device pixel ratio.
    const QString key =
        parsed->base + QLatin1Char('@') + QString::number(parsed->scale) + QLatin1Char('/') + QString::number(devicePixelRatio);
    {
        QMutexLocker locker(&cache().mutex);
        const auto found = cache().images.constFind(key);
        if (found != cache().images.constEnd()) return *found;
    }
    QImage image;
    const QString path = bundleImagePath(name);
    QSvgRenderer renderer;
    if (QFile::exists(path) && renderer.load(path) && renderer.isValid() && !renderer.defaultSize().isEmpty()) {
        const QSizeF logical = QSizeF(renderer.defaultSize()) * parsed->scale;
        // Rounded up so that a fraction of a pixel is not cut off: 15 units at ratio 1.5 are 22.5
        // and become 23 pixels.
        const QSize pixels(int(std::ceil(logical.width() * devicePixelRatio)),
                           int(std::ceil(logical.height() * devicePixelRatio)));
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        painter.end();
        // Set after painting, since a painter on an image with a ratio scales its coordinates, and
        // the target rectangle above is already in pixels.
        image.setDevicePixelRatio(devicePixelRatio);
    }
    QMutexLocker locker(&cache().mutex);
    // A null image is stored too, so a missing drawing stays missing for the life of the process.
    cache().images.insert(key, image);
    return image;
}

}  // namespace platform
