#include "common/download_import/steps_reports/report_import_helper.h"

#include "common/download_import/steps_reports/csv_parser.h"
#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/download_import/steps_reports/report_data_importer.h"
#include "common/download_import/steps_reports/report_data_wrapper.h"
#include "common/model/report_dates.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/money/context_rate_source.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_vendor.h"

#include "platform/foundation/dispatch_queue.h"

#include <QFileInfo>
#include <QMutexLocker>

std::unique_ptr<ReportImportHelper> ReportImportHelper::helperForAccountWithId(const platform::store::ObjectId& accountId,
                                                                               ManagedObjectContextPtr context,
                                                                               const QString& basePath) {
    return std::make_unique<ReportImportHelper>(accountId, std::move(context), basePath);
}

ReportImportHelper::ReportImportHelper(const platform::store::ObjectId& accountId, ManagedObjectContextPtr context,
                                       const QString& basePath)
    : m_accountId(accountId), m_context(std::move(context)), m_reportStore(basePath) {}

ReportImportHelper::~ReportImportHelper() = default;

QList<BadReport> ReportImportHelper::badReports() const {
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
    QMutexLocker locker(&m_mutex);
    m_accountId = id;
}

std::shared_ptr<TVKConnectAccount> ReportImportHelper::fetchAccount() {
    return std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(m_context, accountId()));
}

// The converter reads its rates through a context; a new one is made only when
// the helper was moved to another context, so its cached rates serve the batch.
void ReportImportHelper::pointConverterAtContext() {
    if (m_converter && m_converterContext == m_context) return;
    m_converter = tvk_currencyConverterForContext(m_context);
    m_converterContext = m_context;
}

bool ReportImportHelper::importWrapper(ReportDataWrapper& wrapper, const std::shared_ptr<TVKConnectAccount>& account,
                                       const std::shared_ptr<TVKReport>& reportToReimport, bool* emptyMonthlyFree,
                                       std::function<void()> storeReadsDone) {
    auto importer = ReportDataImporter::importerForAccount(
        account, account->findOrCreateVendorForAppleIdentifier(wrapper.vendorId()));
    if (reportToReimport) importer->setReportToReimport(reportToReimport);
    importer->setStoreReadsDone(std::move(storeReadsDone));
    if (wrapper.isMonthlyFreeReport()) {
        QString start, end;
        reportFileNamingStrategy().datesFromMonthlyFreeReportIdentifier(wrapper.fileName(), &start, &end);
        if (start.isEmpty()) {
            qWarning("Monthly free report %s names no dates", qPrintable(wrapper.fileName()));
            return false;
        }
        // The dates of the name win over any date column.
        wrapper.setStartDateString(start);
        wrapper.setEndDateString(end);
        return importer->importData(wrapper);
    }
    if (wrapper.isEmptyMonthlyFreeReport()) {
        if (emptyMonthlyFree) *emptyMonthlyFree = true;
        return true;
    }
    return wrapper.reportLooksValid() && importer->importData(wrapper);
}

bool ReportImportHelper::importReport(const QString& contents, const std::shared_ptr<TVKReportMetadata>& metadata) {
    return importReport(contents, metadata, nullptr);
}

bool ReportImportHelper::importReport(const QString& contents, const std::shared_ptr<TVKReportMetadata>& metadata,
                                      std::shared_ptr<ReportDataWrapper> prepared) {
    bool result = false;
    m_context->performAndWait([&] {
        // Once per report: early from the importer, else when this block ends.
        bool readsDone = false;
        const auto storeReadsDone = [this, &readsDone] {
            if (readsDone) return;
            readsDone = true;
            if (m_storeReadsDoneHandler) m_storeReadsDoneHandler();
        };
        struct AtEnd {
            const std::function<void()> run;
            ~AtEnd() { run(); }
        } atEnd{storeReadsDone};
        pointConverterAtContext();
        std::shared_ptr<ReportDataWrapper> wrapper = std::move(prepared);
        if (wrapper) {
            wrapper->setCurrencyConverter(m_converter);
            wrapper->setContext(m_context);
        } else {
            wrapper = ReportDataWrapper::wrapperWithReportContents(contents, metadata, m_converter, m_context);
        }
        const auto account = fetchAccount();
        const QString fileName = wrapper->fileName();
        const QString reportType = wrapper->reportType();
        BadReport badReport(reportType, contents, fileName, accountId());
        if (!account) {
            // Nothing can be stored without the account (its lookup is logged).
            m_context->rollback();
            addBadReport(badReport, nullptr);
            return;
        }

        bool emptyMonthlyFree = false;
        std::unique_ptr<ReportStore::StagedReport> staged;
        if (reportType.isNull()) {
            qWarning("Tarvek couldn't figure out the report type from the file name %s. Please rename the report "
                     "type using the standard Apple naming conventions. For example S_D_VENDORID_20120101.txt for a "
                     "daily report, where VENDORID is your vendor id number.",
                     qPrintable(fileName));
        } else if (wrapper->isEmpty()) {
            // Nothing was changed for it: the context keeps its pending changes.
            addBadReport(badReport, account);
            return;
        } else if (wrapper->isStub()) {
            return;
        } else if (wrapper->isPaymentAdviceFile()) {
            result = wrapper->isValidPaymentAdviceFile();
        } else {
            // The copy is written and flushed beside its place while the rows are
            // worked out; it replaces the stored file only when they are kept.
            staged = m_reportStore.stageReport(contents, fileName, account);
            result = importWrapper(*wrapper, account, nullptr, &emptyMonthlyFree, storeReadsDone);
        }

        if (result) {
            // Rows without their stored copy would never be tried again: the copy
            // must exist before the rows are kept.
            const bool stored = staged ? m_reportStore.addStagedReport(std::move(staged), account, !emptyMonthlyFree)
                                       : m_reportStore.addReport(contents, fileName, account, !emptyMonthlyFree);
            if (!stored) {
                qWarning("Report %s was not stored; its import is undone", qPrintable(fileName));
                result = false;
            }
        }
        if (result) {
            removeBadReport(badReport, account);
            platform::Error error;
            if (!tvk_save(m_context, &error)) {
                qWarning("Saving the import of %s failed: %s", qPrintable(fileName), qPrintable(error.debugString()));
                result = false;
                // The stored copy stays: a later import of the file replaces it.
            }
        }
        if (!result) {
            m_context->rollback();
            addBadReport(badReport, account);
        }
    });
    return result;
}

bool ReportImportHelper::importReport(const QString& contents, const QString& reportType, const QString& fileName) {
    return importReport(contents, TVKReportMetadata::metadataForReportType(reportType, fileName, std::nullopt));
}

bool ReportImportHelper::importReportWithIdentifier(const QString& contents, const QString& reportType,
                                                    const QString& identifier) {
    const QString fileName = reportFileNamingStrategy().fileNameForReportType(reportType, identifier);
    if (fileName.isNull()) {
        qWarning("No file name for a %s report with identifier %s", qPrintable(reportType), qPrintable(identifier));
        return false;
    }
    return importReport(contents, reportType, fileName);
}

ReportImportHelper::ReportFile ReportImportHelper::readReportFile(const QString& path) {
    ReportFile file;
    file.path = path;
    file.contents = EncodingHandler::getDataFromFile(path, &file.error);
    if (file.contents.isNull()) return file;
    // Made without converter or context, which belong to the import's queue.
    file.wrapper = ReportDataWrapper::wrapperWithReportContents(
        file.contents, TVKReportMetadata::metadataForReportType(QString(), QFileInfo(path).fileName(), std::nullopt),
        nullptr);
    file.wrapper->readLinesAhead();
    return file;
}

bool ReportImportHelper::importReportFile(const ReportFile& file) {
    if (file.contents.isNull()) {
        handleFileError(file.error, file.path);
        return false;
    }
    if (file.wrapper) return importReport(file.contents, file.wrapper->metadata(), file.wrapper);
    return importReport(file.contents, QString(), QFileInfo(file.path).fileName());
}

bool ReportImportHelper::importReportFromFile(const QString& path) { return importReportFile(readReportFile(path)); }

bool ReportImportHelper::reimportReport(const std::shared_ptr<TVKReport>& report) {
    bool result = false;
    m_context->performAndWait([&] {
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
        const QString contents = m_reportStore.reportContentsForFileName(stored->fileName(), account);
        if (contents.isNull()) return;
        auto metadata = TVKReportMetadata::metadataForReportType(stored->type(), stored->fileName(), stored->tarvekId());
        auto wrapper = ReportDataWrapper::wrapperWithReportContents(contents, metadata, m_converter, m_context);
        if (wrapper->isStub()) return;
        result = importWrapper(*wrapper, account, stored, nullptr);
        if (result) {
            platform::Error error;
            result = tvk_save(m_context, &error);
            if (!result) qWarning("Saving the reimport failed: %s", qPrintable(error.debugString()));
        }
        if (!result) m_context->rollback();
    });
    return result;
}

bool ReportImportHelper::importIAdReport(const QString& contents, const platform::store::ObjectId& productId,
                                         const platform::Date& downloadDate) {
    if (contents.contains(QLatin1String("Access to the specified resource"))) return false;
    bool result = false;
    m_context->performAndWait([&] {
        const auto account = fetchAccount();
        const auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(m_context, productId));
        if (account && product) {
            auto importer = ReportDataImporter::importerForAccount(account, nullptr);
            const QList<QVariantMap> rows = CSVParser(contents, QStringLiteral(","), true).arrayOfParsedRows();
            result = importer->importIAdReport(rows, product);
        }
        if (result) {
            product->setLastIAdDownloadDate(downloadDate);
            platform::Error error;
            result = tvk_saveWithParent(m_context, &error);
            if (!result) qWarning("Saving the ad figures failed: %s", qPrintable(error.debugString()));
        }
        if (!result) m_context->rollback();
    });
    return result;
}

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
    info.insert(kFileErrorOriginalErrorKey, QVariant::fromValue(error));
    info.insert(platform::Error::kLocalizedDescriptionKey,
                QStringLiteral("There was a problem reading file '%1'.  Skipping this file.").arg(path));
    const platform::Error shown(error.domain(), error.code(), info);
    platform::DispatchQueue::main().async([shown, presenter = m_errorPresenter] {
        if (presenter)
            presenter(shown);
        else
            qWarning("%s", qPrintable(shown.debugString()));
    });
}
