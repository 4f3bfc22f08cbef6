/*
 * Offers the accounts in a one-column style table and reports the choice to a delegate. The list
 * and the preselected account are fetched once, in the constructor; loadView builds the table over
 * that list, and the first activation selects the preselected row. The table's selection is the
 * only record of the choice: the Import button and import() both read it through selectedAccount.
 */
#include "desktop/dialogs/accounts/select_account_dialog.h"

#include "desktop/kit/modal_dialog_button.h"

#include "common/model/tvk_connect_account.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

KXSelectAccountDialogController::KXSelectAccountDialogController(DialogPresenter presenter,
                                                                 KXSelectAccountDialogControllerDelegate* delegate,
                                                                 const platform::store::ObjectId& preselectedAccountId,
                                                                 const ManagedObjectContextPtr& context, QObject* parent)
    : KXDialogController(std::move(presenter), parent), m_delegate(delegate), m_context(context) {
    m_model.setAccounts(tvk_connectAccountsByName(context));
    // With a null id or no context the preselected account stays null, as it does when the id
    // leads to no connect account.
    if (!preselectedAccountId.isNull() && context)
        m_preselectedAccount =
            std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, preselectedAccountId));
}

// Answers null before the view exists as well as without a selection. The row is checked against
// the list: with three accounts, rows 0 to 2 are answered and anything beyond gives null.
std::shared_ptr<TVKConnectAccount> KXSelectAccountDialogController::selectedAccount() const {
    if (!m_tableView || !m_tableView->selectionModel()) return nullptr;
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= accounts().size()) return nullptr;
    return accounts().at(rows.first().row());
}

void KXSelectAccountDialogController::loadView(QDialog* window) {
    window->setWindowTitle(tr("Select Account"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);

    auto* message = new QLabel(tr("Which account do the reports belong to?"), window);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);

    m_tableView = new QTableView(window);
    m_tableView->setAccessibleName(tr("Accounts"));
    m_tableView->setModel(&m_model);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->setShowGrid(false);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setMinimumSize(320, 160);
    layout->addWidget(m_tableView, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new TVKModalDialogButton(tr("Cancel"), window);
    cancelButton->setAccessibleName(tr("Cancel"));
    m_importButton = new TVKModalDialogButton(tr("Import"), window);
    m_importButton->setAccessibleName(tr("Import"));
    m_importButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_importButton);
    layout->addLayout(buttons);

    connect(cancelButton, &QPushButton::clicked, this, &KXSelectAccountDialogController::cancel);
    connect(m_importButton, &QPushButton::clicked, this, &KXSelectAccountDialogController::import);
    // The clicked index is ignored because import() reads the selection, and returns quietly if
    // there is none.
    connect(m_tableView, &QAbstractItemView::doubleClicked, this, [this] { import(); });
    // Has to follow setModel, which gives the view a new selection model; a connection made to an
    // earlier one would hear nothing.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &KXSelectAccountDialogController::updateImportButton);
    // No row is selected at this point, so Import starts disabled until selectionChanged reports
    // one.
    updateImportButton();
}

void KXSelectAccountDialogController::updateImportButton() {
    if (m_importButton) m_importButton->setEnabled(selectedAccount() != nullptr);
}

void KXSelectAccountDialogController::windowDidBecomeKey() {
    if (m_hasLoaded) return;
    // Set before the lookup, so the first activation uses up the one chance even when no row is
    // found. Later activations, such as returning from another window, leave the person's own
    // selection alone.
    m_hasLoaded = true;
    const int row = m_model.rowOfAccount(m_preselectedAccount);
    if (row < 0 || !m_tableView) return;
    m_tableView->selectRow(row);
    m_tableView->scrollTo(m_model.index(row, 0));
}

// The account is held in a local pointer before the dialog hides, and the result is set before
// hiding too. The delegate is called last, with no member used after it.
void KXSelectAccountDialogController::import() {
    const std::shared_ptr<TVKConnectAccount> account = selectedAccount();
    if (!account) return;
    if (QDialog* dialog = window()) dialog->setResult(QDialog::Accepted);
    hide();
    if (m_delegate) m_delegate->accountSelected(account);
}

void KXSelectAccountDialogController::cancel() {
    if (QDialog* dialog = window()) dialog->setResult(QDialog::Rejected);
    hide();
    if (m_delegate) m_delegate->noAccountSelected();
}

// Only reports, unlike cancel(), which also sets the result and hides the dialog.
void KXSelectAccountDialogController::cancelled() {
    if (m_delegate) m_delegate->noAccountSelected();
}
