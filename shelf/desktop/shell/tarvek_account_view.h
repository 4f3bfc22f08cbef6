#pragma once
// A small form for a service account's e-mail and password with Connect and Cancel,
// for layouts that embed it. Signing in itself is the log-in sheet's work: Connect only
// notes the attempt. The cancel action runs once and is then dropped. Main thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLineEdit;
class QWidget;

class KXTarvekAccountViewController : public QObject {
    Q_OBJECT
public:
    using CancelAction = std::function<void(KXTarvekAccountViewController*)>;

    // A new controller with its view.
    static std::unique_ptr<KXTarvekAccountViewController> viewController();
    ~KXTarvekAccountViewController() override;

    static QString nibName() { return QStringLiteral("TarvekAccountView"); }
    QWidget* view() const { return m_view; }
    QLineEdit* emailField() const { return m_emailField; }

    QString email() const { return m_email; }
    QString password() const { return m_password; }
    void setEmail(const QString& email);
    void setPassword(const QString& password);
    void setCancelAction(CancelAction action) { m_cancelAction = std::move(action); }
    bool hasCancelAction() const { return static_cast<bool>(m_cancelAction); }

    // Gives the focus to the e-mail field; whether it took it.
    bool becomeFirstResponder();

    // The view's actions.
    void cancel();
    void connectAccount();

private:
    KXTarvekAccountViewController();

    CancelAction m_cancelAction;
    QString m_email, m_password;
    QPointer<QWidget> m_view;
    QLineEdit* m_emailField = nullptr;
    QLineEdit* m_passwordField = nullptr;
};
