/*
 * Runs one sign-in from the typed e-mail and password to a saved, active account, and holds the
 * texts and the password-reset request that go with it. A confirmed form goes to the service; a
 * good answer is kept in the controller and the sheet hides, while a refusal leaves it open with
 * an error. Each way of closing meets in didEndSheet(), which tells a sign-in from a cancel by
 * whether an answer was kept. There the account is first saved from the sheet's context into its
 * parent, then written to the store, and the callback is told the result last.
 */
#include "desktop/dialogs/sign_in/login_sheet.h"

#include "desktop/kit/modal_dialog_button.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/screen_save.h"
#include "desktop/support/view_helpers.h"

#include "common/document/tvk_document.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/tarvek/tarvek_service.h"
#include "platform/store/managed_object_context.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace login_sheet {

// The page asks for a password: over https.
QUrl signUpUrl() { return QUrl(QStringLiteral("https://") + kSiteName + QStringLiteral("/signup")); }

// Looks only at emptiness: a single space passes, and whether the values are right is left to the
// service.
bool canLogin(const QString& email, const QString& password) { return !email.isEmpty() && !password.isEmpty(); }

QString unreachableText() {
    return QStringLiteral("Could not connect to ") + kSiteName + QStringLiteral(". Please contact ") +
           TVKDocument::kSupportAddress + QStringLiteral(".");
}

// The error's presence picks the text: a null error after a failed call means the service did
// answer and refused the credentials.
QString loginFailureText(const platform::Error& transportError) {
    if (!transportError.isNull()) return unreachableText();
    return QStringLiteral("The username or password didn't match an account on ") + kSiteName + QStringLiteral(".");
}

// A rough test, not a check of the address: "ann@example" passes, "ann" does not, and a lone "@"
// would pass too.
bool canRequestReset(const QString& email) { return email.contains(QLatin1Char('@')); }

QString forgotPasswordText(const QString& email) {
    if (canRequestReset(email))
        return QStringLiteral("We will send an email with instructions to reset your password to “%1”.").arg(email);
    return QStringLiteral(
               "Enter the email address for your account in the login form and click “Forgot your "
               "password” again to request a reset email. If you can’t remember the address you used, "
               "contact ") +
           TVKDocument::kSupportAddress + QStringLiteral(" for help.");
}

// Splits on the error as loginFailureText() does, but speaks of the e-mail alone, since a reset
// request carries no password.
QString resetFailureText(const platform::Error& transportError) {
    if (!transportError.isNull()) return unreachableText();
    return QStringLiteral("The email didn't match an account on ") + kSiteName + QStringLiteral(".");
}

Outcome finishSignIn(const ContextPtr& context, const std::optional<QJsonObject>& answer, const QString& email,
                     const QString& password, platform::Error* error) {
    Outcome outcome;
    if (!context) return outcome;
    // Must be read before makeActive() below, or the account just signed in would be reported as
    // the previous one.
    outcome.previous = TVKTarvekAccount::sharedAccountForContext(context);
    // No answer means the sheet was cancelled: the outcome is unsuccessful but still carries the
    // previous account, and the error stays untouched.
    if (!answer) return outcome;
    // A key missing from the answer, or one that is not a string, reaches the lookup as an empty
    // string rather than stopping here.
    auto account = TVKTarvekAccount::sharedAccountForContext(context, answer->value(QStringLiteral("credentials")).toString(),
                                                             answer->value(QStringLiteral("credentials_digest")).toString());
    platform::Error failure;
    // The credentials are stored before the account is made active, so a failure here leaves the
    // earlier active account as it was.
    if (!account || !account->storeEmail(email, password, &failure)) {
        // Nothing half-done stays: an account is never active without its password.
        context->rollback();
        if (error) *error = failure;
        return outcome;
    }
    account->makeActive();
    // The account counts as signed in only after this save; if it fails, the rollback undoes the
    // activation together with the stored credentials.
    if (!tvk_save(context, &failure)) {
        context->rollback();
        if (error) *error = failure;
        return outcome;
    }
    outcome.success = true;
    outcome.account = account;
    return outcome;
}

bool sameAccount(const AccountPtr& account, const AccountPtr& previous) {
    // Either side may be null, as after a first sign-in, and then the answer is false. Comparing
    // object identifiers as well lets two instances of one stored account count as the same.
    return account && previous && (account == previous || account->objectId() == previous->objectId());
}

}  // namespace login_sheet

TVKLoginWindowController::TVKLoginWindowController(DialogPresenter presenter, login_sheet::ContextPtr context,
                                                   std::shared_ptr<TarvekService> service, QObject* parent)
    : KXDialogController(std::move(presenter), parent),
      m_context(std::move(context)),
      m_service(std::move(service)),
      m_alerts(std::make_shared<Alerts>()) {
    // The one place where the end of the sheet is noticed. login() and cancel() merely hide it, so
    // a new way of closing needs no clean-up of its own as long as it turns showing off.
    connect(this, &KXDialogController::showingChanged, this, [this](bool showing) {
        if (!showing) didEndSheet();
    });
}

void TVKLoginWindowController::showLoginSheetInWindow(QWidget* parentWindow) {
    QDialog* sheet = window();
    // Without a presenter that shows sheets, the dialog has to be attached to the window here.
    // Window modality then blocks that window and leaves the application's other windows usable.
    if (parentWindow && !presenter().showSheet && sheet->parentWidget() != parentWindow) {
        sheet->setParent(parentWindow, Qt::Sheet);
        sheet->setWindowModality(Qt::WindowModal);
    }
    show();
}

// An unchanged value returns early, so nothing is signalled. A changed one emits canLoginChanged
// even when its value stays the same: going from "a" to "ab" with a password typed sends true
// again.
void TVKLoginWindowController::setEmail(const QString& email) {
    if (email == m_email) return;
    m_email = email;
    syncFields();
    emit canLoginChanged(canLogin());
}

void TVKLoginWindowController::setPassword(const QString& password) {
    if (password == m_password) return;
    m_password = password;
    syncFields();
    emit canLoginChanged(canLogin());
}

void TVKLoginWindowController::setErrorString(const QString& text) {
    if (text == m_errorString) return;
    m_errorString = text;
    // The label exists only once the view is loaded; a text set earlier waits in m_errorString and
    // loadView() shows it.
    if (m_errorLabel) {
        m_errorLabel->setText(text);
        m_errorLabel->setVisible(!text.isEmpty());
    }
    emit errorStringChanged(text);
}

// What counts is whether there is a value, not its size: any number means a sign-in is on its way,
// nullopt means idle. The button is refreshed too, because it stays disabled during a request.
void TVKLoginWindowController::setProgress(std::optional<double> progress) {
    m_progress = progress;
    if (m_busy) m_busy->setVisible(progress.has_value());
    syncFields();
}

void TVKLoginWindowController::syncFields() {
    // The text is written only when it differs, since setText() moves the cursor to the end and
    // would disturb someone typing in the middle of the field.
    if (m_emailField && m_emailField->text() != m_email) m_emailField->setText(m_email);
    if (m_passwordField && m_passwordField->text() != m_password) m_passwordField->setText(m_password);
    if (m_loginButton) m_loginButton->setEnabled(canLogin() && !inProgress());
}

void TVKLoginWindowController::login() {
    // The button's state is not enough, as login() is public: this also stops a second request
    // while one is running and a request from a closed sheet.
    if (!canLogin() || inProgress() || !showing()) return;
    setProgress(0.0);
    setErrorString(QString());
    // With no service, an error is made up so that the user reads the "could not connect" text
    // instead of being told that the password is wrong.
    if (!m_service) {
        setProgress(std::nullopt);
        setErrorString(login_sheet::loginFailureText(
            platform::Error::make(QStringLiteral("TVKLoginWindowController"), 1, QStringLiteral("no service"))));
        return;
    }
    // The answer may come after the controller was deleted, so the callback holds a guarded
    // pointer instead of a plain this.
    QPointer<TVKLoginWindowController> self(this);
    m_service->validateLogin(m_email, m_password, [self](bool success, const QJsonValue& result, const platform::Error& error) {
        if (!self || !self->showing()) return;  // cancelled meanwhile
        if (!success) {
            self->setProgress(std::nullopt);
            self->setErrorString(login_sheet::loginFailureText(error));
            return;
        }
        self->setErrorString(QString());
        // Must be kept before hide(): hiding leads to didEndSheet(), which would take a missing
        // answer for a cancel.
        self->m_loginResults = result.toObject();
        self->hide();
    });
}

void TVKLoginWindowController::cancel() { hide(); }

// Empty because the change of showing already brings a cancelled sheet to didEndSheet(); answering
// here as well would tell the caller twice.
void TVKLoginWindowController::cancelled() {}

void TVKLoginWindowController::didEndSheet() {
    if (m_ended) return;
    // Set before any other work, so that a further hide cannot store the account or call back a
    // second time.
    m_ended = true;
    platform::Error error;
    // Uses the typed e-mail and password, so it has to run before they are cleared below.
    const login_sheet::Outcome outcome = login_sheet::finishSignIn(m_context, m_loginResults, m_email, m_password, &error);
    // Copied to a local, along with the window pointer, because the steps after the store's answer
    // must not depend on this controller still existing.
    const Callback callback = m_callback;
    const QPointer<QWidget> anchor(isViewLoaded() ? window() : nullptr);
    setProgress(std::nullopt);
    setEmail(QString());
    setPassword(QString());
    setErrorString(QString());
    if (!outcome.success) {
        // A sign-in the service accepted but this machine could not keep is told.
        if (m_loginResults) m_alerts->presentError(anchor, error);
        if (callback) callback(false, outcome.account, outcome.previous);
        return;
    }
    // Signed in once the store keeps the account: a refused write is told, taken back,
    // and heard as no sign-in.
    screens::saveToStore(m_context, [callback, outcome, alerts = m_alerts, anchor](const platform::Error& refused) {
        if (refused) {
            alerts->presentError(anchor, refused);
            if (callback) callback(false, nullptr, outcome.previous);
            return;
        }
        // Announced before the callback, so listeners have heard of the new account by the time
        // the caller carries on.
        outcome.account->sendAccountChangedNotification();
        if (callback) callback(true, outcome.account, outcome.previous);
    });
}

void TVKLoginWindowController::setAlerts(std::shared_ptr<Alerts> alerts) {
    // A null is ignored and the alerts made in the constructor stay, which is why didEndSheet()
    // can use m_alerts without a check.
    if (alerts) m_alerts = std::move(alerts);
}

void TVKLoginWindowController::forgotPassword() {
    showForgotPasswordAlertForEmail(m_email, m_service, m_alerts, isViewLoaded() ? window() : nullptr);
}

void TVKLoginWindowController::showForgotPasswordAlertForEmail(const QString& email,
                                                               const std::shared_ptr<TarvekService>& service,
                                                               const std::shared_ptr<Alerts>& alerts, QWidget* parentWindow) {
    if (!alerts) return;
    Alert alert;
    alert.name = QStringLiteral("ForgotPasswordAlert");
    alert.style = Alert::Style::Informational;
    alert.message = QStringLiteral("Forgot your Password?");
    alert.information = login_sheet::forgotPasswordText(email);
    const bool canRequest = login_sheet::canRequestReset(email);
    // The two buttons are offered only when a reset can be requested; otherwise the alert keeps
    // its default buttons and merely informs.
    if (canRequest) alert.buttons = {QStringLiteral("Request Email"), QStringLiteral("Cancel")};
    QPointer<QWidget> parent(parentWindow);
    alerts->show(parentWindow, alert, [email, service, alerts, parent, canRequest](int button) {
        // Button 0 is "Request Email" only in the two-button form. Testing canRequest too keeps
        // the dismissal of the informative form, which may also be button 0, from sending a
        // request.
        if (canRequest && button == 0) requestForgotPasswordEmail(email, service, alerts, parent);
    });
}

void TVKLoginWindowController::requestForgotPasswordEmail(const QString& email, const std::shared_ptr<TarvekService>& service,
                                                          const std::shared_ptr<Alerts>& alerts, QWidget* parentWindow) {
    if (!service || !alerts) return;
    QPointer<QWidget> parent(parentWindow);
    // Only a failure is told; a successful request ends silently. The window is held weakly, as it
    // may close before the answer comes.
    service->requestPasswordResetForEmail(email, [parent, alerts](bool success, const QJsonValue&, const platform::Error& error) {
        if (success) return;
        Alert alert;
        alert.name = QStringLiteral("PasswordResetFailedAlert");
        alert.message = QStringLiteral("Couldn’t Request Password Reset");
        alert.information = login_sheet::resetFailureText(error);
        alerts->show(parent, alert);
    });
}

void TVKLoginWindowController::loadView(QDialog* sheet) {
    sheet->setWindowTitle(tr("Log In"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);

    auto* message = new QLabel(tr("Log in to your %1 account.").arg(login_sheet::kSiteName), sheet);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);

    auto* form = new QFormLayout;
    m_emailField = new QLineEdit(sheet);
    m_emailField->setAccessibleName(tr("Email"));
    m_emailField->setMinimumWidth(260);
    m_passwordField = new QLineEdit(sheet);
    m_passwordField->setAccessibleName(tr("Password"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    auto* emailLabel = new QLabel(tr("Email:"), sheet);
    emailLabel->setTextFormat(Qt::PlainText);
    auto* passwordLabel = new QLabel(tr("Password:"), sheet);
    passwordLabel->setTextFormat(Qt::PlainText);
    form->addRow(emailLabel, m_emailField);
    form->addRow(passwordLabel, m_passwordField);
    layout->addLayout(form);
    // textEdited fires for the user's typing but not for setText(), so values written by
    // syncFields() do not come back through the setters.
    connect(m_emailField, &QLineEdit::textEdited, this, &TVKLoginWindowController::setEmail);
    connect(m_passwordField, &QLineEdit::textEdited, this, &TVKLoginWindowController::setPassword);

    m_errorLabel = new QLabel(sheet);
    // Plain text keeps Qt from reading anything in the message as markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAccessibleName(tr("Error"));
    m_errorLabel->setText(m_errorString);
    m_errorLabel->setVisible(!m_errorString.isEmpty());
    layout->addWidget(m_errorLabel);

    m_busy = new QProgressBar(sheet);
    m_busy->setRange(0, 0);  // indeterminate while a sign-in is on its way
    m_busy->setTextVisible(false);
    m_busy->setMaximumHeight(8);
    m_busy->setVisible(inProgress());
    layout->addWidget(m_busy);

    m_needAccountTextView = new QTextBrowser(sheet);
    m_needAccountTextView->setFrameShape(QFrame::NoFrame);
    m_needAccountTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_needAccountTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_needAccountTextView->setMaximumHeight(24);
    m_needAccountTextView->viewport()->setAutoFillBackground(false);
    m_needAccountTextView->document()->setDocumentMargin(0);  // lines up with the labels
    tvk_setAttributedBaseString(m_needAccountTextView, tr("Need an account?"), tr("Sign up for free >"), std::nullopt,
                                login_sheet::signUpUrl());
    connect(m_needAccountTextView, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (login_sheet::opensInBrowser(url)) QDesktopServices::openUrl(url);
    });
    layout->addWidget(m_needAccountTextView);

    auto* buttons = new QHBoxLayout;
    auto* forgotButton = new TVKModalDialogButton(tr("Forgot your password"), sheet);
    forgotButton->setAccessibleName(tr("Forgot your password"));
    // In a dialog, a focused auto-default button takes over the Return key. With this off here and
    // on Cancel, Return stays with Log In.
    forgotButton->setAutoDefault(false);
    buttons->addWidget(forgotButton);
    buttons->addStretch(1);
    auto* cancelButton = new TVKModalDialogButton(tr("Cancel"), sheet);
    cancelButton->setAccessibleName(tr("Cancel"));
    cancelButton->setAutoDefault(false);
    m_loginButton = new TVKModalDialogButton(tr("Log In"), sheet);
    m_loginButton->setAccessibleName(tr("Log In"));
    m_loginButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_loginButton);
    layout->addLayout(buttons);
    connect(forgotButton, &QPushButton::clicked, this, &TVKLoginWindowController::forgotPassword);
    connect(cancelButton, &QPushButton::clicked, this, &TVKLoginWindowController::cancel);
    connect(m_loginButton, &QPushButton::clicked, this, &TVKLoginWindowController::login);
    // Brings in an e-mail or password set before the view existed, and gives the Log In button its
    // first state.
    syncFields();
}

namespace login_sheet {

void showForCommand(DialogPresenter presenter, const ContextPtr& root, const std::shared_ptr<TarvekService>& service,
                    const std::shared_ptr<Alerts>& alerts, QWidget* window,
                    std::function<void(bool signedIn, bool sameAccount)> done) {
    // The sheet works in a child context, so a rollback after a failure drops its changes without
    // touching edits in the root. Without a root there is no context, and the sheet can only end
    // as not signed in.
    const ContextPtr context = root ? tvk_mainThreadChildContext(root) : nullptr;
    auto* sheet = new TVKLoginWindowController(std::move(presenter), context, service);
    sheet->setAlerts(alerts);
    // The sheet has no parent, so this callback ends its life. deleteLater() is needed because the
    // callback can run inside the sheet's own didEndSheet(), where an immediate delete would
    // destroy the object in use.
    sheet->setCallback([sheet, done](bool success, const AccountPtr& account, const AccountPtr& previous) {
        // Signing in again to the active account gives (true, true), changing to another gives
        // (true, false), and a cancel or failure gives (false, false).
        if (done) done(success, success && sameAccount(account, previous));
        sheet->deleteLater();
    });
    sheet->showLoginSheetInWindow(window);
}

}  // namespace login_sheet
