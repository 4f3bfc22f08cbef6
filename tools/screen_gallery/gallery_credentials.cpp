// The credentials sheet: the single mode empty and filled in, and the list mode on an
// account of the data folder (its name and user name; a password from a keychain of
// the gallery's own, so the person's keychain is never read).
#include "tools/screen_gallery/gallery_credentials.h"

#include "tools/gallery_common/gallery_writer.h"

#include "desktop/app/tarvek_document.h"
#include "desktop/dialogs/sign_in/authentication_dialog.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "platform/keychain/memory_keychain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

// Fits the dialog to its current content, then gives the event loop 80 ms to lay out and paint
// before the grab.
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

// Swaps the process-wide keychain for one in memory before any sheet opens or password is set, and
// resets it at the end. That reset must be reached on every path, so a missing account skips the
// list shot instead of returning.
void addCredentialsShots(gallery_common::GalleryWriter& writer, TarvekDocument& document,
                         const platform::store::ObjectId& accountId) {
    platform::Keychain::setShared(std::make_shared<platform::MemoryKeychain>());
    {
        KXAuthenticationDialogController sheet({}, nullptr);
        sheet.showInWindow(nullptr, QString(), QString(), QString(), {});
        writer.addImage("credentials", "single_empty", "one account, nothing typed: Log In disabled", grabSheet(sheet));
        // Ends the first request so that the same controller can be shown again with its fields
        // filled in.
        sheet.cancelLogin();
        sheet.showInWindow(nullptr, QStringLiteral("Sales Europe"), QStringLiteral("seller@example.com"),
                           QStringLiteral("password"), {});
        writer.addImage("credentials", "single_filled", "one account, filled in", grabSheet(sheet));
        sheet.cancelLogin();
    }
    const ManagedObjectContextPtr context = tvk_mainThreadChildContext(document.managedObjectContext());
    auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    if (account) {
        // The account's own user name is kept if it has one; the sample only fills a gap. The
        // rollback below takes it out again.
        if (account->userName().isEmpty()) account->setUserName(QStringLiteral("seller@example.com"));
        account->setPassword(QStringLiteral("password"));
        KXAuthenticationDialogController sheet({}, nullptr);
        sheet.authorizeAccounts({account}, nullptr, {});
        writer.addImage("credentials", "list_account", "the list: the account's name, its stored user name and password",
                        grabSheet(sheet));
        // The sheet is closed before the rollback, while the account it asks about still has the
        // values shown.
        sheet.cancelLogin();
        context->rollback();
    }
    platform::Keychain::setShared(nullptr);
}
