#include "platform/ui/sheet_queue.h"

#include <QTimer>

namespace platform {

SheetQueue::SheetQueue(QObject* parent) : QObject(parent) {}

SheetQueue::~SheetQueue() {
    disconnect(m_finished);
    disconnect(m_destroyed);
}

QList<QDialog*> SheetQueue::pendingSheets() const {
    QList<QDialog*> sheets;
    for (const auto& sheet : m_pending)
        if (sheet) sheets.append(sheet);
    return sheets;
}

bool SheetQueue::isQueuedOrCurrent(const QDialog* sheet) const {
    return sheet && (m_current == sheet || pendingSheets().contains(sheet));
}

void SheetQueue::enqueue(QDialog* sheet) {
    if (!sheet) return;
    // The current sheet finished and its owner shows it again from a finished handler
    // that ran before ours: it has ended all the same.
    if (sheet == m_current && !m_ending && !sheet->isVisible()) currentFinished();
    // A sheet shown again from its own end (an owner that keeps one window for a run of
    // questions) is over as the current sheet: it waits for its next turn.
    if (sheet == m_current && m_ending) {
        if (!pendingSheets().contains(sheet)) m_pending.append(sheet);
        return;
    }
    if (isQueuedOrCurrent(sheet)) return;
    if (!m_current && !m_ending && pendingSheets().isEmpty()) show(sheet);
    else m_pending.append(sheet);
}

void SheetQueue::show(QDialog* sheet) {
    m_current = sheet;
    m_reparented = m_window && sheet->parentWidget() != m_window;
    if (m_reparented) {
        m_originalParent = sheet->parentWidget();
        m_originalFlags = sheet->windowFlags();
        sheet->setParent(m_window, Qt::Dialog);
    }
    sheet->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    m_finished = connect(sheet, &QDialog::finished, this, &SheetQueue::currentFinished);
    m_destroyed = connect(sheet, &QObject::destroyed, this, &SheetQueue::currentFinished);
    sheet->show();
    emit sheetShown(sheet);
}

void SheetQueue::cancelCurrent() {
    if (m_current && !m_ending) m_current->reject();
}

void SheetQueue::end(QDialog* sheet) {
    if (!sheet) return;
    // Also a sheet queued again while it was ending leaves its waiting place.
    m_pending.removeIf([sheet](const QPointer<QDialog>& waiting) { return !waiting || waiting == sheet; });
    if (sheet == m_current && !m_ending) {
        sheet->hide();
        currentFinished();
    }
}

void SheetQueue::currentFinished() {
    if (m_ending) return;
    m_ending = true;
    disconnect(m_finished);
    disconnect(m_destroyed);
    // The sheet stays current until the handlers of its end have run.
    QTimer::singleShot(kNextSheetDelayMs, this, &SheetQueue::showNext);
}

void SheetQueue::showNext() {
    QDialog* ended = m_current;
    m_current = nullptr;
    m_ending = false;
    if (ended && m_reparented) ended->setParent(m_originalParent, m_originalFlags);
    m_reparented = false;
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
    }
    if (ended) emit sheetEnded(ended);
    while (!m_current && !m_ending && !m_pending.isEmpty()) {
        QPointer<QDialog> next = m_pending.takeFirst();
        if (next) show(next);
    }
}

}  // namespace platform
