// The store-upgrade progress window, before its message is set and while it runs.
#include "tools/screen_gallery/gallery_migration.h"

#include "tools/gallery_common/gallery_writer.h"

#include "desktop/app/migration_progress_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

QImage grabProgress(TVKMigrationProgressWindowController& controller) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 80) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return controller.window()->grab().toImage();
}

}  // namespace

void addMigrationShots(gallery_common::GalleryWriter& writer) {
    TVKMigrationProgressWindowController empty;
    empty.show();
    writer.addImage("migration_progress", "empty", "shown before any message: an empty label", grabProgress(empty));
    empty.hide();

    TVKMigrationProgressWindowController running;
    running.show();
    running.setProgressMessage(QStringLiteral("Upgrading your data. This may take a few minutes."));
    writer.addImage("migration_progress", "running", "the store being upgraded", grabProgress(running));
    running.hide();
}
