#pragma once
// The Accounts tab of the preferences: the store accounts of the signed-in service
// account, sorted by name, and what can be done to them: add one (the add-account
// sheet), remove one (on the service first, then here), hand the service new
// store-portal credentials ("Change Account"), rename one, set or reset its icon.
//
// A service answer applies to the account its request was sent for, whatever is
// selected when it arrives. A typed password goes to the service and then to the
// keychain only. Every change marks the tab changed, so the window posts
// KXAccountDataUpdatedNotification once when it closes. Main thread.

#include "common/model/managed_object_extensions.h"

#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class Alerts;
class PreferencesSheets;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;

class TarvekService;
class TVKConnectAccount;
class TVKTarvekAccount;

class PreferencesAccountsTab : public QWidget {
    Q_OBJECT
public:
    using AccountPtr = std::shared_ptr<TVKConnectAccount>;

    struct Hooks {
        std::function<std::shared_ptr<TVKTarvekAccount>()> tarvekAccount;  // the window's service account
        std::function<std::shared_ptr<TarvekService>()> service;  // null: no service
        std::function<QWidget*()> window;  // sheets go on it
        std::shared_ptr<Alerts> alerts;  // where a refused save is shown (none: its own)
    };

    // The service name and address in the alerts.
    static inline const QString kServiceName = QStringLiteral("tarvek.app");
    static inline const QString kSupportAddress = QStringLiteral("support@tarvek.app");
    static QString removeMessage(const QString& accountName);
    static QString removeInformativeText();
    static QString removalFailedMessage();
    static QString updateFailedMessage();
    static QString supportText();
    // Milliseconds between the remove alert's "Change Account" and the credentials sheet.
    static constexpr int kChangeAccountDelayMs = 300;

    PreferencesAccountsTab(ManagedObjectContextPtr context, std::shared_ptr<PreferencesSheets> sheets, Hooks hooks,
                           QWidget* parent = nullptr);
    ~PreferencesAccountsTab() override;

    // The view whose height the window follows.
    QWidget* content() const { return m_content; }

    const QList<AccountPtr>& accounts() const { return m_accounts; }
    void loadConnectAccounts();
    AccountPtr selectedAccount() const;
    void selectAccount(const AccountPtr& account);
    void updateAccountButtons();
    bool removeEnabled() const;

    // Whether an account was changed since the flag was last taken.
    bool requiresNotification() const { return m_requiresNotification; }
    bool takeRequiresNotification();
    void accountChanged() { m_requiresNotification = true; }

    // "name" or "name n": no listed account bears it.
    QString uniqueNameForAccount(const AccountPtr& account) const;

    // The actions.
    void addAccount();
    void deleteSelectedAccount();
    void updateAccountInfo();
    // The rename sheet for the selected account, opening with the proposed name when one
    // is given (typed into the Name field).
    void renameAccount(const QString& proposedName = QString());
    void chooseIcon();
    void resetIcon();
    // The remove alert on screen (null when none).
    // Whether the remove question waits for its answer.
    bool removeAsked() const { return m_removeAsked; }

private:
    void buildContent();
    void alertDidEnd(int choice);
    void removeAccount(const AccountPtr& account);
    void updateCredentials(const AccountPtr& account, const QString& userName, const QString& password);
    void showErrorAlert(const QString& message);
    // The window the alerts go on.
    QWidget* alertAnchor();
    void saveWithParent();
    void refreshRows();
    void refreshDetails();
    bool contains(const AccountPtr& account) const;

    ManagedObjectContextPtr m_context;
    std::shared_ptr<PreferencesSheets> m_sheets;
    Hooks m_hooks;
    QList<AccountPtr> m_accounts;
    bool m_requiresNotification = false;

    QWidget* m_content = nullptr;
    QListWidget* m_list = nullptr;
    QAbstractButton* m_addButton = nullptr;
    QAbstractButton* m_removeButton = nullptr;
    QLineEdit* m_nameField = nullptr;
    QLabel* m_imageView = nullptr;
    QAbstractButton* m_renameButton = nullptr;
    QAbstractButton* m_chooseIconButton = nullptr;
    QAbstractButton* m_resetIconButton = nullptr;
    bool m_removeAsked = false;
    AccountPtr m_alertAccount;
};
