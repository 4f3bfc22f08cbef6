#pragma once
// The application's pictures, looked up by name: one SVG drawing per name in the
// resource folder's "images" subfolder, rendered at the size the drawing declares.
//
// A name may carry the old platform's file forms: "de.png" is the drawing "de", and
// "gb@2x.png" (or "globe@2x") the drawing "gb" at twice its size. Names are one
// plain path component of letters, digits, "_", "-", "." and "@"; any other text
// (a slash, "..") is no picture and never reaches the file system.
//
// Rendered pictures are cached per name and scale; any thread.

#include <QImage>
#include <QSize>
#include <QString>

namespace platform {

QString imagesDirectory();

// The drawing's file for the name, or a null text when the name is not a plain
// picture name. The file need not exist.
QString bundleImagePath(const QString& name);

// YES when a drawing of the name is in the bundle.
bool bundleImageExists(const QString& name);

// The size the drawing declares (in the interface's logical pixels), times the scale
// of an "@2x" name; an empty size when there is no such drawing.
QSize bundleImageSize(const QString& name);

// The picture rendered at its declared size times the name's scale times
// devicePixelRatio (the image carries that ratio); a null image when missing.
QImage bundleImage(const QString& name, qreal devicePixelRatio = 1.0);

}  // namespace platform
