// The add-account sheet (empty, and with a name another account has), the rename sheet
// (the account's name, and a name refused) and the about box. Nothing is sent: the
// sheets have no service here, and are cancelled.
#include "tools/screen_gallery/gallery_accounts.h"

#include "tools/gallery_common/gallery_writer.h"

#include "desktop/app/tarvek_document.h"
#include "desktop/dialogs/about/about_box.h"
#include "desktop/dialogs/accounts/add_account_sheet.h"
#include "desktop/dialogs/accounts/rename_account_sheet.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

// Runs the event loop for 80 ms so that pending layout and paint events are handled before a grab;
// the short sleep keeps the wait from using a whole core.
void settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 80) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Sizes the window to its contents before settling, so the resize it causes is already worked off
// when the picture is taken.
QImage grabSheet(KXDialogController& sheet) {
    QDialog* window = sheet.window();
    window->adjustSize();
    settle();
    return window->grab().toImage();
}

}  // namespace

// When the id leads to no account, the rename shots are left out, while the add sheet and the
// about box are still drawn.
void addAccountShots(gallery_common::GalleryWriter& writer, TarvekDocument& document,
                     const platform::store::ObjectId& accountId) {
    // The account is looked up in a child context of its own, which is held until the function
    // ends because the sheets below use the account.
    const ManagedObjectContextPtr context = tvk_mainThreadChildContext(document.managedObjectContext());
    auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, accountId));
    {
        KXAddAccountController sheet({}, document.managedObjectContext(), nullptr);
        sheet.showSheetInWindow(nullptr);
        writer.addImage("accounts", "add_empty", "add an account: nothing typed, Done disabled", grabSheet(sheet));
        // The upper-case form differs from the stored name in letter case only. User name and
        // password are filled in as well, which leaves the name as the reason for the disabled
        // Done button.
        if (account) sheet.setAccountName(account->name().toUpper());
        sheet.setConnectUserName(QStringLiteral("seller@example.com"));
        sheet.setConnectPassword(QStringLiteral("password"));
        writer.addImage("accounts", "add_name_taken", "a name another account has, in other letters: red text, Done disabled",
                        grabSheet(sheet));
        sheet.cancel();
    }
    if (account) {
        TVKRenameAccountWindowController sheet({}, nullptr);
        sheet.showSheetInWindow(nullptr, account, {});
        writer.addImage("accounts", "rename", "rename: the account's name to change", grabSheet(sheet));
        sheet.setAccountName(QString());
        writer.addImage("accounts", "rename_empty", "rename: an empty name is refused", grabSheet(sheet));
        sheet.cancel();
    }
    TVKAboutBoxWindowController about;
    about.showPanel();
    settle();
    writer.addImage("about", "panel", "the about box, credits at the top", about.window()->grab().toImage());
    about.window()->hide();
}
