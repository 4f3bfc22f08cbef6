#pragma once
// The document's commands, from the menus and the account windows: each download
// and import goes to the import manager behind the sign-in gate, with the account
// of the main window; the export, backup, vendor-ids and add-account commands open
// their dialogs; and whether a command can run now (none while a download runs).
// The menu commands are one table of rows, from which the main menu is built.
// Owned by the document; main thread.

#include "desktop/app/command_table.h"
#include "desktop/shell/app_services.h"

#include "common/download_import/import_step_factory.h"

#include "platform/foundation/error.h"
#include "platform/store/object_id.h"

#include <QObject>

#include <functional>
#include <memory>

class AccountWindowRegistry;
class ImportManager;
class PreferencesSheets;
class ReportStore;
class SignInGate;
class TVKDocument;

class DocumentCommandRouter : public QObject, public DocumentCommands {
    Q_OBJECT
public:
    // The document's menu commands, one row each, in menu order.
    using Row = CommandRow<DocumentCommandRouter>;
    static std::span<const Row> table();

    struct Parts {
        TVKDocument* document = nullptr;  // the store and its message log
        AppServices* services = nullptr;  // the sheets, the alerts, the download flag
        std::shared_ptr<ImportManager> importManager;
        std::shared_ptr<ReportStore> reportStore;
        SignInGate* gate = nullptr;
        AccountWindowRegistry* windows = nullptr;
        // An alert made from an error (a backup that did not copy everything).
        std::function<void(const platform::Error& error)> presentError;
    };
    // Every part outlives the router.
    explicit DocumentCommandRouter(Parts parts, QObject* parent = nullptr);
    ~DocumentCommandRouter() override;

    // DocumentCommands
    void downloadAll() override;
    void downloadReports() override;
    void downloadRankings() override;
    void downloadReviews() override;
    void setConnectAccountForWindow(const platform::store::ObjectId& account, QWidget* window) override;
    void showAddAccountDialog() override;
    void manageAccounts() override;
    bool canShowAddAccountDialog() const override { return true; }
    bool canManageAccounts() const override { return bool(m_showAccountPreferences); }

    // What manageAccounts opens: the preferences at the Accounts tab (the delegate's).
    void setShowAccountPreferences(std::function<void()> show) { m_showAccountPreferences = std::move(show); }
    void importDataFromFiles();
    void importDataForAccount(const platform::store::ObjectId& account);
    // The export sheet, made on first use (on a main-queue child of the root) and kept.
    void showExportDialog();
    // Copies every stored report into the backup folder of the preferences, off the
    // main thread; failed copies are recorded for the retry step.
    void backupReports();
    // The vendor-ids dialog, made on first use and kept.
    void setVendorIds();
    void reloadReports();
    void updateIconsAndCategories();
    bool needsReimport();
    void reimportIfNecessary();
    // The reports reloaded in the display currency; the application is told the
    // reload is the currency's while it starts (the preferences stay open for it).
    void currencyChanged();
    void setEndDateToToday();

    // The rule of the command's row (NO for a name of no row).
    bool validateCommand(const QString& name) const;
    // YES while the application or the import manager runs a download.
    bool downloadInProgress() const;

private:
    // The manager's call once the sign-in gate let it through (if the manager is still there).
    void behindTheGate(std::function<void(ImportManager&)> call);
    platform::store::ObjectId accountForDownload() const;
    ImportStepFactory::ProductIds productIdsOfAccount(const platform::store::ObjectId& account);

    Parts m_parts;
    std::function<void()> m_showAccountPreferences;
    std::shared_ptr<PreferencesSheets> m_addAccountSheets;
};
