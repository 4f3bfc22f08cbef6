#pragma once
// Edits the vendor identifiers of the active service account's connect accounts,
// listed by name beside the vendor numbers their reports carry, in a context the
// dialog keeps between showings (a main-queue child of the root).
//
// Nothing it did not save outlives a showing: closing without saving rolls the
// context back, and a save the store refuses is told through the alerts and taken
// back; and each showing first drops what the
// context held, so the accounts are read afresh from the root (values saved
// elsewhere meanwhile show, and a later save never writes stale ones). Main thread.

#include "desktop/kit/dialog_base.h"
#include "desktop/dialogs/dialog_models.h"

#include <memory>

class Alerts;
class QTableView;

class KXVendorIdsDialogController : public KXDialogController {
    Q_OBJECT
public:
    // alerts tell the person of a save the store refused (may be null: not told).
    KXVendorIdsDialogController(DialogPresenter presenter, const ManagedObjectContextPtr& context,
                                std::shared_ptr<Alerts> alerts = {}, QObject* parent = nullptr);

    QString nibName() const override { return QStringLiteral("VendorIdsDialog"); }
    const ManagedObjectContextPtr& context() const { return m_context; }
    const QList<std::shared_ptr<TVKConnectAccount>>& accounts() const { return m_model.accounts(); }
    KXVendorIdsModel* model() { return &m_model; }
    QTableView* tableView() const { return m_tableView; }

    // Reads the accounts afresh, then shows the dialog.
    void show() override;
    // Saves the context into the store, then hides. A refused save is shown once on
    // the window the dialog was on and taken back; the dialog hides all the same.
    void save();
    // Hides without saving; the edits are dropped.
    void close() override;

protected:
    void loadView(QDialog* window) override;
    void cancelled() override;

private:
    ManagedObjectContextPtr m_context;
    std::shared_ptr<Alerts> m_alerts;
    KXVendorIdsModel m_model;
    QTableView* m_tableView = nullptr;
};
