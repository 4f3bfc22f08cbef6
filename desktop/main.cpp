/*
 * Opens one main window whose whole content is a centred notice, and runs Qt's event loop until
 * the application quits.
 */
#include "desktop/application.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(desktop::applicationName());
    QApplication::setOrganizationName(desktop::applicationName());

    QMainWindow window;
    window.setWindowTitle(desktop::applicationName());
    auto* label = new QLabel(QObject::tr("Tarvek is starting up. Account windows are not built yet."));
    label->setAlignment(Qt::AlignCenter);
    // The window takes ownership of the label here, so nothing deletes it by hand.
    window.setCentralWidget(label);
    window.resize(800, 500);
    window.show();
    return app.exec();
}
