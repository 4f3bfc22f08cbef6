// Renders every graph kind from the fixture plot sets offscreen, one PNG per graph
// and state, and writes index.html showing them with their captions.
//
//   graph_gallery --out DIR [--scale 2]

#include "tools/graph_gallery/gallery.h"

#include "tools/gallery_common/gallery_writer.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The gallery draws offscreen whatever the session offers.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    gallery_common::applyScaleFromArguments(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("graph_gallery"));

    int status = 0;
    const QString directory = gallery_common::outputFolderFromArguments(
        app, QStringLiteral("graph_gallery"), QStringLiteral("Renders the graph kinds from fixture plot sets into PNG files."),
        &status);
    if (directory.isNull()) return status;

    gallery_common::GalleryWriter writer(QStringLiteral("graph_gallery"), directory, QStringLiteral("Graph gallery"));
    const graph_gallery::AddShot add = [&](const QString& graph, const QString& state, const QString& caption, QWidget* widget) {
        writer.add(graph, state, caption, widget);
    };

    graph_gallery::addAnnotationLayers(add);
    graph_gallery::addGraphs(add);

    return writer.finish();
}
