// The service log-in sheet, empty and after a sign-in that could not reach the service.
#include "tools/screen_gallery/gallery_signin.h"

#include "tools/gallery_common/gallery_writer.h"

#include "desktop/app/tarvek_document.h"
#include "desktop/dialogs/sign_in/login_sheet.h"

#include "common/model/managed_object_extensions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

QImage grabSheet(KXDialogController& sheet) {
    QDialog* window = sheet.window();
    window->adjustSize();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 80) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return window->grab().toImage();
}

}  // namespace

void addSignInShots(gallery_common::GalleryWriter& writer, TarvekDocument& document) {
    // No service: the sign-in fails at once with the text of an unreachable service.
    TVKLoginWindowController sheet({}, tvk_mainThreadChildContext(document.managedObjectContext()), nullptr);
    sheet.showLoginSheetInWindow(nullptr);
    writer.addImage("sign_in", "empty", "the empty form: Log In disabled", grabSheet(sheet));
    sheet.setEmail(QStringLiteral("seller@example.com"));
    sheet.setPassword(QStringLiteral("password"));
    sheet.login();
    writer.addImage("sign_in", "unreachable", "filled in, the service could not be reached", grabSheet(sheet));
    sheet.cancel();
}
