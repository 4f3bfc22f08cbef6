// Renders every graph kind from the fixture plot sets offscreen, one PNG per graph
// and state, and writes index.html showing them with their captions.
//
//   graph_gallery --out DIR

#include "tools/graph_gallery/gallery.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

struct Shot {
    QString graph;
    QString state;
    QString caption;
    QString file;
    QSize size;
};

// File names keep letters, digits, "_", "-" and "."; anything else becomes "_".
QString fileSafe(QString text)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    return text.replace(unsafe, QStringLiteral("_"));
}

bool writeIndex(const QString& directory, const QList<Shot>& shots)
{
    QFile file(QDir(directory).filePath(QStringLiteral("index.html")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QTextStream out(&file);
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Graph gallery</title>\n"
           "<style>body{font-family:sans-serif;background:#f4f3f0;margin:24px}"
           "section{margin-bottom:24px}h2{font-size:15px;margin:0 0 8px}"
           "figure{display:inline-block;margin:0 16px 12px 0;vertical-align:top;max-width:560px}"
           "figcaption{font-size:12px;color:#666}figcaption b{color:#333}"
           "img{border:1px dashed #ccc;background:#fff}</style>\n"
           "</head><body>\n<h1>Graph gallery</h1>\n";
    QString currentGraph;
    for (const Shot& shot : shots) {
        if (shot.graph != currentGraph) {
            if (!currentGraph.isNull()) out << "</section>\n";
            currentGraph = shot.graph;
            out << "<section><h2>" << shot.graph.toHtmlEscaped() << "</h2>\n";
        }
        out << "<figure><img src=\"" << shot.file.toHtmlEscaped() << "\" width=\"" << shot.size.width()
            << "\" height=\"" << shot.size.height() << "\" alt=\"" << (shot.graph + " " + shot.state).toHtmlEscaped()
            << "\"><figcaption><b>" << shot.state.toHtmlEscaped() << "</b>: " << shot.caption.toHtmlEscaped()
            << "</figcaption></figure>\n";
    }
    if (!currentGraph.isNull()) out << "</section>\n";
    out << "</body></html>\n";
    return out.status() == QTextStream::Ok && file.flush();
}

}  // namespace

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
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "graph_gallery: cannot create %s\n", qPrintable(directory));
        return 1;
    }

    QList<Shot> shots;
    QSet<QString> files;
    int failures = 0;
    const graph_gallery::AddShot add = [&](const QString& graph, const QString& state, const QString& caption,
                                           QWidget* widget) {
        if (!widget) return;
        // The graph sits in a plain white window of its size, as it would in a layout.
        QWidget host;
        host.setAttribute(Qt::WA_DontShowOnScreen);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, Qt::white);
        host.setPalette(palette);
        const QSize size = widget->size();
        widget->setParent(&host);
        widget->move(0, 0);
        host.resize(size.expandedTo(QSize(1, 1)));
        host.show();
        widget->show();
        QApplication::processEvents();
        const QImage image = widget->grab().toImage();
        delete widget;
        const QString file = fileSafe(graph) + "-" + fileSafe(state) + ".png";
        if (files.contains(file)) {
            std::fprintf(stderr, "graph_gallery: two shots named %s\n", qPrintable(file));
            ++failures;
            return;
        }
        files.insert(file);
        if (image.isNull() || !image.save(QDir(directory).filePath(file))) {
            std::fprintf(stderr, "graph_gallery: cannot write %s\n", qPrintable(file));
            ++failures;
            return;
        }
        shots.append({graph, state, caption, file, size});
    };

    graph_gallery::addAnnotationLayers(add);
    graph_gallery::addGraphs(add);

    if (!writeIndex(directory, shots)) {
        std::fprintf(stderr, "graph_gallery: cannot write index.html\n");
        return 1;
    }
    std::printf("graph_gallery: %lld pictures in %s\n", static_cast<long long>(shots.size()), qPrintable(directory));
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
