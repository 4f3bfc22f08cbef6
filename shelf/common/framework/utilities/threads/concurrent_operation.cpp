/*
 * Runs an operation through its states: start() picks the thread, marks it executing and calls
 * begin(), and finish() clears that mark and sets the finished one. The flags are atomic and
 * changed by exchange, so a signal goes out only when its flag really changed. Cancelling only
 * sets a flag, which start() reads before it begins.
 */
#include "shelf/common/framework/utilities/threads/concurrent_operation.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QtDebug>

#include <exception>

namespace {

QThread* mainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app ? app->thread() : nullptr;
}

}  // namespace

KXConcurrentOperation::KXConcurrentOperation(QObject* parent) : QObject(parent) {}

KXConcurrentOperation::~KXConcurrentOperation() = default;

void KXConcurrentOperation::setShouldRunOnMainThread(bool value) {
    m_shouldRunOnMainThread = value;
    QThread* main = mainThread();
    // Qt lets an object be moved only from the thread it lives on and only without a parent, so in
    // other cases it stays where it is.
    if (value && main && thread() != main && thread() == QThread::currentThread() && !parent()) moveToThread(main);
}

void KXConcurrentOperation::start() {
    const std::shared_ptr<KXConcurrentOperation> keep = weak_from_this().lock();
    try {
        if (isCancelled()) {
            finish();
            return;
        }
        QThread* main = mainThread();
        if (shouldRunOnMainThread() && main && QThread::currentThread() != main) {
            if (thread() == main) {
                // Dropped if the operation is gone by then.
                QMetaObject::invokeMethod(this, &KXConcurrentOperation::start, Qt::QueuedConnection);
            } else {
                // Queued on the application object because a call queued on this one would run on
                // its own thread, again not the main one. The QPointer turns null if the operation
                // is destroyed first.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self = QPointer(this)] {
                        if (self) self->start();
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
        if (!m_executing.exchange(true)) emit isExecutingChanged(true);
        begin();
    } catch (const std::exception& e) {
        qWarning("Exception: %s", e.what());
        finish();
    } catch (...) {
        qWarning("Exception: unknown");
        finish();
    }
}

void KXConcurrentOperation::cancel() { m_cancelled = true; }

void KXConcurrentOperation::begin() { finish(); }

void KXConcurrentOperation::finish() {
    // Both flags change before either signal, so a slot sees the final state. An operation
    // cancelled before it began announces only isFinishedChanged.
    const bool wasExecuting = m_executing.exchange(false);
    const bool wasFinished = m_finished.exchange(true);
    if (wasExecuting) emit isExecutingChanged(false);
    if (!wasFinished) emit isFinishedChanged(true);
}
