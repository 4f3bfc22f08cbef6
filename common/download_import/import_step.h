#pragma once
// The contract between an import step and the import manager that runs it.
//
// A step is made for the document, queued, given its own child context of the
// document's root by the manager, run once (runStep on the context's queue) and
// ended exactly once: by done(), or by the manager cancelling it. Progress and
// messages go to the manager on the main thread, the step waiting until they are
// applied; done() and cancel() do not wait.
//
// Sound forms kept here:
// - a second done() is a programming error that is logged (with the reason
//   "The <class> step is already complete. …") and ignored; nothing is thrown
//   across a queue and the run does not end;
// - a step that met a failure marks itself failed (markFailed) before done(), or
//   ends with addError(); the manager then writes an error entry under the step's
//   title instead of "Everything downloaded successfully." (logOutcome);
// - a step that could not run at all (no service account signed in) says why
//   (markNotRun), and one that left work for the next run on purpose says what
//   (addNote): a warning entry under its title, neither success nor failure;
// - the run moves on only once the step's work is written through to the store
//   file: a save or a write of the root that fails is the step's failure.

#include "common/download_import/download_progress.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/outside_names.h"
#include "common/services/remote/remote_services.h"

#include "platform/foundation/date.h"
#include "platform/foundation/error.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <future>
#include <memory>

class BadReport;
class MessageLog;
class TVKDocument;

// The details of the success entry of a step that ended well.
inline const QString kImportStepSuccessDetails = QStringLiteral("Everything downloaded successfully.");
// The title of the entry of a step without a title of its own whose work could not be saved.
inline const QString kImportStepSaveFailedTitle = QStringLiteral("Your data could not be saved");
// The errors of a step whose work the store did not take.
inline const QString kImportStepSaveErrorDomain = QStringLiteral("TarvekImportSave");
// Why a service step did not run.
inline const QString kImportStepNotSignedIn =
    QStringLiteral("Nothing was downloaded: not signed in to the Tarvek service. Sign in to download.");

// The operations of the import manager a step uses; all are called on the main thread.
class ImportStepHost {
public:
    virtual ~ImportStepHost() = default;
    virtual void nextStep() = 0;
    virtual void cancelImport() = 0;
    // A host that does not show progress may leave these as they are.
    virtual void makeProgressIndeterminateWithMessage(const QString&) {}
    virtual void updateProgressMessage(const QString&) {}
    virtual void updateProgressMaxValue(quint64) {}
    virtual void updateProgressCurrentValue(quint64) {}
    virtual void incrementProgress() {}
    virtual void dismissProgress() {}
    virtual void addSuccessMessageWithTitle(const QString&) {}
    virtual std::shared_ptr<MessageLog> messageLog() = 0;
    // The report files that failed in the run's file import: the file-import step
    // hands them over, the bad-reports step reads them. A host without a run's
    // list keeps none.
    virtual QList<std::shared_ptr<BadReport>> badReports() const { return {}; }
    virtual void setBadReports(const QList<std::shared_ptr<BadReport>>&) {}
    // When the run began; no date from a host without runs.
    virtual platform::Date runStartDate() const { return {}; }
};

class ImportStep : public std::enable_shared_from_this<ImportStep> {
public:
    virtual ~ImportStep();
    ImportStep(const ImportStep&) = delete;
    ImportStep& operator=(const ImportStep&) = delete;

    // A new step of the class for the document.
    template <class Step>
    static std::shared_ptr<Step> stepWithDocument(const std::weak_ptr<TVKDocument>& document) {
        auto step = std::make_shared<Step>();
        step->setDocument(document);
        return step;
    }

    // --- Answers fixed per class ---
    // The kind of work (ImportStepType); the base answers 3.
    virtual ImportStepType type() const { return ImportStepType::Base; }
    // The title of the step's log entry; a step without one leaves no entry.
    virtual QString title() const { return QString(); }
    // Whether the manager gives the step a main-queue context.
    virtual bool runsOnMainThread() const { return false; }
    // The class name the logs use ("DownloadRankingsStep").
    QString className() const;

    // --- The run ---
    // Keeps the manager, then runs runStep later on the context's queue. The manager
    // calls it once, on the main thread, after setContext.
    void runStepWithImportManager(const std::shared_ptr<ImportStepHost>& manager);
    // Ends the step, once, from any thread: unless cancelled by then, saves the
    // context and then its parent when saveContextWhenDone (each on its own queue; a
    // failure of either marks the step failed; a cancel after this call no longer
    // stops the saves), then asks the manager for the next step on the main thread
    // unless cancelled. The caller does not wait.
    void done();
    // Asks the manager to cancel the whole run, on the main thread, without waiting.
    void cancel();
    // Called by the manager right after it set stepCancelled; the base does nothing.
    virtual void onCancel() {}

    // --- Failure ---
    // Records that the step did not end well; the step still calls done().
    void markFailed(const platform::Error& error);
    // markFailed, then done(): the manager writes the error under the step's title.
    void addError(const platform::Error& error);
    bool failed() const;
    QList<platform::Error> errors() const;
    // Records why the step did not run (it still calls done()).
    void markNotRun(const QString& reason);
    QString notRunReason() const;
    // Records what a step that ran left undone on purpose (work left for the next
    // run): a warning entry under its title in place of the success entry, or a
    // line of its error entry.
    void addNote(const QString& note);
    // Records names from outside that the step kept cut (outside_names); however
    // many reports and answers carried them, they are told in one note, the last.
    void addCutNames(const outside_names::Cuts& cuts);
    QStringList notes() const;
    // The manager's log entry for a step that ended: nothing for a cancelled or
    // unfinished step; an error entry under the title for a failed step (the system
    // log when it has no title, unless its work could not be saved: then an entry
    // under kImportStepSaveFailedTitle); a warning with the reason for a step that
    // did not run; else the success entry when it has a title. Main thread.
    void logOutcome(MessageLog* log) const;

    // --- Progress, forwarded to the manager on the main thread (waiting); dropped
    // once the step is cancelled ---
    void updateProgressMessage(const QString& message, bool indeterminate);
    // Goes only when the bar would move by a tenth of a percent, or the maximum
    // changed: a loop over every product in every store front reports millions of
    // values, and each waits for the main thread.
    void updateProgressCurrentValue(quint64 current, quint64 maxValue);
    // Both at once, the message determinate, without waiting: the answer is ready
    // once the main thread applied them (or dropped them, the step cancelled). A step
    // that works meanwhile and waits before its next report keeps one in flight.
    std::future<void> updateProgress(const QString& message, quint64 current, quint64 maxValue);
    void incrementProgress();
    void dismissProgress();
    void addSuccessMessageWithTitle(const QString& title);

    // --- Accessors ---
    std::shared_ptr<TVKDocument> document() const { return m_document.lock(); }
    void setDocument(const std::weak_ptr<TVKDocument>& document) { m_document = document; }
    std::shared_ptr<ImportStepHost> importManager() const { return m_manager; }
    void setImportManager(const std::shared_ptr<ImportStepHost>& manager) { m_manager = manager; }
    const ManagedObjectContextPtr& context() const { return m_context; }
    void setContext(const ManagedObjectContextPtr& context) { m_context = context; }
    bool saveContextWhenDone() const { return m_saveContextWhenDone; }
    void setSaveContextWhenDone(bool value) { m_saveContextWhenDone = value; }
    bool stepCancelled() const { return m_cancelled.load(); }
    void setStepCancelled(bool value) { m_cancelled.store(value); }
    bool hasCompleted() const { return m_completed.load(); }
    void setHasCompleted(bool value) { m_completed.store(value); }
    // The manager's run start, taken when the step was started.
    const platform::Date& runStartDate() const { return m_runStartDate; }
    // The remote services a download talks to, given by the step's maker; the
    // downloads fail without them.
    const RemoteServicesPtr& remotes() const { return m_remotes; }
    void setRemotes(RemoteServicesPtr remotes) { m_remotes = std::move(remotes); }
    // True, after addError, for a step made without its remote services.
    bool failedWithoutRemotes();

protected:
    ImportStep() = default;
    // The step's work, on the context's queue; it ends in done() or returns at a
    // cancellation check.
    virtual void runStep() = 0;

private:
    // Runs the call with the manager on the main thread and waits, unless cancelled
    // (checked again on the main thread, so a late report of a step that was
    // cancelled meanwhile is dropped).
    void forward(const std::function<void(ImportStepHost&)>& call);
    // Any other report may change what the window shows: the next value goes again.
    void forgetShownValue() { m_shownPermille = -1; }
    void askForNextStep();

    std::weak_ptr<TVKDocument> m_document;
    std::shared_ptr<ImportStepHost> m_manager;
    platform::Date m_runStartDate;
    ManagedObjectContextPtr m_context;
    bool m_saveContextWhenDone = true;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_completed{false};
    RemoteServicesPtr m_remotes;
    // The last value sent by updateProgressCurrentValue, in tenths of a percent of
    // its maximum (the step's own thread).
    quint64 m_shownMax = 0;
    int m_shownPermille = -1;
    mutable QMutex m_errorsLock;
    QList<platform::Error> m_errors;
    QString m_notRunReason;
    QStringList m_notes;
    outside_names::Cuts m_cutNames;
};
