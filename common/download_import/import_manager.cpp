#include "common/download_import/import_manager.h"

#include "common/document/tvk_document.h"
#include "common/download_import/cache_steps.h"
#include "common/download_import/reload_product_data_step.h"
#include "common/document/message_log.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/store/fetch_request.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/predicate.h"

#include <algorithm>
#include <atomic>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using platform::store::ObjectId;

namespace {

// Steps work on threads of their own, and the allocator keeps what a thread freed in
// that thread's pool: a step that held a large import or rebuild would leave its
// memory to the process while the next step takes new memory beside it. Giving it
// back walks every free page of every pool (a quarter to most of a second after a
// large step), so it runs on a worker, where no window waits for it, one at a time.
void giveBackFreedMemory() {
#ifdef __GLIBC__
    static std::atomic<bool> asked{false}, running{false};
    asked = true;
    // One that runs already goes round again.
    if (running.exchange(true)) return;
    platform::ConcurrentQueue::global().async([] {
        do {
            while (asked.exchange(false)) malloc_trim(0);
            running = false;
        } while (asked && !running.exchange(true));
    });
#endif
}

// Gives the memory back once the step that ended has been let go.
struct GiveBackAtEnd {
    bool stepEnded;
    ~GiveBackAtEnd() {
        if (stepEnded) giveBackFreedMemory();
    }
};

bool rebuildsTotals(const ImportManager::StepPtr& step) {
    return std::dynamic_pointer_cast<CalculateDailyDataStep>(step) != nullptr;
}

}  // namespace

std::shared_ptr<ImportManager> ImportManager::managerForDocument(const std::shared_ptr<TVKDocument>& document,
                                                                 ImportStepFactory factory,
                                                                 ImportManagerApplication application) {
    std::shared_ptr<ImportManager> manager(new ImportManager(document, std::move(factory), std::move(application)));
    if (document) manager->m_messageLog = document->messageLog();
    manager->reset();
    return manager;
}

ImportManager::ImportManager(std::weak_ptr<TVKDocument> document, ImportStepFactory factory, ImportManagerApplication application)
    : m_document(std::move(document)), m_factory(std::move(factory)), m_application(std::move(application)) {
    m_boundToDocument = !m_document.expired();
}

ImportManager::~ImportManager() = default;

void ImportManager::reset() {
    m_importSteps.clear();
    m_downloadProgress = std::make_shared<TVKDownloadProgress>();
    m_currentStep.reset();
    m_badReports.clear();
}

TVKDocumentSettings* ImportManager::settings() const {
    const auto doc = document();
    return doc ? &doc->settings() : nullptr;
}

// --- Step groups ---

void ImportManager::addStep(const StepPtr& step) {
    if (step) m_importSteps.append(step);
}

void ImportManager::add(const StepPtr& step, const char* kind) {
    if (!step) {
        qDebug("ImportManager: no %s step in this build; left out", kind);
        return;
    }
    addStep(step);
}

#define TVK_MAKE(maker, ...) (m_factory.maker ? m_factory.maker(m_document __VA_OPT__(, ) __VA_ARGS__) : StepPtr())

void ImportManager::addReportImportedSteps() {
    m_downloadProgress->accountDownloadQueued();
    add(TVK_MAKE(retryFailedBackups), "retry-failed-backups");
    add(TVK_MAKE(calculateDailyData, false), "cached-totals");
    add(TVK_MAKE(downloadIcons, false), "icon download");
    add(TVK_MAKE(presentBadReports), "bad-reports");
    add(TVK_MAKE(reloadProductData), "reload");
}

void ImportManager::addReportDownloadStepsForAccount(const ObjectId&) {
    add(TVK_MAKE(downloadCurrencies), "currency download");
    add(TVK_MAKE(downloadReportsAndPayments), "report download");
    add(TVK_MAKE(downloadIAds), "ad download");
    add(TVK_MAKE(downloadUserNotifications), "notice download");
    addReportImportedSteps();
}

void ImportManager::addRankingDownloadStepsForProductGroup(const ProductIds& productIds, bool forceDownload) {
    m_downloadProgress->rankingDownloadQueued();
    add(TVK_MAKE(downloadRankings, productIds, forceDownload), "ranking download");
    add(TVK_MAKE(reloadProductData), "reload");
}

void ImportManager::addReviewDownloadStepsForProductGroup(const ProductIds& productIds, bool forceDownload) {
    m_downloadProgress->reviewDownloadQueued();
    add(TVK_MAKE(downloadReviews, productIds, forceDownload), "review download");
}

void ImportManager::addForceReimportSteps() {
    const auto doc = document();
    const ManagedObjectContextPtr context = doc ? doc->mainQueueManagedObjectContext() : nullptr;
    if (!context || tvk_countInContext(TVKConnectAccount::tvk_entityName(), context).value_or(0) == 0) return;
    add(TVK_MAKE(downloadCurrencies), "currency download");
    add(TVK_MAKE(forceReimport), "force-reimport");
}

// --- Entry points ---

ImportManager::ProductIds ImportManager::productIdsOfAccount(const ObjectId& account) {
    if (account.isNull()) return {};
    const auto doc = document();
    return productIdsOfAccount(doc ? doc->mainQueueManagedObjectContext() : nullptr, account);
}

ImportManager::ProductIds ImportManager::productIdsOfAccount(const ManagedObjectContextPtr& context, const ObjectId& account) {
    if (!context || account.isNull()) return {};
    // Ids only: the download starts on the main thread, and a product object per item
    // of a large catalogue (each asking for its own purchases) held the window for seconds.
    ProductIds ids;
    for (const char* format : {"connectAccount == %@ AND (hiddenApp == nil OR hiddenApp == NO)",
                               "parent.connectAccount == %@ AND (parent.hiddenApp == nil OR parent.hiddenApp == NO) "
                               "AND (hiddenApp == nil OR hiddenApp == NO)"}) {
        const auto predicate = platform::store::Predicate::parse(QString::fromLatin1(format), {QVariant::fromValue(account)});
        if (!predicate) continue;
        platform::store::FetchRequest request;
        request.entityName = TVKProduct::tvk_entityName();
        request.predicate = *predicate;
        request.resultType = platform::store::FetchResultType::ObjectIds;
        platform::Error error;
        const auto found = context->fetchObjectIds(request, &error);
        if (!found) {
            qWarning("ImportManager: the products of the account could not be read: %s",
                     qPrintable(error.localizedDescription()));
            continue;
        }
        for (const ObjectId& id : *found) ids.insert(id);
    }
    return ids;
}

void ImportManager::importAllFromWebForConnectAccount(const ObjectId& account) {
    addReportDownloadStepsForAccount(account);
    const ProductIds productIds = productIdsOfAccount(account);
    addRankingDownloadStepsForProductGroup(productIds, false);
    addReviewDownloadStepsForProductGroup(productIds, false);
    startImport();
}

void ImportManager::importReportsForConnectAccount(const ObjectId& account) {
    addReportDownloadStepsForAccount(account);
    startImport();
}

void ImportManager::downloadRankingsAndReviewsForConnectAccount(const ObjectId& account) {
    const ProductIds productIds = productIdsOfAccount(account);
    addRankingDownloadStepsForProductGroup(productIds, false);
    addReviewDownloadStepsForProductGroup(productIds, false);
    startImport();
}

void ImportManager::downloadRankingsForProductGroup(const ProductIds& productIds) {
    addRankingDownloadStepsForProductGroup(productIds, false);
    startImport();
}

void ImportManager::downloadReviewsForProductGroup(const ProductIds& productIds) {
    addReviewDownloadStepsForProductGroup(productIds, false);
    startImport();
}

void ImportManager::importFromFilesWithSelectedAccount(const ObjectId& account, bool showAccountList) {
    m_downloadProgress->setConnectAccountId(account);
    add(TVK_MAKE(downloadCurrencies), "currency download");
    add(TVK_MAKE(importFile, account, showAccountList), "file import");
    addReportImportedSteps();
    startImport();
}

void ImportManager::updateProductIcons() {
    m_downloadProgress->accountDownloadQueued();
    add(TVK_MAKE(downloadIcons, true), "icon download");
    add(TVK_MAKE(reloadProductData), "reload");
    startImport();
}

void ImportManager::reloadReports() {
    m_downloadProgress->accountDownloadQueued();
    add(TVK_MAKE(calculateDailyData, true), "cached-totals");
    add(TVK_MAKE(reloadProductData), "reload");
    startImport();
}

void ImportManager::forceReimport() {
    addForceReimportSteps();
    addReportImportedSteps();
    startImport();
}

#undef TVK_MAKE

// --- Re-import on demand ---

bool ImportManager::needsReimport() {
    TVKDocumentSettings* documentSettings = settings();
    if (!documentSettings || !documentSettings->boolForKey(TVKDocumentSettings::kForceReimportKey)) return false;
    if (!m_factory.hasStoredReports) return false;
    const auto doc = document();
    const ManagedObjectContextPtr context = doc ? doc->mainQueueManagedObjectContext() : nullptr;
    return context && m_factory.hasStoredReports(m_document, context);
}

bool ImportManager::reimportIfNecessary() {
    if (needsReimport()) {
        forceReimport();
        return true;
    }
    // Without a report store to judge by, a pending re-import is kept for a build that has one.
    if (m_factory.hasStoredReports)
        if (TVKDocumentSettings* documentSettings = settings())
            documentSettings->setObject(false, TVKDocumentSettings::kForceReimportKey);
    if (totalsOutOfDate()) reloadReports();
    return false;
}

bool ImportManager::totalsOutOfDate() {
    const auto doc = document();
    const ManagedObjectContextPtr context = doc ? doc->mainQueueManagedObjectContext() : nullptr;
    return context && tvk_totalsOutOfDate(context);
}

void ImportManager::markTotalsOutOfDateBefore(const StepPtr& step) {
    const bool rebuilds = rebuildsTotals(step);
    // A rebuild saves in parts: the store is marked before its first save, also when it
    // runs alone (Reload Reports, a change of the display currency).
    if (!m_totalsMarked && (rebuilds || std::any_of(m_importSteps.begin(), m_importSteps.end(), rebuildsTotals))) {
        const auto doc = document();
        const ManagedObjectContextPtr root = doc ? doc->managedObjectContext() : nullptr;
        if (!root) return;
        m_totalsMarked = true;
        // On the root's queue before anything the step writes there.
        root->perform([root] {
            platform::Error error;
            if (!tvk_markTotalsOutOfDate(root, &error))
                qWarning("ImportManager: the totals could not be marked as out of date (%s)", qPrintable(error.debugString()));
        });
    }
    // The rebuild takes the mark away with its last save: what runs after it marks the
    // totals again.
    if (rebuilds) m_totalsMarked = false;
}

// --- The run ---

void ImportManager::setDownloadInProgress(bool value) {
    m_downloadInProgress = value;
    if (m_application.setDownloadInProgress) m_application.setDownloadInProgress(value);
}

void ImportManager::startImport() {
    // The log stays unread until a person reads it: a later run's success must not
    // hide an earlier failure.
    if (m_importSteps.isEmpty()) return;
    // The running step moves the run on to what was just queued.
    if (m_downloadInProgress) return;
    if (m_application.suppressBouncingDockIcon) m_application.suppressBouncingDockIcon(true);
    setDownloadInProgress(true);
    m_importStopped = false;
    m_runStartDate = platform::Clock::current().now();
    std::weak_ptr<ImportManager> weak = weak_from_this();
    m_cancelToken = platform::NotificationCenter::defaultCenter().addObserver(kKXProgressCancelledNotification,
                                                                              [weak](const platform::Notification&) {
                                                                                  if (const auto self = weak.lock())
                                                                                      self->cancelImport();
                                                                              });
    m_runTimer = platform::Timer::scheduled(m_runTimeLimit, false, [weak] {
        if (const auto self = weak.lock()) self->stopRunPastItsTimeLimit();
    });
    nextStep();
}

void ImportManager::stopRunPastItsTimeLimit() {
    if (!m_downloadInProgress) return;
    const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(m_runTimeLimit).count();
    const QString limit = minutes >= 1 ? QStringLiteral("%1 minutes").arg(minutes)
                                       : QStringLiteral("%1 seconds").arg(double(m_runTimeLimit.count()) / 1000.0);
    const platform::Error error = platform::Error::make(
        QStringLiteral("TarvekImport"), 1,
        QStringLiteral("The download took longer than %1 and was stopped%2. What arrived is kept; the rest is "
                       "downloaded next time.")
            .arg(limit, m_currentStep && !m_currentStep->title().isEmpty()
                            ? QStringLiteral(" during \u201c%1\u201d").arg(m_currentStep->title())
                            : QString()));
    qWarning("ImportManager: %s", qPrintable(error.localizedDescription()));
    if (m_messageLog) m_messageLog->addError(error, kRunTooLongTitle);
    cancelImport();
}

void ImportManager::nextStep() {
    // Only a step that ended well earns the success entry; a failed one an error entry.
    if (m_currentStep) m_currentStep->logOutcome(m_messageLog.get());
    const GiveBackAtEnd giveBack{m_currentStep != nullptr};
    if (m_importStopped) return;
    // The document closed while a step was queued: the windows and the application
    // its run would tell are gone with it, and there is no store to run on.
    if (m_boundToDocument && m_document.expired()) {
        m_importStopped = true;
        m_downloadInProgress = false;
        // The run lets go of its listeners and of its step, which holds this manager:
        // a cancel posted later by another window must not reach a run that ended.
        m_cancelToken.reset();
        m_runTimer.reset();
        m_totalsMarked = false;
        reset();
        return;
    }
    if (m_importSteps.isEmpty()) {
        importComplete();
        return;
    }
    const StepPtr step = m_importSteps.first();
    m_currentStep = step;
    m_downloadProgress->startedDownloadForStepType(step->type());
    progressUpdated();

    const auto doc = document();
    const ManagedObjectContextPtr root = doc ? doc->managedObjectContext() : nullptr;
    if (!root) {
        qWarning("ImportManager: the %s step cannot run without the document's store", qPrintable(step->className()));
        cancelImport();
        return;
    }
    step->setContext(step->runsOnMainThread() ? tvk_mainThreadChildContext(root) : tvk_backgroundThreadChildContext(root));
    m_importSteps.removeFirst();
    markTotalsOutOfDateBefore(step);
    step->runStepWithImportManager(shared_from_this());
}

void ImportManager::importComplete() {
    dismissProgress();
    setDownloadInProgress(false);
    if (m_application.checkForUpdates) m_application.checkForUpdates();
    if (m_application.requestUserAttention) m_application.requestUserAttention();
    if (m_application.suppressBouncingDockIcon) m_application.suppressBouncingDockIcon(false);
    // The reload step announces the change itself.
    if (!std::dynamic_pointer_cast<ReloadProductDataStep>(m_currentStep))
        platform::NotificationCenter::defaultCenter().post(KXProductDataUpdatedNotification, tvk_importRunSender(this));
    m_downloadProgress->finished();
    progressUpdated();
    m_cancelToken.reset();
    m_runTimer.reset();
    m_totalsMarked = false;
    reset();
}

void ImportManager::cancelImport() {
    m_importStopped = true;
    if (m_currentStep) cancelStep(m_currentStep);
    m_downloadProgress->cancelAllDownloads();
    progressUpdated();
    importComplete();
}

void ImportManager::cancelStep(const StepPtr& step) {
    if (!step) return;
    step->setStepCancelled(true);
    step->onCancel();
}

void ImportManager::cancelImportStepsWithType(ImportStepType type) {
    const QList<StepPtr> queued = m_importSteps;
    for (const StepPtr& step : queued)
        if (step->type() == type) m_importSteps.removeOne(step);
    if (m_currentStep && m_currentStep->type() == type && !m_currentStep->stepCancelled()) {
        cancelStep(m_currentStep);
        nextStep();
    }
}

void ImportManager::cancelAccountDownload() {
    cancelImportStepsWithType(ImportStepType::Account);
    m_downloadProgress->cancelAccountDownload();
    progressUpdated();
}

void ImportManager::cancelRankingDownload() {
    cancelImportStepsWithType(ImportStepType::Ranking);
    m_downloadProgress->cancelRankingDownload();
    progressUpdated();
}

void ImportManager::cancelReviewDownload() {
    cancelImportStepsWithType(ImportStepType::Review);
    m_downloadProgress->cancelReviewDownload();
    progressUpdated();
}

// --- Progress and messages ---

void ImportManager::progressUpdated() {
    // Built now: the notification carries the progress of this moment even when a
    // reset replaces it before the post.
    const QVariantMap userInfo{{kTVKDownloadProgressKey, QVariant::fromValue(m_downloadProgress)}};
    std::weak_ptr<ImportManager> weak = weak_from_this();
    platform::DispatchQueue::main().async([weak, userInfo] {
        const auto self = weak.lock();
        if (!self) return;
        platform::NotificationCenter::defaultCenter().post(kKXUpdateProgressNotification, tvk_importRunSender(self.get()),
                                                           QVariant(), userInfo);
    });
}

void ImportManager::makeProgressIndeterminateWithMessage(const QString& message) {
    if (m_importStopped) return;
    m_downloadProgress->setCurrentProgressValue(0);
    m_downloadProgress->setMaxProgressValue(0);
    m_downloadProgress->setIsIndeterminate(true);
    m_downloadProgress->setMessage(message);
    progressUpdated();
}

void ImportManager::updateProgressMessage(const QString& message) {
    m_downloadProgress->setMessage(message);
    progressUpdated();
}

void ImportManager::updateProgressCurrentValue(quint64 current, quint64 maxValue) {
    m_downloadProgress->setCurrentProgressValue(current);
    m_downloadProgress->setMaxProgressValue(maxValue);
    m_downloadProgress->setIsIndeterminate(false);
    progressUpdated();
}

void ImportManager::updateProgressMaxValue(quint64 maxValue) { m_downloadProgress->setMaxProgressValue(maxValue); }

void ImportManager::updateProgressCurrentValue(quint64 current) {
    updateProgressCurrentValue(current, m_downloadProgress->maxProgressValue());
}

void ImportManager::incrementProgress() {
    m_downloadProgress->incrementProgress();
    progressUpdated();
}

void ImportManager::dismissProgress() {
    platform::NotificationCenter::defaultCenter().post(kKXDismissProgressNotification, tvk_importRunSender(this));
}

void ImportManager::addSuccessMessageWithTitle(const QString& title) {
    if (m_messageLog) m_messageLog->addSuccessMessageWithTitle(title, kImportStepSuccessDetails);
}
