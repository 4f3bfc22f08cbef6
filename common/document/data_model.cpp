#include "common/document/data_model.h"

#include "common/analytics/product_analyzer.h"

#include "platform/foundation/dispatch_queue.h"

#include <QSemaphore>

namespace tvk_data_model_detail {

struct Operation {
    std::shared_ptr<std::atomic<bool>> cancelFlag = std::make_shared<std::atomic<bool>>(false);
    ManagedObjectContextPtr context;
    TVKDataModel::ContextOperationBlock block;
    bool isCancelled() const { return cancelFlag->load(); }
};

}  // namespace tvk_data_model_detail

using tvk_data_model_detail::Operation;

namespace {

// How long the document's end waits for a screen's loading to stop.
constexpr int kLongestOperationEndMs = 60000;

}  // namespace

bool TVKOperationState::cancelled() const {
    const auto operation = m_operation.lock();
    return operation && operation->isCancelled();
}

void TVKOperationState::applyOnMainQueue(std::function<void()> apply) const {
    const auto flag = m_cancelFlag;
    platform::DispatchQueue::main().async([flag, apply = std::move(apply)] {
        if (flag && flag->load()) return;
        if (apply) apply();
    });
}

void TVKPrivateOperationToken::cancel() {
    if (m_cancelFlag) m_cancelFlag->store(true);
}

TVKDataModel::TVKDataModel(std::weak_ptr<platform::store::ManagedObjectContext> rootContext)
    : m_root(std::move(rootContext)),
      m_queue(std::make_shared<platform::DispatchQueue>(QStringLiteral("TVKDataModel operations"))) {}

void TVKDataModel::cancelAll() {
    QMutexLocker locker(&m_lock);
    for (const auto& weak : m_operations)
        if (const auto operation = weak.lock()) operation->cancelFlag->store(true);
}

void TVKDataModel::endOperations() {
    cancelAll();
    if (!m_queue) return;
    // Cancelled blocks still queued are skipped; the one running stops at its next
    // look at its state. A block that breaks the rule and waits for the main thread
    // would wait for ever: past the bound the end goes on without it, as it did.
    auto ended = std::make_shared<QSemaphore>();
    m_queue->async([ended] { ended->release(); });
    if (!ended->tryAcquire(1, kLongestOperationEndMs))
        qWarning("TVKDataModel: a screen's loading did not end within %d s of the document's end", kLongestOperationEndMs / 1000);
}

TVKDataModel::~TVKDataModel() {
    cancelAll();
    // The queue's end waits for the block that runs; let a pool thread do that
    // waiting so the main thread never waits for a screen's loading.
    platform::DispatchQueue::global().async([queue = std::move(m_queue)]() mutable { queue.reset(); });
}

ManagedObjectContextPtr TVKDataModel::managedObjectContext() const {
    const auto root = m_root.lock();
    return root ? tvk_backgroundThreadChildContext(root) : nullptr;
}

std::unique_ptr<TVKPrivateOperationToken> TVKDataModel::doWithManagedObjectContextOnThread(ContextOperationBlock block) {
    auto operation = std::make_shared<Operation>();
    operation->context = managedObjectContext();
    operation->block = std::move(block);

    std::unique_ptr<TVKPrivateOperationToken> token(new TVKPrivateOperationToken);
    token->m_operation = operation;
    token->m_cancelFlag = operation->cancelFlag;

    if (!operation->context) {
        qWarning("TVKDataModel: no store to read; the operation does not run");
        operation->cancelFlag->store(true);
        return token;
    }
    {
        QMutexLocker locker(&m_lock);
        std::erase_if(m_operations, [](const std::weak_ptr<Operation>& w) { return w.expired(); });
        m_operations.push_back(operation);
    }
    // The queued block is the operation's only owner: once it has run (or was
    // skipped) the operation, its block and its context go away.
    m_queue->async([operation]() mutable {
        if (!operation->isCancelled()) {
            TVKOperationState state;
            state.m_operation = operation;
            state.m_cancelFlag = operation->cancelFlag;
            const ManagedObjectContextPtr context = operation->context;
            context->performAndWait([&] { operation->block(state, context); });
        }
        operation.reset();
    });
    return token;
}

std::unique_ptr<TVKPrivateOperationToken> TVKDataModel::doWithProductAnalyzerOnThread(AnalyzerOperationBlock block) {
    return doWithManagedObjectContextOnThread(
        [block = std::move(block)](const TVKOperationState& state, const ManagedObjectContextPtr& context) {
            ProductAnalyzer analyzer(context);
            if (block) block(state, analyzer);
        });
}

TVKDataOperationManager::TVKDataOperationManager(std::weak_ptr<TVKDataModel> dataModel) : m_dataModel(std::move(dataModel)) {}

void TVKDataOperationManager::doManagedOperationNamed(const QString& name, TVKDataModel::ContextOperationBlock block) {
    const auto dataModel = m_dataModel.lock();
    std::unique_ptr<TVKPrivateOperationToken> token;
    if (dataModel) token = dataModel->doWithManagedObjectContextOnThread(std::move(block));
    keep(name, std::move(token));
}

void TVKDataOperationManager::doOperationNamed(const QString& name, TVKDataModel::AnalyzerOperationBlock block) {
    const auto dataModel = m_dataModel.lock();
    std::unique_ptr<TVKPrivateOperationToken> token;
    if (dataModel) token = dataModel->doWithProductAnalyzerOnThread(std::move(block));
    keep(name, std::move(token));
}

void TVKDataOperationManager::keep(const QString& name, std::unique_ptr<TVKPrivateOperationToken> token) {
    // Replacing the token cancels the operation kept under the name before.
    if (token) m_operationMap[name] = std::move(token);
    else m_operationMap.erase(name);
}
