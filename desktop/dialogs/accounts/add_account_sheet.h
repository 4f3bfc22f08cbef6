#pragma once
// The sheet that links a new store account to the signed-in service account: a name
// unique among the stored accounts (ignoring letter case), the store-portal user name
// and password, and an optional icon. The account is registered with the maker's
// service first and made in the store only once the service took it; the password
// goes to the service and to the keychain, nowhere else.
//
// The sheet keeps a main-queue child context of the root of its own. After a sheet
// that made an account, KXAccountAddedNotification is posted (user info "account":
// the account's ObjectId) and the accountAdded hook runs (the document shows the
// account in the window's account window and downloads its data). Every end of the
// sheet (commit, cancel, Escape, close, displaced) calls the callback once, with the
// new account or null. A controller may be kept and shown again. Main thread.

#include "desktop/kit/dialog_base.h"

#include "platform/store/object_id.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class Alerts;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TarvekService;
class TVKConnectAccount;

namespace platform::store {
class ManagedObjectContext;
}

class KXAddAccountController : public KXDialogController {
    Q_OBJECT
public:
    using AccountPtr = std::shared_ptr<TVKConnectAccount>;
    using ContextPtr = std::shared_ptr<platform::store::ManagedObjectContext>;
    // The new account (in the sheet's context, kept by the store), or null; a save the
    // store refuses is told through the alerts and answers null.
    using Callback = std::function<void(const AccountPtr& account)>;
    // After an account was made: its id and the window the sheet was shown on.
    using AccountAdded = std::function<void(const platform::store::ObjectId& account, QWidget* window)>;

    static inline const QString kDefaultIconName = QStringLiteral("default_account_36");
    static QString serverFailureTitle() { return QStringLiteral("Could not create account"); }
    // "There was a problem contacting <site>. Please email <support> for help resolving this problem."
    static QString serverFailureText();

    KXAddAccountController(DialogPresenter presenter, const ContextPtr& root, std::shared_ptr<TarvekService> service,
                           QObject* parent = nullptr);
    ~KXAddAccountController() override;

    QString nibName() const override { return QStringLiteral("AddAccountDialog"); }
    const ContextPtr& managedObjectContext() const { return m_context; }

    void setCallback(Callback callback) { m_callback = std::move(callback); }
    void setAccountAdded(AccountAdded hook) { m_accountAdded = std::move(hook); }
    // Where a refused save is told (the application's alerts; by default alerts of
    // this sheet's own).
    void setAlerts(std::shared_ptr<Alerts> alerts) { m_alerts = std::move(alerts); }
    // Resets the fields (not the icon) and shows the sheet on the window.
    void showSheetInWindow(QWidget* window);

    QString accountName() const { return m_accountName; }
    QString connectUserName() const { return m_connectUserName; }
    QString connectPassword() const { return m_connectPassword; }
    void setAccountName(const QString& name);
    void setConnectUserName(const QString& userName);
    void setConnectPassword(const QString& password);
    bool nameTaken() const { return m_nameTaken; }
    QString accountNameDescription() const;
    QString nextButtonTitle() const { return QStringLiteral("Done"); }
    bool canCommit() const { return m_canCommit && !m_busy; }
    // While the service is asked, the sheet stays and takes no second commit.
    bool busy() const { return m_busy; }

    QImage icon() const { return m_icon; }
    bool hasDefaultIcon() const { return m_iconIsDefault; }
    void setIcon(const QImage& icon);
    void resetIcon();
    // Opens an image-file chooser on the sheet; a readable image becomes the icon.
    void selectIcon();
    // The chooser's answer: false (icon unchanged) when the file holds no image.
    bool pictureTaken(const QString& path);

    // The layout's actions.
    void next();
    void cancel();

signals:
    void canCommitChanged(bool canCommit);

protected:
    void loadView(QDialog* window) override;
    void cancelled() override;

private:
    void clearValues();
    void dataUpdated();
    void syncFields();
    void serviceAnswered(bool success, const QString& failure);
    void sheetDidEnd();
    AccountPtr createAccount();
    void accountMade(const AccountPtr& account);
    void showServerFailureSheet();

    ContextPtr m_context;
    std::shared_ptr<TarvekService> m_service;
    std::shared_ptr<Alerts> m_alerts;
    Callback m_callback;
    AccountAdded m_accountAdded;
    QPointer<QWidget> m_parentWindow;
    QString m_accountName, m_connectUserName, m_connectPassword, m_uuid;
    QImage m_defaultIcon, m_icon;
    bool m_iconIsDefault = true;
    bool m_clearingValues = false;
    bool m_shouldCreateAccount = true;
    bool m_errorOnServer = false;
    bool m_canCommit = false;
    bool m_nameTaken = false;
    bool m_busy = false;
    bool m_endedWhileBusy = false;

    QLineEdit* m_nameField = nullptr;
    QLabel* m_nameDescription = nullptr;
    QLineEdit* m_userNameField = nullptr;
    QLineEdit* m_passwordField = nullptr;
    QLabel* m_iconView = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
