#pragma once
// Edits the vendor identifiers of the active service account's connect accounts,
// listed by name, in a context the dialog keeps between showings (a main-queue
// child of the root).
//
// Nothing it did not save outlives a showing: closing without saving, or a save
// that fails, rolls the context back; and each showing first drops what the
// context held, so the accounts are read afresh from the root (values saved
// elsewhere meanwhile show, and a later save never writes stale ones). Main thread.

#include "desktop/kit/dialog_base.h"
#include "desktop/dialogs/dialog_models.h"

#include "platform/foundation/error.h"

class QTableView;

class KXVendorIdsDialogController : public KXDialogController {
    Q_OBJECT
public:
    // errorPresenter shows a failed save to the user (may be empty: logged only).
    KXVendorIdsDialogController(DialogPresenter presenter, const ManagedObjectContextPtr& context,
                                std::function<void(const platform::Error&)> errorPresenter = {},
                                QObject* parent = nullptr);

    QString nibName() const override { return QStringLiteral("VendorIdsDialog"); }
    const ManagedObjectContextPtr& context() const { return m_context; }
    const QList<std::shared_ptr<TVKConnectAccount>>& accounts() const { return m_model.accounts(); }
    KXVendorIdsModel* model() { return &m_model; }
    QTableView* tableView() const { return m_tableView; }

    // Reads the accounts afresh, then shows the dialog.
    void show() override;
    // Saves the context into its parent, then hides. A failed save is shown and
    // rolled back, and the dialog hides all the same.
    void save();
    // Hides without saving; the edits are dropped.
    void close() override;

protected:
    void loadView(QDialog* window) override;
    void cancelled() override;

private:
    ManagedObjectContextPtr m_context;
    std::function<void(const platform::Error&)> m_presentError;
    KXVendorIdsModel m_model;
    QTableView* m_tableView = nullptr;
};
