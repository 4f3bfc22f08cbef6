#pragma once
// Background loading for the screens of a document.
//
// TVKDataModel (one per document) is a serial queue of operations: each runs its
// block on a fresh private-queue child context of the document's root context, so
// it reads the store as last saved without touching any window's context. One
// block runs at a time, in the order started, for every screen of every window.
//
// TVKDataOperationManager (one per screen) keeps at most one operation per name:
// starting one under a name cancels the one that ran or waited under it, so a
// screen that reloads quickly does not pile up stale work. A waiting operation that
// is cancelled never runs; a running block learns of it by polling its
// TVKOperationState between units of work. Blocks hand their results to the main
// queue with TVKOperationState::applyOnMainQueue, which drops the results of an
// operation cancelled by then (a screen never shows a replaced operation's data).
//
// Operations are started on the main thread. A block must not wait for the main
// thread (the data model's end never waits for a block, but a block that syncs
// into the main queue stalls every screen's loading while the main thread is busy).

#include "common/model/managed_object_extensions.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <vector>
#include <memory>

class ProductAnalyzer;

namespace platform {
class DispatchQueue;
}

namespace tvk_data_model_detail {
struct Operation;
}

// What a running block asks about its own operation.
class TVKOperationState {
public:
    TVKOperationState() = default;
    // YES once the operation was cancelled; NO once the operation no longer exists.
    bool cancelled() const;
    // Runs the block later on the main queue, unless the operation was cancelled by
    // then (checked on the main thread, where cancellation happens).
    void applyOnMainQueue(std::function<void()> apply) const;

private:
    friend class TVKDataModel;
    std::weak_ptr<tvk_data_model_detail::Operation> m_operation;
    std::shared_ptr<std::atomic<bool>> m_cancelFlag;
};

// Cancels its operation when it goes away (or on cancel()). Holds the operation
// weakly: once the operation finished and left the queue it cancels nothing that
// still runs, only results still on their way to the main queue.
class TVKPrivateOperationToken {
public:
    ~TVKPrivateOperationToken() { cancel(); }
    TVKPrivateOperationToken(const TVKPrivateOperationToken&) = delete;
    TVKPrivateOperationToken& operator=(const TVKPrivateOperationToken&) = delete;
    void cancel();

private:
    friend class TVKDataModel;
    TVKPrivateOperationToken() = default;
    std::weak_ptr<tvk_data_model_detail::Operation> m_operation;
    std::shared_ptr<std::atomic<bool>> m_cancelFlag;
};

class TVKDataModel {
public:
    // Called on the data model's queue inside the operation's context queue, with
    // the operation's state and its context.
    using ContextOperationBlock = std::function<void(const TVKOperationState&, const ManagedObjectContextPtr&)>;
    // The same, with a product analyzer made on the operation's context (its
    // converter reading that context's rates) in place of the context.
    using AnalyzerOperationBlock = std::function<void(const TVKOperationState&, ProductAnalyzer&)>;

    // Keeps the document's root context weakly.
    explicit TVKDataModel(std::weak_ptr<platform::store::ManagedObjectContext> rootContext);
    // Cancels every operation; the one running finishes on its own (the caller does
    // not wait for it).
    ~TVKDataModel();
    TVKDataModel(const TVKDataModel&) = delete;
    TVKDataModel& operator=(const TVKDataModel&) = delete;

    // Cancels every operation and waits for the one running to end: the document's
    // end, before its store closes and before the application object goes (a
    // screen's loading must not outlive either). Main thread only, at the end.
    void endOperations();

    // A new private-queue child of the root context at every call; null once the
    // root is gone.
    ManagedObjectContextPtr managedObjectContext() const;

    // Makes the state and a new context now, queues the operation behind every
    // other and answers its token (dropping the token cancels the operation). With
    // no root context left the block never runs.
    [[nodiscard]] std::unique_ptr<TVKPrivateOperationToken> doWithManagedObjectContextOnThread(ContextOperationBlock block);
    [[nodiscard]] std::unique_ptr<TVKPrivateOperationToken> doWithProductAnalyzerOnThread(AnalyzerOperationBlock block);

private:
    void cancelAll();

    std::weak_ptr<platform::store::ManagedObjectContext> m_root;
    std::shared_ptr<platform::DispatchQueue> m_queue;
    QMutex m_lock;
    std::vector<std::weak_ptr<tvk_data_model_detail::Operation>> m_operations;
};

class TVKDataOperationManager {
public:
    // Keeps the document's data model weakly.
    explicit TVKDataOperationManager(std::weak_ptr<TVKDataModel> dataModel);
    // The screen closes: every operation it started is cancelled.
    ~TVKDataOperationManager() = default;
    TVKDataOperationManager(const TVKDataOperationManager&) = delete;
    TVKDataOperationManager& operator=(const TVKDataOperationManager&) = delete;

    // Starts the operation and keeps it as the one of the name, cancelling the one
    // kept before.
    void doManagedOperationNamed(const QString& name, TVKDataModel::ContextOperationBlock block);
    void doOperationNamed(const QString& name, TVKDataModel::AnalyzerOperationBlock block);
    // Cancels every operation kept.
    void cancelAllOperations() { m_operationMap.clear(); }

private:
    void keep(const QString& name, std::unique_ptr<TVKPrivateOperationToken> token);

    std::weak_ptr<TVKDataModel> m_dataModel;
    std::map<QString, std::unique_ptr<TVKPrivateOperationToken>> m_operationMap;
};
