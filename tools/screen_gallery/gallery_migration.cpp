// The store-upgrade progress window, before its message is set and while it runs; and
// the first-launch window's upgrade stage with its own texts: the upgrade, the copy,
// the reimport and the failure alert that ends the application.
#include "tools/screen_gallery/gallery_migration.h"

#include "tools/gallery_common/gallery_writer.h"

#include "desktop/app/migration_progress_window.h"
#include "desktop/app/tarvek_document.h"
#include "desktop/dialogs/first_launch/first_launch_rules.h"
#include "desktop/dialogs/first_launch/first_launch_upgrade_stage.h"
#include "desktop/dialogs/first_launch/first_launch_window_controller.h"

#include "common/document/tvk_document.h"
#include "common/migration/first_launch_upgrade.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QThread>

#include <cstdio>

namespace {

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

QImage grabProgress(TVKMigrationProgressWindowController& controller) {
    settle(80);
    return controller.window()->grab().toImage();
}

QImage grabStage(TVKFirstLaunchWindowController& controller, int settleMs = 120) {
    settle(settleMs);
    return controller.window()->grab().toImage();
}

void addUpgradeStageShots(gallery_common::GalleryWriter& writer, TarvekDocument& document) {
    TVKFirstLaunchWindowController::Environment environment;
    environment.services = document.services();
    environment.services.remotes = nullptr;  // nothing leaves the gallery
    environment.slideDurationMs = 0;
    TVKFirstLaunchWindowController controller(environment);
    controller.window()->setAttribute(Qt::WA_DontShowOnScreen);
    const QString group = QStringLiteral("first_launch_upgrade");

    controller.previewStage(first_launch::kUpgradeStage);
    controller.setNextVisible(false);
    controller.setBar(true, std::nullopt);
    controller.setProgressTitle(FirstLaunchUpgrade::kUpgradeTitle);
    controller.setProgressMessage(FirstLaunchUpgrade::kUpgradeMessage);
    writer.addImage(group, "upgrading", "the previous version's database brought to its last schema, moving bar",
                    grabStage(controller));

    controller.setProgressMessage(FirstLaunchUpgrade::kCopyMessage);
    writer.addImage(group, "copying", "its data copied into the store", grabStage(controller));
    const QImage failedUnder = grabStage(controller);

    controller.setProgressTitle(FirstLaunchUpgrade::kReimportTitle);
    controller.setProgressMessage(QStringLiteral("Importing report 3 of 8 for My Account..."));
    controller.setBar(true, 0.4);
    // The bar moves to its value over a moment.
    writer.addImage(group, "reimporting", "the stored reports imported again, part way", grabStage(controller, 900));

    // The alert the stage shows; dismissing it quits, so the gallery takes it away
    // without an answer.
    TVKFirstLaunchUpgradeStage::showFailureAlert(
        controller.services().alerts, controller.window(), FirstLaunchUpgrade::kFailureMessage,
        QStringLiteral("Please contact ") + TVKDocument::kSupportAddress + QStringLiteral(" to resolve this issue."), {});
    settle(120);
    auto* alert = controller.window()->findChild<QMessageBox*>();
    if (alert) {
        const QImage alertImage = alert->grab().toImage();
        writer.addImage(group, "failure_alert", "the failure alert: its one button quits the application", alertImage);
        // Over the window it stands on, centred as the window system places a modal
        // alert over its window, with a frame and a shadow where the window system
        // would draw its own.
        QImage over = failedUnder;
        {
            QPainter painter(&over);
            painter.setRenderHint(QPainter::Antialiasing);
            const QSize logical = alertImage.deviceIndependentSize().toSize();
            const QSize window = over.deviceIndependentSize().toSize();
            const QRect frame(QPoint((window.width() - logical.width()) / 2, (window.height() - logical.height()) / 2), logical);
            for (int i = 1; i <= 6; ++i) painter.fillRect(frame.adjusted(-i, -i + 3, i, i + 3), QColor(0, 0, 0, 10));
            painter.drawImage(frame.topLeft(), alertImage);
            painter.setPen(QColor(0, 0, 0, 90));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(frame).adjusted(-0.5, -0.5, 0.5, 0.5));
        }
        writer.addImage(group, "failure", "a failed upgrade: the alert over the stage", over);
        QObject::disconnect(alert, &QMessageBox::finished, nullptr, nullptr);
        delete alert;
    } else {
        std::fprintf(stderr, "screen_gallery: the upgrade stage showed no failure alert\n");
        writer.addImage(group, "failure", "MISSING: no failure alert", QImage());
    }
    controller.window()->hide();
}

}  // namespace

void addMigrationShots(gallery_common::GalleryWriter& writer, TarvekDocument& document) {
    TVKMigrationProgressWindowController empty;
    empty.show();
    writer.addImage("migration_progress", "empty", "shown before any message: an empty label", grabProgress(empty));
    empty.hide();

    TVKMigrationProgressWindowController running;
    running.show();
    running.setProgressMessage(QStringLiteral("Upgrading your data. This may take a few minutes."));
    writer.addImage("migration_progress", "running", "the store being upgraded", grabProgress(running));
    running.hide();

    addUpgradeStageShots(writer, document);
}
