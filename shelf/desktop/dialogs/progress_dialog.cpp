/*
 * Shows a message over a progress bar with a Cancel button. The message, the value and the
 * determinate flag live in the controller, so a message can be set before the window is built, and
 * loadView starts from that state. Each update stores its value, adjusts the widgets and then
 * shows the dialog. Cancelling and the first activation are passed on to the delegate, which may
 * be null.
 */
#include "shelf/desktop/dialogs/progress_dialog.h"

#include "desktop/kit/modal_dialog_button.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

KXProgressDialogController::KXProgressDialogController(DialogPresenter presenter, KXProgressDelegate* delegate, QObject* parent)
    : KXDialogController(std::move(presenter), parent), m_delegate(delegate) {}

void KXProgressDialogController::loadView(QDialog* window) {
    window->setWindowTitle(tr("Progress"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    m_label = new QLabel(m_message, window);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setMinimumWidth(360);
    m_label->setAccessibleName(tr("Message"));
    layout->addWidget(m_label);
    m_progress = new QProgressBar(window);
    m_progress->setAccessibleName(tr("Progress"));
    m_progress->setTextVisible(false);
    if (m_determinate) {
        m_progress->setRange(0, 100);
        m_progress->setValue(int(std::lround(m_value)));
    } else {
        m_progress->setRange(0, 0);  // a busy bar, animated by the style
    }
    layout->addWidget(m_progress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new TVKModalDialogButton(tr("Cancel"), window);
    cancelButton->setAccessibleName(tr("Cancel"));
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &KXProgressDialogController::cancel);
}

void KXProgressDialogController::updateMessage(const QString& message) {
    m_message = message;
    // Before loadView has run there is no label; the stored message is put into it there.
    if (m_label) m_label->setText(message);
    show();
}

void KXProgressDialogController::updateProgressTo(double percent) {
    m_value = std::clamp(percent, 0.0, 100.0);
    // Called for its side effect: m_progress is null until loadView has run, and the lines below
    // use it unchecked.
    window();
    if (!m_determinate) {
        m_determinate = true;
        m_progress->setRange(0, 100);
    }
    // Rounded to the nearest whole step: 42.5 shows as 43, and 130 was clamped to 100 above.
    m_progress->setValue(int(std::lround(m_value)));
    show();
}

void KXProgressDialogController::setProgressToIndeterminate() {
    window();
    if (m_determinate) {
        m_determinate = false;
        m_progress->setRange(0, 0);
    }
    show();
}

void KXProgressDialogController::cancel() {
    if (m_delegate) m_delegate->progressCancelled();
    hide();
}

void KXProgressDialogController::cancelled() {
    if (m_delegate) m_delegate->progressCancelled();
}

void KXProgressDialogController::windowDidBecomeKey() {
    if (m_runInModalCalled) return;
    // Set before the delegate is called, so that an activation during runInModal does not start
    // the work again.
    m_runInModalCalled = true;
    if (m_delegate) m_delegate->runInModal();
}
