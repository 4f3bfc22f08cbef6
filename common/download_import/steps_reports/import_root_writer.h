#pragma once
// Writes the root for an import that runs on a private child of it (the import
// from disk): the child pushes each report into the root without waiting, and the
// root writes them a group at a time, in one transaction, instead of one commit
// per report.
//
// A group is written once it holds kReportsPerWrite reports (or kBytesPerWrite of
// report text) and the next report has done its reads from the store, so the
// write runs beside that report's work. Before queuing a write the importer waits
// for the one queued before the previous: the root has the next group queued
// while it writes one, and the child never runs more than two groups ahead of it,
// which bounds the memory of the queued changes.
//
// A report's rows and its stored copy are kept together or not at all: the
// helper keeps each copy staged (ReportImportHelper::setCopiesWaitForParentWrite)
// and this writer moves the copies of a group into place only after the root's
// transaction that holds their rows succeeded. A failed write moves none of them:
// they wait for the next write (the root keeps the rows it could not write). After
// a failed last write the copies take their places all the same, since the root
// writes those rows with its next save: a report's copy is never lost. A failure
// of the write is an error of the run (failures).

#include "common/download_import/steps_reports/report_store.h"
#include "common/model/managed_object_extensions.h"

#include "platform/foundation/error.h"

#include <QList>
#include <QMutex>

#include <future>
#include <memory>
#include <vector>

class ReportImportHelper;

class ImportRootWriter {
public:
    static constexpr int kReportsPerWrite = 16;
    // Writes queued or running at once (the child runs that many groups ahead).
    static constexpr int kWritesQueued = 2;
    static constexpr qsizetype kBytesPerWrite = 32 * 1024 * 1024;

    // Sets the helper up (copies wait for the root's write; its store-reads-done
    // handler queues the writes); the helper must work on a private child of the root.
    ImportRootWriter(ManagedObjectContextPtr root, const std::shared_ptr<ReportImportHelper>& helper,
                     int reportsPerWrite = kReportsPerWrite);
    ImportRootWriter(const ImportRootWriter&) = delete;
    ImportRootWriter& operator=(const ImportRootWriter&) = delete;
    ~ImportRootWriter();

    // The helper imported a report (pushed into the root) of this many characters.
    void reportImported(qsizetype textSize);
    // Queues the write of what was pushed and not written yet, without waiting
    // (a cancelled run keeps what it imported).
    void writeRest();
    // Writes what was pushed and not written yet and waits for every write.
    void finish();
    // The failures of the root's writes so far.
    QList<platform::Error> failures() const;

private:
    struct State;
    // On the child's queue or the caller's, never both at once.
    static void queueWrite(const std::shared_ptr<State>& state);
    std::shared_ptr<State> m_state;
};
