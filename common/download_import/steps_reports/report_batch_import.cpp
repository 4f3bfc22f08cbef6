#include "common/download_import/steps_reports/report_batch_import.h"

#include "common/download_import/steps_reports/import_root_writer.h"
#include "common/download_import/steps_reports/report_file_reader.h"

#include "platform/store/managed_object_context.h"

ReportBatchImport::ReportBatchImport(const ManagedObjectContextPtr& root, const platform::store::ObjectId& accountId,
                                     const QString& basePath, const QStringList& paths, const QList<Metadata>& metadata,
                                     ReportImportHelper::ErrorPresenter presentError)
    : m_count(paths.size()) {
    // A private child of the root: a failed report is rolled back there only, and
    // the root is never rolled back, so what other contexts pushed into it stays.
    const ManagedObjectContextPtr child =
        platform::store::ManagedObjectContext::makeChild(root, platform::store::ConcurrencyType::PrivateQueue);
    child->setPushesWithoutWaiting(true);
    m_helper = ReportImportHelper::helperForAccountWithId(accountId, child, basePath);
    m_helper->setErrorPresenter(std::move(presentError));
    // The child is the batch's own: what it reads of the account is read once.
    m_helper->setCachesAcrossReports(true);
    m_writer = std::make_unique<ImportRootWriter>(root, m_helper);
    // The copies of the files read ahead are started on the reading thread.
    m_helper->startCopiesAhead();
    m_reader = std::make_unique<ReportFileReader>(*m_helper, paths, ReportFileReader::kAhead, metadata);
}

ReportBatchImport::~ReportBatchImport() {
    m_reader.reset();
    m_writer.reset();
}

std::optional<ReportImportHelper::ReportFile> ReportBatchImport::next() { return m_reader->next(); }

bool ReportBatchImport::import(ReportImportHelper::ReportFile& file) {
    const qsizetype size = file.report ? file.report->contents().size() : 0;
    const bool imported = m_helper->importReportFile(std::move(file));
    if (imported) m_writer->reportImported(size);
    return imported;
}

void ReportBatchImport::done(ReportImportHelper::ReportFile&& file) { m_reader->done(std::move(file)); }

void ReportBatchImport::writeRest() { m_writer->writeRest(); }

QList<platform::Error> ReportBatchImport::finish() {
    m_writer->finish();
    return m_helper->storeErrors() + m_writer->failures();
}
