#pragma once
// The sheet that renames a store account on the maker's service and tells its caller the
// new name (the caller stores it). A name that is empty or carried by another account
// (ignoring letter case) is refused on the sheet, before anything is sent; the account's
// own name, unchanged, is sent as it is.
//
// A cancel (button, Escape, close, displaced by another sheet) calls the callback once
// with (false, null). A confirmed rename closes the sheet and asks the service: on
// success the callback hears (true, the name); on failure an alert says so and the
// callback is not called, the name being unchanged. The answer belongs to the account
// and callback of the rename that sent it. Main thread.

#include "desktop/kit/dialog_base.h"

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

class TVKRenameAccountWindowController : public KXDialogController {
    Q_OBJECT
public:
    using AccountPtr = std::shared_ptr<TVKConnectAccount>;
    using Callback = std::function<void(bool success, const QString& name)>;

    static QString emptyNameText() { return QStringLiteral("Enter a name for the account."); }
    static QString errorMessage() {
        return QStringLiteral("There was an unknown error renaming this connect account. The account has not been renamed.");
    }
    static QString errorInformativeText();

    explicit TVKRenameAccountWindowController(DialogPresenter presenter, std::shared_ptr<TarvekService> service,
                                              QObject* parent = nullptr);
    ~TVKRenameAccountWindowController() override;

    QString nibName() const override { return QStringLiteral("ChangeAccountNameWindow"); }

    // Where a failed rename is told (the application's alerts; by default alerts of
    // this sheet's own).
    void setAlerts(std::shared_ptr<Alerts> alerts);
    // The account belongs to a main-queue context (the caller's). The field starts with
    // the proposed name, or the account's own when none is given.
    void showSheetInWindow(QWidget* window, const AccountPtr& account, Callback callback,
                           const QString& proposedName = QString());

    const AccountPtr& connectAccount() const { return m_account; }
    QString accountName() const { return m_accountName; }
    void setAccountName(const QString& name);
    // Why the name cannot be sent (empty text when it can).
    QString nameProblem() const { return m_problem; }
    bool canRename() const { return m_problem.isEmpty(); }

    // The layout's actions: return code 1 and 0.
    void rename();
    void cancel();

signals:
    void canRenameChanged(bool canRename);

protected:
    void loadView(QDialog* window) override;
    void cancelled() override;

private:
    void didEndSheet(int returnCode);
    void showErrorSheet();
    void validate();
    void syncFields();

    std::shared_ptr<TarvekService> m_service;
    std::shared_ptr<Alerts> m_alerts;
    AccountPtr m_account;
    Callback m_callback;
    QString m_accountName, m_problem;
    QPointer<QWidget> m_parentWindow;

    QLineEdit* m_nameField = nullptr;
    QLabel* m_problemLabel = nullptr;
    QPushButton* m_renameButton = nullptr;
};
