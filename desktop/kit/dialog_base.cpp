/*
 * Builds a dialog window on first use and keeps one flag for whether it is showing. Both ways of
 * ending meet at that flag: hide() clears it before touching the window, so a finish that follows
 * is ignored, while a finish that finds it still set is treated as a cancel.
 */
#include "desktop/kit/dialog_base.h"

#include <QDialog>
#include <QEvent>

KXDialogController::KXDialogController(DialogPresenter presenter, QObject* parent)
    : QObject(parent), m_presenter(std::move(presenter)) {}

KXDialogController::~KXDialogController() {
    if (!m_window) return;
    // Cut off before the deletion, because by now the subclass part is gone and its overrides can
    // no longer be reached.
    m_window->disconnect(this);
    m_window->removeEventFilter(this);
    // A sheet going away with its controller leaves the queue through its destruction.
    delete m_window;
}

QDialog* KXDialogController::window() {
    if (m_window) return m_window;
    m_window = new QDialog;
    m_window->setObjectName(nibName());
    m_window->installEventFilter(this);
    connect(m_window, &QDialog::finished, this, &KXDialogController::windowFinished);
    // The member is already set, so a loadView() that calls window() gets this same dialog.
    loadView(m_window);
    return m_window;
}

void KXDialogController::setShowing(bool showing) {
    if (m_showing == showing) return;
    m_showing = showing;
    emit showingChanged(showing);
}

void KXDialogController::show() {
    if (m_showing) return;
    QDialog* dialog = window();
    // Set before the window appears, so a sheet that ends at once is still heard as a cancel.
    setShowing(true);
    if (m_isDialog) {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    } else if (m_presenter.showSheet) {
        m_presenter.showSheet(dialog);
    } else {
        dialog->open();
    }
}

void KXDialogController::hide() {
    if (!m_showing) return;
    setShowing(false);
    if (!m_window) return;
    if (m_isDialog) m_window->hide();
    else if (m_presenter.hideSheet) m_presenter.hideSheet(m_window);
    else m_window->hide();
}

void KXDialogController::windowFinished() {
    // The ends hide() brings about never come here: hide() hides without finishing.
    if (!m_showing) return;
    setShowing(false);
    if (m_isDialog && m_window) m_window->hide();
    // Comes last, so that an override may call show() again.
    cancelled();
}

bool KXDialogController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::WindowActivate) windowDidBecomeKey();
    return QObject::eventFilter(watched, event);
}
