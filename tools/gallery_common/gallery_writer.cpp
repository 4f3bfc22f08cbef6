/*
 * Turns widgets and ready-made images into PNG files plus an HTML index, and reads the command
 * line that steers the run. A widget goes through add(), which renders it in a temporary host and
 * passes the result to addImage(); that names, saves and records the picture. Failed shots are
 * counted rather than thrown, so a run carries on past them, and finish() writes the index from
 * the recorded shots and turns the count into the exit status. grabWithPopup() composes an image
 * that can be given to addImage().
 */
#include "tools/gallery_common/gallery_writer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextStream>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace gallery_common {

namespace {

// File names keep letters, digits, "_", "-" and "."; anything else becomes "_".
QString fileSafe(QString text) {
    // Static, so the pattern is compiled once. "Price drop" becomes "Price_drop", which also means
    // that different texts can end up as the same file name.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    return text.replace(unsafe, QStringLiteral("_"));
}

}  // namespace

GalleryWriter::GalleryWriter(QString toolName, QString directory, QString title)
    : m_toolName(std::move(toolName)), m_directory(std::move(directory)), m_title(std::move(title)) {}

// A null widget is skipped without a message and does not count as a failure. Otherwise the widget
// must already have its final size, since nothing here computes one.
void GalleryWriter::add(const QString& group, const QString& state, const QString& caption, QWidget* widget) {
    if (!widget) return;
    QWidget host;
    // With this attribute show() still does its usual layout and polishing, but no window appears
    // on the screen.
    host.setAttribute(Qt::WA_DontShowOnScreen);
    // Views that leave their background to their parent show white behind them.
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::white);
    host.setPalette(palette);
    const QSize size = widget->size();
    widget->setParent(&host);
    widget->move(0, 0);
    // The host is at least 1 by 1, so a 0 by 40 widget gets a 1 by 40 host. The widget itself
    // keeps its size.
    host.resize(size.expandedTo(QSize(1, 1)));
    host.show();
    // setParent() hides a widget, so it needs its own show() before the grab.
    widget->show();
    // Runs the events that showing has queued, such as layout requests, so that the grab sees the
    // settled state.
    QApplication::processEvents();
    const QImage image = widget->grab().toImage();
    // Deleted while the host still exists: this takes the widget out of the host's children, so
    // the host's destructor does not delete it a second time. The image is independent of the
    // widget by now.
    delete widget;
    addImage(group, state, caption, image);
}

void GalleryWriter::addImage(const QString& group, const QString& state, const QString& caption, const QImage& image) {
    // An image of 1120 by 640 pixels with ratio 2 is recorded as 560 by 320. A ratio of zero or
    // less counts as 1, which avoids a division by zero.
    const QSize size = (QSizeF(image.size()) / (image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0)).toSize();
    const QString file = fileSafe(group) + "-" + fileSafe(state) + ".png";
    // The check uses the cleaned name, so the states "a b" and "a_b" of one group collide. The
    // first picture stays and the second is reported, not written over it.
    if (m_files.contains(file)) {
        std::fprintf(stderr, "%s: two shots named %s\n", qPrintable(m_toolName), qPrintable(file));
        ++m_failures;
        return;
    }
    // The name is claimed before saving, so it stays taken even when the save below fails.
    m_files.insert(file);
    if (image.isNull() || !image.save(QDir(m_directory).filePath(file))) {
        std::fprintf(stderr, "%s: cannot write %s\n", qPrintable(m_toolName), qPrintable(file));
        ++m_failures;
        return;
    }
    // Reached after a successful save, so the index does not refer to a picture that could not be
    // written.
    m_shots.append({group, state, caption, file, size});
}

bool GalleryWriter::writeIndex() const {
    QFile file(QDir(m_directory).filePath(QStringLiteral("index.html")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QTextStream out(&file);
    const QString title = m_title.toHtmlEscaped();
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << title
        << "</title>\n"
           "<style>body{font-family:sans-serif;background:#f4f3f0;margin:24px}"
           "section{margin-bottom:24px}h2{font-size:15px;margin:0 0 8px}"
           "figure{display:inline-block;margin:0 16px 12px 0;vertical-align:top;max-width:560px}"
           "figcaption{font-size:12px;color:#666}figcaption b{color:#333}"
           "img{border:1px dashed #ccc;background:#fff}</style>\n"
           "</head><body>\n<h1>"
        << title << "</h1>\n";
    QString currentGroup;
    for (const Shot& shot : m_shots) {
        // Sections follow the order of the shots, without sorting. The shots of a group must
        // therefore be added in a row: the order A, B, A gives two sections headed A.
        if (shot.group != currentGroup) {
            if (!currentGroup.isNull()) out << "</section>\n";
            currentGroup = shot.group;
            out << "<section><h2>" << shot.group.toHtmlEscaped() << "</h2>\n";
        }
        // Width and height are the logical size, so a picture taken at ratio 2 fills the same
        // space on the page as one taken at 1, with finer detail.
        out << "<figure><img src=\"" << shot.file.toHtmlEscaped() << "\" width=\"" << shot.size.width() << "\" height=\""
            << shot.size.height() << "\" alt=\"" << (shot.group + " " + shot.state).toHtmlEscaped() << "\"><figcaption>";
        if (shot.caption.isEmpty()) out << shot.state.toHtmlEscaped();
        else out << "<b>" << shot.state.toHtmlEscaped() << "</b>: " << shot.caption.toHtmlEscaped();
        out << "</figcaption></figure>\n";
    }
    if (!currentGroup.isNull()) out << "</section>\n";
    out << "</body></html>\n";
    return out.status() == QTextStream::Ok && file.flush();
}

// The index is written even when shots have failed. With five shots, one of them a duplicate, the
// summary says 4 pictures and the status is still EXIT_FAILURE.
int GalleryWriter::finish() {
    if (!writeIndex()) {
        std::fprintf(stderr, "%s: cannot write index.html\n", qPrintable(m_toolName));
        return EXIT_FAILURE;
    }
    std::printf("%s: %lld pictures in %s\n", qPrintable(m_toolName), static_cast<long long>(m_shots.size()),
                qPrintable(m_directory));
    return m_failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

// The window must not be null; a null or hidden pop-up gives the plain window picture.
QImage grabWithPopup(QWidget* window, QWidget* popup) {
    const QImage base = window->grab().toImage();
    if (!popup || !popup->isVisible()) return base;
    const QImage over = popup->grab().toImage();
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    // Going through global coordinates works for a pop-up that is a window of its own, and the
    // result is relative to the window's top left corner. It can be negative.
    const QRect popupRect(popup->mapToGlobal(QPoint(0, 0)) - origin, popup->size());
    // A 200 by 100 window with a 100 by 50 pop-up at (-10, 20) gives a rectangle from (-10, 0),
    // 210 by 100. At ratio 2 the canvas is then 420 by 200 pixels.
    const QRect whole = QRect(QPoint(0, 0), window->size()).united(popupRect);
    const qreal ratio = base.devicePixelRatio();
    QImage canvas((whole.size() * ratio), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    // Moves the rectangle's corner to the canvas origin, in the example by 10 to the right, so
    // that both images can be drawn at window coordinates.
    painter.translate(-whole.topLeft());
    painter.drawImage(QPoint(0, 0), base);
    painter.drawImage(popupRect.topLeft(), over);
    painter.end();
    return canvas;
}

void applyScaleFromArguments(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        // A bad value is passed over silently here, as outputFolderFromArguments() reports it
        // later. If the option is repeated, the last valid value wins.
        if (qstrcmp(argv[i], "--scale") != 0) continue;
        bool ok = false;
        const double scale = QByteArray(argv[i + 1]).toDouble(&ok);
        if (ok && scale >= 1 && scale <= 4) qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
    }
}

QString outputFolderFromArguments(const QCoreApplication& app, const QString& toolName, const QString& description, int* status) {
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the pictures."), QStringLiteral("DIR"));
    parser.addOption(outOption);
    const QCommandLineOption scaleOption(QStringLiteral("scale"),
                                         QStringLiteral("Device pixel ratio of the pictures (1 to 4, default 1)."),
                                         QStringLiteral("N"), QStringLiteral("1"));
    parser.addOption(scaleOption);
    // Ends the process itself for --help and for unknown options, in which case *status is not
    // set.
    parser.process(app);
    bool scaleOk = false;
    const double scale = parser.value(scaleOption).toDouble(&scaleOk);
    // Checked before --out, so when both are wrong the message is about the scale. Without the
    // option the default "1" passes.
    if (!scaleOk || scale < 1 || scale > 4) {
        std::fprintf(stderr, "%s: --scale takes a number from 1 to 4\n", qPrintable(toolName));
        *status = 2;
        return QString();
    }
    if (!parser.isSet(outOption)) {
        std::fprintf(stderr, "%s: --out DIR is required\n", qPrintable(toolName));
        *status = 2;
        return QString();
    }
    const QString directory = parser.value(outOption);
    // mkpath() also creates missing parent folders and succeeds when the folder already exists.
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "%s: cannot create %s\n", qPrintable(toolName), qPrintable(directory));
        *status = 1;
        return QString();
    }
    *status = 0;
    return directory;
}

}  // namespace gallery_common
