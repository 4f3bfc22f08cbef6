#pragma once
// Every download and import of a document runs through its import manager: a
// first-in-first-out queue of import steps run one after another, each on a fresh
// child context of the document's root, with one log entry per finished step and the
// steps' progress turned into progress notifications for the windows.
//
// The manager lives on the main thread: every operation here is called there. The
// steps do their work on their context's queue and report back on the main thread
// (ImportStep).
//
// The steps are made through an ImportStepFactory (import_step_factory.h): an entry
// point queues the steps of its groups in their fixed order and leaves out any kind
// the factory cannot make. The manager names no step of its own; the application
// passes ImportStepFactory::standard().
// The application's side (download flag, dock bounce, update check, attention
// request) is reached through ImportManagerApplication hooks.
// What the windows hear of its runs, and how they hear only their own manager:
// import_notifications.h.

#include "common/download_import/download_progress.h"
#include "common/download_import/import_step.h"
#include "common/download_import/import_step_factory.h"

#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/store/object_id.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class BadReport;
class MessageLog;
class TVKDocument;
class TVKDocumentSettings;

// What the run asks of the application; each hook is optional.
struct ImportManagerApplication {
    std::function<void(bool)> setDownloadInProgress;
    std::function<void(bool)> suppressBouncingDockIcon;
    // Runs a postponed update, or a background check when one is due.
    std::function<void()> checkForUpdates;
    // An informational request for the user's attention when the main window is visible.
    std::function<void()> requestUserAttention;
};

class ImportManager : public ImportStepHost, public std::enable_shared_from_this<ImportManager> {
public:
    using StepPtr = std::shared_ptr<ImportStep>;
    using ProductIds = ImportStepFactory::ProductIds;

    // A new manager for the document: keeps it weakly, takes its message log (which
    // opens the store when nothing did yet) and resets.
    static std::shared_ptr<ImportManager> managerForDocument(const std::shared_ptr<TVKDocument>& document,
                                                             ImportStepFactory factory,
                                                             ImportManagerApplication application = {});
    ~ImportManager() override;
    ImportManager(const ImportManager&) = delete;
    ImportManager& operator=(const ImportManager&) = delete;

    // The products a download of the account asks rankings and reviews for: those of
    // the account that are not hidden, and the in-app purchases of those that are not
    // hidden themselves (a group of the account's products holds the same). Read as ids
    // in two fetches on the context's queue, whatever the size of the catalogue.
    static ProductIds productIdsOfAccount(const ManagedObjectContextPtr& context, const platform::store::ObjectId& account);

    // A new empty queue, a new progress, no current step, no bad reports.
    void reset();

    // --- Step groups ---
    void addReportImportedSteps();
    // The account is not used: the downloads cover every account of the service account.
    void addReportDownloadStepsForAccount(const platform::store::ObjectId& account);
    void addRankingDownloadStepsForProductGroup(const ProductIds& productIds, bool forceDownload);
    void addReviewDownloadStepsForProductGroup(const ProductIds& productIds, bool forceDownload);
    void addRankingDownloadSteps() { addRankingDownloadStepsForProductGroup({}, false); }
    void addReviewDownloadSteps() { addReviewDownloadStepsForProductGroup({}, false); }
    // Only while a connect account exists.
    void addForceReimportSteps();
    // Appends one step (the entry points' groups go through it).
    void addStep(const StepPtr& step);

    // --- Entry points: append, then startImport. A null account means every account. ---
    void importAllFromWebForConnectAccount(const platform::store::ObjectId& account);
    void importReportsForConnectAccount(const platform::store::ObjectId& account);
    void importAllReports() { importReportsForConnectAccount({}); }
    void downloadRankingsAndReviewsForConnectAccount(const platform::store::ObjectId& account);
    void downloadRankingsAndReviews() { downloadRankingsAndReviewsForConnectAccount({}); }
    void downloadRankingsForProductGroup(const ProductIds& productIds);
    void downloadReviewsForProductGroup(const ProductIds& productIds);
    void importFromFilesWithSelectedAccount(const platform::store::ObjectId& account, bool showAccountList);
    void updateProductIcons();
    void reloadReports();
    void forceReimport();

    // --- Re-import on demand ---
    bool needsReimport();
    // Queues the forced re-import when one is due (YES); else, when the store says
    // its totals are out of date (a rebuild that did not end), a run that rebuilds them.
    bool reimportIfNecessary();
    // Whether the store holds the mark of totals to rebuild (cache_steps.h). Main thread.
    bool totalsOutOfDate();

    // --- The run ---
    // Starts a run of the queued steps; while a run is going, the steps just queued
    // wait behind it (never two steps at once).
    void startImport();
    void nextStep() override;
    void cancelImport() override;
    void cancelAccountDownload();
    void cancelRankingDownload();
    void cancelReviewDownload();
    void cancelImportStepsWithType(ImportStepType type);
    void cancelStep(const StepPtr& step);

    // --- Progress and messages ---
    void makeProgressIndeterminateWithMessage(const QString& message) override;
    void updateProgressMessage(const QString& message) override;
    void updateProgressCurrentValue(quint64 current, quint64 maxValue);
    void updateProgressMaxValue(quint64 maxValue) override;
    void updateProgressCurrentValue(quint64 current) override;
    void incrementProgress() override;
    void dismissProgress() override;
    void addSuccessMessageWithTitle(const QString& title) override;
    // Posts the present progress on the main queue (KXUpdateProgressNotification,
    // sender: this manager).
    void progressUpdated();

    // --- Accessors ---
    std::shared_ptr<MessageLog> messageLog() override { return m_messageLog; }
    const TVKDownloadProgressPtr& downloadProgress() const { return m_downloadProgress; }
    QList<std::shared_ptr<BadReport>> badReports() const override { return m_badReports; }
    void setBadReports(const QList<std::shared_ptr<BadReport>>& reports) override { m_badReports = reports; }
    platform::Date runStartDate() const override { return m_runStartDate; }
    const StepPtr& currentStep() const { return m_currentStep; }
    const QList<StepPtr>& importSteps() const { return m_importSteps; }
    std::shared_ptr<TVKDocument> document() const { return m_document.lock(); }
    TVKDocumentSettings* settings() const;
    // From the start of a run with steps until its end.
    bool downloadInProgress() const { return m_downloadInProgress; }
    // The longest a run may take (three hours): servers that stall every answer
    // just short of its time limit must not hold a run for a day. A run past it is
    // cancelled with an error entry that says so (kRunTooLongTitle).
    static inline const QString kRunTooLongTitle = QStringLiteral("Download stopped");
    std::chrono::milliseconds runTimeLimit() const { return m_runTimeLimit; }
    void setRunTimeLimit(std::chrono::milliseconds limit) { m_runTimeLimit = limit; }
    bool importStopped() const { return m_importStopped; }

private:
    ImportManager(std::weak_ptr<TVKDocument> document, ImportStepFactory factory, ImportManagerApplication application);
    void add(const StepPtr& step, const char* kind);
    void setDownloadInProgress(bool value);
    void importComplete();
    void stopRunPastItsTimeLimit();
    // Before a rebuild, or a step that runs ahead of a queued one: the store is marked
    // as having totals to rebuild, once until that rebuild starts.
    void markTotalsOutOfDateBefore(const StepPtr& step);
    // productIdsOfAccount on the document's main-queue context; none for a null account.
    ProductIds productIdsOfAccount(const platform::store::ObjectId& account);

    std::weak_ptr<TVKDocument> m_document;
    bool m_boundToDocument = false;  // made for a document (tests make some without)
    ImportStepFactory m_factory;
    ImportManagerApplication m_application;
    std::shared_ptr<MessageLog> m_messageLog;
    QList<StepPtr> m_importSteps;
    StepPtr m_currentStep;
    TVKDownloadProgressPtr m_downloadProgress;
    QList<std::shared_ptr<BadReport>> m_badReports;
    platform::Date m_runStartDate;
    bool m_importStopped = false;
    bool m_downloadInProgress = false;
    bool m_totalsMarked = false;
    platform::NotificationCenter::Token m_cancelToken;
    std::chrono::milliseconds m_runTimeLimit = std::chrono::hours(3);
    std::unique_ptr<platform::Timer> m_runTimer;
};
