// Renders every view of the interface kit in its main states offscreen, one PNG per
// view and state, and writes index.html showing them all.
//
//   kit_gallery --out DIR [--scale 2]

#include "tools/kit_gallery/gallery.h"

#include "tools/gallery_common/gallery_writer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    // The gallery draws offscreen whatever the session offers.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kit_gallery"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders the interface kit's views into PNG files."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the pictures."),
                                       QStringLiteral("DIR"));
    parser.addOption(outOption);
    parser.process(app);
    if (!parser.isSet(outOption)) {
        std::fprintf(stderr, "kit_gallery: --out DIR is required\n");
        return 2;
    }
    const QString directory = parser.value(outOption);
    if (!gallery_common::makeOutputFolder(QStringLiteral("kit_gallery"), directory)) return 1;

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
