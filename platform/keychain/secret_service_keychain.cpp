#include "platform/keychain/secret_service_keychain.h"

#include "platform/foundation/dispatch_queue.h"

#include <qt6keychain/keychain.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QSettings>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

namespace {

enum class Operation { Read, Store, Delete };

// What a finished job reported.
struct Outcome {
    QKeychain::Error code = QKeychain::OtherError;
    QString message;
    QByteArray data;  // the secret, for reads
};

// The answer of one job, handed from the job thread to the waiting caller. The
// job may finish after the caller has given up, so both ends share it.
class Pending {
public:
    void finish(Outcome outcome) {
        {
            std::lock_guard lock(m_mutex);
            if (m_outcome) return;  // a job reports once; ignore any repeat
            m_outcome = std::move(outcome);
        }
        m_done.notify_all();
    }
    std::optional<Outcome> waitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        m_done.wait_for(lock, timeout, [this] { return m_outcome.has_value(); });
        return m_outcome;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::optional<Outcome> m_outcome;
};

// Every job runs on this one thread. qtkeychain runs its jobs one at a time
// through a single object that belongs to the thread that first used it: jobs
// started on several threads, or after that thread has ended, would stall it.
// The library's D-Bus answers arrive through the GLib main context of the
// thread that started the call, which this thread's event loop runs.
//
// The thread is stopped while the application object is being destroyed: once
// it is gone, a queued request to stop may never be delivered.
std::mutex& jobQueueMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<DispatchQueue>& jobQueueSlot() {
    // Never destroyed at exit: without an application object to stop it first,
    // the thread simply ends with the process.
    static auto* queue = new std::shared_ptr<DispatchQueue>();
    return *queue;
}
bool& jobQueueClosed() {
    static bool closed = false;
    return closed;
}

void stopJobQueue() {
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard lock(jobQueueMutex());
        jobQueueClosed() = true;
        queue = std::move(jobQueueSlot());
    }
    // Stops the thread here unless a caller still holds the queue; the last
    // holder stops it then.
}

// The job queue; null once the application has quit.
std::shared_ptr<DispatchQueue> jobQueue() {
    std::lock_guard lock(jobQueueMutex());
    auto& queue = jobQueueSlot();
    if (!queue && !jobQueueClosed()) {
        queue = std::make_shared<DispatchQueue>(QStringLiteral("platform.keychain"));
        qAddPostRoutine(stopJobQueue);
    }
    return queue;
}

// A settings file that can never be written or read (its folder would have to
// be under /dev/null). The library keeps plain-text passwords in the job's
// settings when its fallback is on, and looks there for old ones to migrate;
// with this, neither can touch a real file even if the fallback were ever on.
const QString kNoPlainTextStore = QStringLiteral("/dev/null/tarvek-keychain/never-written.ini");

QString describe(Operation operation) {
    switch (operation) {
        case Operation::Read:
            return QStringLiteral("The password could not be read from the keyring.");
        case Operation::Store:
            return QStringLiteral("The password could not be stored in the keyring.");
        case Operation::Delete:
            return QStringLiteral("The password could not be removed from the keyring.");
    }
    return QString();
}

Error makeError(Keychain::ErrorCode code, Operation operation, const QString& service, const QString& reason) {
    Error error = Error::make(Keychain::kErrorDomain, code, describe(operation), reason);
    error.userInfo().insert(Keychain::kServiceKey, service);
    return error;
}

Keychain::ErrorCode codeFor(QKeychain::Error code) {
    switch (code) {
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
            return Keychain::kAccessDenied;
        case QKeychain::NoBackendAvailable:
            return Keychain::kNoKeyring;
        default:
            return Keychain::kFailed;
    }
}

// Whether the Secret Service holds a locked item for (service, account). When
// a locked item cannot be unlocked (no prompt can be shown, or the user
// dismissed it) the library answers as if there were no item: a read finds
// nothing and a delete succeeds, while the password is still there.
bool lockedItemExists(const QString& service, const QString& account) {
    const QString secrets = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(secrets)) return false;
    using Attributes = QMap<QString, QString>;
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    Q_UNUSED(registered);
    // The attributes the library gives its items: the account as "user", the service as "server".
    const Attributes attributes{{QStringLiteral("user"), account}, {QStringLiteral("server"), service}};
    QDBusMessage call =
        QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return false;
    return !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
}

bool threadRunsGLib() {
    const QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    return dispatcher && QByteArray(dispatcher->metaObject()->className()).contains("Glib");
}

// Runs one job on the job thread; none when no answer came within `timeout`.
std::optional<Outcome> runJob(DispatchQueue& queue, Operation operation, const QString& service, const QString& account,
                              const QString& password, std::chrono::milliseconds timeout) {
    auto pending = std::make_shared<Pending>();
    queue.async([=] {
        if (!threadRunsGLib()) {
            pending->finish({QKeychain::NoBackendAvailable,
                             QStringLiteral("The keyring needs Qt's GLib event loop, which is turned off "
                                            "(QT_NO_GLIB)."),
                             {}});
            return;
        }
        QKeychain::Job* job = nullptr;
        switch (operation) {
            case Operation::Read:
                job = new QKeychain::ReadPasswordJob(service);
                break;
            case Operation::Store: {
                auto* write = new QKeychain::WritePasswordJob(service);
                write->setTextData(password.isNull() ? QLatin1String("") : password);
                job = write;
                break;
            }
            case Operation::Delete:
                job = new QKeychain::DeletePasswordJob(service);
                break;
        }
        job->setKey(account);
        job->setInsecureFallback(false);
        job->setSettings(new QSettings(kNoPlainTextStore, QSettings::IniFormat, job));
        if (job->insecureFallback()) {
            delete job;
            pending->finish({QKeychain::OtherError, QStringLiteral("The keyring library would fall back to plain text."), {}});
            return;
        }
        job->setAutoDelete(true);  // deleted on this thread once it has finished
        QObject::connect(job, &QKeychain::Job::finished, job, [pending, operation, service, account](QKeychain::Job* done) {
            Outcome outcome{done->error(), done->errorString(), {}};
            if (operation == Operation::Read && outcome.code == QKeychain::NoError)
                outcome.data = static_cast<QKeychain::ReadPasswordJob*>(done)->binaryData();
            const bool looksAbsent = (operation == Operation::Read && outcome.code == QKeychain::EntryNotFound) ||
                                     (operation == Operation::Delete && outcome.code == QKeychain::NoError);
            if (looksAbsent && lockedItemExists(service, account))
                outcome = {QKeychain::AccessDenied, QStringLiteral("The keyring is locked."), {}};
            pending->finish(std::move(outcome));
        });
        job->start();
    });
    return pending->waitFor(timeout);
}

// Runs the job and turns its outcome into an error for the caller; a missing
// item is left to the caller to judge.
std::optional<Outcome> perform(Operation operation, const QString& service, const QString& account, const QString& password,
                               std::chrono::milliseconds timeout, Error* error) {
    const auto queue = jobQueue();
    if (!queue) {
        setError(error, makeError(Keychain::kNoKeyring, operation, service, QStringLiteral("The application has quit.")));
        return std::nullopt;
    }
    if (queue->isCurrent()) {
        // Waiting here for the job thread would wait for ourselves.
        setError(error,
                 makeError(Keychain::kFailed, operation, service, QStringLiteral("The keyring was used from its own thread.")));
        return std::nullopt;
    }
    const auto outcome = runJob(*queue, operation, service, account, password, timeout);
    if (!outcome) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
        setError(error, makeError(Keychain::kTimedOut, operation, service,
                                  QStringLiteral("The keyring did not answer within %1 seconds.").arg(seconds)));
    }
    return outcome;
}

}  // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

std::optional<QString> SecretServiceKeychain::readPassword(const QString& service, const QString& account, Error* error) {
    const auto outcome = perform(Operation::Read, service, account, QString(), m_timeout, error);
    if (!outcome) return std::nullopt;
    if (outcome->code == QKeychain::EntryNotFound) {
        setError(error, Error());
        return std::nullopt;
    }
    if (outcome->code != QKeychain::NoError) {
        setError(error, makeError(codeFor(outcome->code), Operation::Read, service, outcome->message));
        return std::nullopt;
    }
    setError(error, Error());
    QString text = QString::fromUtf8(outcome->data);
    if (text.isNull()) text = QLatin1String("");  // an empty password is still a password
    return text;
}

bool SecretServiceKeychain::storePassword(const QString& service, const QString& account, const QString& password, Error* error) {
    const auto outcome = perform(Operation::Store, service, account, password, m_timeout, error);
    if (!outcome) return false;
    if (outcome->code != QKeychain::NoError) {
        setError(error, makeError(codeFor(outcome->code), Operation::Store, service, outcome->message));
        return false;
    }
    setError(error, Error());
    return true;
}

bool SecretServiceKeychain::deletePassword(const QString& service, const QString& account, Error* error) {
    const auto outcome = perform(Operation::Delete, service, account, QString(), m_timeout, error);
    if (!outcome) return false;
    if (outcome->code != QKeychain::NoError && outcome->code != QKeychain::EntryNotFound) {
        setError(error, makeError(codeFor(outcome->code), Operation::Delete, service, outcome->message));
        return false;
    }
    setError(error, Error());
    return true;
}

}  // namespace platform
