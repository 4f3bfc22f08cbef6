// The export sheet for each type: the report types without filters, "Rankings"
// with its dates, "Reviews" with dates and the product list (one product ticked,
// the all-products switch off).
#include "tools/screen_gallery/gallery_export.h"

#include "tools/gallery_common/gallery_writer.h"

#include "desktop/app/tarvek_document.h"
#include "desktop/dialogs/export/export_controller.h"

#include "common/download_import/steps_reports/report_store.h"
#include "common/model/managed_object_extensions.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QThread>

namespace {

// Keeps the event loop running for ms milliseconds, so that the sheet's new layout is done before
// it is rendered.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

}  // namespace

// One sheet is switched through the export types, so a setting made for one type is still there
// for those after it.
void addExportShots(gallery_common::GalleryWriter& writer, TarvekDocument& document, const platform::store::ObjectId& accountId) {
    KXExportController dialog({}, tvk_mainThreadChildContext(document.managedObjectContext()), document.reportStore().basePath(),
                              accountId, ExportPanels{});
    dialog.show();
    static const char* kStates[] = {"original_reports", "original_reports_archive", "rankings", "reviews"};
    // The type is also the index into kStates, so that array needs a name for every exporter, in
    // the order of the enumeration.
    for (int type = 0; type < KXExportController::kExporterCount; ++type) {
        dialog.setSelectedExporterIndex(type);
        if (type == KXExportController::Reviews) {
            // Turned off before the first product is ticked, so that the product list is what
            // decides the export when the picture is taken.
            dialog.setExportAllProducts(false);
            dialog.setProductSelected(0, true);
        }
        settle(80);
        writer.addImage(QStringLiteral("export"), QString::fromLatin1(kStates[type]), KXExportController::exporterName(type),
                        dialog.window()->grab().toImage());
    }
    dialog.close();
}
