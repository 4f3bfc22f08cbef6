// Renders every view of the interface kit in its main states offscreen, one PNG per
// view and state, and writes index.html showing them all.
//
//   kit_gallery --out DIR [--scale 2]

#include "tools/kit_gallery/gallery.h"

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
    QString view;
    QString state;
    QString file;
    QSize size;
};

// File names keep letters, digits, "_", "-" and "."; anything else becomes "_".
QString fileSafe(QString text) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    return text.replace(unsafe, QStringLiteral("_"));
}

bool writeIndex(const QString& directory, const QList<Shot>& shots) {
    QFile file(QDir(directory).filePath(QStringLiteral("index.html")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Interface kit gallery</title>\n"
           "<style>body{font-family:sans-serif;background:#f4f3f0;margin:24px}"
           "section{margin-bottom:24px}h2{font-size:15px;margin:0 0 8px}"
           "figure{display:inline-block;margin:0 16px 12px 0;vertical-align:top}"
           "figcaption{font-size:12px;color:#666}img{border:1px dashed #ccc;background:#fff}</style>\n"
           "</head><body>\n<h1>Interface kit gallery</h1>\n";
    QString currentView;
    for (const Shot& shot : shots) {
        if (shot.view != currentView) {
            if (!currentView.isNull())
                out << "</section>\n";
            currentView = shot.view;
            out << "<section><h2>" << shot.view.toHtmlEscaped() << "</h2>\n";
        }
        out << "<figure><img src=\"" << shot.file.toHtmlEscaped() << "\" width=\"" << shot.size.width()
            << "\" height=\"" << shot.size.height() << "\" alt=\""
            << (shot.view + " " + shot.state).toHtmlEscaped() << "\"><figcaption>" << shot.state.toHtmlEscaped()
            << "</figcaption></figure>\n";
    }
    if (!currentView.isNull())
        out << "</section>\n";
    out << "</body></html>\n";
    return out.status() == QTextStream::Ok && file.flush();
}

}  // namespace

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
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "kit_gallery: cannot create %s\n", qPrintable(directory));
        return 1;
    }

    QList<Shot> shots;
    QSet<QString> files;
    int failures = 0;
    const kit_gallery::AddShot add = [&](const QString& view, const QString& state, QWidget* widget) {
        if (!widget)
            return;
        // The view sits in a plain window of its size, as it would in a layout: a view
        // that is itself the window would pass its size limits to the window system.
        QWidget host;
        host.setAttribute(Qt::WA_DontShowOnScreen);
        // Views that leave their background to their parent show white behind them.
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
        const QString file = fileSafe(view) + "-" + fileSafe(state) + ".png";
        if (files.contains(file)) {
            std::fprintf(stderr, "kit_gallery: two shots named %s\n", qPrintable(file));
            ++failures;
            return;
        }
        files.insert(file);
        if (image.isNull() || !image.save(QDir(directory).filePath(file))) {
            std::fprintf(stderr, "kit_gallery: cannot write %s\n", qPrintable(file));
            ++failures;
            return;
        }
        shots.append({view, state, file, size});
    };

    kit_gallery::addButtonsAndBoxes(add);
    kit_gallery::addActivityAndPaging(add);
    kit_gallery::addThemedTablesAndLists(add);
    kit_gallery::addTabsAndDecorations(add);

    if (!writeIndex(directory, shots)) {
        std::fprintf(stderr, "kit_gallery: cannot write index.html\n");
        return 1;
    }
    std::printf("kit_gallery: %lld pictures in %s\n", static_cast<long long>(shots.size()), qPrintable(directory));
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
