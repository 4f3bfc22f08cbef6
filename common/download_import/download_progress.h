#pragma once
// The observable state of one import run: per kind of download (account work,
// rankings, reviews) whether it was queued, waits, runs, completed or was
// cancelled; the progress counters; and the text shown beside the progress bar.
//
// The import manager owns one per run and changes it on the main thread only;
// after every change it posts KXUpdateProgressNotification with the object itself
// (not a copy) under TVKDownloadProgressKey.

#include "common/download_import/import_notifications.h"

#include "platform/store/object_id.h"

#include <QMetaType>
#include <QString>

#include <functional>
#include <memory>

// The kind of work of an import step. Base is the base step's default, which no
// real step keeps; the progress ignores it.
enum class ImportStepType : int { Account = 0, Ranking = 1, Review = 2, Base = 3 };

class TVKDownloadProgress;
using TVKDownloadProgressPtr = std::shared_ptr<TVKDownloadProgress>;

class TVKDownloadProgress {
public:
    TVKDownloadProgress() = default;
    TVKDownloadProgress(const TVKDownloadProgress&) = delete;
    TVKDownloadProgress& operator=(const TVKDownloadProgress&) = delete;

    // --- Kinds ---
    bool hasAccountDownload() const { return m_kinds[0].queued; }
    bool hasRankingDownload() const { return m_kinds[1].queued; }
    bool hasReviewDownload() const { return m_kinds[2].queued; }
    bool accountDownloadWaiting() const { return m_kinds[0].waiting; }
    bool rankingDownloadWaiting() const { return m_kinds[1].waiting; }
    bool reviewDownloadWaiting() const { return m_kinds[2].waiting; }
    bool accountDownloadRunning() const { return m_kinds[0].running; }
    bool rankingDownloadRunning() const { return m_kinds[1].running; }
    bool reviewDownloadRunning() const { return m_kinds[2].running; }
    bool accountDownloadCompleted() const { return m_kinds[0].completed; }
    bool rankingDownloadCompleted() const { return m_kinds[1].completed; }
    bool reviewDownloadCompleted() const { return m_kinds[2].completed; }
    bool accountDownloadCancelled() const { return m_kinds[0].cancelled; }
    bool rankingDownloadCancelled() const { return m_kinds[1].cancelled; }
    bool reviewDownloadCancelled() const { return m_kinds[2].cancelled; }

    void setHasAccountDownload(bool value) {
        change([&] { m_kinds[0].queued = value; });
    }
    void setHasRankingDownload(bool value) {
        change([&] { m_kinds[1].queued = value; });
    }
    void setHasReviewDownload(bool value) {
        change([&] { m_kinds[2].queued = value; });
    }
    void setAccountDownloadWaiting(bool value) {
        change([&] { m_kinds[0].waiting = value; });
    }
    void setRankingDownloadWaiting(bool value) {
        change([&] { m_kinds[1].waiting = value; });
    }
    void setReviewDownloadWaiting(bool value) {
        change([&] { m_kinds[2].waiting = value; });
    }
    void setAccountDownloadRunning(bool value) {
        change([&] { m_kinds[0].running = value; });
    }
    void setRankingDownloadRunning(bool value) {
        change([&] { m_kinds[1].running = value; });
    }
    void setReviewDownloadRunning(bool value) {
        change([&] { m_kinds[2].running = value; });
    }
    void setAccountDownloadCompleted(bool value) { m_kinds[0].completed = value; }
    void setRankingDownloadCompleted(bool value) { m_kinds[1].completed = value; }
    void setReviewDownloadCompleted(bool value) { m_kinds[2].completed = value; }
    void setAccountDownloadCancelled(bool value) { m_kinds[0].cancelled = value; }
    void setRankingDownloadCancelled(bool value) { m_kinds[1].cancelled = value; }
    void setReviewDownloadCancelled(bool value) { m_kinds[2].cancelled = value; }

    // Queued and waiting.
    void accountDownloadQueued() { queue(0); }
    void rankingDownloadQueued() { queue(1); }
    void reviewDownloadQueued() { queue(2); }
    // No longer waiting; running.
    void startAccountDownload() { start(0); }
    void startRankingDownload() { start(1); }
    void startReviewDownload() { start(2); }
    // The first running kind (account, ranking, review) completes; nothing when none runs.
    void finishCurrentDownload();
    // The manager calls it for every step it starts. Kinds 0, 1, 2 only; a kind
    // already running stays running (several steps of a kind follow each other);
    // otherwise the running kind completes and the given one starts.
    void startedDownloadForStepType(ImportStepType type);
    // Unless the kind completed: no longer waiting or running, and cancelled.
    void cancelAccountDownload() { cancel(0); }
    void cancelRankingDownload() { cancel(1); }
    void cancelReviewDownload() { cancel(2); }
    void cancelAllDownloads();
    // The end of the run: the first kind that runs or waits completes; no other
    // kind changes.
    void finished();
    // While any kind waits or runs.
    bool isDownloading() const;

    // Called after a change of a queued flag or of isDownloading (on the thread that
    // made it, the main thread). One observer: the window that shows the download button.
    void setIsDownloadingObserver(std::function<void()> observer) { m_observer = std::move(observer); }

    // --- Counters ---
    quint64 currentProgressValue() const { return m_current; }
    quint64 maxProgressValue() const { return m_max; }
    void setCurrentProgressValue(quint64 value) { m_current = value; }
    void setMaxProgressValue(quint64 value) { m_max = value; }
    bool isIndeterminate() const { return m_indeterminate; }
    void setIsIndeterminate(bool value) { m_indeterminate = value; }
    // One more, never past the maximum.
    void incrementProgress();
    // current ÷ maximum, kept within 0 … 1 (a step that reports more than its
    // maximum shows a full bar); 0 while the maximum is 0.
    double currentRatio() const;
    // 100 × currentRatio.
    double currentPercentage() const;

    // --- Text and account ---
    QString message() const { return m_message; }
    // Stores the text with "$COUNT" and "$MAX_COUNT" replaced by the counters as
    // they are now; later changes of the counters do not rewrite it.
    void setMessage(const QString& message);
    platform::store::ObjectId connectAccountId() const { return m_connectAccountId; }
    void setConnectAccountId(const platform::store::ObjectId& id) { m_connectAccountId = id; }

private:
    struct Kind {
        bool queued = false, waiting = false, running = false, completed = false, cancelled = false;
    };
    void queue(int kind);
    void start(int kind);
    void cancel(int kind);
    // Runs the mutation and tells the observer when a queued flag or isDownloading changed.
    template <class F>
    void change(F&& mutate) {
        const bool before = isDownloading();
        const bool q0 = m_kinds[0].queued, q1 = m_kinds[1].queued, q2 = m_kinds[2].queued;
        mutate();
        if (m_observer &&
            (before != isDownloading() || q0 != m_kinds[0].queued || q1 != m_kinds[1].queued || q2 != m_kinds[2].queued))
            m_observer();
    }

    Kind m_kinds[3];
    bool m_indeterminate = false;
    quint64 m_current = 0;
    quint64 m_max = 0;
    QString m_message;
    platform::store::ObjectId m_connectAccountId;
    std::function<void()> m_observer;
};

Q_DECLARE_METATYPE(TVKDownloadProgressPtr)
