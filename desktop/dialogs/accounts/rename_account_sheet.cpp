/*
 * Runs a rename from the name field to the service's answer. showSheetInWindow loads one request
 * into the members, validate turns each change of the name into a problem text that decides
 * whether Rename is enabled, and didEndSheet receives both endings. Code 0 answers the callback at
 * once; code 1 sends the request with its own copies of name and callback, because a later showing
 * overwrites the members before a slow answer arrives.
 */
#include "desktop/dialogs/accounts/rename_account_sheet.h"

#include "desktop/dialogs/accounts/account_names.h"
#include "desktop/kit/modal_dialog_button.h"
#include "desktop/shell/alerts.h"

#include "common/document/tvk_document.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/tarvek/tarvek_service.h"
#include "platform/store/managed_object_context.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QString TVKRenameAccountWindowController::errorInformativeText() {
    return QStringLiteral("Please contact ") + TVKDocument::kSupportAddress + QStringLiteral(" for help resolving this problem.");
}

TVKRenameAccountWindowController::TVKRenameAccountWindowController(DialogPresenter presenter,
                                                                   std::shared_ptr<TarvekService> service, QObject* parent)
    : KXDialogController(std::move(presenter), parent), m_service(std::move(service)), m_alerts(std::make_shared<Alerts>()) {}

TVKRenameAccountWindowController::~TVKRenameAccountWindowController() = default;

// A null argument keeps the present alerts, so m_alerts is never null and showErrorSheet can use
// it unchecked.
void TVKRenameAccountWindowController::setAlerts(std::shared_ptr<Alerts> alerts) {
    if (alerts) m_alerts = std::move(alerts);
}

void TVKRenameAccountWindowController::showSheetInWindow(QWidget* parentWindow, const AccountPtr& account, Callback callback,
                                                         const QString& proposedName) {
    if (showing()) {
        // The rename still open ends as a cancel, so its caller is answered.
        hide();
        // Must run before the members are replaced below: m_callback still belongs to the earlier
        // caller here, and that caller is the one to hear the cancel.
        didEndSheet(0);
    }
    m_account = account;
    m_callback = std::move(callback);
    m_parentWindow = parentWindow;
    // With an account named "Shop", a proposal of "Shop 2" starts the field at "Shop 2" and an
    // empty proposal starts it at "Shop". Without either the name is empty, which validate
    // refuses.
    m_accountName = !proposedName.isEmpty() ? proposedName : account ? account->name() : QString();
    validate();
    QDialog* sheet = window();
    // Done before show() because setParent hides a widget and a change of modality has no effect
    // on a visible window. A presenter with its own showSheet does the placing itself, so the
    // dialog is left alone then.
    if (parentWindow && !presenter().showSheet && sheet->parentWidget() != parentWindow) {
        sheet->setParent(parentWindow, Qt::Sheet);
        sheet->setWindowModality(Qt::WindowModal);
    }
    show();
    if (m_nameField) {
        m_nameField->setFocus();
        m_nameField->selectAll();
    }
}

void TVKRenameAccountWindowController::setAccountName(const QString& name) {
    if (name == m_accountName) return;
    m_accountName = name;
    validate();
}

// Recomputes the problem text from the name and account; an empty text means the name may be sent.
// Both must therefore be set before this is called.
void TVKRenameAccountWindowController::validate() {
    const bool before = canRename();
    const auto context = m_account && m_account->context() ? m_account->context()->weak_from_this().lock() : nullptr;
    // Only this test trims. A name of two spaces is refused as empty, while " Shop" is compared
    // and later sent with its leading space. The account's own id goes along so that its unchanged
    // name does not count as taken.
    if (m_accountName.trimmed().isEmpty()) m_problem = emptyNameText();
    else if (account_names::isTaken(m_accountName, context, m_account ? m_account->objectId() : platform::store::ObjectId()))
        m_problem = account_names::kTakenText;
    else m_problem.clear();
    syncFields();
    // Emitted only when the verdict flips: going from an empty name to a taken one changes the
    // text but sends no signal.
    if (canRename() != before) emit canRenameChanged(canRename());
}

// The name field stands for the whole view: once it is set, the label and button are used
// unchecked. Before the view is built this does nothing, and loadView calls it again at its end.
void TVKRenameAccountWindowController::syncFields() {
    if (!m_nameField) return;
    // While the person types, the name came from the field and already matches. Setting it again
    // would throw the cursor to the end in the middle of an edit.
    if (m_nameField->text() != m_accountName) m_nameField->setText(m_accountName);
    m_problemLabel->setText(m_problem);
    m_problemLabel->setVisible(!m_problem.isEmpty());
    m_renameButton->setEnabled(canRename());
}

void TVKRenameAccountWindowController::rename() {
    if (!showing() || !canRename()) return;
    hide();
    didEndSheet(1);
}

void TVKRenameAccountWindowController::cancel() {
    if (!showing()) return;
    hide();
    didEndSheet(0);
}

void TVKRenameAccountWindowController::cancelled() { didEndSheet(0); }

void TVKRenameAccountWindowController::didEndSheet(int returnCode) {
    // Emptied before anything is called, so a callback that shows the sheet again can store a new
    // one without losing it, and a second ending finds nothing to call.
    const Callback callback = std::exchange(m_callback, nullptr);
    if (returnCode == 0) {
        if (callback) callback(false, QString());
        return;
    }
    const AccountPtr account = m_account;
    const QString name = m_accountName;
    platform::store::ManagedObjectContext* context = account ? account->context() : nullptr;
    const auto contextPtr = context ? context->weak_from_this().lock() : nullptr;
    const auto serviceAccount = contextPtr ? TVKTarvekAccount::sharedAccountForContext(contextPtr) : nullptr;
    // Also covers a missing account: without one there is no context and so no service account,
    // and the account->uuid() below is not reached.
    if (!m_service || !serviceAccount) {
        qWarning("TVKRenameAccountWindowController: no service account is signed in; nothing was renamed");
        showErrorSheet();
        return;
    }
    // The answer may come after the controller is gone. The callback is held by the lambda and
    // still hears of a success; only the alert needs the controller and is skipped.
    QPointer<TVKRenameAccountWindowController> self(this);
    m_service->updateConnectAccount(
        {{QStringLiteral("uuid"), account->uuid()}, {QStringLiteral("name"), name}}, serviceAccount,
        [self, callback, name](bool success, const QJsonValue& result, const platform::Error& error) {
            if (success) {
                if (callback) callback(true, name);
                return;
            }
            qWarning("Failed to rename connect account: %s",
                     qPrintable(
                         !error.isNull()
                             ? error.debugString()
                             : QString::fromUtf8(QJsonDocument::fromVariant(result.toVariant()).toJson(QJsonDocument::Compact))));
            if (self) self->showErrorSheet();
        });
}

void TVKRenameAccountWindowController::showErrorSheet() {
    Alert alert;
    alert.name = QStringLiteral("RenameFailedAlert");
    alert.message = errorMessage();
    alert.information = errorInformativeText();
    m_alerts->show(m_parentWindow, alert);
}

void TVKRenameAccountWindowController::loadView(QDialog* sheet) {
    sheet->setWindowTitle(tr("Rename Account"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);
    auto* title = new QLabel(tr("Enter a new name for the account:"), sheet);
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    m_nameField = new QLineEdit(sheet);
    m_nameField->setAccessibleName(tr("Account Name"));
    m_nameField->setMinimumWidth(300);
    layout->addWidget(m_nameField);
    m_problemLabel = new QLabel(sheet);
    m_problemLabel->setTextFormat(Qt::PlainText);
    m_problemLabel->setWordWrap(true);
    m_problemLabel->setAccessibleName(tr("Name Problem"));
    QPalette palette = m_problemLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    m_problemLabel->setPalette(palette);
    layout->addWidget(m_problemLabel);
    layout->addSpacing(4);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new TVKModalDialogButton(tr("Cancel"), sheet);
    cancelButton->setAccessibleName(tr("Cancel"));
    // Without auto-default, Cancel does not take Return away from Rename when it gains the focus.
    cancelButton->setAutoDefault(false);
    m_renameButton = new TVKModalDialogButton(tr("Rename"), sheet);
    m_renameButton->setAccessibleName(tr("Rename"));
    m_renameButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_renameButton);
    layout->addLayout(buttons);
    // textEdited reports typing only, so the setText in syncFields does not come back here as a
    // new name.
    connect(m_nameField, &QLineEdit::textEdited, this, &TVKRenameAccountWindowController::setAccountName);
    connect(cancelButton, &QPushButton::clicked, this, &TVKRenameAccountWindowController::cancel);
    connect(m_renameButton, &QPushButton::clicked, this, &TVKRenameAccountWindowController::rename);
    syncFields();
}
