#pragma once
// The sheet that asks for the store-portal credentials (Apple ID and password) of
// store accounts, in two modes:
// - single: one account; the typed values go back to the caller, who decides what
//   to do with them (nothing is sent or stored here);
// - list: the accounts one sheet after another; each confirmed set is sent to the
//   maker's service ("connect_accounts/update") and the results say, per account,
//   whether the service took it. The typed password goes only to the service.
//
// Every end of a sheet (confirm, cancel, Escape, close, displaced by another sheet)
// answers its caller exactly once, so nothing waits for ever. A controller may be
// kept and reused by its owner. Main thread.

#include "desktop/kit/dialog_base.h"

#include <QMap>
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

class KXAuthenticationDialogController : public KXDialogController {
    Q_OBJECT
public:
    using AccountPtr = std::shared_ptr<TVKConnectAccount>;
    // Single mode: confirmed (the sheet ended with return code 1) and the values as
    // typed, also when cancelled.
    using Callback = std::function<void(bool confirmed, const QString& userName, const QString& password)>;
    // List mode: the account's object identifier (ObjectId::uriRepresentation) → whether the service
    // accepted the new credentials; a cancelled account has no entry.
    using Results = QMap<QString, bool>;
    using FinishCallback = std::function<void(const Results& results)>;

    KXAuthenticationDialogController(DialogPresenter presenter, std::shared_ptr<TarvekService> service,
                                     QObject* parent = nullptr);
    ~KXAuthenticationDialogController() override;

    QString nibName() const override { return QStringLiteral("AuthenticationDialogView"); }

    // "Enter the iTunes Connect credentials for your account."
    static QString defaultMessage();

    void showInWindow(QWidget* window, const QString& accountName, const QString& userName, const QString& password,
                      Callback callback);
    // The accounts must belong to main-queue contexts; an empty list finishes at once
    // with empty results. An account whose new credentials the service took is saved
    // to the store; a save the store refuses is told through the alerts.
    void authorizeAccounts(const QList<AccountPtr>& accounts, QWidget* window, FinishCallback callback);

    QString message() const { return m_message; }
    QString accountName() const { return m_accountName; }
    QString userName() const { return m_userName; }
    QString password() const { return m_password; }
    void setUserName(const QString& userName);
    void setPassword(const QString& password);
    bool loginEnabled() const { return !m_userName.isEmpty() && !m_password.isEmpty(); }
    // A list sheet stays on screen while its update is on the wire.
    bool busy() const { return m_busy; }
    // Where a refused save is told (the application's alerts; by default alerts of
    // this sheet's own).
    void setAlerts(std::shared_ptr<Alerts> alerts) { m_alerts = std::move(alerts); }

    // The layout's actions: return code 1 and 0.
    void login();
    void cancelLogin();

signals:
    void loginEnabledChanged(bool enabled);

protected:
    void loadView(QDialog* window) override;
    void cancelled() override;

private:
    void showNextAccount();
    void sheetDidEnd(int returnCode);
    void multipleAccountSheetDidEnd(int returnCode);
    void syncFields();
    void placeSheet(QWidget* parentWindow);
    void finishList();
    void updateAnswered(const AccountPtr& account, bool success, const QString& failure);

    std::shared_ptr<TarvekService> m_service;
    std::shared_ptr<Alerts> m_alerts;
    QString m_message, m_accountName, m_userName, m_password;
    Callback m_callback;
    FinishCallback m_finish;
    AccountPtr m_current;
    QList<AccountPtr> m_remaining;
    QPointer<QWidget> m_parentWindow;  // may close during a walk
    Results m_results;
    bool m_listMode = false;
    bool m_busy = false;
    // The sheet ended (Escape, displaced) while its update was on the wire: the
    // answer still decides the account's result, then the walk goes on.
    bool m_endedWhileBusy = false;

    QLabel* m_messageLabel = nullptr;
    QLabel* m_accountLabel = nullptr;
    QLineEdit* m_userNameField = nullptr;
    QLineEdit* m_passwordField = nullptr;
    QPushButton* m_loginButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
