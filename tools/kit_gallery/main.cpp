// Renders every view of the interface kit in its main states offscreen, one PNG per
// view and state, and writes index.html showing them all.
//
//   kit_gallery --out DIR [--scale 2]

#include "tools/kit_gallery/gallery.h"

#include "tools/gallery_common/gallery_writer.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The gallery draws offscreen whatever the session offers.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    gallery_common::applyScaleFromArguments(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kit_gallery"));

    int status = 0;
    const QString directory = gallery_common::outputFolderFromArguments(
        app, QStringLiteral("kit_gallery"), QStringLiteral("Renders the interface kit's views into PNG files."), &status);
    if (directory.isNull()) return status;

    gallery_common::GalleryWriter writer(QStringLiteral("kit_gallery"), directory, QStringLiteral("Interface kit gallery"));
    const kit_gallery::AddShot add = [&](const QString& view, const QString& state, QWidget* widget) {
        writer.add(view, state, QString(), widget);
    };

    kit_gallery::addButtonsAndBoxes(add);
    kit_gallery::addActivityAndPaging(add);
    kit_gallery::addThemedTablesAndLists(add);
    kit_gallery::addTabsAndDecorations(add);

    return writer.finish();
}
