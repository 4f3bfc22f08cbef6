// Every shot of this group of the gallery renders offscreen into a picture that is
// not blank, and the names are unique.
#include "tools/kit_gallery/gallery.h"

#include "paging_test_support.h"

#include <QApplication>
#include <QDir>
#include <QSet>
#include <gtest/gtest.h>

namespace {

TEST(KitGallery, ActivityAndPagingShotsAreDrawn) {
    QSet<QString> names;
    const QString folder = QDir::currentPath() + "/kit_gallery_shots";
    const bool keep = qEnvironmentVariableIsSet("TARVEK_KEEP_GALLERY_SHOTS");
    if (keep) QDir().mkpath(folder);
    int shots = 0;
    kit_gallery::addActivityAndPaging([&](const QString& view, const QString& state, QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        const QString name = view + "-" + state;
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        names.insert(name);
        widget->show();
        QApplication::processEvents();
        const QImage image = widget->grab().toImage();
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_TRUE(paging_test::hasContent(image)) << name.toStdString();
        if (keep) image.save(folder + "/" + name + ".png");
        delete widget;
        ++shots;
    });
    EXPECT_GT(shots, 20);
}

}  // namespace
