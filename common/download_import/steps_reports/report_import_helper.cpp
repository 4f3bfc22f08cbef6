/*
 * Turns report texts and files into stored rows of one account, and keeps the rows, the copy on
 * disk and the list of refused reports in step. A file is first read into a ReportFile, which
 * needs no context; importReport then runs on the context's queue, applies the rows, secures the
 * copy and saves, or rolls the context back. Failures of the store or a full disk end up in
 * m_storeErrors, refused reports in m_badReports. m_mutex guards these results and the account id,
 * while the account cache and the converter are used within the context's blocks.
 */
#include "common/download_import/steps_reports/report_import_helper.h"

#include "common/download_import/steps_reports/csv_parser.h"
#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/download_import/steps_reports/report_data_importer.h"
#include "common/download_import/steps_reports/report_data_wrapper.h"
#include "common/model/context_defaults.h"
#include "common/model/report_dates.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/money/context_rate_source.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_vendor.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/file_writer.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

namespace {

// What the user reads about a report the import refused; its text stays in its copy.
QString refusalReason(const ReadReport& report) {
    // Worked out before the import is tried, so the text only counts if the report is refused
    // after all. The first test that matches gives the reason: the kind, then the header, then the
    // dates. The last sentence is what remains when none of them explains the refusal.
    switch (report.kind()) {
        case ReportKind::Untyped:
            if (report.reportType().isNull()) return QStringLiteral("Its type cannot be told from its file name.");
            return QStringLiteral("It is listed as a report of the type \"%1\", which this version does not import.")
                .arg(report.reportType());
        case ReportKind::Empty:
            return QStringLiteral("It is empty.");
        case ReportKind::PaymentAdvice:
            return QStringLiteral("It holds no payment advice.");
        default:
            break;
    }
    // Monthly free reports are not held to this test; for them the dates are looked at next.
    if (report.kind() != ReportKind::MonthlyFree && !report.looksValid())
        return QStringLiteral("It has no header line followed by report lines.");
    if (!report.hasDates()) return QStringLiteral("Its start or end date cannot be read.");
    return QStringLiteral("It holds no line that can be read as a sales line.");
}

// A report whose copy finds no room is not imported, and nothing is wrong with it:
// the failure is the run's, as a store's is, never a bad report's.
void noteCopyFailure(const platform::Error& reason, platform::Error* storeError) {
    // Any other copy failure leaves storeError null, and importReport then lists the report among
    // the bad ones.
    if (platform::isDiskFull(reason)) *storeError = reason;
}

}  // namespace

std::unique_ptr<ReportImportHelper> ReportImportHelper::helperForAccountWithId(const platform::store::ObjectId& accountId,
                                                                               ManagedObjectContextPtr context,
                                                                               const QString& basePath) {
    return std::make_unique<ReportImportHelper>(accountId, std::move(context), basePath);
}

ReportImportHelper::ReportImportHelper(const platform::store::ObjectId& accountId, ManagedObjectContextPtr context,
                                       const QString& basePath)
    : m_accountId(accountId), m_context(std::move(context)), m_reportStore(basePath, &tvk_userDefaultsForContext(m_context)) {}

ReportImportHelper::~ReportImportHelper() = default;

QList<BadReport> ReportImportHelper::badReports() const {
    // The list is copied under the lock, so the caller can walk through its copy while an import
    // appends.
    QMutexLocker locker(&m_mutex);
    return m_badReports;
}

void ReportImportHelper::setBadReports(const QList<BadReport>& reports) {
    QMutexLocker locker(&m_mutex);
    m_badReports = reports;
}

platform::store::ObjectId ReportImportHelper::accountId() const {
    QMutexLocker locker(&m_mutex);
    return m_accountId;
}

void ReportImportHelper::setAccountId(const platform::store::ObjectId& id) {
    // The cache is not touched here, as it belongs to the context's queue; fetchAccount notices
    // the new id at its next call and clears it.
    QMutexLocker locker(&m_mutex);
    m_accountId = id;
}

void ReportImportHelper::setContext(ManagedObjectContextPtr context) {
    m_context = std::move(context);
    // The kept objects belong to the previous context. The converter needs no reset here, because
    // pointConverterAtContext compares contexts before each use.
    m_cache.clear();
}

// Must run on the context's queue. The cached account is returned only while its id is still the
// helper's; a failed lookup, or an object that is not an account, gives null and is not kept, so
// the next call tries again.
std::shared_ptr<TVKConnectAccount> ReportImportHelper::fetchAccount() {
    const platform::store::ObjectId id = accountId();
    ReportImportCache* cached = cache();
    if (cached && cached->account()) {
        if (cached->accountId() == id) return cached->account();
        cached->clear();  // another account: nothing kept applies
    }
    auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(m_context, id));
    if (cached && account) cached->setAccount(id, account);
    return account;
}

void ReportImportHelper::rollbackContext() {
    m_context->rollback();
    // Rollbacks in this class go through this method, so that no kept object outlasts the state it
    // was read from.
    m_cache.clear();
}

// The converter reads its rates through a context; a new one is made only when
// the helper was moved to another context, so its cached rates serve the batch.
void ReportImportHelper::pointConverterAtContext() {
    if (m_converter && m_converterContext == m_context) return;
    m_converter = tvk_currencyConverterForContext(m_context);
    m_converterContext = m_context;
}

QList<platform::Error> ReportImportHelper::storeErrors() const {
    QMutexLocker locker(&m_mutex);
    return m_storeErrors;
}

outside_names::Cuts ReportImportHelper::cutNames() const {
    QMutexLocker locker(&m_mutex);
    return m_cutNames;
}

QList<std::pair<QString, QStringList>> ReportImportHelper::reportsWithoutRate() const {
    QMutexLocker locker(&m_mutex);
    return m_reportsWithoutRate;
}

void ReportImportHelper::addStoreError(const platform::Error& error, const QString& fileName) {
    qWarning("The store failed while importing %s: %s", qPrintable(fileName), qPrintable(error.debugString()));
    // The copy of the details keeps everything the store said, with its domain and code; only the
    // description shown to the user is replaced. The original error was logged above, before that.
    QVariantMap info = error.userInfo();
    info.insert(platform::Error::kLocalizedDescriptionKey,
                platform::isDiskFull(error)
                    ? QStringLiteral("The disk is full: the report %1 could not be stored.").arg(fileName)
                    : QStringLiteral("The report %1 could not be imported because the data file could not be read or "
                                     "written: %2")
                          .arg(fileName, error.localizedDescription()));
    QMutexLocker locker(&m_mutex);
    m_storeErrors.append(platform::Error(error.domain(), error.code(), info));
}

// Groups by currency, in the order first met: if reports a.txt and b.txt both lack a rate for EUR,
// the list holds one EUR entry with both names. Called once a report is kept, so refused reports
// do not show up here.
void ReportImportHelper::noteCurrenciesWithoutRate(const ReadReport& report) {
    if (!report.rows()) return;
    const QStringList currencies = report.rows()->currenciesWithoutRate();
    if (currencies.isEmpty()) return;
    QMutexLocker locker(&m_mutex);
    for (const QString& currency : currencies) {
        auto it = std::find_if(m_reportsWithoutRate.begin(), m_reportsWithoutRate.end(),
                               [&](const auto& entry) { return entry.first == currency; });
        // insert() returns an iterator to the new entry; the old one may no longer be valid once
        // the list has grown.
        if (it == m_reportsWithoutRate.end())
            it = m_reportsWithoutRate.insert(m_reportsWithoutRate.end(), {currency, QStringList()});
        // A file imported again in the same run is named once per currency.
        if (!it->second.contains(report.fileName())) it->second.append(report.fileName());
    }
}

bool ReportImportHelper::importReport(const QString& contents, const std::shared_ptr<TVKReportMetadata>& metadata) {
    return importReport(ReadReport::read(contents, metadata));
}

// Without a copy made ahead, the import stages its own where the report's kind calls for one.
bool ReportImportHelper::importReport(const ReadReport& report) { return importReport(report, nullptr); }

// Runs the whole import as one block on the context's queue and returns true only when the rows
// were saved. Refused, empty and stub reports all give false, a stub without any entry. Most
// failures roll the context back, which also drops changes left unsaved before the call, so
// callers should not leave work pending on it.
bool ReportImportHelper::importReport(const ReadReport& report, std::unique_ptr<ReportStore::StagedReport> copyAhead) {
    bool result = false;
    m_context->performAndWait([&] {
        // Once per report: early from the importer, else when this block ends.
        bool readsDone = false;
        const std::function<void()> storeReadsDone = [this, &readsDone] {
            if (readsDone) return;
            readsDone = true;
            if (m_storeReadsDoneHandler) m_storeReadsDoneHandler();
        };
        // Covers the early returns below. It is declared after the function and the flag it uses,
        // so it is destroyed before them and they are still alive when it runs.
        struct AtEnd {
            const std::function<void()>& run;
            ~AtEnd() { run(); }
        } atEnd{storeReadsDone};
        pointConverterAtContext();

        const auto account = fetchAccount();
        // Made before anyone knows whether it is needed: on refusal it becomes the entry, and on
        // success its type, name and account find the older entry to remove.
        BadReport badReport(report.reportType(), report.text(), report.fileName(), accountId());
        badReport.setReason(refusalReason(report));
        if (!account) {
            // Nothing can be stored without the account (its lookup is logged).
            rollbackContext();
            badReport.setReason(QStringLiteral("Its account is not in the store."));
            addBadReport(badReport, nullptr);
            return;
        }
        switch (report.kind()) {
            case ReportKind::Untyped:
                if (report.reportType().isNull())
                    qWarning(
                        "Tarvek couldn't figure out the report type from the file name %s. Please rename the report "
                        "type using the standard Apple naming conventions. For example S_D_VENDORID_20120101.txt for a "
                        "daily report, where VENDORID is your vendor id number.",
                        qPrintable(report.fileName()));
                else
                    qWarning("Report %s is of the type \"%s\", which is not imported", qPrintable(report.fileName()),
                             qPrintable(report.reportType()));
                rollbackContext();
                addBadReport(badReport, account);
                return;
            case ReportKind::Empty:
                // Nothing was changed for it: the context keeps its pending changes.
                addBadReport(badReport, account);
                return;
            case ReportKind::Stub:
                // Neither an error nor a bad report: nothing is stored, no entry is made, and the
                // result stays false.
                return;
            default:
                break;
        }

        // Tells the two kinds of failure apart: if it is set, the store or the disk failed and the
        // report is not blamed; if it is still null, the report itself is listed as bad.
        platform::Error storeError;
        result = stageApplyCommitAndSave(report, account, badReport, storeReadsDone, copyAhead, &storeError);
        if (result) {
            // Only now, since a report that was rolled back has no figures that lack a rate.
            noteCurrenciesWithoutRate(report);
            return;
        }
        // Comes before the failure is recorded, so no half-applied rows stay in the context for a
        // later report's save to pick up.
        rollbackContext();
        if (!storeError.isNull()) addStoreError(storeError, report.fileName());
        else addBadReport(badReport, account);
    });
    return result;
}

// Stages the copy, applies the rows, makes sure the copy exists, removes an older bad entry and
// saves, in that order. On false the caller has to roll back, as rows may already be in the
// context. storeError is set for a failed save or a full disk; the importer may set it as well.
bool ReportImportHelper::stageApplyCommitAndSave(const ReadReport& report, const std::shared_ptr<TVKConnectAccount>& account,
                                                 BadReport& badReport, const std::function<void()>& storeReadsDone,
                                                 std::unique_ptr<ReportStore::StagedReport>& copyAhead,
                                                 platform::Error* storeError) {
    const bool emptyMonthlyFree = report.kind() == ReportKind::EmptyMonthlyFree;
    // Told only for a report that is kept.
    outside_names::Cuts cutNames;
    std::unique_ptr<ReportStore::StagedReport> staged;
    if (report.kind() == ReportKind::PaymentAdvice) {
        // A valid advice has no rows applied and no copy staged; its text goes straight to the
        // report store by addReport further down.
        if (!report.isValidPaymentAdvice()) return false;
    } else {
        // The copy is written and flushed beside its place while the rows are
        // worked out; it replaces the stored file only when they are kept.
        // A copy started ahead is the same text: used when it goes to the same place.
        if (copyAhead && copyAhead->path() == m_reportStore.pathForName(report.fileName(), account))
            staged = std::move(copyAhead);
        else staged = m_reportStore.stageReport(report.text(), report.fileName(), account);
        // Stays empty when the importer gives no reason of its own; the general one from
        // refusalReason is then kept.
        QString why;
        if (!ReportDataImporter::applyReport(report, account, m_converter, nullptr, storeReadsDone, storeError, cache(), &why,
                                             &cutNames)) {
            // The person reads what went wrong in the entry itself.
            if (!why.isEmpty()) badReport.setReason(why);
            return false;
        }
    }
    // Only staged copies can wait for the parent. A payment advice has none, so it is stored
    // directly below even in this mode.
    if (staged && m_copiesWaitForParentWrite) {
        // The copy is on disk, beside its place, before the rows leave this context;
        // it takes its place once the parent has written them.
        if (!staged->waitUntilWritten()) {
            qWarning("Report %s was not stored; its import is undone", qPrintable(report.fileName()));
            noteCopyFailure(staged->writeError(), storeError);
            return false;
        }
        // The report is about to be kept, so an entry from an earlier failed try no longer
        // applies.
        removeBadReport(badReport, account);
        if (!tvk_save(m_context, storeError)) {
            // A save may fail without giving an error. One is made up here, because importReport
            // would read a null error as a fault of the report and list it as bad.
            if (storeError->isNull())
                *storeError = platform::Error::make(QStringLiteral("ReportImportHelper"), 1, QStringLiteral("The save failed."));
            return false;
        }
        // An empty account name in the kept entry stands for no backup: the report is an empty
        // monthly free one, or no backup path is set.
        const bool backup = !emptyMonthlyFree && !m_reportStore.backupPath().isEmpty();
        QMutexLocker locker(&m_mutex);
        // The staged copy now belongs to this list until takeUnwrittenCopies hands it on; it has
        // not replaced the stored file yet.
        m_unwrittenCopies.push_back({std::move(staged), backup ? account->uniqueAccountName() : QString()});
        m_cutNames.add(cutNames);
        return true;
    }
    // Rows without their stored copy would never be tried again: the copy must
    // exist before the rows are kept.
    const platform::Error copyError = staged ? staged->writeError() : platform::Error();
    // The write error was read above because the move here gives the staged copy away, and nothing
    // could be asked of it afterwards.
    const bool stored = staged ? m_reportStore.addStagedReport(std::move(staged), account, !emptyMonthlyFree)
                               : m_reportStore.addReport(report.text(), report.fileName(), account, !emptyMonthlyFree);
    if (!stored) {
        qWarning("Report %s was not stored; its import is undone", qPrintable(report.fileName()));
        noteCopyFailure(copyError, storeError);
        return false;
    }
    removeBadReport(badReport, account);
    // The stored copy stays when the save fails: a later import of the file replaces it.
    if (tvk_save(m_context, storeError)) {
        // The cut names are added only after the save, so a report that was undone reports none.
        QMutexLocker locker(&m_mutex);
        m_cutNames.add(cutNames);
        return true;
    }
    if (storeError->isNull())
        *storeError = platform::Error::make(QStringLiteral("ReportImportHelper"), 1, QStringLiteral("The save failed."));
    return false;
}

std::vector<ReportStore::UnwrittenCopy> ReportImportHelper::takeUnwrittenCopies() {
    QMutexLocker locker(&m_mutex);
    // Leaves an empty list behind, so each copy is handed out once and the caller owns it from
    // then on.
    return std::exchange(m_unwrittenCopies, {});
}

bool ReportImportHelper::importReport(const QString& contents, const QString& reportType, const QString& fileName) {
    return importReport(contents, TVKReportMetadata::metadataForReportType(reportType, fileName, std::nullopt));
}

bool ReportImportHelper::importReportWithIdentifier(const QString& contents, const QString& reportType,
                                                    const QString& identifier) {
    // A weekly report with the identifier 01/20/2013 becomes
    // weeklyReportWithEndDate-01-20-2013.txt. Without an identifier there is no name, and nothing
    // is imported.
    const QString fileName = reportFileNamingStrategy().fileNameForReportType(reportType, identifier);
    if (fileName.isNull()) {
        qWarning("No file name for a %s report with identifier %s", qPrintable(reportType), qPrintable(identifier));
        return false;
    }
    return importReport(contents, reportType, fileName);
}

// Uses neither the context nor the account, so it can run on a reading thread. A file that cannot
// be read comes back without a report but with its path and error, which importReportFile turns
// into a message.
ReportImportHelper::ReportFile ReportImportHelper::readReportFile(const QString& path,
                                                                  std::shared_ptr<TVKReportMetadata> metadata) {
    ReportFile file;
    file.path = path;
    ReportText::Cuts cuts;
    const ReportText text = ReportText::readFile(path, &cuts, &file.error);
    if (text.isNull()) return file;
    // Without metadata from the caller, the type has to be told from the file's own name, so a
    // renamed file may come out untyped.
    if (!metadata) metadata = TVKReportMetadata::metadataForReportType(QString(), QFileInfo(path).fileName(), std::nullopt);
    file.report = ReadReport::read(text, std::move(cuts), std::move(metadata));
    return file;
}

// Leaves the file as it is, text included, and does not use a copy made ahead: the import stages a
// new one. The overload below takes the file over and uses its copy.
bool ReportImportHelper::importReportFile(const ReportFile& file) {
    if (!file.report) {
        handleFileError(file.error, file.path);
        return false;
    }
    return importReport(*file.report);
}

bool ReportImportHelper::importReportFile(ReportFile&& file) {
    if (!file.report) {
        handleFileError(file.error, file.path);
        return false;
    }
    // Its lines are read ahead: the text would only sit beside their names while
    // the import makes its objects. A copy not yet written reads the file again.
    file.report->letGoOfText();
    return importReport(*file.report, std::move(file.copy));
}

// Looks up the account's folder once on the context's queue, so that readAheadReportFile can stage
// copies on another thread without touching the context. Until this has run the folder is empty
// and no copies are made ahead; the import then stages them itself.
void ReportImportHelper::startCopiesAhead() {
    QString folder;
    m_context->performAndWait([&] {
        // Looked up directly rather than through fetchAccount, so the cache is left alone.
        const auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(m_context, accountId()));
        if (account) folder = account->fileSystemPathComponent();
    });
    if (!TVKConnectAccount::isValidUUID(folder)) folder.clear();  // no folder: its stages fail, and say so
    QMutexLocker locker(&m_mutex);
    m_copiesAheadFolder = folder;
}

ReportImportHelper::ReportFile ReportImportHelper::readAheadReportFile(const QString& path,
                                                                       std::shared_ptr<TVKReportMetadata> metadata) {
    ReportFile file = readReportFile(path, std::move(metadata));
    // A failed read has nothing to copy; its error travels with the file to the importing thread.
    if (!file.report) return file;
    // The kinds whose copy the import stages (stageApplyCommitAndSave).
    switch (file.report->kind()) {
        case ReportKind::Sales:
        case ReportKind::MonthlyFree:
        case ReportKind::EmptyMonthlyFree:
            break;
        default:
            return file;
    }
    QString folder;
    {
        QMutexLocker locker(&m_mutex);
        // Copied out so that the lock is not held while the copy is started.
        folder = m_copiesAheadFolder;
    }
    if (!folder.isEmpty())
        file.copy = m_reportStore.stageReportInAccountFolder(file.report->text(), file.report->fileName(), folder);
    return file;
}

bool ReportImportHelper::importReportFromFile(const QString& path) { return importReportFile(readReportFile(path)); }

// Applies the text already in the report store to an existing report object, so no copy is staged.
// The cache is not passed to the importer, and a refusal only gives false: no bad report is
// listed, since the user brought in no new file.
bool ReportImportHelper::reimportReport(const std::shared_ptr<TVKReport>& report) {
    bool result = false;
    m_context->performAndWait([&] {
        // The report passed in may belong to another context, so its counterpart in this one is
        // fetched by id.
        const auto stored =
            report ? std::dynamic_pointer_cast<TVKReport>(tvk_existingObjectWithId(m_context, report->objectId())) : nullptr;
        const auto account = fetchAccount();
        if (!stored || !account) {
            qWarning("Report or account missing during report reimport. report: %s account: %s",
                     qPrintable(report ? report->objectId().debugString() : QStringLiteral("(none)")),
                     qPrintable(accountId().debugString()));
            return;
        }
        pointConverterAtContext();
        ReportText::Cuts cuts;
        const ReportText contents = m_reportStore.reportTextForFileName(stored->fileName(), account, &cuts);
        // Nothing has been changed at this point, so there is no need for a rollback.
        if (contents.isNull()) return;
        // Type, name and id come from the stored object and not from the file name, so the text is
        // read as the same report as before.
        const ReadReport read =
            ReadReport::read(contents, std::move(cuts),
                             TVKReportMetadata::metadataForReportType(stored->type(), stored->fileName(), stored->tarvekId()));
        if (read.kind() == ReportKind::Stub) return;
        platform::Error storeError;
        outside_names::Cuts cutNames;
        // The save is reached only when the rows were applied. If the importer refuses the text
        // without a store error, the changes are rolled back and no error is recorded.
        result =
            ReportDataImporter::applyReport(read, account, m_converter, stored, {}, &storeError, nullptr, nullptr, &cutNames) &&
            tvk_save(m_context, &storeError);
        if (result) {
            QMutexLocker locker(&m_mutex);
            m_cutNames.add(cutNames);
            return;
        }
        rollbackContext();
        if (!storeError.isNull()) addStoreError(storeError, stored->fileName());
    });
    return result;
}

bool ReportImportHelper::importIAdReport(const QString& contents, const platform::store::ObjectId& productId,
                                         const platform::Date& downloadDate) {
    // A text with this phrase holds no figures to parse; it is turned away before the context's
    // queue is used.
    if (contents.contains(QLatin1String("Access to the specified resource"))) return false;
    bool result = false;
    m_context->performAndWait([&] {
        const auto account = fetchAccount();
        const auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(m_context, productId));
        // If either object is missing, result stays false and the block ends in the rollback
        // below.
        if (account && product) {
            auto importer = ReportDataImporter::importerForAccount(account, nullptr);
            const QList<QVariantMap> rows = CSVParser(contents, QStringLiteral(","), true).arrayOfParsedRows();
            result = importer->importIAdReport(rows, product);
        }
        if (result) {
            // Set before the save, so the figures and their download date are kept together or not
            // at all.
            product->setLastIAdDownloadDate(downloadDate);
            platform::Error error;
            result = tvk_saveWithParent(m_context, &error);
            if (!result) qWarning("Saving the ad figures failed: %s", qPrintable(error.debugString()));
        }
        // The one exit for a missing object, refused rows and a failed save. A date already set on
        // the product is undone with the rest.
        if (!result) rollbackContext();
    });
    return result;
}

// Marks a report as known without any contents. The one date serves as start and end, so
// 01/15/2013 gives a stub for that single day, read in the US Pacific time zone. The object is
// only inserted, not saved: it goes with the context's next save, and a rollback before that drops
// it.
bool ReportImportHelper::addStubForReportType(const QString& reportType, const QString& endDate) {
    m_context->performAndWait([&] {
        auto report = tvk_insertIntoContext<TVKReport>(m_context);
        const platform::Date date = tvk_dateFromReportString(endDate, tvk_pacificUSTimeZone());
        report->setType(reportType);
        report->setStartDate(date);
        report->setEndDate(date);
        report->setStartDateString(endDate);
        report->setEndDateString(endDate);
        report->setConnectAccount(fetchAccount());
        report->setIsStub(true);
    });
    return true;
}

void ReportImportHelper::addBadReport(BadReport report, const std::shared_ptr<TVKConnectAccount>& account) {
    // Without an account folder the copy cannot be written; the entry still tells the user.
    if (account) m_reportStore.addBadReport(report, account);
    QMutexLocker locker(&m_mutex);
    m_badReports.append(report);
}

void ReportImportHelper::removeBadReport(const BadReport& report, const std::shared_ptr<TVKConnectAccount>& account) {
    // Entries are matched by type, name and account. Without a type there is no sure match, so
    // entries of untyped reports stay in the list.
    if (report.type().isNull()) return;
    const QString accountUri = report.accountId().uriRepresentation();
    {
        QMutexLocker locker(&m_mutex);
        m_badReports.removeIf([&](const BadReport& entry) {
            return !entry.type().isNull() && entry.accountId().uriRepresentation() == accountUri &&
                   entry.type() == report.type() && entry.name() == report.name();
        });
    }
    if (account) m_reportStore.removeBadReport(report, account);
}

void ReportImportHelper::handleFileError(const platform::Error& error, const QString& path) {
    QVariantMap info;
    // The original error goes along under its own key, as the new description no longer says what
    // went wrong.
    info.insert(kFileErrorOriginalErrorKey, QVariant::fromValue(error));
    info.insert(platform::Error::kLocalizedDescriptionKey,
                QStringLiteral("There was a problem reading file '%1'.  Skipping this file.").arg(path));
    const platform::Error shown(error.domain(), error.code(), info);
    // The presenter is copied into the block, which does not refer to the helper: the helper may
    // be gone by the time the main queue runs it. The import does not wait for the message to be
    // shown.
    platform::DispatchQueue::main().async([shown, presenter = m_errorPresenter] {
        if (presenter) presenter(shown);
        else qWarning("%s", qPrintable(shown.debugString()));
    });
}
