/*
 * Uses the context as a scratch pad for one showing. show() empties it and fills the table model
 * from it, save() writes its changes to the store, and close() and cancelled() roll them back. The
 * order in show() matters, since the model holds account objects that belong to the context.
 */
#include "desktop/dialogs/accounts/vendor_ids_dialog.h"

#include "desktop/kit/modal_dialog_button.h"
#include "desktop/shell/screen_save.h"

#include "common/model/tvk_connect_account.h"
#include "platform/store/managed_object_context.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

KXVendorIdsDialogController::KXVendorIdsDialogController(DialogPresenter presenter, const ManagedObjectContextPtr& context,
                                                         std::shared_ptr<Alerts> alerts, QObject* parent)
    : KXDialogController(std::move(presenter), parent), m_context(context), m_alerts(std::move(alerts)) {}

void KXVendorIdsDialogController::show() {
    // A second call while the dialog is open must stop here, or the rollback below would drop the
    // edits in progress.
    if (showing()) return;
    if (m_context) {
        // Whatever the context still holds is older than the root: read everything again.
        m_model.setAccounts({});
        // The model was emptied first so that the table holds no accounts while the context lets
        // go of its objects.
        m_context->rollback();
        m_context->reset();
    }
    m_model.setAccounts(tvk_connectAccountsByName(m_context));
    KXDialogController::show();
}

void KXVendorIdsDialogController::save() {
    // A refused save is told on the parent window, as the dialog itself is about to hide.
    QWidget* anchor = isViewLoaded() ? window()->parentWidget() : nullptr;
    if (m_context && m_context->hasChanges()) screens::saveOrReport(m_context, m_alerts, anchor);
    if (isViewLoaded()) window()->setResult(QDialog::Accepted);
    // Names the base close because this class's own would first roll the context back.
    KXDialogController::close();
}

void KXVendorIdsDialogController::close() {
    if (m_context) m_context->rollback();
    KXDialogController::close();
}

void KXVendorIdsDialogController::cancelled() {
    if (m_context) m_context->rollback();
}

void KXVendorIdsDialogController::loadView(QDialog* window) {
    window->setWindowTitle(tr("Vendor IDs"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);

    auto* message = new QLabel(tr("The vendor ID of each account:"), window);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);

    m_tableView = new QTableView(window);
    m_tableView->setAccessibleName(tr("Vendor IDs"));
    m_tableView->setModel(&m_model);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::SelectedClicked);
    // Section modes need the model's columns to exist, so setModel comes earlier. The vendor ID
    // column keeps 140 pixels and the other two share the rest: at the minimum width of 520 that
    // is about 190 each, less the frame and any scroll bar.
    m_tableView->horizontalHeader()->setSectionResizeMode(KXVendorIdsModel::NameColumn, QHeaderView::Stretch);
    m_tableView->horizontalHeader()->setSectionResizeMode(KXVendorIdsModel::ReportVendorsColumn, QHeaderView::Stretch);
    m_tableView->horizontalHeader()->setSectionResizeMode(KXVendorIdsModel::VendorIdColumn, QHeaderView::Fixed);
    m_tableView->horizontalHeader()->resizeSection(KXVendorIdsModel::VendorIdColumn, 140);
    m_tableView->verticalHeader()->hide();
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setMinimumSize(520, 180);
    layout->addWidget(m_tableView, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new TVKModalDialogButton(tr("Cancel"), window);
    cancelButton->setAccessibleName(tr("Cancel"));
    auto* saveButton = new TVKModalDialogButton(tr("Save"), window);
    saveButton->setAccessibleName(tr("Save"));
    saveButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);
    // Reaches the close() of this class, so Cancel rolls the edits back before hiding.
    connect(cancelButton, &QPushButton::clicked, this, &KXVendorIdsDialogController::close);
    connect(saveButton, &QPushButton::clicked, this, &KXVendorIdsDialogController::save);
}
