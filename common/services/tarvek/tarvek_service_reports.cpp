// Reports of the maker's service: the batch download of report files with its
// retries.
#include "common/services/tarvek/tarvek_service.h"
#include "common/services/remote/outside_text.h"

#include "common/framework/utilities/files/path_component.h"
#include "common/framework/utilities/files/temporary_folder.h"
#include "common/model/report_metadata.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/tarvek/tarvek_report_index.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/file_writer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cerrno>

using namespace platform::net;

namespace {

// Ends a report's retries: on this status runReportBatch lets the reserved file go and does not
// put the report among those to try again.
constexpr int kNotFound = 404;

// Compact JSON keeps the request data on a single log line, whatever line breaks its values
// contain.
QString describe(const QVariantMap& data) {
    return outside_text::cut(QJsonDocument(QJsonObject::fromVariantMap(data)).toJson(QJsonDocument::Compact));
}

// A new, empty file of the report's own in the folder. Made exclusively, so two
// reports of one name, or a report and anything already there, never share a
// file. The service's name ends it, made safe, so its suffix still tells the
// file's kind.
QString reserveReportFile(const QString& folder, const QString& serviceName, platform::Error* error) {
    // "report-", 12 characters and "-" go before it, and the writer's temporary file
    // adds a suffix: the whole must still fit a file name.
    const QString safeName = kxf_fittingFileName(kxf_safePathComponent(serviceName), 200);
    // The first argument builds a fresh random name on each call, so when a name is taken the next
    // call offers a different one instead of the same one again.
    return tarvek_report_index::reserveNewFile(
        [&] {
            // Id128 writes the UUID as 32 hex digits without braces or dashes, and the first 12
            // are kept. "sales.txt" becomes something like "report-3f9a0c12b7de-sales.txt": 7 + 12
            // + 1 = 20 characters in front of the service's name.
            const QString unique = QUuid::createUuid().toString(QUuid::Id128).left(12);
            return folder + QLatin1Char('/') + QStringLiteral("report-%1-%2").arg(unique, safeName);
        },
        QStringLiteral("The disk is full: the report file could not be made."),
        QStringLiteral("The report file could not be made: "), QStringLiteral("No unused report file name was found."), error);
}

// The reserved file of a report that was not downloaded is let go.
void releaseReportFile(TVKReportMetadata& report) {
    // Clearing the path matters as much as removing the file. runReportBatch reserves a file only
    // for a report whose path is empty, so a path left behind would send a later download to a
    // name that is no longer reserved.
    const QString path = report.outputPath();
    if (path.isEmpty()) return;
    QFile::remove(path);
    report.setOutputPath(QString());
}

}  // namespace

// What one downloadReports call carries through all its batches. The queued start and each batch's
// callback share it by pointer, so it lives until the last of them is done. downloaded and noRoom
// grow from batch to batch, while the list of failed reports and the first error start anew in
// each.
struct TarvekService::ReportDownload {
    // Stays empty when the call has no account; the requests then carry no credentials.
    std::optional<BasicCredentials> credentials;
    AccountPtr account;
    BatchProgress progress;
    ReportsFinished finished;
    // Also holds reports whose body was over the size limit. Those have an empty output path, so
    // check the path before opening a file.
    ReportList downloaded;
    // In bytes, applied to each report on its own; empty when the caller sets no limit.
    std::optional<qint64> maxReportSize;
    // Bodies the disk had no room for: not tried again in this run, as the disk
    // will not have room a moment later.
    ReportList noRoom;
    // The first disk-full error of the whole run. It is kept here because a batch's own firstError
    // is lost when a retry follows.
    platform::Error noRoomError;
};

// Sets only what is the same for all reports. The credentials, the target file and the size limit
// differ by run or report, and runReportBatch adds them before sending.
HttpRequest TarvekService::requestForReport(const TVKReportMetadata& report) {
    HttpRequest request = HttpRequest::get(QStringLiteral("reports/download_report"), report.requestData());
    request.headers = {{"Accept", "text/plain"}};
    request.answerKind = AnswerKind::File;
    request.timeout = std::chrono::seconds(120);
    request.confidential = true;
    return request;
}

// Must be called on the account's queue, since the login is read here. The rest moves to the
// service's own thread, and the outcome arrives through finished, not through a return value.
void TarvekService::downloadReports(const ReportList& reports, const AccountPtr& account, BatchProgress progress,
                                    ReportsFinished finished, std::optional<qint64> maxReportSize) {
    // Null entries and reports not valid for a request are dropped here, and finished gets them in
    // neither of its lists.
    ReportList valid;
    for (const auto& report : reports)
        if (report && report->isValidForRequest()) valid << report;
    // Nothing asked for is answered with empty lists and no error, through the main queue, so the
    // caller's block does not run inside this call.
    if (reports.isEmpty()) {
        platform::DispatchQueue::main().async([finished = std::move(finished)] {
            if (finished) finished({}, {}, {});
        });
        return;
    }
    auto download = std::make_shared<ReportDownload>();
    // Read now, on the caller's queue (the account's).
    if (account) download->credentials = BasicCredentials{account->email(), account->tarvekPassword()};
    download->account = account;
    download->progress = std::move(progress);
    download->finished = std::move(finished);
    download->maxReportSize = maxReportSize;
    // Queued, so the batch starts from the event loop even when the caller is already on that
    // thread, and Qt drops the call if the service is destroyed first. The count is of retries
    // after the first try: 2 would mean up to 3 batches.
    QMetaObject::invokeMethod(
        this, [this, download, valid] { runReportBatch(download, valid, kReportRetries); }, Qt::QueuedConnection);
}

// Main thread: one batch of the download, then the retry decision.
void TarvekService::runReportBatch(const std::shared_ptr<ReportDownload>& download, const ReportList& batch, int retriesLeft) {
    // Works in three steps: give each report a file, send those that have one, then sort the
    // answers by whether another try could help. With retriesLeft at 2 and five reports, of which
    // three arrive, one is a 404 and one times out, the next batch holds only the last one, with
    // retriesLeft at 1.
    QString folder;
    platform::Error folderError;
    QList<HttpRequest> requests;
    ReportList sent;
    ReportList failed;
    platform::Error firstError;
    for (const auto& report : batch) {
        platform::Error error;
        // A report that is being retried still has the file reserved for it in an earlier batch
        // and writes to that one again.
        if (report->outputPath().isEmpty()) {
            // The folder is looked up once per batch, when first needed. If that fails,
            // folderError is given to each further report without a path instead of asking again.
            if (folder.isEmpty() && folderError.isNull())
                folder = applicationTemporaryDirectory(QCoreApplication::applicationName(), &folderError);
            error = folderError;
            if (error.isNull()) report->setOutputPath(reserveReportFile(folder, report->fileName(), &error));
        }
        if (!error.isNull()) {
            qWarning("Report file for %s could not be made: %s", qPrintable(describe(report->requestData())),
                     qPrintable(error.debugString()));
            // A disk without room will not have it a moment later: not tried again.
            if (platform::isDiskFull(error)) {
                download->noRoom << report;
                if (download->noRoomError.isNull()) download->noRoomError = error;
                continue;
            }
            if (firstError.isNull()) firstError = error;
            // Not sent, but it joins the list to retry, so making its file gets another chance
            // along with the failed requests.
            failed << report;
            continue;
        }
        HttpRequest request = requestForReport(*report);
        request.credentials = download->credentials;
        request.filePath = report->outputPath();
        request.maxBodySize = download->maxReportSize;
        // requests and sent must grow together, as answers are matched by position. If B of A, B
        // and C got no file, sent is A, C and the second answer belongs to C; an index into batch
        // would give it to B.
        requests << request;
        sent << report;
    }

    // The callback gets copies of failed and firstError that already hold the file failures from
    // above, and is mutable so that it can add the request failures to them.
    startBatch(requests, download->progress,
               [this, download, sent, failed, firstError, retriesLeft](const QList<HttpResponse>& responses) mutable {
                   for (qsizetype i = 0; i < sent.size() && i < responses.size(); ++i) {
                       const auto& report = sent[i];
                       const HttpResponse& response = responses[i];
                       if (response.ok()) {
                           download->downloaded << report;
                           continue;
                       }
                       if (isAnswerTooLarge(response.error)) {
                           // Junk, not a passing failure: the same body would come again.
                           qWarning("The report %s is larger than %lld bytes; it is not downloaded.",
                                    qPrintable(outside_text::cut(report->fileName())),
                                    response.error.userInfo().value(kSizeLimitKey).toLongLong());
                           // Counted as downloaded with an empty path, and firstError is left
                           // alone, so a report over the limit does not by itself make the run a
                           // failure.
                           releaseReportFile(*report);
                           download->downloaded << report;
                           continue;
                       }
                       qWarning(
                           "Request error when attempting to download report with reportData: %s error: %s "
                           "statusCode: %d response: %s",
                           qPrintable(describe(report->requestData())), qPrintable(response.error.debugString()),
                           response.statusCode, qPrintable(outside_text::cut(response.body)));
                       // A disk without room is what the person can act on: it is told first.
                       if (firstError.isNull() || (platform::isDiskFull(response.error) && !platform::isDiskFull(firstError)))
                           firstError = response.error;
                       // Left out of failed, so it is neither retried nor named there, but its
                       // error stays in firstError.
                       if (response.statusCode == kNotFound) {
                           qWarning("The report returned a 404. Report missing; not retrying.");
                           releaseReportFile(*report);
                           continue;
                       }
                       // Set aside in download, not in failed, so it skips the retries and is
                       // added back once they are over.
                       if (platform::isDiskFull(response.error)) {
                           download->noRoom << report;
                           if (download->noRoomError.isNull()) download->noRoomError = response.error;
                           continue;
                       }
                       failed << report;
                   }
                   // Only the failed reports go again, at once and with their files still
                   // reserved. firstError is not passed on, so a timeout that the retry cures is
                   // not reported at the end.
                   if (!failed.isEmpty() && retriesLeft > 0) {
                       qWarning("downloadReports: retrying %d failed requests", static_cast<int>(failed.size()));
                       runReportBatch(download, failed, retriesLeft - 1);
                       return;
                   }
                   // What arrived is handed over as downloaded even when others keep
                   // failing, so one bad report never holds up the rest.
                   failed += download->noRoom;
                   // May come from an earlier batch: if the disk was full in the first and the
                   // last one ended in a timeout, the disk error is the one reported.
                   if (!download->noRoomError.isNull()) firstError = download->noRoomError;
                   // Done before finished is called, so no report in failed reaches the caller
                   // with an output path.
                   for (const auto& report : failed) releaseReportFile(*report);
                   // An error with an empty failed list is possible, for example when a 404 was
                   // the only trouble; it is noted too, with no names.
                   if (!firstError.isNull() || !failed.isEmpty()) {
                       QJsonArray names;
                       for (const auto& report : failed) names.append(report->fileName());
                       noteError(firstError, names, download->account);
                   }
                   // downloaded covers all batches. failed covers the last batch's failures and
                   // the reports the disk had no room for.
                   if (download->finished) download->finished(download->downloaded, failed, firstError);
               });
}

// All ids go out in one request, as a list under "request_ids".
void TarvekService::checkBackgroundDownloadRequests(const QList<qint64>& requestIds, const AccountPtr& account,
                                                    TarvekServiceResponseBlock block) {
    QVariantList ids;
    for (const qint64 id : requestIds) ids << id;
    getPath(QStringLiteral("reports/check_download_requests"), {{QStringLiteral("request_ids"), ids}}, account, std::move(block));
}

void TarvekService::listReportsAndPayments(const AccountPtr& account, const std::optional<DatesByAccount>& dates,
                                           TarvekServiceResponseBlock block) {
    getPath(QStringLiteral("reports/index"), tarvek_report_index::parameters(dates), account, std::move(block));
}

// Without dates the "dates" key is left out altogether. Within an account, a date that is not
// known keeps its key with a null value, so all three keys are there for each account.
void TarvekService::checkForNewData(const AccountPtr& account, const std::optional<DatesByAccount>& dates,
                                    TarvekServiceResponseBlock block) {
    const auto dateOrNull = [](const std::optional<double>& date) { return date ? QVariant(*date) : QVariant(); };
    QVariantMap parameters;
    if (dates) {
        QVariantMap byAccount;
        for (auto it = dates->begin(); it != dates->end(); ++it) {
            byAccount.insert(it.key(), QVariantMap{
                                           {QStringLiteral("report_date"), dateOrNull(it->reportDate)},
                                           {QStringLiteral("payment_date"), dateOrNull(it->paymentDate)},
                                           {QStringLiteral("last_iad_download_date"), dateOrNull(it->lastIAdDownloadDate)},
                                       });
        }
        parameters.insert(QStringLiteral("dates"), byAccount);
    }
    getPath(QStringLiteral("reports/check_for_new_data"), parameters, account, std::move(block));
}

// Expects account id, then vendor id, then an object with a "reports" array. Anything of another
// type along the way reads as an empty object or array, so a malformed branch adds no reports and
// the others are still read. {"a": {"v1": {"reports": [{}, {}]}, "v2": {}}} gives two reports,
// both for account a and vendor v1.
TarvekService::ReportList TarvekService::reportsInIndex(const QJsonValue& accounts) {
    ReportList reports;
    const QJsonObject byAccount = accounts.toObject();
    for (auto account = byAccount.begin(); account != byAccount.end(); ++account) {
        const QJsonObject vendors = account.value().toObject();
        for (auto vendor = vendors.begin(); vendor != vendors.end(); ++vendor) {
            const QJsonArray entries = vendor.value().toObject().value(QStringLiteral("reports")).toArray();
            for (const QJsonValue& entry : entries) {
                // Only the bad entry is passed over; the vendor's other reports are kept.
                if (!entry.isObject()) {
                    qWarning("Skipping a report that is not an object: %s", qPrintable(outside_text::cut(entry)));
                    continue;
                }
                // The account and vendor stand only in the keys around the entry, so they are
                // handed over beside its own data.
                reports << TVKReportMetadata::metadataForRequestData(entry.toObject().toVariantMap(), account.key(),
                                                                     vendor.key());
            }
        }
    }
    return reports;
}
