#pragma once
// Pictures kept in the store (icon data) and the defaults shown in their place.

#include <QByteArray>
#include <QImage>
#include <QString>

// The picture the data holds; null for no data or data that is no picture.
QImage tvk_imageFromData(const QByteArray& data);
// A picture of the bundle's resources, by its name without ".png".
QImage tvk_resourceImage(const QString& name);
