#pragma once
// Brings the store accounts of the active service account and the service's list of
// them together: the accounts the service does not know are uploaded (those without
// an Apple ID and password asked for first, one at a time, in the store's order), then
// every account the service lists is created or updated in the store.
//
// A chain of asynchronous steps on the main thread: reading the store happens on the
// root's queue, the requests answer on the main thread, and a turn that asks waits for
// its answer without holding any thread. Every answer is taken once; an answer that
// comes after the attempt ended (or was started again) is ignored.

#include "common/model/managed_object_extensions.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class TarvekService;
class TVKDocument;

class ConnectAccountSync : public QObject {
    Q_OBJECT
public:
    // The end of one ask: confirmed, and the Apple ID and password as typed.
    using Answer = std::function<void(bool confirmed, const QString& userName, const QString& password)>;
    // Shows one entry ("name", "uuid", and "username"/"password" when known) to the
    // user; the answer is called once when that ends, however it ends.
    using Ask = std::function<void(const QVariantMap& entry, Answer answer)>;
    using Done = std::function<void(bool ok)>;

    struct Inputs {
        std::shared_ptr<TarvekService> service;
        std::shared_ptr<TVKDocument> document;  // its root is read and merged into
        ManagedObjectContextPtr context;  // a main-queue context: the active service account
        Ask ask;
    };

    explicit ConnectAccountSync(Inputs inputs, QObject* parent = nullptr);

    // Starts an attempt (a running one is abandoned); done is called once, on the main
    // thread, unless another attempt starts first.
    void start(Done done);
    bool running() const { return m_running; }
    // The entries of the last upload, for the log-free checks of tests.
    const QVariantList& uploaded() const { return m_uploaded; }

private:
    void loadRemote(quint64 attempt, const QVariantList& local);
    void takeTurn(quint64 attempt, int index);
    void upload(quint64 attempt);
    void merge(quint64 attempt, const QVariantMap& answer);
    void finish(quint64 attempt, bool ok);
    bool current(quint64 attempt) const { return m_running && attempt == m_attempt; }

    Inputs m_inputs;
    Done m_done;
    quint64 m_attempt = 0;
    bool m_running = false;
    QVariantList m_remote, m_pending, m_taken, m_uploaded;
};
