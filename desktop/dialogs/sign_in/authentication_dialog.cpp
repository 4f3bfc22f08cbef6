/*
 * Asks for a store account's user name and password in a sheet, either once for a caller or for a
 * list of accounts in turn. A single question goes from showInWindow through login or cancelLogin
 * to sheetDidEnd, which answers the callback. A list goes round showNextAccount,
 * multipleAccountSheetDidEnd and updateAnswered, sending confirmed credentials to the service,
 * until finishList hands over the results. m_listMode picks the route and m_busy locks the sheet
 * while the service is working. The values live in members, and syncFields copies them to the
 * widgets.
 */
#include "desktop/dialogs/sign_in/authentication_dialog.h"

#include "desktop/kit/modal_dialog_button.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/screen_save.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/tarvek/tarvek_service.h"
#include "platform/store/managed_object_context.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

KXAuthenticationDialogController::KXAuthenticationDialogController(DialogPresenter presenter,
                                                                   std::shared_ptr<TarvekService> service, QObject* parent)
    : KXDialogController(std::move(presenter), parent), m_service(std::move(service)), m_alerts(std::make_shared<Alerts>()) {}

KXAuthenticationDialogController::~KXAuthenticationDialogController() = default;

QString KXAuthenticationDialogController::defaultMessage() {
    return QStringLiteral("Enter the iTunes Connect credentials for your account.");
}

// Called both by code that prefills the sheet and by the field as the user types. An unchanged
// value returns early, so no needless signal is sent.
void KXAuthenticationDialogController::setUserName(const QString& userName) {
    if (userName == m_userName) return;
    m_userName = userName;
    syncFields();
    emit loginEnabledChanged(loginEnabled());
}

void KXAuthenticationDialogController::setPassword(const QString& password) {
    if (password == m_password) return;
    m_password = password;
    syncFields();
    emit loginEnabledChanged(loginEnabled());
}

// Brings the widgets in line with the members. It may run before loadView has made them, hence the
// null checks; loadView calls it at its end to catch up.
void KXAuthenticationDialogController::syncFields() {
    if (m_messageLabel) m_messageLabel->setText(m_message);
    if (m_accountLabel) {
        m_accountLabel->setText(m_accountName);
        m_accountLabel->setVisible(!m_accountName.isEmpty());
    }
    if (m_userNameField) {
        // Written only when different: while the user types the texts already match, and setText
        // would throw the cursor to the end of the field.
        if (m_userNameField->text() != m_userName) m_userNameField->setText(m_userName);
        m_userNameField->setEnabled(!m_busy);
    }
    if (m_passwordField) {
        if (m_passwordField->text() != m_password) m_passwordField->setText(m_password);
        m_passwordField->setEnabled(!m_busy);
    }
    if (m_loginButton) m_loginButton->setEnabled(loginEnabled() && !m_busy);
    if (m_cancelButton) m_cancelButton->setEnabled(!m_busy);
}

void KXAuthenticationDialogController::placeSheet(QWidget* parentWindow) {
    QDialog* sheet = window();
    // The presenter's queue puts the sheet on its own window.
    if (parentWindow && !presenter().showSheet && sheet->parentWidget() != parentWindow) {
        sheet->setParent(parentWindow, Qt::Sheet);
        sheet->setWindowModality(Qt::WindowModal);
    }
    show();
    if (m_userNameField) m_userNameField->setFocus();
}

// --- Single mode ---

void KXAuthenticationDialogController::showInWindow(QWidget* parentWindow, const QString& accountName, const QString& userName,
                                                    const QString& password, Callback callback) {
    if (m_listMode) {
        // A walk owns the sheet until it finishes; the newcomer hears a cancel rather
        // than nothing.
        qWarning("KXAuthenticationDialogController: busy with a list of accounts; the request is cancelled");
        if (callback) callback(false, userName, password);
        return;
    }
    if (showing()) {
        // The question still open ends as a cancel, so its caller is answered.
        hide();
        // Must run before the new values are stored, because sheetDidEnd passes the current name,
        // password and callback. Later, the old caller would be lost and the new one answered
        // instead.
        sheetDidEnd(0);
    }
    m_accountName = accountName;
    m_message = defaultMessage();
    setUserName(userName);
    setPassword(password);
    m_callback = std::move(callback);
    // Needed although the setters sync too: they return early when name and password are
    // unchanged, and the new account name and message would not reach the labels.
    syncFields();
    placeSheet(parentWindow);
}

// Ends a single question. Code 1 means confirmed and anything else a cancel; the fields' values
// are passed either way.
void KXAuthenticationDialogController::sheetDidEnd(int returnCode) {
    // Taken out first: the callback may ask the next question on this controller.
    const Callback callback = std::exchange(m_callback, nullptr);
    if (callback) callback(returnCode == 1, m_userName, m_password);
}

// --- List mode ---

void KXAuthenticationDialogController::authorizeAccounts(const QList<AccountPtr>& accounts, QWidget* parentWindow,
                                                         FinishCallback callback) {
    // Refused with empty results, leaving the open question or running walk undisturbed.
    if (m_listMode || showing()) {
        qWarning("KXAuthenticationDialogController: a sheet is already up; the list is left unasked");
        if (callback) callback({});
        return;
    }
    m_listMode = true;
    m_finish = std::move(callback);
    m_parentWindow = parentWindow;
    m_remaining.clear();
    // Null accounts are dropped here because showNextAccount reads null as the end of the list.
    // Given A, null, B, the walk would otherwise stop after A.
    for (const AccountPtr& account : accounts)
        if (account) m_remaining << account;
    m_results.clear();
    showNextAccount();
}

// One step of the walk: takes the first remaining account and opens the sheet with its stored
// credentials. With two accounts, the third call finds the list empty and finishes.
void KXAuthenticationDialogController::showNextAccount() {
    m_current = m_remaining.isEmpty() ? nullptr : m_remaining.takeFirst();
    if (!m_current) {
        finishList();
        return;
    }
    m_message = defaultMessage();
    m_accountName = m_current->name();
    setUserName(m_current->userName());
    setPassword(m_current->password());
    syncFields();
    placeSheet(m_parentWindow);
}

// The state is cleared and the results moved to locals before the callback runs, so the callback
// can start another list or question on this controller without being refused.
void KXAuthenticationDialogController::finishList() {
    m_listMode = false;
    m_current.reset();
    m_parentWindow = nullptr;
    const Results results = std::exchange(m_results, {});
    const FinishCallback finish = std::exchange(m_finish, nullptr);
    // The typed password is not kept once the walk is over.
    setPassword(QString());
    if (finish) finish(results);
}

// Handles the end of one account's sheet. A cancelled account gets no entry in the results, which
// sets it apart from a failed one, recorded as false. When confirmed, the sheet stays up until the
// service has answered.
void KXAuthenticationDialogController::multipleAccountSheetDidEnd(int returnCode) {
    if (returnCode != 1 || !m_current) {
        hide();
        showNextAccount();
        return;
    }
    const AccountPtr account = m_current;
    const QString userName = m_userName;
    platform::store::ManagedObjectContext* context = account->context();
    // The account gives a bare pointer, while the lookup needs shared ownership. The lock yields
    // null if no shared pointer owns the context, and the update is then recorded as failed.
    const auto contextPtr = context ? context->weak_from_this().lock() : nullptr;
    const auto serviceAccount = contextPtr ? TVKTarvekAccount::sharedAccountForContext(contextPtr) : nullptr;
    if (!m_service || !serviceAccount) {
        updateAnswered(account, false, QStringLiteral("no service account is signed in"));
        return;
    }
    const QVariantMap values{{QStringLiteral("name"), m_accountName},
                             {QStringLiteral("username"), userName},
                             {QStringLiteral("password"), m_password},
                             {QStringLiteral("uuid"), account->uuid()}};
    // Set before the request goes out, since updateAnswered clears it. Set afterwards, an answer
    // that came at once would leave the sheet locked.
    m_busy = true;
    m_endedWhileBusy = false;
    syncFields();
    QPointer<KXAuthenticationDialogController> self(this);
    // The answer belongs to the account it was sent for, whatever the sheet shows by then.
    m_service->updateConnectAccount(
        values, serviceAccount, [self, account, userName](bool success, const QJsonValue& result, const platform::Error& error) {
            // If the controller has gone, the answer is dropped and the account is left as it was.
            if (!self) return;
            QString failure;
            if (!success)
                failure = !error.isNull()
                              ? error.debugString()
                              : QString::fromUtf8(QJsonDocument::fromVariant(result.toVariant()).toJson(QJsonDocument::Compact));
            if (success) {
                // The answer maps service account ids to request ids. For an account with id 7 and
                // an entry 7 to 42, request 42 is scheduled; without an id or a matching entry
                // nothing is.
                const QMap<qint64, qint64> requests =
                    TarvekService::requestIdsIn(result.toObject().value(QStringLiteral("request_ids")));
                if (const auto id = account->tarvekId(); id && requests.contains(*id))
                    account->scheduleBackgroundRequestWithId(requests.value(*id));
                // The new user name reaches the account only after the service accepted it, and is
                // then saved. A failure leaves the stored name alone.
                account->setUserName(userName);
                platform::store::ManagedObjectContext* context = account->context();
                if (const auto contextPtr = context ? context->weak_from_this().lock() : nullptr)
                    screens::saveOrReport(contextPtr, self->m_alerts, self->m_parentWindow);
            }
            self->updateAnswered(account, success, failure);
        });
}

// Common end of a confirmed account, sent or not: records the outcome under the object id's URI,
// unlocks the fields and moves on. A failure is logged and does not stop the walk.
void KXAuthenticationDialogController::updateAnswered(const AccountPtr& account, bool success, const QString& failure) {
    if (!success) qWarning("Failed to update connect account credentials: %s", qPrintable(failure));
    m_results.insert(account->objectId().uriRepresentation(), success);
    m_busy = false;
    syncFields();
    // If the sheet was closed during the request it is already gone, so hiding is skipped. The
    // exchange also resets the flag for the next account.
    if (!std::exchange(m_endedWhileBusy, false)) hide();
    showNextAccount();
}

// --- The sheet's ends ---

void KXAuthenticationDialogController::login() {
    // Ignored during a request, so a second press cannot send the same credentials twice.
    if (!showing() || m_busy || !loginEnabled()) return;
    if (m_listMode) {
        multipleAccountSheetDidEnd(1);
        return;
    }
    // Hidden before the callback runs, so that the caller may open another sheet from it.
    hide();
    sheetDidEnd(1);
}

void KXAuthenticationDialogController::cancelLogin() {
    if (!showing() || m_busy) return;
    hide();
    if (m_listMode) multipleAccountSheetDidEnd(0);
    else sheetDidEnd(0);
}

void KXAuthenticationDialogController::cancelled() {
    // Escape, the close button, or another sheet took the place: the sheet is gone already.
    if (m_busy) {
        // Only noted: the request is still running, and moving on now would start the next account
        // before this one is recorded. updateAnswered continues the walk when the answer comes.
        m_endedWhileBusy = true;
        return;
    }
    if (m_listMode) multipleAccountSheetDidEnd(0);
    else sheetDidEnd(0);
}

void KXAuthenticationDialogController::loadView(QDialog* sheet) {
    sheet->setWindowTitle(tr("Store Account"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);

    m_messageLabel = new QLabel(sheet);
    // Plain text keeps Qt from reading markup into a label; it matters most for the account name
    // below, which is data.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setWordWrap(true);
    layout->addWidget(m_messageLabel);

    m_accountLabel = new QLabel(sheet);
    m_accountLabel->setTextFormat(Qt::PlainText);
    m_accountLabel->setAccessibleName(tr("Account"));
    QFont bold = m_accountLabel->font();
    bold.setBold(true);
    m_accountLabel->setFont(bold);
    layout->addWidget(m_accountLabel);

    auto* form = new QFormLayout;
    m_userNameField = new QLineEdit(sheet);
    m_userNameField->setAccessibleName(tr("Apple ID"));
    m_userNameField->setMinimumWidth(260);
    m_passwordField = new QLineEdit(sheet);
    m_passwordField->setAccessibleName(tr("Password"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    auto* userNameLabel = new QLabel(tr("Apple ID:"), sheet);
    userNameLabel->setTextFormat(Qt::PlainText);
    auto* passwordLabel = new QLabel(tr("Password:"), sheet);
    passwordLabel->setTextFormat(Qt::PlainText);
    form->addRow(userNameLabel, m_userNameField);
    form->addRow(passwordLabel, m_passwordField);
    layout->addLayout(form);
    // textEdited fires for the user's typing but not for setText, so the writes in syncFields do
    // not come back here as edits.
    connect(m_userNameField, &QLineEdit::textEdited, this, &KXAuthenticationDialogController::setUserName);
    connect(m_passwordField, &QLineEdit::textEdited, this, &KXAuthenticationDialogController::setPassword);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new TVKModalDialogButton(tr("Cancel"), sheet);
    m_cancelButton->setAccessibleName(tr("Cancel"));
    // Keeps Cancel from becoming the default button when it has the focus, so Return still means
    // Log In.
    m_cancelButton->setAutoDefault(false);
    m_loginButton = new TVKModalDialogButton(tr("Log In"), sheet);
    m_loginButton->setAccessibleName(tr("Log In"));
    m_loginButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_loginButton);
    layout->addLayout(buttons);
    connect(m_cancelButton, &QPushButton::clicked, this, &KXAuthenticationDialogController::cancelLogin);
    connect(m_loginButton, &QPushButton::clicked, this, &KXAuthenticationDialogController::login);
    syncFields();
}
