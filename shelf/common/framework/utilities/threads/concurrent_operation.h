#pragma once
// The base of operations that run asynchronously: start() begins the work,
// which ends, perhaps much later and on another thread, with finish(). Whoever
// runs an operation watches isFinishedChanged and keeps the operation alive
// until then (as a std::shared_ptr or a QObject it owns). An operation held by a
// std::shared_ptr may be released by the handlers it calls; it stays alive until
// the call is over.
//
// start() may be called from any thread. An operation that must run on the main
// thread lives there (setShouldRunOnMainThread moves it) and, started elsewhere,
// starts again there.

#include <QObject>

#include <atomic>
#include <memory>

class KXConcurrentOperation : public QObject, public std::enable_shared_from_this<KXConcurrentOperation> {
    Q_OBJECT
    Q_PROPERTY(bool isExecuting READ isExecuting NOTIFY isExecutingChanged)
    Q_PROPERTY(bool isFinished READ isFinished NOTIFY isFinishedChanged)

public:
    explicit KXConcurrentOperation(QObject* parent = nullptr);
    ~KXConcurrentOperation() override;

    bool isConcurrent() const { return true; }
    bool isExecuting() const { return m_executing.load(); }
    bool isFinished() const { return m_finished.load(); }
    bool isCancelled() const { return m_cancelled.load(); }

    bool shouldRunOnMainThread() const { return m_shouldRunOnMainThread.load(); }
    // Call from the thread the operation lives on, before start().
    void setShouldRunOnMainThread(bool value);

    // Cancelled: finishes without beginning. On the main thread when it must run
    // there and is called elsewhere: starts again there, later. Otherwise marks
    // the operation executing and calls begin(). An exception thrown meanwhile is
    // logged ("Exception: ...") and the operation finishes.
    void start();
    // Marks the operation cancelled; subclasses stop their work at their next step.
    virtual void cancel();

protected:
    // The work; the base finishes at once. Subclasses call finish() when done.
    virtual void begin();
    // Executing no more and finished; the changes are announced on the calling
    // thread. Finishing twice announces nothing new.
    virtual void finish();

signals:
    void isExecutingChanged(bool isExecuting);
    void isFinishedChanged(bool isFinished);

private:
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_shouldRunOnMainThread{false};
};
