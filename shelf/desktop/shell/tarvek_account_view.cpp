/*
 * Builds the form in code and keeps the e-mail and password in step with its two fields. Typing
 * reaches the setters through signals, and a setter called from code writes the text back into its
 * field. Cancel hands the controller to the stored action, while Connect writes one log line.
 */
#include "shelf/desktop/shell/tarvek_account_view.h"

#include "desktop/kit/modal_dialog_button.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

// The constructor is private, which rules out std::make_unique.
std::unique_ptr<KXTarvekAccountViewController> KXTarvekAccountViewController::viewController() {
    return std::unique_ptr<KXTarvekAccountViewController>(new KXTarvekAccountViewController);
}

KXTarvekAccountViewController::KXTarvekAccountViewController() {
    // Made without a parent, so that the layout that embeds it can adopt it; the destructor checks
    // whether that happened.
    m_view = new QWidget;
    m_view->setObjectName(nibName());
    auto* layout = new QVBoxLayout(m_view);
    auto* form = new QFormLayout;
    m_emailField = new QLineEdit(m_view);
    m_emailField->setAccessibleName(tr("Email"));
    m_emailField->setMinimumWidth(240);
    m_passwordField = new QLineEdit(m_view);
    m_passwordField->setAccessibleName(tr("Password"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    form->addRow(new QLabel(tr("Email:"), m_view), m_emailField);
    form->addRow(new QLabel(tr("Password:"), m_view), m_passwordField);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new TVKModalDialogButton(tr("Cancel"), m_view);
    cancelButton->setAccessibleName(tr("Cancel"));
    auto* connectButton = new TVKModalDialogButton(tr("Connect"), m_view);
    connectButton->setAccessibleName(tr("Connect"));
    buttons->addWidget(cancelButton);
    buttons->addWidget(connectButton);
    layout->addLayout(buttons);
    // textEdited reports typing only, not setText(), so a setter that fills its field is not
    // called again by it.
    connect(m_emailField, &QLineEdit::textEdited, this, &KXTarvekAccountViewController::setEmail);
    connect(m_passwordField, &QLineEdit::textEdited, this, &KXTarvekAccountViewController::setPassword);
    connect(cancelButton, &QPushButton::clicked, this, &KXTarvekAccountViewController::cancel);
    connect(connectButton, &QPushButton::clicked, this, &KXTarvekAccountViewController::connectAccount);
}

KXTarvekAccountViewController::~KXTarvekAccountViewController() {
    // A view its layout adopted goes with that layout; one never placed goes with us.
    if (m_view && !m_view->parentWidget()) delete m_view;
}

// The field is a plain pointer into the view, so the view must still exist. When the call comes
// from typing, the texts already match and setText() is skipped, which would otherwise move the
// cursor to the end.
void KXTarvekAccountViewController::setEmail(const QString& email) {
    m_email = email;
    if (m_emailField->text() != email) m_emailField->setText(email);
}

void KXTarvekAccountViewController::setPassword(const QString& password) {
    m_password = password;
    if (m_passwordField->text() != password) m_passwordField->setText(password);
}

bool KXTarvekAccountViewController::becomeFirstResponder() {
    // isVisible() is also false while a parent is hidden, so this fails until the embedding window
    // is shown.
    if (!m_emailField->isVisible() || !m_emailField->isEnabled()) return false;
    m_emailField->setFocus(Qt::OtherFocusReason);
    return true;
}

// The local copy keeps the callable alive while it runs, even if the action sets another. A second
// press without a new action does nothing.
void KXTarvekAccountViewController::cancel() {
    // Dropped before the call: the action may set a new one.
    if (const CancelAction action = std::exchange(m_cancelAction, nullptr)) action(this);
}

// Logs a fixed text; neither the e-mail nor the password goes into it.
void KXTarvekAccountViewController::connectAccount() { qInfo("Connecting"); }
