#pragma once
// What both galleries do with a shot: the widget is put into a plain white window of
// its size (a widget that is itself the window would pass its size limits to the
// window system), shown offscreen, grabbed, saved as "<group>-<state>.png" and listed
// with its caption in index.html.

#include <QList>
#include <QSet>
#include <QSize>
#include <QString>

class QCoreApplication;
class QImage;
class QWidget;

namespace gallery_common {

class GalleryWriter {
public:
    // The tool's name starts every message; the title heads index.html.
    GalleryWriter(QString toolName, QString directory, QString title);

    // Takes the widget (deleted after the grab); an empty caption shows the state alone.
    void add(const QString& group, const QString& state, const QString& caption, QWidget* widget);

    // A picture made by the caller (a whole window, say); logical size = image size
    // divided by its device pixel ratio.
    void addImage(const QString& group, const QString& state, const QString& caption, const QImage& image);

    // Writes index.html and prints the summary; the tool's exit status.
    int finish();

private:
    struct Shot {
        QString group;
        QString state;
        QString caption;
        QString file;
        QSize size;
    };
    bool writeIndex() const;

    QString m_toolName;
    QString m_directory;
    QString m_title;
    QList<Shot> m_shots;
    QSet<QString> m_files;
    int m_failures = 0;
};

// The window with a pop-up (a pop-over, a menu) drawn over it where it stands on the
// screen; the picture grows to hold a pop-up that reaches beyond the window.
QImage grabWithPopup(QWidget* window, QWidget* popup);

// Reads "--scale N" (1 by default) from the raw command line and sets the device pixel
// ratio the pictures are drawn at. Must run before the application object exists, since
// the platform reads its scale factor once, at start.
void applyScaleFromArguments(int argc, char** argv);

// Reads the command line (--out DIR, required; --scale N, see above) and makes that folder: the folder, or
// a null text after a message, with the exit status in *status (2 without --out, 1
// when the folder cannot be made).
QString outputFolderFromArguments(const QCoreApplication& app, const QString& toolName, const QString& description, int* status);

}  // namespace gallery_common
