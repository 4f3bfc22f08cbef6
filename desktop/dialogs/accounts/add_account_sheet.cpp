/*
 * Runs the sheet that creates a store account, first on the service and then in the local store.
 * Edits pass through the setters to dataUpdated, which decides whether the sheet can be committed
 * and refreshes the widgets. next sends the request and serviceAnswered takes the reply; that path
 * and both ways of cancelling end in sheetDidEnd, which makes and saves the account if
 * m_shouldCreateAccount still holds. accountMade then reports the outcome, with null for no
 * account. m_busy marks the time between request and reply, when the sheet can't be edited or
 * cancelled by its button.
 */
#include "desktop/dialogs/accounts/add_account_sheet.h"

#include "desktop/dialogs/accounts/account_names.h"
#include "desktop/kit/modal_dialog_button.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/icon_choice.h"
#include "desktop/shell/screen_save.h"

#include "common/document/tvk_document.h"
#include "common/framework/utilities/text/string_extensions.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/tarvek/tarvek_service.h"
#include "platform/foundation/bundle_images.h"
#include "platform/foundation/notification_center.h"
#include "platform/store/managed_object_context.h"

#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QString KXAddAccountController::serverFailureText() {
    return QStringLiteral("There was a problem contacting tarvek.app. Please email ") + TVKDocument::kSupportAddress +
           QStringLiteral(" for help resolving this problem.");
}

// Works in a child context of root, or in none when root is null. m_icon copies m_defaultIcon, so
// m_defaultIcon must be declared before it in the class.
KXAddAccountController::KXAddAccountController(DialogPresenter presenter, const ContextPtr& root,
                                               std::shared_ptr<TarvekService> service, QObject* parent)
    : KXDialogController(std::move(presenter), parent),
      m_context(root ? tvk_mainThreadChildContext(root) : nullptr),
      m_service(std::move(service)),
      m_alerts(std::make_shared<Alerts>()),
      m_defaultIcon(platform::bundleImage(kDefaultIconName)),
      m_icon(m_defaultIcon) {
    clearValues();
}

KXAddAccountController::~KXAddAccountController() = default;

// Prepares for a new account. m_shouldCreateAccount starts out true, and cancelling or a failure
// turns it off. The closing dataUpdated runs after the guard is lowered, or it would return
// without refreshing anything.
void KXAddAccountController::clearValues() {
    m_clearingValues = true;
    m_accountName.clear();
    m_connectUserName.clear();
    m_connectPassword.clear();
    m_canCommit = false;
    m_shouldCreateAccount = true;
    m_errorOnServer = false;
    m_clearingValues = false;
    dataUpdated();
}

// An unchanged value stops here, which saves dataUpdated's search of the store. The two setters
// below work the same way.
void KXAddAccountController::setAccountName(const QString& name) {
    if (name == m_accountName) return;
    m_accountName = name;
    dataUpdated();
}

void KXAddAccountController::setConnectUserName(const QString& userName) {
    if (userName == m_connectUserName) return;
    m_connectUserName = userName;
    dataUpdated();
}

void KXAddAccountController::setConnectPassword(const QString& password) {
    if (password == m_connectPassword) return;
    m_connectPassword = password;
    dataUpdated();
}

// Relies on m_nameTaken, so it reflects the name as of the last dataUpdated.
QString KXAddAccountController::accountNameDescription() const {
    return m_nameTaken ? account_names::kTakenText : account_names::kUniqueText;
}

// Recomputes everything that depends on the three texts. A name and user name without a password
// are incomplete, so the sheet can't be committed; adding the password allows it unless the name
// is taken.
void KXAddAccountController::dataUpdated() {
    if (m_clearingValues) return;
    const bool complete = !m_accountName.isEmpty() && !m_connectUserName.isEmpty() && !m_connectPassword.isEmpty();
    // No account is passed as self: the new one isn't stored yet, so any match is a conflict.
    m_nameTaken = account_names::isTaken(m_accountName, m_context);
    // The old answer must be read before m_canCommit changes, so that the signal is sent for real
    // changes alone. The widgets are brought up to date before listeners hear of it.
    const bool before = canCommit();
    m_canCommit = complete && !m_nameTaken;
    syncFields();
    if (canCommit() != before) emit canCommitChanged(canCommit());
}

// Copies the controller's state into the widgets. Before loadView has run there are none, and the
// values simply wait in the members.
void KXAddAccountController::syncFields() {
    if (!m_nameField) return;
    // Setting equal text would still move the cursor to the end, which would disturb someone
    // typing in the middle of a field.
    if (m_nameField->text() != m_accountName) m_nameField->setText(m_accountName);
    if (m_userNameField->text() != m_connectUserName) m_userNameField->setText(m_connectUserName);
    if (m_passwordField->text() != m_connectPassword) m_passwordField->setText(m_connectPassword);
    m_nameDescription->setText(accountNameDescription());
    QPalette palette = m_nameDescription->palette();
    palette.setColor(QPalette::WindowText, m_nameTaken ? QColor(Qt::red) : QColor(Qt::black));
    m_nameDescription->setPalette(palette);
    // The values in the request must stay those createAccount uses later, so the fields are locked
    // until the reply.
    for (QLineEdit* field : {m_nameField, m_userNameField, m_passwordField}) field->setEnabled(!m_busy);
    m_nextButton->setEnabled(canCommit());
    m_cancelButton->setEnabled(!m_busy);
    // The picture is scaled in device pixels and then marked with the ratio. At a ratio of 2 a 100
    // by 50 image becomes 72 by 36 pixels and is drawn as 36 by 18.
    const qreal ratio = m_iconView->devicePixelRatioF();
    QPixmap picture = QPixmap::fromImage(m_icon.scaled(QSize(36, 36) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture.setDevicePixelRatio(ratio);
    m_iconView->setPixmap(picture);
}

// A null image is ignored and the present icon stays. Clearing m_iconIsDefault is what makes
// createAccount store the picture.
void KXAddAccountController::setIcon(const QImage& icon) {
    if (icon.isNull()) return;
    m_icon = icon;
    m_iconIsDefault = false;
    syncFields();
}

void KXAddAccountController::resetIcon() {
    m_icon = m_defaultIcon;
    m_iconIsDefault = true;
    syncFields();
}

// open returns at once and the choice arrives through fileSelected. The chooser deletes itself on
// closing, and having this as the connection's context drops the connection if the controller goes
// first.
void KXAddAccountController::selectIcon() {
    auto* chooser = new QFileDialog(isViewLoaded() ? window() : nullptr, tr("Choose a Picture"), QString(),
                                    tr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.tif *.tiff)"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) { pictureTaken(path); });
    chooser->open();
}

// Returns false, with an alert and the icon unchanged, when the file can't be read as an image.
bool KXAddAccountController::pictureTaken(const QString& path) {
    const QImage image(path);
    if (image.isNull()) {
        icon_choice::tellNotAnImage(m_alerts, isViewLoaded() ? window() : m_parentWindow.data());
        return false;
    }
    setIcon(image);
    return true;
}

// A call while the sheet is showing does nothing, so what has been typed isn't lost.
void KXAddAccountController::showSheetInWindow(QWidget* parentWindow) {
    if (showing()) return;
    clearValues();
    m_parentWindow = parentWindow;
    QDialog* sheet = window();
    // Reparenting is left out when the presenter supplies its own showSheet. It has to come before
    // show, because setParent hides a widget.
    if (parentWindow && !presenter().showSheet && sheet->parentWidget() != parentWindow) {
        sheet->setParent(parentWindow, Qt::Sheet);
        sheet->setWindowModality(Qt::WindowModal);
    }
    show();
    if (m_nameField) m_nameField->setFocus();
}

// Sends the request for the account. The identifier made here goes to the service and is used
// again in createAccount, so both sides know the account by the same one.
void KXAddAccountController::next() {
    if (!showing() || !canCommit()) return;
    m_uuid = kxf_stringWithUUID();
    const auto serviceAccount = m_context ? TVKTarvekAccount::sharedAccountForContext(m_context) : nullptr;
    // Without a service or a signed-in account nothing is sent; the sheet ends through the same
    // path as a failed request.
    if (!m_service || !serviceAccount) {
        serviceAnswered(false, QStringLiteral("no service account is signed in"));
        return;
    }
    const QVariantList values{QVariantMap{{QStringLiteral("uuid"), m_uuid},
                                          {QStringLiteral("username"), m_connectUserName},
                                          {QStringLiteral("password"), m_connectPassword},
                                          {QStringLiteral("name"), m_accountName}}};
    // The state is set before the request goes out, so a reply finds it in place however soon it
    // comes.
    m_busy = true;
    m_endedWhileBusy = false;
    syncFields();
    emit canCommitChanged(false);
    // The controller may be destroyed before the reply, which the QPointer then shows as null.
    QPointer<KXAddAccountController> self(this);
    m_service->createConnectAccounts(
        values, serviceAccount, [self](bool success, const QJsonValue& result, const platform::Error& error) {
            if (!self) return;
            // With an error its description is used; without one, the service's own reply as
            // compact JSON. serviceAnswered logs the text if the request failed.
            QString failure = error.debugString();
            if (error.isNull())
                failure = QString::fromUtf8(QJsonDocument::fromVariant(result.toVariant()).toJson(QJsonDocument::Compact));
            self->serviceAnswered(success, failure);
        });
}

// Takes the outcome of next. On failure no account may be made, so the flag is turned off and the
// identifier dropped; m_errorOnServer makes sheetDidEnd show the alert.
void KXAddAccountController::serviceAnswered(bool success, const QString& failure) {
    m_busy = false;
    if (!success) {
        m_errorOnServer = true;
        m_uuid.clear();
        m_shouldCreateAccount = false;
        qWarning("Could not add connect account: %s", qPrintable(failure));
    }
    syncFields();
    // A sheet that was ended during the request is already gone and isn't hidden again. The
    // exchange also resets the mark for the next request.
    if (!std::exchange(m_endedWhileBusy, false)) hide();
    sheetDidEnd();
}

// Refused during a request, because the service may already be creating the account.
void KXAddAccountController::cancel() {
    if (!showing() || m_busy) return;
    m_shouldCreateAccount = false;
    hide();
    sheetDidEnd();
}

void KXAddAccountController::cancelled() {
    // Ended by Escape, its close button or another sheet. A request on the wire
    // still decides: the service may have made the account already.
    if (m_busy) {
        // Leaves the ending to serviceAnswered, which still creates the account if the service
        // succeeded.
        m_endedWhileBusy = true;
        return;
    }
    m_shouldCreateAccount = false;
    sheetDidEnd();
}

// The common end of a shown sheet. The account is made first because createAccount needs the
// password, which is cleared right after.
void KXAddAccountController::sheetDidEnd() {
    const AccountPtr account = m_shouldCreateAccount ? createAccount() : nullptr;
    // The password has reached the service and the keychain: nothing keeps it here.
    m_clearingValues = true;
    m_connectPassword.clear();
    m_clearingValues = false;
    // Empties the password field too, since its text now differs from the member.
    syncFields();
    if (m_errorOnServer) showServerFailureSheet();
    // Reached after a cancel, a failed request or a refusal in createAccount. There is nothing to
    // save, so the callback is told at once.
    if (!account) {
        accountMade(nullptr);
        return;
    }
    // The account is announced only once the store kept it.
    QPointer<KXAddAccountController> self(this);
    // The lambda holds the account until the save has answered, but holds the controller weakly.
    screens::saveToStore(m_context, [self, account](const platform::Error& error) {
        if (!self) return;
        if (error) {
            self->m_alerts->presentError(self->m_parentWindow, error);
            // Nothing of the refused account stays for the next one (or for the name check).
            self->m_context->reset();
        }
        self->accountMade(error ? nullptr : account);
    });
}

// With an account, the notification goes out first, then m_accountAdded, then the callback. With
// null just the callback runs, so its caller learns that the sheet ended without an account.
void KXAddAccountController::accountMade(const AccountPtr& account) {
    if (account) {
        platform::NotificationCenter::defaultCenter().post(
            KXAccountAddedNotification, nullptr, QVariant(),
            {{QStringLiteral("account"), QVariant::fromValue(account->objectId())}});
        if (m_accountAdded) m_accountAdded(account->objectId(), m_parentWindow);
    }
    // Calling a copy lets the callback replace m_callback while it is running.
    if (const Callback callback = m_callback) callback(account);
}

// Inserts the account into the context without saving; sheetDidEnd does that. Returns null without
// a context or an identifier, or when permanent ids can't be obtained.
KXAddAccountController::AccountPtr KXAddAccountController::createAccount() {
    if (!m_context || m_uuid.isEmpty()) return nullptr;
    auto account = tvk_insertIntoContext<TVKConnectAccount>(m_context);
    account->setTarvekAccount(TVKTarvekAccount::sharedAccountForContext(m_context));
    account->setUuid(m_uuid);
    account->setName(m_accountName);
    // The keychain logs its own failure; the user name is kept all the same, so the
    // credentials can be entered again later.
    if (!account->storeUsername(m_connectUserName, m_connectPassword)) account->setUserName(m_connectUserName);
    // The default picture isn't written to the account; its icon data is left unset.
    if (!m_iconIsDefault) account->setIconData(icon_choice::accountIconData(m_icon));
    platform::Error error;
    // accountMade hands out the object id, so it is made permanent before anyone can hold on to
    // it.
    if (!m_context->obtainPermanentIds({account}, &error)) {
        m_alerts->presentError(m_parentWindow, screens::notSaved(error));
        // Left in the context it would ride along with the next account's save.
        m_context->rollback();
        return nullptr;
    }
    return account;
}

// Attached to the parent window, since the sheet itself has ended by now.
void KXAddAccountController::showServerFailureSheet() {
    Alert alert;
    alert.name = QStringLiteral("AddAccountFailedAlert");
    alert.message = serverFailureTitle();
    alert.information = serverFailureText();
    m_alerts->show(m_parentWindow, alert);
}

// Builds the widgets and fills them from the members at the end. syncFields takes a set
// m_nameField to mean that all of them exist, so it must not be called in between.
void KXAddAccountController::loadView(QDialog* sheet) {
    sheet->setWindowTitle(tr("Add Account"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);

    auto* title = new QLabel(tr("Add a store account"), sheet);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    const auto label = [sheet](const QString& text) {
        auto* l = new QLabel(text, sheet);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    m_nameField = new QLineEdit(sheet);
    m_nameField->setAccessibleName(tr("Account Name"));
    m_nameField->setMinimumWidth(300);
    m_nameDescription = new QLabel(sheet);
    m_nameDescription->setTextFormat(Qt::PlainText);
    m_nameDescription->setWordWrap(true);
    m_nameDescription->setAccessibleName(tr("Account Name Description"));
    QFont small = m_nameDescription->font();
    // Nine tenths of the usual size: a 10 point font becomes 9 points.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_nameDescription->setFont(small);
    m_userNameField = new QLineEdit(sheet);
    m_userNameField->setAccessibleName(tr("Apple ID"));
    m_passwordField = new QLineEdit(sheet);
    m_passwordField->setAccessibleName(tr("Password"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    grid->addWidget(label(tr("Account Name:")), 0, 0);
    grid->addWidget(m_nameField, 0, 1);
    grid->addWidget(m_nameDescription, 1, 1);
    grid->addWidget(label(tr("Apple ID:")), 2, 0);
    grid->addWidget(m_userNameField, 2, 1);
    grid->addWidget(label(tr("Password:")), 3, 0);
    grid->addWidget(m_passwordField, 3, 1);

    auto* iconRow = new QHBoxLayout;
    iconRow->setSpacing(8);
    m_iconView = new QLabel(sheet);
    m_iconView->setFixedSize(36, 36);
    m_iconView->setAccessibleName(tr("Icon"));
    auto* chooseButton = new TVKModalDialogButton(tr("Choose…"), sheet);
    chooseButton->setAccessibleName(tr("Choose Icon"));
    // In a dialog an auto-default button takes over Return when focused. Turning this off here,
    // and for Default and Cancel, leaves Return to the next button.
    chooseButton->setAutoDefault(false);
    auto* resetButton = new TVKModalDialogButton(tr("Default"), sheet);
    resetButton->setAccessibleName(tr("Default Icon"));
    resetButton->setAutoDefault(false);
    iconRow->addWidget(m_iconView);
    iconRow->addWidget(chooseButton);
    iconRow->addWidget(resetButton);
    iconRow->addStretch(1);
    grid->addWidget(label(tr("Icon:")), 4, 0);
    grid->addLayout(iconRow, 4, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new TVKModalDialogButton(tr("Cancel"), sheet);
    m_cancelButton->setAccessibleName(tr("Cancel"));
    m_cancelButton->setAutoDefault(false);
    m_nextButton = new TVKModalDialogButton(nextButtonTitle(), sheet);
    m_nextButton->setAccessibleName(nextButtonTitle());
    m_nextButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_nextButton);
    layout->addLayout(buttons);

    // textEdited reports the user's edits but not setText, so syncFields can write to the fields
    // without calling the setters again.
    connect(m_nameField, &QLineEdit::textEdited, this, &KXAddAccountController::setAccountName);
    connect(m_userNameField, &QLineEdit::textEdited, this, &KXAddAccountController::setConnectUserName);
    connect(m_passwordField, &QLineEdit::textEdited, this, &KXAddAccountController::setConnectPassword);
    connect(chooseButton, &QPushButton::clicked, this, &KXAddAccountController::selectIcon);
    connect(resetButton, &QPushButton::clicked, this, &KXAddAccountController::resetIcon);
    connect(m_cancelButton, &QPushButton::clicked, this, &KXAddAccountController::cancel);
    connect(m_nextButton, &QPushButton::clicked, this, &KXAddAccountController::next);
    // Values set before the view existed show up now, along with the button states and the icon.
    syncFields();
}
