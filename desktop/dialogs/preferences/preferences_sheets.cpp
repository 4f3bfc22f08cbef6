/*
 * Opens the account dialogs and the picture chooser for the preferences and turns their different
 * answers into plain callbacks. One StandardSheets object takes the presenter, service, root
 * context and alerts out of the application's services once, at construction, and hands them to
 * the dialogs it makes. Credentials and rename dialogs live for one question and delete
 * themselves, while the add-account dialog is kept and reused until the object goes.
 */
#include "desktop/dialogs/preferences/preferences_sheets.h"

#include "desktop/dialogs/accounts/add_account_sheet.h"
#include "desktop/dialogs/accounts/rename_account_sheet.h"
#include "desktop/dialogs/sign_in/authentication_dialog.h"
#include "desktop/support/file_panels.h"

#include "common/document/tvk_document.h"
#include "common/services/remote/remote_services.h"

#include "common/model/tvk_connect_account.h"

#include <QImageReader>
#include <QPointer>
#include <QTimer>
#include <QtDebug>

namespace {

class StandardSheets : public PreferencesSheets {
public:
    // Remotes and the document may both be missing; the service or the root context is then null
    // and is passed on as null to the dialogs. A service that appears later is not picked up,
    // because these values are read only here.
    StandardSheets(const AppServices& services, AccountAddedHook accountAdded)
        : m_presenter{services.showSheet, services.hideSheet},
          m_service(services.remotes ? services.remotes->service() : nullptr),
          m_root(services.document ? services.document->managedObjectContext() : nullptr),
          m_alerts(services.alerts),
          m_accountAdded(std::move(accountAdded)) {}

    void showCredentials(QWidget* window, const QString& accountName, const QString& userName, const QString& password,
                         CredentialsDone done) override {
        // A fresh sheet each time; it goes when it has answered.
        auto* sheet = new KXAuthenticationDialogController(m_presenter, m_service);
        // The sheet is freed with deleteLater, not delete, because this callback is called from
        // inside the sheet and the typed strings are references to its members. They must stay
        // valid until done has returned.
        sheet->showInWindow(window, accountName, userName, password,
                            [sheet, done](bool confirmed, const QString& typedUser, const QString& typedPassword) {
                                sheet->deleteLater();
                                if (done) done(confirmed, typedUser, typedPassword);
                            });
    }

    void showAddAccount(QWidget* window, std::function<void(const platform::store::ObjectId&)> done) override {
        // Kept and shown again, as the sheet allows; its callback is set for each showing.
        if (!m_addSheet) {
            // Made at the first request, with the hook and the alerts set just this once; later
            // requests skip the block and reuse the dialog.
            m_addSheet = new KXAddAccountController(m_presenter, m_root, m_service);
            m_addSheet->setAccountAdded(m_accountAdded);
            m_addSheet->setAlerts(m_alerts);
        }
        // Replaces the previous caller's callback, so only the latest one is answered. A null
        // account becomes a default-made id.
        m_addSheet->setCallback([done](const std::shared_ptr<TVKConnectAccount>& account) {
            if (done) done(account ? account->objectId() : platform::store::ObjectId());
        });
        m_addSheet->showSheetInWindow(window);
    }

    void showRename(QWidget* window, const std::shared_ptr<TVKConnectAccount>& account, const QString& proposedName,
                    std::function<void(bool, const QString&)> done) override {
        // A fresh sheet for each rename; it goes once the service answered or it was cancelled.
        auto* sheet = new TVKRenameAccountWindowController(m_presenter, m_service);
        sheet->setAlerts(m_alerts);
        // Two paths can delete this sheet, the service's answer and the timer after closing. The
        // guard turns null with the first deletion, so the later path finds nothing to touch.
        QPointer<TVKRenameAccountWindowController> guard(sheet);
        QObject::connect(sheet, &KXDialogController::showingChanged, sheet, [guard](bool showing) {
            // A refused rename shows its own alert and never calls back: the sheet is
            // dropped a while after it closed rather than kept for ever.
            if (!showing && guard) QTimer::singleShot(kRenameSheetLifetimeMs, guard.data(), &QObject::deleteLater);
        });
        sheet->showSheetInWindow(
            window, account,
            [guard, done](bool success, const QString& name) {
                if (guard) guard->deleteLater();
                if (done) done(success, name);
            },
            proposedName);
    }

    // The kept sheet was given no parent here, so it is deleted by hand. The QPointer reads null
    // if the sheet has already gone, and deleting null does nothing.
    ~StandardSheets() override { delete m_addSheet.data(); }

    void chooseImageFile(QWidget*, std::function<void(const std::optional<QString>&)> done) override {
        QStringList extensions;
        // The extensions come from Qt's installed image plugins, so the panel offers what this
        // build can read instead of a fixed list.
        for (const QByteArray& format : QImageReader::supportedImageFormats()) extensions << QString::fromLatin1(format);
        kxf_browseFilesWithExtensions(extensions, QStringLiteral("Choose an Icon"), false, QStringLiteral("Choose"),
                                      [done](const std::optional<QStringList>& paths) {
                                          if (!done) return;
                                          // Only the first path is used. No list and an empty list
                                          // both count as a cancel.
                                          if (paths && !paths->isEmpty()) done(paths->first());
                                          else done(std::nullopt);
                                      });
    }

private:
    // Only what the sheets use: the document's services are not kept alive from here.
    static constexpr int kRenameSheetLifetimeMs = 60000;
    DialogPresenter m_presenter;
    std::shared_ptr<TarvekService> m_service;
    ManagedObjectContextPtr m_root;
    std::shared_ptr<Alerts> m_alerts;
    AccountAddedHook m_accountAdded;
    QPointer<KXAddAccountController> m_addSheet;
};

}  // namespace

std::shared_ptr<PreferencesSheets> makeStandardPreferencesSheets(const AppServices& services, AccountAddedHook accountAdded) {
    return std::make_shared<StandardSheets>(services, std::move(accountAdded));
}
