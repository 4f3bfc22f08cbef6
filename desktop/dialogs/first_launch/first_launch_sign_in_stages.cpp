/*
 * Drives the first-launch pages that create a service account or log in to one. A page's setup
 * fills the form and hands back its view; sign-up gives null instead once it has moved the window
 * on. A press of the button locks it and sends the typed values to the service. A good answer to
 * either request goes through the same keeping step, which writes the account on the store's
 * context and returns to the main queue before the window moves on. The currency converter has to
 * be made by awake before the sign-up form can fill its menu.
 */
#include "desktop/dialogs/first_launch/first_launch_sign_in_stages.h"

#include "desktop/dialogs/first_launch/first_launch_rules.h"
#include "desktop/dialogs/first_launch/first_launch_views.h"
#include "desktop/dialogs/first_launch/first_launch_window_controller.h"
#include "desktop/dialogs/sign_in/login_sheet.h"

#include "common/document/tvk_document.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/money/currency_converter.h"
#include "common/services/tarvek/tarvek_service.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/store/managed_object_context.h"

#include <QComboBox>
#include <QJsonArray>
#include <QMainWindow>
#include <QPointer>

using namespace first_launch;

FirstLaunchSignInStages::FirstLaunchSignInStages(TVKFirstLaunchWindowController& window) : QObject(&window), m_window(window) {}

// Defined here because the header only forward-declares CurrencyConverter, and the unique_ptr
// needs the full type to delete it.
FirstLaunchSignInStages::~FirstLaunchSignInStages() = default;

void FirstLaunchSignInStages::awake() {
    const auto& defaults = m_window.services().defaults;
    m_currencyConverter =
        defaults ? std::make_unique<CurrencyConverter>(nullptr, nullptr, *defaults) : std::make_unique<CurrencyConverter>();
}

// --- Stage 0: sign-up ---

QWidget* FirstLaunchSignInStages::setupSignUp() {
    const auto account = m_window.activeAccount();
    // Checked before anything on the form is touched: nextStage has already moved the window by
    // the time null is returned.
    if (account && account->loggedIn()) {
        m_window.nextStage();
        return nullptr;
    }
    m_window.setNextVisible(true);
    m_window.setNextButtonTitle(QStringLiteral("Sign Up"));
    m_window.setTqErrorString(QString());
    fillSignUpForm();
    return m_window.views().signInView;
}

// Unlike setupSignUp it does not call nextStage, and it leaves the error text and the button's
// visibility as they were.
QWidget* FirstLaunchSignInStages::previewSignUp() {
    m_window.setNextButtonTitle(QStringLiteral("Sign Up"));
    fillSignUpForm();
    return m_window.views().signInView;
}

void FirstLaunchSignInStages::fillSignUpForm() {
    const FirstLaunchViews& views = m_window.views();
    fillCurrencyMenu();
    fillAccountLink(views.accountTextView, signUpAccountText(), QStringLiteral("Log in >"));
    fillPrivacyNote(views.tarvekPrivacyTextView, false);
}

void FirstLaunchSignInStages::fillCurrencyMenu() {
    // Filling once keeps the currency the user picked when the page is set up again. The flag
    // stays false while there is no converter, so a call after awake can still fill the menu.
    if (m_currencyMenuFilled || !m_currencyConverter) return;
    m_currencyMenuFilled = true;
    QComboBox* list = m_window.views().currencyList;
    list->clear();
    list->addItems(m_currencyConverter->currencyNames());
    m_window.setTqSelectedCurrency(m_currencyConverter->selectedCurrencyName());
}

void FirstLaunchSignInStages::signUp() {
    m_window.setTqErrorString(QString());
    // Locked until an outcome arrives, so that a second press cannot send a second request. Each
    // path that ends while this object lives has to unlock the button and clear the spinner.
    m_window.setDisableNextButton(true);
    m_window.setSpinnerProgress(0.0);
    const auto currency = m_currencyConverter ? m_currencyConverter->currencyForName(m_window.tqSelectedCurrency()) : nullptr;
    QPointer<FirstLaunchSignInStages> self(this);
    // Dereferences self unchecked, so its callers must know the object is alive: the direct call
    // below runs inside signUp itself, and the reply tests self first.
    const auto failed = [self](const QString& text) {
        self->m_window.setSpinnerProgress(std::nullopt);
        self->m_window.setDisableNextButton(false);
        self->m_window.setTqErrorString(text);
    };
    const auto client = m_window.service();
    if (!client) {
        failed(login_sheet::unreachableText());
        return;
    }
    // When no currency matches the selected name an empty code is sent, and the request still goes
    // out.
    client->createAccount(m_window.tqEmail(), m_window.tqPassword(), currency ? currency->code() : QString(),
                          [self, failed](bool success, const QJsonValue& result, const platform::Error&) {
                              // The window may be gone, and this object with it, when the reply
                              // comes; the QPointer is null then.
                              if (!self) return;
                              if (!success) {
                                  failed(signUpFailureText(result));
                                  return;
                              }
                              self->m_window.setTqErrorString(QString());
                              // toObject gives an empty object for an answer that is not one; the
                              // keeping step then works with empty credentials and a count of 0.
                              self->keepServiceAccount(result.toObject(), [self](bool ok) {
                                  if (!self) return;
                                  self->m_window.setSpinnerProgress(std::nullopt);
                                  self->m_window.setDisableNextButton(false);
                                  // On failure keepServiceAccount has already put its text under
                                  // the form, so only the controls are released.
                                  if (ok) self->m_window.nextStage();
                              });
                          });
}

// --- Stage 8: log-in ---

QWidget* FirstLaunchSignInStages::setupLogIn() {
    m_window.setNextVisible(true);
    m_window.setNextButtonTitle(QStringLiteral("Log In"));
    m_window.setTqErrorString(QString());
    const FirstLaunchViews& views = m_window.views();
    fillAccountLink(views.accountLoginTextView, logInAccountText(), QStringLiteral("Sign up for free >"));
    return views.loginView;
}

void FirstLaunchSignInStages::logIn() {
    m_window.setTqErrorString(QString());
    m_window.setDisableNextButton(true);
    m_window.setSpinnerProgress(0.0);
    QPointer<FirstLaunchSignInStages> self(this);
    const auto client = m_window.service();
    if (!client) {
        m_window.setSpinnerProgress(std::nullopt);
        m_window.setDisableNextButton(false);
        m_window.setTqErrorString(login_sheet::unreachableText());
        return;
    }
    client->validateLogin(m_window.tqEmail(), m_window.tqPassword(),
                          [self](bool success, const QJsonValue& result, const platform::Error& error) {
                              if (!self) return;
                              TVKFirstLaunchWindowController& window = self->m_window;
                              if (!success) {
                                  window.setDisableNextButton(false);
                                  window.setSpinnerProgress(std::nullopt);
                                  // The text is chosen from the platform error here, while sign-up
                                  // reads it from the answer's body.
                                  window.setTqErrorString(login_sheet::loginFailureText(error));
                                  return;
                              }
                              window.setTqErrorString(QString());
                              self->keepServiceAccount(result.toObject(), [self](bool ok) {
                                  if (!self) return;
                                  self->m_window.setDisableNextButton(false);
                                  self->m_window.setSpinnerProgress(std::nullopt);
                                  // Log-in is stage 8, so its target is named: the user goes back
                                  // to the upgrade stage, not to whatever follows 8.
                                  if (ok) self->m_window.transitionToStage(kUpgradeStage, 1);
                              });
                          });
}

void FirstLaunchSignInStages::forgotPassword() {
    TVKLoginWindowController::showForgotPasswordAlertForEmail(m_window.tqEmail(), m_window.service(), m_window.services().alerts,
                                                              m_window.window());
}

// The answer's account becomes the only active one, with the typed e-mail and password.
void FirstLaunchSignInStages::keepServiceAccount(const QJsonObject& answer, std::function<void(bool ok)> callback) {
    const auto& document = m_window.services().document;
    const ManagedObjectContextPtr root = document ? document->managedObjectContext() : nullptr;
    // Without a root context the callback runs at once; otherwise it runs later on the main queue,
    // or not at all if this object is gone by then. The error text is set before it in both cases.
    if (!root) {
        m_window.setTqErrorString(keychainFailureText());
        callback(false);
        return;
    }
    const QString credentials = answer.value(QStringLiteral("credentials")).toString();
    const QString digest = answer.value(QStringLiteral("credentials_digest")).toString();
    // Three entries give a count of 3; a missing key or a value that is no array gives 0.
    const quint64 count = quint64(answer.value(QStringLiteral("connect_accounts")).toArray().size());
    // Read before the block is queued, so the block works on copies and does not touch the window.
    const QString email = m_window.tqEmail(), password = m_window.tqPassword();
    QPointer<FirstLaunchSignInStages> self(this);
    root->perform([root, credentials, digest, count, email, password, self, callback] {
        const auto account = TVKTarvekAccount::sharedAccountForContext(root, credentials, digest);
        platform::Error error;
        // The order matters: the credentials must be stored before the account is made active, and
        // the save comes last.
        bool ok = account && storeCredentialsVerified(account, email, password, kCredentialStoreTries, &error);
        if (ok) {
            account->makeActive();
            ok = tvk_saveWithParent(root, &error);
        }
        if (!ok) {
            // Whatever was half done goes: the account active before stays active.
            root->rollback();
            qWarning("The service account could not be kept (%s)", qPrintable(error.debugString()));
        }
        // The window and the callback belong to the main thread, so the outcome is handed over
        // there.
        platform::DispatchQueue::main().async([self, ok, count, callback] {
            if (!self) return;
            if (ok) {
                self->m_previousConnectAccountCount = count;
                // The window's context sees the new active account.
                if (const auto& context = self->m_window.managedObjectContext()) context->refreshAllObjects();
            } else {
                self->m_window.setTqErrorString(keychainFailureText());
            }
            // Last, because the caller may move the window on at once, and later stages read the
            // count and active account updated above.
            callback(ok);
        });
    });
}
