#pragma once
// Asks which connect account the picked report files belong to. The accounts are
// those of the context's active service account; the preselected one (when it
// still exists) is selected and scrolled to the first time the dialog becomes
// active, never again. "Import" needs a selected row. Main thread.

#include "desktop/kit/dialog_base.h"
#include "desktop/dialogs/dialog_models.h"

#include "platform/store/object_id.h"

class QPushButton;
class QTableView;

class KXSelectAccountDialogControllerDelegate {
public:
    virtual ~KXSelectAccountDialogControllerDelegate() = default;
    virtual void accountSelected(const std::shared_ptr<TVKConnectAccount>& account) = 0;
    virtual void noAccountSelected() = 0;
};

class KXSelectAccountDialogController : public KXDialogController {
    Q_OBJECT
public:
    // The delegate is not owned and must outlive the dialog's answer.
    KXSelectAccountDialogController(DialogPresenter presenter, KXSelectAccountDialogControllerDelegate* delegate,
                                    const platform::store::ObjectId& preselectedAccountId, const ManagedObjectContextPtr& context,
                                    QObject* parent = nullptr);

    QString nibName() const override { return QStringLiteral("SelectAccountDialogView"); }

    const QList<std::shared_ptr<TVKConnectAccount>>& accounts() const { return m_model.accounts(); }
    const std::shared_ptr<TVKConnectAccount>& preselectedAccount() const { return m_preselectedAccount; }
    // The account of the selected row; null without a selection.
    std::shared_ptr<TVKConnectAccount> selectedAccount() const;
    bool hasLoaded() const { return m_hasLoaded; }

    QTableView* tableView() const { return m_tableView; }
    QPushButton* importButton() const { return m_importButton; }

    // Hides, then tells the delegate the selected account; nothing without one.
    void import();
    // Hides, then tells the delegate noAccountSelected.
    void cancel();

protected:
    void loadView(QDialog* window) override;
    void windowDidBecomeKey() override;
    void cancelled() override;

private:
    void updateImportButton();

    KXSelectAccountDialogControllerDelegate* m_delegate;
    ManagedObjectContextPtr m_context;
    KXAccountListModel m_model;
    std::shared_ptr<TVKConnectAccount> m_preselectedAccount;
    bool m_hasLoaded = false;
    QTableView* m_tableView = nullptr;
    QPushButton* m_importButton = nullptr;
};
