#pragma once
// A thread with its own event loop on which work can be performed, one job at
// a time in the order it was queued. Named persistent threads live in a
// process-wide registry for the life of the process.

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QThread;

class PersistentThread {
public:
    // Makes and starts the thread; its event loop waits for work until the
    // object is destroyed, which ends the loop after the work already queued
    // and joins the thread (so destroy it from another thread).
    PersistentThread();
    ~PersistentThread();
    PersistentThread(const PersistentThread&) = delete;
    PersistentThread& operator=(const PersistentThread&) = delete;

    // The thread registered under the name, made and registered on the first
    // request for it. Registered threads are never destroyed. Any thread may ask.
    static PersistentThread* persistentThreadWithName(const QString& name);

    // Runs the work on this thread. With waitUntilDone the caller blocks until
    // it has run; asked from this thread itself, the work runs at once instead
    // (waiting for its own queue would never end). Without waiting the work is
    // queued, also when asked from this thread. An exception thrown by the work
    // is logged and goes no further.
    void performSelector(std::function<void()> work, bool waitUntilDone);
    void performSelector(std::function<void()> work) { performSelector(std::move(work), false); }

    QThread* thread() const;

private:
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr;  // lives on m_thread; the target of queued work
};
