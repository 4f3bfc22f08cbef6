#pragma once
// One sheet at a time on a window: sheets are window-modal dialogs shown in the
// order they were queued. A new sheet waits for the current one to end; nothing
// here ends a sheet on its own, so every sheet's owner hears how its sheet ended.
//
// A sheet ends when it finishes (accept, reject, done) or is ended with end(). The
// queue keeps it as the current sheet until its finished handlers have run; the
// next sheet comes up kNextSheetDelayMs later, from the event loop. The queue never
// owns the dialogs; one destroyed while queued or current is skipped. Main thread.

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace platform {

class SheetQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int kNextSheetDelayMs = 10;

    explicit SheetQueue(QObject* parent = nullptr);
    ~SheetQueue() override;

    // The window sheets are shown on; without one they are shown as application-modal
    // dialogs. A sheet is a child dialog of the window while it shows; its own parent
    // is given back when it ends.
    void setWindow(QWidget* window) { m_window = window; }
    QWidget* window() const { return m_window; }

    // Shows the sheet at once when none is current and none waits, else queues it.
    // A sheet already current or queued is not queued again; one queued again while it
    // ends (from its finished handlers) waits for the next turn.
    void enqueue(QDialog* sheet);

    QDialog* currentSheet() const { return m_current; }
    QList<QDialog*> pendingSheets() const;
    bool isQueuedOrCurrent(const QDialog* sheet) const;

    // Ends the current sheet through its cancel path (QDialog::reject), so its owner
    // is told as when the user cancels.
    void cancelCurrent();
    // Ends the sheet without a result: the current one is hidden and the next one
    // follows; a waiting one leaves the queue.
    void end(QDialog* sheet);

signals:
    void sheetShown(QDialog* sheet);
    // After the sheet's own finished handlers, just before the next sheet may show.
    void sheetEnded(QDialog* sheet);

private:
    void show(QDialog* sheet);
    void currentFinished();
    void showNext();

    QPointer<QWidget> m_window;
    QPointer<QDialog> m_current;
    QList<QPointer<QDialog>> m_pending;
    QPointer<QWidget> m_originalParent;
    Qt::WindowFlags m_originalFlags;
    bool m_reparented = false;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
    bool m_ending = false;
};

}  // namespace platform
