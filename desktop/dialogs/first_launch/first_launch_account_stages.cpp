// The first-launch stages that bind the service account (sign-up, log-in) and the
// store accounts (the accounts already here, the sync with the service, a new one).
#include "desktop/dialogs/first_launch/first_launch_window_controller.h"

#include "desktop/dialogs/first_launch/first_launch_rules.h"
#include "desktop/kit/activity_button.h"
#include "desktop/dialogs/sign_in/authentication_dialog.h"
#include "desktop/shell/login_sheet.h"

#include "common/document/tvk_document.h"
#include "common/framework/utilities/text/string_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/money/currency_converter.h"
#include "common/services/tarvek/tarvek_service.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/store/managed_object_context.h"

#include <QComboBox>
#include <QJsonArray>
#include <QListWidget>
#include <QMainWindow>
#include <QTextBrowser>

using namespace first_launch;

// --- Stage 0: sign-up ---

QWidget* TVKFirstLaunchWindowController::setupTarvekSignUp() {
    // Someone already logged in has nothing to sign up for, so the flow moves on. The null return,
    // used by the other setup methods too, means the stage has no page because the move was
    // already made.
    const auto account = activeAccount();
    if (account && account->loggedIn()) {
        nextStage();
        return nullptr;
    }
    setNextVisible(true);
    setNextButtonTitle(QStringLiteral("Sign Up"));
    setTqErrorString(QString());
    createCurrencyMenu();
    fillAccountLink(m_views.accountTextView, signUpAccountText(), QStringLiteral("Log in >"));
    setupPrivacyTextView(m_views.tarvekPrivacyTextView, false);
    return m_views.signInView;
}

// Fills the list once. A second visit to the sign-up page keeps the entries and the currency
// chosen meanwhile, instead of going back to the converter's own selection. Without a converter
// the flag stays unset, so a later call can still fill the list.
void TVKFirstLaunchWindowController::createCurrencyMenu() {
    if (m_currencyMenuFilled || !m_currencyConverter) return;
    m_currencyMenuFilled = true;
    m_views.currencyList->clear();
    m_views.currencyList->addItems(m_currencyConverter->currencyNames());
    setTqSelectedCurrency(m_currencyConverter->selectedCurrencyName());
}

// Creates the account on the service, then hands the answer to createTarvekAccountWithCredentials,
// which keeps it locally. Next stays disabled from here until one of the two steps fails or both
// are done, so a second press cannot send a second request.
void TVKFirstLaunchWindowController::signUp() {
    setTqErrorString(QString());
    setDisableNextButton(true);
    setSpinnerProgress(0.0);
    // Without a converter, or when the lookup gives null, the request goes out with an empty
    // currency code.
    const auto currency = m_currencyConverter ? m_currencyConverter->currencyForName(m_tqSelectedCurrency) : nullptr;
    const QString email = m_form.email, password = m_form.password;
    QPointer<TVKFirstLaunchWindowController> self(this);
    // Dereferences self unchecked, so callers must know the window is alive: the direct call below
    // runs inside the method, and the answer's handler tests self first.
    const auto failed = [self](const QString& text) {
        self->setSpinnerProgress(std::nullopt);
        self->setDisableNextButton(false);
        self->setTqErrorString(text);
    };
    const auto client = service();
    if (!client) {
        failed(login_sheet::unreachableText());
        return;
    }
    client->createAccount(email, password, currency ? currency->code() : QString(),
                          [self, failed, email, password](bool success, const QJsonValue& result, const platform::Error&) {
                              if (!self) return;
                              if (!success) {
                                  failed(signUpFailureText(result));
                                  return;
                              }
                              self->setTqErrorString(QString());
                              // The stage advances only once the account is also kept in the
                              // store. When that fails, createTarvekAccountWithCredentials has
                              // already set the error text, so this callback just gives the form
                              // back.
                              self->createTarvekAccountWithCredentials(result.toObject(), [self](bool ok) {
                                  if (!self) return;
                                  self->setSpinnerProgress(std::nullopt);
                                  // The button is settled before the move, so that a later stage
                                  // which disables Next, as setupSyncConnectAccounts does, is not
                                  // overruled.
                                  self->setDisableNextButton(false);
                                  if (ok) self->nextStage();
                              });
                          });
}

// --- Stage 8: log-in ---

QWidget* TVKFirstLaunchWindowController::setupTarvekLogin() {
    setNextVisible(true);
    setNextButtonTitle(QStringLiteral("Log In"));
    setTqErrorString(QString());
    fillAccountLink(m_views.accountLoginTextView, logInAccountText(), QStringLiteral("Sign up for free >"));
    return m_views.loginView;
}

// Follows the same path as signUp: ask the service, keep the account through
// createTarvekAccountWithCredentials, then move on. The differences are the failure text, taken
// from the error and not from the result, and the stage that comes next.
void TVKFirstLaunchWindowController::login() {
    setTqErrorString(QString());
    setDisableNextButton(true);
    setSpinnerProgress(0.0);
    QPointer<TVKFirstLaunchWindowController> self(this);
    const auto client = service();
    if (!client) {
        setSpinnerProgress(std::nullopt);
        setDisableNextButton(false);
        setTqErrorString(login_sheet::unreachableText());
        return;
    }
    client->validateLogin(m_form.email, m_form.password,
                          [self](bool success, const QJsonValue& result, const platform::Error& error) {
                              if (!self) return;
                              if (!success) {
                                  self->setDisableNextButton(false);
                                  self->setSpinnerProgress(std::nullopt);
                                  self->setTqErrorString(login_sheet::loginFailureText(error));
                                  return;
                              }
                              self->setTqErrorString(QString());
                              self->createTarvekAccountWithCredentials(result.toObject(), [self](bool ok) {
                                  if (!self) return;
                                  self->setDisableNextButton(false);
                                  self->setSpinnerProgress(std::nullopt);
                                  // The target is named because log-in stands outside the numeric
                                  // order: followingStage(8) would give 9, which is no stage.
                                  // Going to stage 1 joins the path that sign-up takes.
                                  if (ok) self->transitionToStage(kUpgradeStage, 1);
                              });
                          });
}

void TVKFirstLaunchWindowController::forgotPassword() {
    TVKLoginWindowController::showForgotPasswordAlertForEmail(m_form.email, service(), m_window);
}

// Turns the service's answer into the active account of the store. The work runs on the root
// context's queue and the outcome returns to the main thread. The callback gets false directly
// when there is no root, and is not called at all if the window is gone by the time the work ends.
void TVKFirstLaunchWindowController::createTarvekAccountWithCredentials(const QJsonObject& answer,
                                                                        std::function<void(bool ok)> callback) {
    const auto& document = m_environment.services.document;
    const ManagedObjectContextPtr root = document ? document->managedObjectContext() : nullptr;
    if (!root) {
        setTqErrorString(keychainFailureText());
        callback(false);
        return;
    }
    const QString credentials = answer.value(QStringLiteral("credentials")).toString();
    const QString digest = answer.value(QStringLiteral("credentials_digest")).toString();
    // A missing or non-array value converts to an empty array, so the count is then 0.
    const quint64 count = quint64(answer.value(QStringLiteral("connect_accounts")).toArray().size());
    // Copied before the block is queued, so the work on the root's queue does not read the
    // controller's form.
    const QString email = m_form.email, password = m_form.password;
    QPointer<TVKFirstLaunchWindowController> self(this);
    root->perform([root, credentials, digest, count, email, password, self, callback] {
        const auto account = TVKTarvekAccount::sharedAccountForContext(root, credentials, digest);
        platform::Error error;
        // The account must read back both e-mail and password before it is made active. After
        // three tries without a match, ok is false and neither makeActive nor the save runs.
        bool ok = account && storeCredentialsVerified(account, email, password, kCredentialStoreTries, &error);
        if (ok) {
            account->makeActive();
            // The save can fail as well, and then makeActive has to be undone with the rest, which
            // the rollback below does.
            ok = tvk_saveWithParent(root, &error);
        }
        if (!ok) {
            // Whatever was half done goes: the account active before stays active.
            root->rollback();
            qWarning("The service account could not be kept (%s)", qPrintable(error.debugString()));
        }
        // The controller and its QPointer are touched on the main thread only, so the test of self
        // and the calls after it cannot race with the window's destruction there.
        platform::DispatchQueue::main().async([self, ok, count, callback] {
            if (!self) return;
            if (ok) {
                self->m_previousConnectAccountCount = count;
                // The controller's context sees the new active account.
                if (self->m_context) self->m_context->refreshAllObjects();
            } else {
                self->setTqErrorString(keychainFailureText());
            }
            callback(ok);
        });
    });
}

// --- Stage 1: the upgrade's seam ---

QWidget* TVKFirstLaunchWindowController::setupMigration() {
    // When there is an upgrade object and its setup returns true, the progress page is shown and
    // quitting is blocked. nextEnabled refuses Next for this stage, so the user cannot leave it
    // with that button. Otherwise the stage is passed over.
    if (m_environment.upgrade && m_environment.upgrade->setup(*this)) {
        setCanQuit(false);
        return m_views.progressView;
    }
    nextStage();
    return nullptr;
}

// --- Stage 2: the accounts already in the store ---

QWidget* TVKFirstLaunchWindowController::setupAddTQ2ConnectAccounts() {
    // No active account and an active account without store accounts end alike: an empty list, and
    // the stage is skipped.
    const auto account = activeAccount();
    const auto accounts = account ? account->connectAccounts() : QList<std::shared_ptr<TVKConnectAccount>>();
    if (accounts.isEmpty()) {
        nextStage();
        return nullptr;
    }
    setNextVisible(true);
    setDisableNextButton(false);
    setNextButtonTitle(QStringLiteral("Next"));
    // Cleared first, because coming back to this page would otherwise list each name twice.
    m_views.previousAccountsList->clear();
    for (const auto& connectAccount : accounts) m_views.previousAccountsList->addItem(connectAccount->name());
    setupPrivacyTextView(m_views.tq2connectAccountsPrivacyTextView, true);
    return m_views.itunesTQ2ConnectView;
}

// --- Stage 3: the sync with the service ---

QWidget* TVKFirstLaunchWindowController::setupSyncConnectAccounts() {
    // Prepares the page with empty texts and Next disabled. The exchange itself is started by
    // syncConnectAccounts, which fills in the title and message.
    setItcUserName(QString());
    setTqErrorString(QString());
    setItcPassword(QString());
    setDisableNextButton(true);
    setNextVisible(true);
    setProgressTitle(QString());
    setProgressMessage(QString());
    m_views.activityIndicator->setStyle(1);
    setCanQuit(false);
    return m_views.progressView;
}

// Runs one attempt and also serves for another after a failure, which is why it sets again the
// button, quit and progress state that handleSyncError changed. Starting while an attempt is
// running abandons the earlier one, whose callback then never comes.
void TVKFirstLaunchWindowController::syncConnectAccounts() {
    setDisableNextButton(true);
    setCanQuit(false);
    setBar(true, std::nullopt);
    setProgressTitle(QStringLiteral("Syncing Connect Accounts"));
    setProgressMessage(syncingMessage());
    QPointer<TVKFirstLaunchWindowController> self(this);
    m_sync->start([self](bool ok) {
        // The answer may arrive after the window has closed or moved to another stage. Acting on
        // it then would change the wrong page or advance the flow twice.
        if (!self || self->m_stage != kSyncStage) return;
        if (!ok) {
            self->handleSyncError();
            return;
        }
        // The accounts are in the root; the window's context reads them afresh.
        if (self->m_context) self->m_context->refreshAllObjects();
        self->setBar(false, std::nullopt);
        self->setDisableNextButton(false);
        self->nextStage();
    });
}

// Leaves the user two ways out: Next is enabled again under the title Retry, and quitting, blocked
// during the attempt, is allowed.
void TVKFirstLaunchWindowController::handleSyncError() {
    setProgressMessage(syncFailureText());
    setBar(false, std::nullopt);
    setNextButtonTitle(QStringLiteral("Retry"));
    setDisableNextButton(false);
    setCanQuit(true);
}

// Asks for one account's credentials, filling the sheet with what the entry already holds; a
// missing key becomes an empty string. The sheet's result is passed on unchanged, and answer has
// to be called however the sheet ends, since the sync waits for it.
void TVKFirstLaunchWindowController::askCredentialsOnSheet(const QVariantMap& entry, ConnectAccountSync::Answer answer) {
    // Created at the first request and reused for the following ones. The controller is its parent
    // and so deletes it.
    if (!m_credentialsSheet)
        m_credentialsSheet = new KXAuthenticationDialogController(
            DialogPresenter{m_environment.services.showSheet, m_environment.services.hideSheet}, service(), this);
    m_credentialsSheet->showInWindow(m_window, entry.value(QStringLiteral("name")).toString(),
                                     entry.value(QStringLiteral("username")).toString(),
                                     entry.value(QStringLiteral("password")).toString(),
                                     [answer](bool confirmed, const QString& userName, const QString& password) {
                                         answer(confirmed, userName, password);
                                     });
}

// --- Stage 4: a new store account ---

QWidget* TVKFirstLaunchWindowController::setupAddConnectAccount() {
    // The error and password are cleared before the check, so they are gone even when the stage is
    // skipped because the active account already has a store account.
    setTqErrorString(QString());
    setItcPassword(QString());
    setNextButtonTitle(QStringLiteral("Next"));
    const auto account = activeAccount();
    if (account && !account->connectAccounts().isEmpty()) {
        nextStage();
        return nullptr;
    }
    setupPrivacyTextView(m_views.connectAccountPrivacyTextView, true);
    return m_views.itunesConnectView;
}

// Creates the account on the service first and in the store second, because the local object needs
// the id that the service assigns. Each failure leaves the user on the page with an error text and
// Next enabled.
void TVKFirstLaunchWindowController::addConnectAccount() {
    const auto account = activeAccount();
    const auto client = service();
    if (!account || !client) {
        setTqErrorString(login_sheet::unreachableText());
        return;
    }
    // The same uuid goes to the service and into the local account. Entries are matched by uuid in
    // newEntries, so a different one on each side would make this account look unknown to the
    // service.
    const QString uuid = kxf_stringWithUUID();
    const QString name = m_form.accountName, userName = m_form.appleId;
    const QVariantMap entry{{QStringLiteral("name"), name},
                            {QStringLiteral("username"), userName},
                            {QStringLiteral("password"), m_form.accountPassword},
                            {QStringLiteral("uuid"), uuid}};
    setTqErrorString(QString());
    // A second press while the request runs would make a second account on the service.
    setDisableNextButton(true);
    setSpinnerProgress(0.0);
    QPointer<TVKFirstLaunchWindowController> self(this);
    client->createConnectAccounts(
        {entry}, account, [self, name, userName, uuid](bool success, const QJsonValue& result, const platform::Error&) {
            if (!self) return;
            self->setSpinnerProgress(std::nullopt);
            self->setDisableNextButton(false);
            if (!success) {
                self->setTqErrorString(addAccountFailureText(result));
                return;
            }
            const QJsonObject answer = result.toObject();
            const QJsonArray list = answer.value(QStringLiteral("connect_accounts")).toArray();
            // A success without an account in it gives no id to store, so it is handled as a
            // failure.
            if (list.isEmpty()) {
                self->setTqErrorString(login_sheet::unreachableText());
                return;
            }
            // One entry was sent, so the first element is the one created. The id and request ids
            // come from the answer, while name, uuid and Apple ID are those captured when the
            // request was made.
            const QJsonObject created = list.at(0).toObject();
            const auto made = TVKConnectAccount::createOrUpdateAccountWithTarvekId(
                created.value(QStringLiteral("id")).toInteger(), name, uuid, userName,
                answer.value(QStringLiteral("request_ids")).toObject().toVariantMap(), self->m_context);
            platform::Error error;
            if (!made || !tvk_saveWithParent(self->m_context, &error)) {
                // Removes the unsaved account from the window's context; left there, it could be
                // written by a later save.
                self->m_context->rollback();
                qWarning("The new store account could not be kept (%s)", qPrintable(error.debugString()));
                self->setTqErrorString(login_sheet::unreachableText());
                return;
            }
            // The typed password is cleared only after the save. The failure paths above keep it,
            // so the user can try again without retyping.
            self->setItcPassword(QString());
            self->nextStage();
        });
}
