// Renders every graph kind from the fixture plot sets offscreen, one PNG per graph
// and state, and writes index.html showing them with their captions.
//
//   graph_gallery --out DIR

#include "tools/graph_gallery/gallery.h"

#include "tools/gallery_common/gallery_writer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    // The gallery draws offscreen whatever the session offers.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("graph_gallery"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders the graph kinds from fixture plot sets into PNG files."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the pictures."),
                                       QStringLiteral("DIR"));
    parser.addOption(outOption);
    parser.process(app);
    if (!parser.isSet(outOption)) {
        std::fprintf(stderr, "graph_gallery: --out DIR is required\n");
        return 2;
    }
    const QString directory = parser.value(outOption);
    if (!gallery_common::makeOutputFolder(QStringLiteral("graph_gallery"), directory)) return 1;

    gallery_common::GalleryWriter writer(QStringLiteral("graph_gallery"), directory, QStringLiteral("Graph gallery"));
    const graph_gallery::AddShot add = [&](const QString& graph, const QString& state, const QString& caption,
                                           QWidget* widget) { writer.add(graph, state, caption, widget); };

    graph_gallery::addAnnotationLayers(add);
    graph_gallery::addGraphs(add);

    return writer.finish();
}
