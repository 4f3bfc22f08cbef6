#pragma once
// The two steps that follow every download, file import and re-import: the backup
// copies that failed earlier are made again, and the cached per-product totals of
// every connect account are rebuilt so the screens show the new figures. The cache
// step also runs alone, with a full rebuild, when the reports are reloaded.
//
// Both run on a private-queue child of the root, have no title (no success entry)
// and end with done(): the rebuild and the backup retry deal with their own
// failures. A cancelled rebuild (a quit) stops within a few products and ends
// without done(): the records it had already saved along the way (a large
// catalogue's rebuild saves every 1,024 of them) stay, the rest of its work is never
// saved, so the store may hold a mix of old and new totals.
//
// Hence the "totalsOutOfDate" property: the import manager writes it before the
// first step of every run that rebuilds the totals (the rebuild itself when it runs
// alone), so before the rebuild's first save, and the rebuild removes it in its last
// save, the one that ends it; the store never says its totals are whole when they are
// not, and a start that finds the mark rebuilds them again
// (ImportManager::reimportIfNecessary). Backups the disk had no room for are told in
// an error entry under kBackupsWithoutRoomTitle; they wait for the next run like any
// other.

#include "common/download_import/import_step.h"

class ReportStore;
class TVKProperty;

inline const QString kBackupsWithoutRoomTitle = QStringLiteral("Back Up Reports");
inline const QString kTotalsOutOfDatePropertyName = QStringLiteral("totalsOutOfDate");

// Writes the mark and saves the context unless it was there already; NO with the
// error when the save failed. On the context's queue.
bool tvk_markTotalsOutOfDate(const ManagedObjectContextPtr& context, platform::Error* error = nullptr);
// Whether the mark is in the store, and the mark itself (none without). On the
// context's queue.
bool tvk_totalsOutOfDate(const ManagedObjectContextPtr& context);
std::shared_ptr<TVKProperty> tvk_totalsOutOfDateMark(const ManagedObjectContextPtr& context);

class CalculateDailyDataStep : public ImportStep {
public:
    CalculateDailyDataStep() = default;
    static std::shared_ptr<CalculateDailyDataStep> stepWithFullRebuild(bool fullRebuild,
                                                                       const std::weak_ptr<TVKDocument>& document);

    ImportStepType type() const override { return ImportStepType::Account; }
    bool fullRebuild() const { return m_fullRebuild; }
    void setFullRebuild(bool value) { m_fullRebuild = value; }

    // Rebuilds the totals of every connect account of the active service account in
    // the step's context (nothing without one), then done(). On the context's queue.
    void calculateDailyData();

protected:
    void runStep() override;

private:
    bool m_fullRebuild = false;
};

class RetryFailedBackupsStep : public ImportStep {
public:
    RetryFailedBackupsStep() = default;
    ImportStepType type() const override { return ImportStepType::Account; }

protected:
    // Retries the failed backups of the report store of the document's data folder.
    void runStep() override;

private:
    void logBackupsWithoutRoom(const ReportStore& store);
};
