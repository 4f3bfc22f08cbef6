#pragma once
// The sheet that signs the user in to the maker's service outside onboarding. On
// success the answer's service account becomes the only active one, with the typed
// e-mail and password kept, and the caller hears which account was active before, so
// it can tell a repeated sign-in from a change of account.
//
// One controller serves one sheet; callers make a new one each time. The context is
// a main-queue context (the document gives a new child of its root); what the sheet
// stores is saved into its parent. Main thread.

#include "desktop/kit/dialog_base.h"
#include "desktop/support/site_links.h"

#include "platform/foundation/error.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class Alerts;
class QWidget;
class TarvekService;
class TVKTarvekAccount;

namespace platform::store {
class ManagedObjectContext;
}

namespace login_sheet {

using AccountPtr = std::shared_ptr<TVKTarvekAccount>;
using ContextPtr = std::shared_ptr<platform::store::ManagedObjectContext>;

using site_links::kSiteName;
using site_links::opensInBrowser;
// The sign-up page of the service's web site.
QUrl signUpUrl();

bool canLogin(const QString& email, const QString& password);
// "Could not connect to <site>. Please contact <support>.": what a person is told when
// the service cannot be reached.
QString unreachableText();
// The error shown under the form after a failed sign-in: a transport error means the
// service could not be reached, anything else a refusal.
QString loginFailureText(const platform::Error& transportError);
// The informative text of the forgot-password alert: a request for the e-mail when
// it looks like one, otherwise how to ask for a reset.
bool canRequestReset(const QString& email);
QString forgotPasswordText(const QString& email);
QString resetFailureText(const platform::Error& transportError);

struct Outcome {
    bool success = false;
    AccountPtr account;  // active now; null unless signed in
    AccountPtr previous;  // active before the sheet closed; null when none
};
// The end of a sheet, on the context's queue: reads the account active before, then,
// with an answer, makes the answer's account the only active one with the e-mail and
// password kept and saves it into the parent. The parent's write to the store, and
// the announcement of the change once the store kept it, are the caller's. A failure
// to keep or save leaves the context rolled back and the outcome unsuccessful, with
// the error.
Outcome finishSignIn(const ContextPtr& context, const std::optional<QJsonObject>& answer, const QString& email,
                     const QString& password, platform::Error* error = nullptr);
// The same object: a sign-in again to the account that was already active.
bool sameAccount(const AccountPtr& account, const AccountPtr& previous);

}  // namespace login_sheet

class TVKLoginWindowController : public KXDialogController {
    Q_OBJECT
public:
    using AccountPtr = login_sheet::AccountPtr;
    // Once per sheet, after it closed: success, the account active now (null after a
    // cancel), the account active before (null when none).
    using Callback = std::function<void(bool success, const AccountPtr& account, const AccountPtr& previous)>;

    TVKLoginWindowController(DialogPresenter presenter, login_sheet::ContextPtr context, std::shared_ptr<TarvekService> service,
                             QObject* parent = nullptr);

    QString nibName() const override { return QStringLiteral("TarvekLoginWindow"); }
    const login_sheet::ContextPtr& managedObjectContext() const { return m_context; }

    void setCallback(Callback callback) { m_callback = std::move(callback); }
    // Where its alerts go (the application's; by default alerts of this sheet's own).
    void setAlerts(std::shared_ptr<Alerts> alerts);
    // Shows the sheet on the window (through the presenter when it has one).
    void showLoginSheetInWindow(QWidget* window);

    QString email() const { return m_email; }
    QString password() const { return m_password; }
    void setEmail(const QString& email);
    void setPassword(const QString& password);
    bool canLogin() const { return login_sheet::canLogin(m_email, m_password); }
    QString errorString() const { return m_errorString; }
    bool inProgress() const { return m_progress.has_value(); }

    void login();
    void cancel();
    void forgotPassword();

    // Alerts shared with onboarding, shown through the alerts on the window.
    static void showForgotPasswordAlertForEmail(const QString& email, const std::shared_ptr<TarvekService>& service,
                                                const std::shared_ptr<Alerts>& alerts, QWidget* window = nullptr);
    static void requestForgotPasswordEmail(const QString& email, const std::shared_ptr<TarvekService>& service,
                                           const std::shared_ptr<Alerts>& alerts, QWidget* window = nullptr);

signals:
    void canLoginChanged(bool canLogin);
    void errorStringChanged(const QString& errorString);

protected:
    void loadView(QDialog* window) override;
    void cancelled() override;

private:
    void setErrorString(const QString& text);
    void setProgress(std::optional<double> progress);
    void didEndSheet();
    void syncFields();

    login_sheet::ContextPtr m_context;
    std::shared_ptr<TarvekService> m_service;
    std::shared_ptr<Alerts> m_alerts;
    Callback m_callback;
    QString m_email, m_password, m_errorString;
    std::optional<double> m_progress;
    std::optional<QJsonObject> m_loginResults;
    bool m_ended = false;

    QLineEdit* m_emailField = nullptr;
    QLineEdit* m_passwordField = nullptr;
    QLabel* m_errorLabel = nullptr;
    QProgressBar* m_busy = nullptr;
    QPushButton* m_loginButton = nullptr;
    QTextBrowser* m_needAccountTextView = nullptr;
};

namespace login_sheet {
// The sign-in gate of a command: a sheet on the window in a new main-queue child of
// the root; done hears whether the user signed in, and whether as the account that
// was active before. The sheet deletes itself once it ended.
void showForCommand(DialogPresenter presenter, const ContextPtr& root, const std::shared_ptr<TarvekService>& service,
                    const std::shared_ptr<Alerts>& alerts, QWidget* window,
                    std::function<void(bool signedIn, bool sameAccount)> done);
}  // namespace login_sheet
