#pragma once
// The one road by which a batch of report files becomes stored reports of one
// connect account, whether the files were picked from disk or downloaded from the
// maker's service:
// - the files are read and decoded in order on a thread of their own, the next four
//   while one is imported, and each copy's write started there (ReportFileReader);
// - each report is imported on a private child of the root (a failed one rolled
//   back there only) that pushes it into the root without waiting;
// - the root writes the reports a group at a time, in one transaction, beside the
//   next report's work (ImportRootWriter), and their copies take their places once
//   written.
// The account, its products, vendors and reports are read once for the batch.
//
// The caller runs the loop, so that each road keeps its own progress texts, its
// own handling of a file that cannot be read and its own cancellation:
//
//     ReportBatchImport batch(root, accountId, basePath, paths);
//     while (auto file = batch.next()) {
//         if (file->report) batch.import(*file);
//         batch.done(std::move(*file));
//     }
//     const QList<platform::Error> failures = batch.finish();
//
// Not on the root's queue nor on the child's: the imports wait on both.

#include "common/download_import/steps_reports/report_import_helper.h"

#include "platform/foundation/error.h"
#include "platform/store/object_id.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ImportRootWriter;
class ReportFileReader;

class ReportBatchImport {
public:
    using Metadata = std::shared_ptr<TVKReportMetadata>;

    // Starts reading at once. A file given its metadata (the service's type and
    // id) is read as that report; without, its type comes from its file name.
    ReportBatchImport(const ManagedObjectContextPtr& root, const platform::store::ObjectId& accountId, const QString& basePath,
                      const QStringList& paths, const QList<Metadata>& metadata = {},
                      ReportImportHelper::ErrorPresenter presentError = {});
    ReportBatchImport(const ReportBatchImport&) = delete;
    ReportBatchImport& operator=(const ReportBatchImport&) = delete;
    // Stops reading; what was imported and not written stays pushed into the root.
    ~ReportBatchImport();

    // The helper of the batch: its bad reports, the currencies it met without a
    // rate, and the entries of files that never reach the import.
    ReportImportHelper& helper() { return *m_helper; }
    qsizetype count() const { return m_count; }

    // The next file in the order of the paths, read (waiting for it); none after
    // the last. A file that could not be read has no report and its error.
    std::optional<ReportImportHelper::ReportFile> next();
    // Imports the file (one that could not be read is presented as such): true
    // when the report was imported. Its copy started ahead is used up.
    bool import(ReportImportHelper::ReportFile& file);
    // Hands a file back once the caller is done with it; freed on the reading thread.
    void done(ReportImportHelper::ReportFile&& file);

    // For a run that stops early: queues the write of what was imported, without
    // waiting.
    void writeRest();
    // Writes what was imported and not written yet and waits for it; the failures
    // of the store met in the batch (a report the store could not read or save,
    // a write of the root that failed). A failure of the store is the run's, never
    // the report's.
    QList<platform::Error> finish();

private:
    std::shared_ptr<ReportImportHelper> m_helper;
    std::unique_ptr<ImportRootWriter> m_writer;
    std::unique_ptr<ReportFileReader> m_reader;
    qsizetype m_count = 0;
};
