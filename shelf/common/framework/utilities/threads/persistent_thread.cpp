#include "shelf/common/framework/utilities/threads/persistent_thread.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QtDebug>

#include <exception>
#include <mutex>

namespace {

void runGuarded(const std::function<void()>& work) {
    try {
        if (work) work();
    } catch (const std::exception& e) {
        qWarning("PersistentThread: work ended with an exception: %s", e.what());
    } catch (...) {
        qWarning("PersistentThread: work ended with an unknown exception");
    }
}

}  // namespace

PersistentThread::PersistentThread() : m_thread(std::make_unique<QThread>()), m_context(new QObject) {
    m_context->moveToThread(m_thread.get());
    // QThread's own run() is the event loop, which waits while nothing is queued.
    m_thread->start();
}

PersistentThread::~PersistentThread() {
    // Queued after the work already posted, so that work still runs.
    QMetaObject::invokeMethod(
        m_context, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    m_thread->wait();
    delete m_context;  // its thread has ended
}

PersistentThread* PersistentThread::persistentThreadWithName(const QString& name) {
    static std::mutex mutex;
    static QHash<QString, PersistentThread*> registry;
    std::lock_guard lock(mutex);
    PersistentThread*& thread = registry[name];
    if (!thread) thread = new PersistentThread;  // kept for the life of the process
    return thread;
}

void PersistentThread::performSelector(std::function<void()> work, bool waitUntilDone) {
    if (waitUntilDone && QThread::currentThread() == m_thread.get()) {
        runGuarded(work);
        return;
    }
    QMetaObject::invokeMethod(
        m_context, [work = std::move(work)] { runGuarded(work); },
        waitUntilDone ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

QThread* PersistentThread::thread() const { return m_thread.get(); }
