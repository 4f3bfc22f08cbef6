/*
 * Shows the Connect accounts in a list beside the selected one's name and icon, and lets a person
 * add, remove, rename and re-icon them or change their credentials. Row n of the list stands for
 * entry n of m_accounts, so code that reorders or shortens that array reads the selection first,
 * rebuilds the rows and then selects again. Sheets and service requests answer through callbacks
 * that hold the tab weakly and the account strongly. A change confirmed there is put into the
 * model object, saved, announced with accountChanged and then shown. Removal and new credentials
 * go to the service first, and local data follows only on success.
 */
#include "desktop/dialogs/preferences/preferences_accounts_tab.h"

#include "desktop/dialogs/preferences/preferences_choices.h"
#include "desktop/dialogs/preferences/preferences_sheets.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/icon_choice.h"
#include "desktop/shell/screen_save.h"

#include "common/framework/utilities/collections/collection_arrays.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/tarvek/tarvek_service.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// Both the size of the icon label and the box the picture is scaled into, so a scaled icon fits
// the label without being cut.
constexpr int kIconSide = 80;

QPushButton* makeButton(const QString& title, const QString& accessibleName, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setAccessibleName(accessibleName);
    // Inside a QDialog push buttons are auto-default, and Return typed in the name field would
    // then also click one of them.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

QString PreferencesAccountsTab::removeMessage(const QString& accountName) {
    return QStringLiteral("Are you sure you want to remove the account \"%1\"?").arg(accountName);
}

// The text sends the reader to the Change Account button, so it has to stay in step with the
// button titles in deleteSelectedAccount.
QString PreferencesAccountsTab::removeInformativeText() {
    return QStringLiteral(
               "Removing this account will delete it from %1, along with all associated historical data.\n\n"
               "If you want to switch to a different Connect account (for example one set up as a "
               "Financial user), use the Change Account button to preserve your historical data.")
        .arg(kServiceName);
}

QString PreferencesAccountsTab::removalFailedMessage() {
    return QStringLiteral("There was an unknown error deleting this connect account. The account has not been deleted.");
}

QString PreferencesAccountsTab::updateFailedMessage() {
    return QStringLiteral("There was an error updating this connect account.");
}

QString PreferencesAccountsTab::supportText() {
    return QStringLiteral("Please contact %1 for help resolving this problem.").arg(kSupportAddress);
}

PreferencesAccountsTab::PreferencesAccountsTab(ManagedObjectContextPtr context, std::shared_ptr<PreferencesSheets> sheets,
                                               Hooks hooks, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)), m_sheets(std::move(sheets)), m_hooks(std::move(hooks)) {
    // The alerts are used without a null check further down, so a default is put in before
    // anything can ask for one. The other hooks may stay empty and are tested at each use.
    if (!m_hooks.alerts) m_hooks.alerts = std::make_shared<Alerts>();
    // The widgets must exist before updateAccountButtons touches them. The list starts empty, with
    // the account buttons off, until loadConnectAccounts fills it.
    buildContent();
    updateAccountButtons();
}

PreferencesAccountsTab::~PreferencesAccountsTab() = default;

void PreferencesAccountsTab::buildContent() {
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("AccountsContent"));
    auto* grid = new QGridLayout(m_content);
    grid->setContentsMargins(20, 16, 20, 8);
    grid->setHorizontalSpacing(16);

    auto* listColumn = new QVBoxLayout;
    m_list = new QListWidget(m_content);
    m_list->setAccessibleName(QStringLiteral("Accounts"));
    m_list->setIconSize(QSize(24, 24));
    m_list->setFixedWidth(200);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    listColumn->addWidget(m_list, 1);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* add = new QToolButton(m_content);
    add->setText(QStringLiteral("+"));
    add->setAccessibleName(QStringLiteral("Add Account"));
    auto* remove = new QToolButton(m_content);
    remove->setText(QStringLiteral("\u2212"));
    remove->setAccessibleName(QStringLiteral("Remove Account"));
    for (QToolButton* button : {add, remove}) {
        button->setFixedSize(28, 24);
        segments->addWidget(button);
    }
    segments->addStretch(1);
    listColumn->addLayout(segments);
    m_addButton = add;
    m_removeButton = remove;
    // The list spans rows 0 to 4 while the details use rows 0 and 1. Row 4 takes the spare height,
    // which keeps the name and icon at the top.
    grid->addLayout(listColumn, 0, 0, 5, 1);

    auto* nameLabel = new QLabel(QStringLiteral("Name:"), m_content);
    m_nameField = new QLineEdit(m_content);
    m_nameField->setAccessibleName(QStringLiteral("Account Name"));
    m_renameButton = makeButton(QStringLiteral("Rename…"), QStringLiteral("Rename Account"), m_content);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addWidget(m_nameField, 1);
    nameRow->addWidget(m_renameButton);
    grid->addWidget(nameLabel, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    grid->addLayout(nameRow, 0, 2);

    auto* iconLabel = new QLabel(QStringLiteral("Icon:"), m_content);
    m_imageView = new QLabel(m_content);
    m_imageView->setAccessibleName(QStringLiteral("Account Icon"));
    m_imageView->setFixedSize(kIconSide, kIconSide);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_chooseIconButton = makeButton(QStringLiteral("Choose…"), QStringLiteral("Choose Icon"), m_content);
    m_resetIconButton = makeButton(QStringLiteral("Reset"), QStringLiteral("Reset Icon"), m_content);
    auto* iconButtons = new QVBoxLayout;
    iconButtons->addWidget(m_chooseIconButton);
    iconButtons->addWidget(m_resetIconButton);
    iconButtons->addStretch(1);
    auto* iconRow = new QHBoxLayout;
    iconRow->addWidget(m_imageView);
    iconRow->addLayout(iconButtons);
    iconRow->addStretch(1);
    grid->addWidget(iconLabel, 1, 1, Qt::AlignRight | Qt::AlignTop);
    grid->addLayout(iconRow, 1, 2);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(2, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_content);
    outer->addStretch(1);
    m_content->setFixedHeight(280);

    // Selecting a row by click, key or selectAccount ends here. refreshRows blocks this signal, so
    // after it the details and buttons are brought up to date by explicit calls.
    connect(m_list, &QListWidget::currentRowChanged, this, [this] {
        refreshDetails();
        updateAccountButtons();
    });
    connect(add, &QToolButton::clicked, this, [this] {
        addAccount();
        updateAccountButtons();
    });
    connect(remove, &QToolButton::clicked, this, &PreferencesAccountsTab::deleteSelectedAccount);
    // The lambda is needed because clicked carries a bool, which cannot stand in for the proposed
    // name; here the sheet opens without one.
    connect(m_renameButton, &QAbstractButton::clicked, this, [this] { renameAccount(); });
    // A name typed here goes the rename sheet's road (the service is told first), the
    // sheet opening with it; an unchanged or empty one shows the stored name again.
    connect(m_nameField, &QLineEdit::editingFinished, this, [this] {
        // editingFinished comes on Return and on loss of focus, so it often arrives with nothing
        // edited. With \"Shop\" stored, \" Shop \" is trimmed to the same name, and the field goes
        // back to \"Shop\" without a sheet.
        const AccountPtr account = selectedAccount();
        const QString typed = m_nameField->text().trimmed();
        if (!account || typed.isEmpty() || typed == account->name()) {
            m_nameField->setText(account ? account->name() : QString());
            return;
        }
        renameAccount(typed);
    });
    connect(m_chooseIconButton, &QAbstractButton::clicked, this, &PreferencesAccountsTab::chooseIcon);
    connect(m_resetIconButton, &QAbstractButton::clicked, this, &PreferencesAccountsTab::resetIcon);
}

// Reads the flag and clears it in one go, so a second call returns false unless the flag was set
// again in between.
bool PreferencesAccountsTab::takeRequiresNotification() {
    const bool was = m_requiresNotification;
    m_requiresNotification = false;
    return was;
}

void PreferencesAccountsTab::loadConnectAccounts() {
    // Read before m_accounts is replaced, since the current row only has meaning against the array
    // it was built from.
    const AccountPtr selected = selectedAccount();
    const auto owner = m_hooks.tarvekAccount ? m_hooks.tarvekAccount() : nullptr;
    // Without an owner the list becomes empty rather than keeping the accounts of an earlier one.
    m_accounts = owner ? kxf_sortedArrayWith(owner->connectAccounts(), QStringLiteral("name")) : QList<AccountPtr>();
    refreshRows();
    // refreshRows leaves nothing selected. An account that is no longer in the new array is
    // ignored by selectAccount, and the selection then stays empty.
    if (selected) selectAccount(selected);
    updateAccountButtons();
}

void PreferencesAccountsTab::refreshRows() {
    // Clearing and refilling would otherwise emit currentRowChanged while the rows and m_accounts
    // do not match yet, and the details would be read from the wrong entry.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const AccountPtr& account : m_accounts) {
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(account->icon())), account->name(), m_list);
        item->setData(Qt::AccessibleTextRole, account->name());
    }
    // Callers get the list back with no selection. They have to select again if they want one, and
    // call updateAccountButtons, because the blocked signal does not.
    m_list->setCurrentRow(-1);
    refreshDetails();
}

void PreferencesAccountsTab::refreshDetails() {
    const AccountPtr account = selectedAccount();
    m_nameField->setText(account ? account->name() : QString());
    const QImage icon = account ? account->icon() : QImage();
    // The proportions are kept: a 160 by 40 picture becomes 80 by 20, centred in the label. A null
    // image skips the scaling, about which Qt would print a warning.
    m_imageView->setPixmap(
        icon.isNull() ? QPixmap()
                      : QPixmap::fromImage(icon.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // Updates the current row in place, so a new name or icon appears without a rebuild. The row
    // keeps its position; sorting after a rename is done by renameAccount.
    if (QListWidgetItem* item = m_list->currentItem(); item && account) {
        item->setText(account->name());
        item->setIcon(QIcon(QPixmap::fromImage(account->icon())));
    }
}

PreferencesAccountsTab::AccountPtr PreferencesAccountsTab::selectedAccount() const {
    const int row = m_list->currentRow();
    // Row -1 means no selection. The upper bound covers the moments when m_accounts has already
    // shrunk but the rows have not been rebuilt.
    return row >= 0 && row < m_accounts.size() ? m_accounts.at(row) : nullptr;
}

bool PreferencesAccountsTab::contains(const AccountPtr& account) const { return account && m_accounts.contains(account); }

void PreferencesAccountsTab::selectAccount(const AccountPtr& account) {
    if (!contains(account)) return;
    // After refreshRows the current row is -1, so this is a real change and its signal refreshes
    // the details and buttons. Choosing the row that is already current emits nothing.
    m_list->setCurrentRow(int(m_accounts.indexOf(account)));
}

void PreferencesAccountsTab::updateAccountButtons() {
    const bool selected = selectedAccount() != nullptr;
    // Add is left out on purpose of this switch: it needs no selection.
    m_removeButton->setEnabled(selected);
    for (QAbstractButton* button : {m_renameButton, m_chooseIconButton, m_resetIconButton}) button->setEnabled(selected);
}

bool PreferencesAccountsTab::removeEnabled() const { return m_removeButton->isEnabled(); }

QString PreferencesAccountsTab::uniqueNameForAccount(const AccountPtr& account) const {
    QStringList names;
    for (const AccountPtr& listed : m_accounts) names << listed->name();
    return preferences::uniqueName(account ? account->name() : QString(), names);
}

void PreferencesAccountsTab::saveWithParent() {
    // With no window hook this passes null, whereas the sheets and alerts fall back to the
    // widget's own top-level window.
    screens::saveOrReport(m_context, m_hooks.alerts, m_hooks.window ? m_hooks.window() : nullptr);
}

// --- Adding ---

void PreferencesAccountsTab::addAccount() {
    if (!m_sheets) return;
    QPointer<PreferencesAccountsTab> self(this);
    m_sheets->showAddAccount(m_hooks.window ? m_hooks.window() : window(), [self](const platform::store::ObjectId& id) {
        // The tab may be gone by the time the sheet answers, hence the weak pointer. A null id
        // leaves the list as it was.
        if (!self || id.isNull()) return;
        // The sheet made the account in a context of its own; here it is this window's copy.
        const auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(self->m_context, id));
        // Null when the id leads to no object in this context, or to one that is not a Connect
        // account.
        if (!account) return;
        // An account that a reload has already listed is not appended twice; it is just selected.
        if (!self->m_accounts.contains(account)) {
            self->m_accounts << account;
            self->m_accounts = kxf_sortedArrayWith(self->m_accounts, QStringLiteral("name"));
            self->refreshRows();
        }
        self->selectAccount(account);
        self->accountChanged();
        self->updateAccountButtons();
    });
}

// --- Removing ---

void PreferencesAccountsTab::deleteSelectedAccount() {
    const AccountPtr account = selectedAccount();
    // One question at a time: further clicks are ignored while an alert is waiting for its answer.
    if (!account || m_removeAsked) return;
    // Remembers which account the question named, because the selection can change before the
    // answer comes.
    m_alertAccount = account;
    Alert alert;
    alert.name = QStringLiteral("RemoveAccountAlert");
    alert.message = removeMessage(account->name());
    alert.information = removeInformativeText();
    alert.buttons = {QStringLiteral("Remove"), QStringLiteral("Change Account"), QStringLiteral("Cancel")};
    // Set before show. If the callback ran inside show, setting the flag afterwards would leave it
    // true and block later removals.
    m_removeAsked = true;
    QPointer<PreferencesAccountsTab> self(this);
    m_hooks.alerts->show(alertAnchor(), alert, [self](int button) {
        if (!self) return;
        self->m_removeAsked = false;
        // The button's index becomes a choice code: Remove (0) gives 1000, Change Account (1)
        // gives 1002, and Cancel (2) or any other index gives 1001, for which alertDidEnd only
        // refreshes the buttons.
        self->alertDidEnd(button == 0 ? 1000 : button == 1 ? 1002 : 1001);
    });
}

QWidget* PreferencesAccountsTab::alertAnchor() { return m_hooks.window ? m_hooks.window() : window(); }

void PreferencesAccountsTab::alertDidEnd(int choice) {
    const AccountPtr account = m_alertAccount;
    // Released at once, so the member does not keep the account alive after the question is
    // settled.
    m_alertAccount.reset();
    if (choice == 1000) {
        // The list may have been reloaded while the alert was up. An account that has left it is
        // not sent to the service for deletion.
        if (!account || !contains(account)) return;
        removeAccount(account);
    } else if (choice == 1002) {
        // After the alert has gone, so the credentials sheet does not meet it.
        QPointer<PreferencesAccountsTab> self(this);
        QTimer::singleShot(kChangeAccountDelayMs, this, [self] {
            if (self) self->updateAccountInfo();
        });
    }
    updateAccountButtons();
}

void PreferencesAccountsTab::removeAccount(const AccountPtr& account) {
    const auto service = m_hooks.service ? m_hooks.service() : nullptr;
    const auto owner = m_hooks.tarvekAccount ? m_hooks.tarvekAccount() : nullptr;
    // Without a service nothing is deleted locally either, since the account would then still
    // exist on the other side.
    if (!service) {
        showErrorAlert(removalFailedMessage());
        return;
    }
    QPointer<PreferencesAccountsTab> self(this);
    // The answer is about this account, whatever is selected by the time it comes.
    service->deleteConnectAccount(account->uuid(), owner,
                                  [self, account](bool success, const QJsonValue&, const platform::Error&) {
                                      if (!self) return;
                                      if (!success) {
                                          self->showErrorAlert(removalFailedMessage());
                                          return;
                                      }
                                      // Must be read before the removal. With A, B, C listed and B
                                      // selected in row 1, taking out A first would make row 1
                                      // mean C.
                                      const AccountPtr selected = self->selectedAccount();
                                      // Out of the array before the object is deleted, so that
                                      // refreshRows does not ask a deleted account for its name
                                      // and icon.
                                      self->m_accounts.removeAll(account);
                                      tvk_delete(account);
                                      self->saveWithParent();
                                      self->accountChanged();
                                      self->refreshRows();
                                      // If the removed account was the selected one, nothing is
                                      // selected afterwards; otherwise the selection returns to
                                      // the same account in its new row.
                                      if (selected != account) self->selectAccount(selected);
                                      self->updateAccountButtons();
                                  });
}

void PreferencesAccountsTab::showErrorAlert(const QString& message) {
    Alert alert;
    alert.name = QStringLiteral("AccountErrorAlert");
    alert.message = message;
    alert.information = supportText();
    m_hooks.alerts->show(alertAnchor(), alert);
}

// --- Changing the credentials ---

void PreferencesAccountsTab::updateAccountInfo() {
    const AccountPtr account = selectedAccount();
    // The account is taken from the selection when the sheet opens and kept by the callback, so
    // the answer applies to it even if another row is selected meanwhile.
    if (!account || !m_sheets) return;
    QPointer<PreferencesAccountsTab> self(this);
    m_sheets->showCredentials(m_hooks.window ? m_hooks.window() : window(), account->name(), account->userName(),
                              account->password(),
                              [self, account](bool confirmed, const QString& userName, const QString& password) {
                                  if (self && confirmed) self->updateCredentials(account, userName, password);
                              });
}

void PreferencesAccountsTab::updateCredentials(const AccountPtr& account, const QString& userName, const QString& password) {
    const auto service = m_hooks.service ? m_hooks.service() : nullptr;
    if (!service) {
        showErrorAlert(updateFailedMessage());
        return;
    }
    // The name and uuid go along unchanged; only the user name and password come from the sheet.
    const QVariantMap values = {{QStringLiteral("name"), account->name()},
                                {QStringLiteral("username"), userName},
                                {QStringLiteral("password"), password},
                                {QStringLiteral("uuid"), account->uuid()}};
    QPointer<PreferencesAccountsTab> self(this);
    service->updateConnectAccount(
        values, m_hooks.tarvekAccount ? m_hooks.tarvekAccount() : nullptr,
        [self, account, userName, password](bool success, const QJsonValue& result, const platform::Error& error) {
            if (!self) return;
            if (!success) {
                // The log text comes from the error if there is one, else from a result that is a
                // plain string. toString gives an empty string for other JSON types, so an array
                // or object is written out as compact JSON.
                QString errors = error.isNull() ? result.toString() : error.debugString();
                if (errors.isEmpty() && (result.isArray() || result.isObject()))
                    errors = QString::fromUtf8(QJsonDocument::fromVariant(result.toVariant()).toJson(QJsonDocument::Compact));
                qWarning().noquote() << "Failed to update connect account credentials:" << errors;
                self->showErrorAlert(updateFailedMessage());
                return;
            }
            platform::Error keychainError;
            // Done only once the service has accepted the new credentials, so a refusal leaves the
            // stored ones untouched. A failure here returns before the save and the notification.
            if (!account->storeUsername(userName, password, &keychainError)) {
                self->showErrorAlert(updateFailedMessage());
                return;
            }
            if (const std::optional<qint64> id = account->tarvekId()) {
                const QMap<qint64, qint64> requests =
                    TarvekService::requestIdsIn(result.toObject().value(QStringLiteral("request_ids")));
                // The map goes from account id to request id: with 12 mapped to 900, the account
                // whose tarvekId is 12 schedules request 900. The contains test matters because
                // value would return 0 for a missing id.
                if (requests.contains(*id)) account->scheduleBackgroundRequestWithId(requests.value(*id));
            }
            self->saveWithParent();
            self->accountChanged();
            self->refreshDetails();
        });
}

// --- Renaming and the icon ---

void PreferencesAccountsTab::renameAccount(const QString& proposedName) {
    const AccountPtr account = selectedAccount();
    // The proposed name is empty when the Rename button was used, and holds the typed text when
    // the name field started this.
    if (!account || !m_sheets) return;
    QPointer<PreferencesAccountsTab> self(this);
    m_sheets->showRename(m_hooks.window ? m_hooks.window() : window(), account, proposedName,
                         [self, account](bool success, const QString& name) {
                             // Not renamed: the field shows the stored name again.
                             if (self) self->refreshDetails();
                             if (!self || !success || name.isEmpty()) return;
                             account->setName(name);
                             self->saveWithParent();
                             self->accountChanged();
                             // Read before sorting, for the row would otherwise point at a
                             // neighbour. Renaming A to D in A, B, C gives B, C, D: row 0 is now
                             // B, and selectAccount moves the selection to row 2.
                             const AccountPtr selected = self->selectedAccount();
                             self->m_accounts = kxf_sortedArrayWith(self->m_accounts, QStringLiteral("name"));
                             self->refreshRows();
                             self->selectAccount(selected);
                             self->updateAccountButtons();
                         });
}

void PreferencesAccountsTab::chooseIcon() {
    if (!m_chooseIconButton->isEnabled() || !m_sheets) return;
    QPointer<PreferencesAccountsTab> self(this);
    const AccountPtr account = selectedAccount();
    m_sheets->chooseImageFile(m_hooks.window ? m_hooks.window() : window(), [self, account](const std::optional<QString>& path) {
        // No path means no file was picked. The account must also still be listed, since it can be
        // removed while the file dialog is open.
        if (!self || !path || !account || !self->contains(account)) return;
        // A reader is used instead of loading a QImage directly because it can say why the file
        // could not be read, which goes into the log.
        QImageReader reader(*path);
        const QImage image = reader.read();
        if (image.isNull()) {
            qWarning().noquote() << "Preferences: not a picture:" << *path << reader.errorString();
            icon_choice::tellNotAnImage(self->m_hooks.alerts, self->alertAnchor());
            return;
        }
        account->setIconData(icon_choice::accountIconData(image));
        self->saveWithParent();
        self->accountChanged();
        // Has to follow setIconData, as it reads the icon back from the account for both the large
        // picture and the list row.
        self->refreshDetails();
    });
}

void PreferencesAccountsTab::resetIcon() {
    const AccountPtr account = selectedAccount();
    if (!account) return;
    // Drops the chosen picture; the refresh below then shows whatever icon() returns for an
    // account without icon data.
    account->setIconData(QByteArray());
    saveWithParent();
    accountChanged();
    refreshDetails();
}
