#pragma once
// The one entry through which a report's text becomes stored reports and
// summaries of one connect account. The import of one report runs one way: the
// text is read into a ReadReport (no store involved), then, as one transaction on
// the context's queue, its copy is staged in the report store, the report is
// applied to the context (products, summaries, revenue converted), the copy is
// committed and the context saved; or the context is rolled back and the report
// becomes a BadReport, kept in memory for the run and written under "Bad Reports".
//
// A store that cannot be read or saved is not the report's fault: the context is
// rolled back, the report is not filed as bad, and the failure is kept for the
// run (storeErrors).
//
// One helper serves one batch of one account. Every import runs synchronously on
// the context's queue (performAndWait), so its imports never overlap; callers
// must not already be waiting on that queue's parent chain. The report store's
// file writes happen inside that block.
//
// A report counts as imported only once its stored copy is written: a copy that
// cannot be written rolls the import back and makes the report a bad one, so the
// next run tries it again instead of keeping rows without a file. A file read
// ahead (readAheadReportFile) has its copy's write started on the reading thread;
// it still takes its place only where the import would have placed its own.

#include "common/model/report_metadata.h"
#include "common/download_import/steps_reports/read_report.h"
#include "common/download_import/steps_reports/bad_report.h"
#include "common/download_import/steps_reports/report_file_naming_strategy.h"
#include "common/download_import/steps_reports/report_import_cache.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/outside_names.h"

#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/store/object_id.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CurrencyConverter;
class ReportDataWrapper;
class TVKConnectAccount;
class TVKReport;

class ReportImportHelper {
public:
    static inline const QString kFileErrorOriginalErrorKey = QStringLiteral("originalError");

    // Shows an error to the user; runs on the main queue. The step that makes the
    // helper hands it the one it was given; without it the error is logged.
    using ErrorPresenter = std::function<void(const platform::Error&)>;
    void setErrorPresenter(ErrorPresenter presenter) { m_errorPresenter = std::move(presenter); }

    static std::unique_ptr<ReportImportHelper> helperForAccountWithId(const platform::store::ObjectId& accountId,
                                                                      ManagedObjectContextPtr context, const QString& basePath);
    ReportImportHelper(const platform::store::ObjectId& accountId, ManagedObjectContextPtr context, const QString& basePath);
    ReportImportHelper(const ReportImportHelper&) = delete;
    ReportImportHelper& operator=(const ReportImportHelper&) = delete;
    ~ReportImportHelper();

    // True when the report was imported or accepted (and its copy stored).
    bool importReport(const QString& contents, const std::shared_ptr<TVKReportMetadata>& metadata);
    // The same for a report read already (on any thread); its rows are used up.
    bool importReport(const ReadReport& report);
    // The type may be null (read from the file name then).
    bool importReport(const QString& contents, const QString& reportType, const QString& fileName);
    // Under the local name of the type and identifier; false when they give no name.
    bool importReportWithIdentifier(const QString& contents, const QString& reportType, const QString& identifier);
    // Reads and decodes the file and imports it, untyped, under its last path
    // component; false (the error presented) when it cannot be read.
    bool importReportFromFile(const QString& path);
    // The same in two halves, so that a caller can read the next file while this
    // one is imported: reading keeps no state and runs on any thread.
    struct ReportFile {
        QString path;
        platform::Error error;
        std::optional<ReadReport> report;  // none when no encoding reads the file
        // The report's copy, already being written beside its place (readAheadReportFile).
        std::unique_ptr<ReportStore::StagedReport> copy;
        qint64 sizeOnDisk = 0;  // as a reader ahead counted it
    };
    // A file given its metadata (a downloaded report: the service's type and id) is
    // read as that report; without, as an untyped report of the file's name.
    static ReportFile readReportFile(const QString& path, std::shared_ptr<TVKReportMetadata> metadata = nullptr);
    // readReportFile, and for a report whose copy will be stored, that copy started
    // at once, so that its write and flush run while the reports before it are
    // imported. The import uses it only where it would have staged the very same
    // copy (same text, same place) and moves it into place at the same point; any
    // other is dropped, its hidden file removed. Any thread; after startCopiesAhead.
    ReportFile readAheadReportFile(const QString& path, std::shared_ptr<TVKReportMetadata> metadata = nullptr);
    // Looks the account's folder up for readAheadReportFile (on the context's
    // queue); without it no copy is started ahead. Before the imports.
    void startCopiesAhead();
    bool importReportFile(const ReportFile& file);
    // The same, using the copy started ahead; a report whose lines are all read
    // ahead lets go of its text first (ReadReport::letGoOfText).
    bool importReportFile(ReportFile&& file);
    // Imports the stored copy of the report's file again, replacing its rows. No
    // bad report, no new copy and no backup on this path.
    bool reimportReport(const std::shared_ptr<TVKReport>& report);
    // Comma-separated ad figures of one product; true when at least one day was
    // imported (then saved with the parent). A service error page answers false.
    bool importIAdReport(const QString& contents, const platform::store::ObjectId& productId, const platform::Date& downloadDate);
    // Inserts (does not save) a stub report of the type for the date text.
    bool addStubForReportType(const QString& reportType, const QString& endDate);

    // Appends to the list and writes the copy under "Bad Reports".
    void addBadReport(BadReport report, const std::shared_ptr<TVKConnectAccount>& account);
    // Drops every entry of the same account, type and name (an entry without type
    // matches nothing) and deletes the copy.
    void removeBadReport(const BadReport& report, const std::shared_ptr<TVKConnectAccount>& account);

    // Presents "There was a problem reading file ..." on the main queue, without waiting.
    void handleFileError(const platform::Error& error, const QString& path);

    const ReportFileNamingStrategy& reportFileNamingStrategy() const { return ReportFileNamingStrategy::sharedStrategy(); }
    ReportStore& reportStore() { return m_reportStore; }

    QList<BadReport> badReports() const;
    void setBadReports(const QList<BadReport>& reports);
    // The failures of the store met so far, each naming the report it stopped.
    QList<platform::Error> storeErrors() const;
    // Per currency without a rate, in the order met: the imported reports that had
    // lines in it (their revenue in USD is missing).
    QList<std::pair<QString, QStringList>> reportsWithoutRate() const;
    // The names of the imported reports that were kept cut, for the run's one line.
    outside_names::Cuts cutNames() const;
    platform::store::ObjectId accountId() const;
    void setAccountId(const platform::store::ObjectId& id);
    const ManagedObjectContextPtr& context() const { return m_context; }
    void setContext(ManagedObjectContextPtr context);

    // For a batch that has its context to itself (the import from disk): the
    // account, its products, vendors and reports are read once and kept across
    // the reports instead of read for each (ReportImportCache); forgotten at every
    // rollback. Off by default. Before the imports.
    void setCachesAcrossReports(bool caches) { m_cachesAcrossReports = caches; }

    // For a context whose saves push into a parent that is written later, several
    // reports at a time (the import from disk): a report's copy, written and
    // flushed before its rows are pushed, is not moved into place by the import
    // but kept as an unwritten copy; the caller takes them (on any thread) and
    // moves them into place (ReportStore::addWrittenCopy) once the parent's write
    // that holds their rows succeeded. Off by default. Before the imports.
    void setCopiesWaitForParentWrite(bool wait) { m_copiesWaitForParentWrite = wait; }
    std::vector<ReportStore::UnwrittenCopy> takeUnwrittenCopies();

    // Called once for every report that importReport takes, on the context's queue,
    // as soon as that import will read nothing more from the store (at the latest
    // when it ends). A caller that writes the parent after each report queues the
    // write of the previous one here, so the write runs while this report is worked
    // out instead of holding up its reads.
    void setStoreReadsDoneHandler(std::function<void()> handler) { m_storeReadsDoneHandler = std::move(handler); }

private:
    // On the context's queue.
    std::shared_ptr<TVKConnectAccount> fetchAccount();
    // Rolls the context back and forgets what the cache holds.
    void rollbackContext();
    ReportImportCache* cache() { return m_cachesAcrossReports ? &m_cache : nullptr; }
    void pointConverterAtContext();
    // Stage, apply, commit the copy, save: true when all held. A store failure
    // comes back in storeError.
    bool stageApplyCommitAndSave(const ReadReport& report, const std::shared_ptr<TVKConnectAccount>& account,
                                 BadReport& badReport, const std::function<void()>& storeReadsDone,
                                 std::unique_ptr<ReportStore::StagedReport>& copyAhead, platform::Error* storeError);
    bool importReport(const ReadReport& report, std::unique_ptr<ReportStore::StagedReport> copyAhead);
    void addStoreError(const platform::Error& error, const QString& fileName);
    void noteCurrenciesWithoutRate(const ReadReport& report);

    mutable QMutex m_mutex;  // account id, bad reports, store errors, missing rates, cut names, unwritten copies, folder
    platform::store::ObjectId m_accountId;
    QList<BadReport> m_badReports;
    QList<platform::Error> m_storeErrors;
    QList<std::pair<QString, QStringList>> m_reportsWithoutRate;
    outside_names::Cuts m_cutNames;
    ManagedObjectContextPtr m_context;
    bool m_cachesAcrossReports = false;
    bool m_copiesWaitForParentWrite = false;
    std::vector<ReportStore::UnwrittenCopy> m_unwrittenCopies;  // under m_mutex
    QString m_copiesAheadFolder;  // the account's folder name for readAheadReportFile; under m_mutex
    ReportImportCache m_cache;  // on the context's queue
    ManagedObjectContextPtr m_converterContext;
    std::shared_ptr<CurrencyConverter> m_converter;
    ReportStore m_reportStore;
    std::function<void()> m_storeReadsDoneHandler;
    ErrorPresenter m_errorPresenter;
};
