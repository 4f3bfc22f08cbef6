#include "common/download_import/steps_service/download_reports_step.h"

#include "common/download_import/steps_reports/bad_report.h"
#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/download_import/steps_reports/report_import_helper.h"
#include "common/download_import/steps_service/service_values.h"
#include "common/document/tvk_document.h"
#include "common/model/report_metadata.h"
#include "common/model/tvk_background_request.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_payment.h"
#include "common/model/tvk_payment_record.h"
#include "common/model/tvk_report_download_request.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_vendor.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch_queue.h"

#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QThread>

using platform::Date;

namespace {

constexpr const char* kStepName = "DownloadReportsAndPaymentsStep";

QString identityOf(const TVKReportMetadata& report) {
    return QStringList{report.connectAccountUUID(), report.vendorAppleId(),
                       report.tarvekId() ? QString::number(*report.tarvekId()) : QString(), report.reportType(),
                       report.fileName()}
        .join(QChar(0x1f));
}

}  // namespace

std::shared_ptr<DownloadReportsAndPaymentsStep> DownloadReportsAndPaymentsStep::self() {
    return std::static_pointer_cast<DownloadReportsAndPaymentsStep>(shared_from_this());
}

void DownloadReportsAndPaymentsStep::onCancel() {
    if (remotes()) remotes()->service()->cancelAll();
}

void DownloadReportsAndPaymentsStep::runStep() {
    const auto owner = TVKTarvekAccount::sharedAccountForContext(context());
    if (!owner || !owner->loggedIn()) {
        qInfo("DownloadReportsAndPaymentsStep: not signed in to the service");
        done();
        return;
    }
    if (failedWithoutRemotes()) return;
    QList<qint64> ids;
    if (const auto requests = tvk_findInContext<TVKBackgroundRequest>(context(), QString(), {}))
        for (const auto& request : *requests)
            if (const auto id = request->tarvekId()) ids << *id;
    const auto step = self();
    context()->perform([step, ids] { step->startPollingForBackgroundRequests(ids); });
}

// --- Waiting ---

void DownloadReportsAndPaymentsStep::startPollingForBackgroundRequests(const QList<qint64>& requestIds) {
    if (stepCancelled()) return;
    if (requestIds.isEmpty()) {
        downloadReportsAndPayments();
        return;
    }
    if (!m_hasProgressMessage) updateProgressMessage(kWaitingMessage, true);
    const auto step = self();
    remotes()->service()->checkBackgroundDownloadRequests(
        requestIds, TVKTarvekAccount::sharedAccountForContext(context()),
        [step, requestIds](bool success, const QJsonValue& result, const platform::Error&) {
            if (step->stepCancelled()) return;
            // The stored requests stay for the next run.
            if (!success) {
                step->done();
                return;
            }
            step->context()->perform([step, requestIds, result] {
                if (!step->stepCancelled()) step->handlePollAnswer(requestIds, result);
            });
        });
}

void DownloadReportsAndPaymentsStep::handlePollAnswer(const QList<qint64>& polled, const QJsonValue& answer) {
    const QJsonArray requests = answer.toObject().value(QStringLiteral("requests")).toArray();
    if (requests.isEmpty()) {
        removeBackgroundRequestsWithTarvekIds(polled);
        downloadReportsAndPayments();
        return;
    }
    // What is left of this copy needs no more waiting: finished, failed or not named.
    QList<qint64> settled = polled;
    for (const QJsonValue& value : requests) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("finished")).toBool() || entry.value(QStringLiteral("failed")).toBool())
            continue;
        if (const auto id = service_values::integer(entry, QStringLiteral("id"))) settled.removeAll(*id);
        const QString message = entry.value(QStringLiteral("progress_message")).toString();
        if (!message.isEmpty()) {
            m_hasProgressMessage = true;
            updateProgressMessage(message, true);
        }
    }
    removeBackgroundRequestsWithTarvekIds(settled);
    QList<qint64> remaining;
    for (const qint64 id : polled)
        if (!settled.contains(id)) remaining << id;
    if (remaining.isEmpty()) {
        downloadReportsAndPayments();
        return;
    }
    // The wait holds the context's queue, as nothing else of the step runs meanwhile.
    QThread::msleep(static_cast<unsigned long>(m_pollInterval.count()));
    startPollingForBackgroundRequests(remaining);
}

void DownloadReportsAndPaymentsStep::removeBackgroundRequestsWithTarvekIds(const QList<qint64>& requestIds) {
    if (stepCancelled() || requestIds.isEmpty()) return;
    QVariantList ids;
    for (const qint64 id : requestIds) ids << id;
    const auto rows =
        tvk_findInContext<TVKBackgroundRequest>(context(), QStringLiteral("tarvekId IN %@"), {QVariant(ids)});
    if (!rows) return;
    for (const auto& row : *rows) tvk_delete(row);
}

// --- Listing ---

void DownloadReportsAndPaymentsStep::downloadReportsAndPayments() {
    if (stepCancelled()) return;
    updateProgressMessage(kCheckingMessage, true);
    const auto owner = TVKTarvekAccount::sharedAccountForContext(context());
    TarvekService::DatesByAccount dates;
    if (owner) {
        for (const auto& account : owner->connectAccounts()) {
            if (!account) continue;
            TarvekService::AccountDates own;
            if (const Date d = account->incrementalPaymentDownloadDate(); !d.isNull()) own.paymentDate = d.unixSeconds();
            if (const Date d = account->incrementalReportDownloadDate(); !d.isNull()) own.reportDate = d.unixSeconds();
            if (own.paymentDate || own.reportDate) dates.insert(account->uuid(), own);
        }
    }
    const auto step = self();
    remotes()->service()->listReportsAndPayments(
        owner, dates, [step](bool success, const QJsonValue& result, const platform::Error&) {
            if (step->stepCancelled()) return;
            if (!success) {
                step->done();
                return;
            }
            const QJsonObject accounts = result.toObject().value(QStringLiteral("accounts")).toObject();
            step->context()->perform([step, accounts] {
                if (!step->stepCancelled()) step->processReportsAndPayments(accounts);
            });
        });
}

void DownloadReportsAndPaymentsStep::processReportsAndPayments(const QJsonObject& accounts) {
    if (stepCancelled()) return;
    const Date now = platform::Clock::current().now();
    const auto owner = TVKTarvekAccount::sharedAccountForContext(context());
    QHash<QString, std::shared_ptr<TVKConnectAccount>> ownAccounts;
    if (owner)
        for (const auto& account : owner->connectAccounts())
            if (account && !ownAccounts.contains(account->uuid())) ownAccounts.insert(account->uuid(), account);
    ReportList reports;
    for (auto it = accounts.begin(); it != accounts.end(); ++it) {
        const auto account = ownAccounts.value(it.key());
        if (!account) continue;
        reports << processReportsAndPayments(it.value().toObject(), account);
        account->setSalesDownloadDate(now);
    }
    if (const auto requests = tvk_findInContext<TVKReportDownloadRequest>(context(), QString(), {}))
        for (const auto& request : *requests) reports << request->reportMetadata();
    if (reports.isEmpty()) {
        done();
        return;
    }
    downloadReports(withoutDuplicates(reports));
}

DownloadReportsAndPaymentsStep::ReportList DownloadReportsAndPaymentsStep::processReportsAndPayments(
    const QJsonObject& vendors, const std::shared_ptr<TVKConnectAccount>& account) {
    ReportList reports;
    for (auto it = vendors.begin(); it != vendors.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const auto vendor = account->findOrCreateVendorForAppleIdentifier(it.key());
        if (!vendor) continue;
        const QString name = entry.value(QStringLiteral("name")).toString();
        if (!name.trimmed().isEmpty()) vendor->setName(name);
        processPayments(entry.value(QStringLiteral("payments")).toArray(), vendor, account);
        for (const QJsonValue& report : entry.value(QStringLiteral("reports")).toArray())
            if (report.isObject())
                reports << TVKReportMetadata::metadataForRequestData(report.toObject().toVariantMap(), account->uuid(),
                                                                     it.key());
    }
    return reports;
}

void DownloadReportsAndPaymentsStep::processPayments(const QJsonArray& payments, const std::shared_ptr<TVKVendor>& vendor,
                                                     const std::shared_ptr<TVKConnectAccount>& account) {
    using service_values::decimal;
    for (const QJsonValue& value : payments) {
        const QJsonObject entry = value.toObject();
        auto payment = tvk_insertIntoContext<TVKPayment>(context());
        if (!payment) continue;
        payment->setTarvekId(service_values::integer(entry, QStringLiteral("id")));
        payment->setEarnedDate(service_values::serverDate(entry.value(QStringLiteral("earned_date")).toString()));
        payment->setPaidOnDate(service_values::serverDate(entry.value(QStringLiteral("paid_on_date")).toString()));
        payment->setAmount(decimal(entry, QStringLiteral("amount"), kStepName));
        payment->setCurrencyCode(entry.value(QStringLiteral("payment_currency_code")).toString());
        payment->setConnectAccount(account);
        payment->setVendor(vendor);
        const QJsonValue created = entry.value(QStringLiteral("created_at"));
        if (created.isDouble()) {
            const Date createdAt = Date::fromUnixSeconds(created.toDouble());
            const Date current = account->incrementalPaymentDownloadDate();
            if (current.isNull() || current < createdAt) account->setIncrementalPaymentDownloadDate(createdAt);
        }
        processPaymentRecords(entry.value(QStringLiteral("records")).toArray(), payment);
    }
}

void DownloadReportsAndPaymentsStep::processPaymentRecords(const QJsonArray& records,
                                                           const std::shared_ptr<TVKPayment>& payment) {
    using service_values::decimal;
    for (const QJsonValue& value : records) {
        const QJsonObject entry = value.toObject();
        auto record = tvk_insertIntoContext<TVKPaymentRecord>(context());
        if (!record) continue;
        record->setPayment(payment);
        record->setTarvekId(service_values::integer(entry, QStringLiteral("id")));
        record->setAdjustment(decimal(entry, QStringLiteral("adjustment"), kStepName));
        record->setBeginningBalance(decimal(entry, QStringLiteral("beginning_balance"), kStepName));
        record->setCurrencyCode(entry.value(QStringLiteral("currency_code")).toString());
        record->setEarned(decimal(entry, QStringLiteral("earned"), kStepName));
        record->setFxRate(decimal(entry, QStringLiteral("fx_rate"), kStepName));
        record->setInputTax(decimal(entry, QStringLiteral("input_tax"), kStepName));
        if (const QJsonValue iad = entry.value(QStringLiteral("is_iad")); iad.isBool()) record->setIsIAd(iad.toBool());
        record->setPaymentAmount(decimal(entry, QStringLiteral("payment_amount"), kStepName));
        record->setPaymentCurrencyCode(entry.value(QStringLiteral("payment_currency_code")).toString());
        record->setPostTaxSubtotal(decimal(entry, QStringLiteral("post_tax_subtotal"), kStepName));
        record->setPretaxSubtotal(decimal(entry, QStringLiteral("pre_tax_subtotal"), kStepName));
        record->setWithholdingTax(decimal(entry, QStringLiteral("withholding_tax"), kStepName));
        if (const auto report = service_values::integer(entry, QStringLiteral("monthly_financial_report_id")))
            record->setMonthlyFinancialReportTarvekId(report);
    }
}

DownloadReportsAndPaymentsStep::ReportList DownloadReportsAndPaymentsStep::withoutDuplicates(const ReportList& reports) {
    ReportList unique;
    QHash<QString, qsizetype> at;
    for (const auto& report : reports) {
        if (!report) continue;
        const QString key = identityOf(*report);
        if (const auto found = at.constFind(key); found != at.constEnd()) {
            unique[*found] = report;
            continue;
        }
        at.insert(key, unique.size());
        unique << report;
    }
    return unique;
}

// --- Downloading ---

void DownloadReportsAndPaymentsStep::showProgressOnMainThread(const QString& message, int current, int total) {
    if (stepCancelled()) return;
    const auto host = importManager();
    if (!host) return;
    host->updateProgressMessage(message);
    host->updateProgressMaxValue(quint64(total));
    host->updateProgressCurrentValue(quint64(current));
}

void DownloadReportsAndPaymentsStep::downloadReports(const ReportList& reports) {
    if (stepCancelled()) return;
    const auto step = self();
    remotes()->service()->downloadReports(
        reports, TVKTarvekAccount::sharedAccountForContext(context()),
        [step](int finished, int total) {
            step->showProgressOnMainThread(
                QStringLiteral("Downloading report %1 of %2...").arg(finished).arg(total), finished, total);
        },
        [step](const ReportList& downloaded, const ReportList& failed) {
            if (step->stepCancelled()) return;
            step->context()->perform([step, downloaded, failed] {
                if (step->stepCancelled()) return;
                if (downloaded.isEmpty()) {
                    // Nothing to import and no date moves; the failures still wait for
                    // the next run (a report the service no longer has is let go).
                    step->updateReportDownloadRequestsWithFailures(failed);
                    step->done();
                    return;
                }
                step->processReports(downloaded, failed);
            });
        });
}

// --- Importing ---

DownloadReportsAndPaymentsStep::Helpers DownloadReportsAndPaymentsStep::importHelpersForConnectAccountUUIDs(
    const QStringList& uuids) {
    Helpers helpers;
    const auto doc = document();
    const QString basePath = doc ? doc->url() : QString();
    for (const QString& uuid : uuids) {
        if (helpers.contains(uuid)) continue;
        const auto account = TVKConnectAccount::findByUUID(uuid, context());
        if (!account) {
            qWarning("DownloadReportsAndPaymentsStep: no connect account of uuid %s; its reports are left out",
                     qPrintable(uuid));
            continue;
        }
        helpers.insert(uuid, std::shared_ptr<ReportImportHelper>(
                                 ReportImportHelper::helperForAccountWithId(account->objectId(), context(), basePath)));
    }
    return helpers;
}

void DownloadReportsAndPaymentsStep::updateReportDownloadRequestsWithFailures(const ReportList& failures) {
    if (const auto rows = tvk_findInContext<TVKReportDownloadRequest>(context(), QString(), {})) {
        ManagedObjectList objects;
        for (const auto& row : *rows) objects << row;
        tvk_deleteObjectsInArray(context(), objects);
    }
    for (const auto& failure : failures) {
        if (!failure) continue;
        if (auto row = tvk_insertIntoContext<TVKReportDownloadRequest>(context()))
            row->populateFromReportMetadata(*failure);
    }
}

void DownloadReportsAndPaymentsStep::processReports(const ReportList& downloaded, const ReportList& failures) {
    if (stepCancelled()) return;
    QStringList uuids;
    for (const auto& report : downloaded) uuids << report->connectAccountUUID();
    const Helpers helpers = importHelpersForConnectAccountUUIDs(uuids);
    updateReportDownloadRequestsWithFailures(failures);
    platform::Error error;
    if (!tvk_saveWithParent(context(), &error))
        qWarning("DownloadReportsAndPaymentsStep: could not save before the imports (%s)", qPrintable(error.debugString()));
    // The helpers wait on the context's queue for each import, so the loop runs elsewhere.
    const auto step = self();
    platform::DispatchQueue::global().async([step, downloaded, helpers] { step->importDownloadedReports(downloaded, helpers); });
}

bool DownloadReportsAndPaymentsStep::importReport(const std::shared_ptr<TVKReportMetadata>& metadata,
                                                  ReportImportHelper& helper) {
    const QString path = metadata->outputPath();
    if (path.isEmpty() || !QFile::exists(path)) return false;
    platform::Error error;
    const QString text = EncodingHandler::getDataFromFile(path, &error);
    if (text.isNull() || !error.isNull()) {
        qWarning("Error reading file: %s error: %s", qPrintable(path), qPrintable(error.debugString()));
        QFile::remove(path);
        return false;
    }
    helper.importReport(text, metadata);
    QFile::remove(path);
    return true;
}

Date DownloadReportsAndPaymentsStep::laterOfDate(const Date& date, double reportTimestamp) {
    const Date stamp = Date::fromUnixSeconds(reportTimestamp);
    return date.isNull() || date < stamp ? stamp : date;
}

void DownloadReportsAndPaymentsStep::importDownloadedReports(const ReportList& downloaded, const Helpers& helpers) {
    QHash<QString, Date> newest;
    const int n = int(downloaded.size());
    for (int i = 1; i <= n; ++i) {
        if (stepCancelled()) {
            // No date moves and no done; the files not imported are let go.
            for (int rest = i - 1; rest < n; ++rest) QFile::remove(downloaded[rest]->outputPath());
            return;
        }
        updateProgressMessage(QStringLiteral("Processing report %1 of %2...").arg(i).arg(n), false);
        updateProgressCurrentValue(quint64(i), quint64(n));
        const auto& report = downloaded[i - 1];
        const QString uuid = report->connectAccountUUID();
        const auto helper = helpers.value(uuid);
        const bool imported = helper && importReport(report, *helper);
        if (!helper) QFile::remove(report->outputPath());
        if (imported)
            if (const auto stamp = report->updatedAtTimestamp()) newest[uuid] = laterOfDate(newest.value(uuid), *stamp);
        if ((i - 1) % kSaveEvery == 0) {
            const auto step = self();
            context()->perform([step] {
                if (step->stepCancelled()) return;
                platform::Error error;
                if (!tvk_saveWithParent(step->context(), &error))
                    qWarning("DownloadReportsAndPaymentsStep: save failed (%s)", qPrintable(error.debugString()));
            });
        }
    }
    const auto step = self();
    context()->perform([step, newest, helpers] { step->finishImports(newest, helpers); });
}

void DownloadReportsAndPaymentsStep::updateIncrementalReportDates(const QHash<QString, Date>& dates) {
    const auto owner = TVKTarvekAccount::sharedAccountForContext(context());
    if (!owner) return;
    for (const auto& account : owner->connectAccounts()) {
        if (!account) continue;
        const auto entry = dates.constFind(account->uuid());
        if (entry == dates.constEnd() || entry->isNull()) continue;
        const Date current = account->incrementalReportDownloadDate();
        if (current.isNull() || current < *entry) account->setIncrementalReportDownloadDate(*entry);
    }
}

void DownloadReportsAndPaymentsStep::finishImports(const QHash<QString, Date>& newest, const Helpers& helpers) {
    if (stepCancelled()) return;
    updateIncrementalReportDates(newest);
    QList<std::shared_ptr<BadReport>> bad;
    for (const auto& helper : helpers)
        for (const BadReport& report : helper->badReports()) bad << std::make_shared<BadReport>(report);
    if (!bad.isEmpty()) {
        // The run's bad-reports step writes them up; the manager lives on the main thread.
        const std::shared_ptr<ImportStepHost> host = importManager();
        if (host)
            platform::DispatchQueue::main().sync([&] {
                if (!stepCancelled()) host->setBadReports(host->badReports() + bad);
            });
    }
    done();
}
