/*
 * Waits for the service to prepare reports, fetches the listing of reports and payments, stores
 * the payments, then downloads and imports the reports. Control runs from runStep through the
 * polling, the listing, downloadReports and importDownloadedReports to finishImports, and moves
 * between the context's queue, service callbacks and a global queue. The incremental dates of each
 * account tie the runs together: they are sent with the listing request, and what a run leaves out
 * for its limits holds them back so that it can be listed again. Failures go through markFailed
 * and still reach done(); a cancelled run returns without it.
 */
#include "common/download_import/steps_service/download_reports_step.h"

#include "common/download_import/steps_reports/bad_report.h"
#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/download_import/steps_reports/report_batch_import.h"
#include "common/download_import/steps_service/service_failure.h"
#include "common/download_import/steps_service/service_values.h"
#include "common/document/tvk_document.h"
#include "common/framework/utilities/formatting/checked_numbers.h"
#include "common/model/report_metadata.h"
#include "common/model/tvk_background_request.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_payment.h"
#include "common/model/tvk_payment_record.h"
#include "common/model/tvk_report_download_request.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/outside_names.h"
#include "common/model/tvk_vendor.h"
#include "common/services/remote/outside_text.h"
#include "common/services/tarvek/tarvek_report_index.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/file_writer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QThread>

#include <cmath>
#include <limits>

using platform::Date;

namespace {

constexpr const char* kStepName = "DownloadReportsAndPaymentsStep";
const QString kListingTitle = QStringLiteral("The list of reports and payments");
const QString kPollTitle = QStringLiteral("The state of the service's report preparation");

// These limits are shared by all instances of the step. They are atomic, so a setter may be called
// while a step on another queue reads them, and a change takes effect at the next read.
std::atomic<int> s_maxPollRounds{200};
std::atomic<qsizetype> s_maxReportsPerRun{10000};
std::atomic<qsizetype> s_maxPaymentsPerRun{10000};

// Builds the key by which UniqueReports recognises two records of the same report. A missing id
// counts as empty text, and the control character between the fields keeps neighbours from running
// together: without it "ab", "c" and "a", "bc" would give the same key.
QString identityOf(const TVKReportMetadata& report) {
    return QStringList{report.connectAccountUUID(), report.vendorAppleId(),
                       report.tarvekId() ? QString::number(*report.tarvekId()) : QString(), report.reportType(),
                       report.fileName()}
        .join(QChar(0x1f));
}

// The reports still failing after the batch's last try, named, and why: they wait
// as download requests for the next run. A disk without room leads the text, as
// the person can do something about it.
platform::Error batchFailure(const DownloadReportsAndPaymentsStep::ReportList& failed, const platform::Error& problem,
                             const QString& verb = QStringLiteral("downloaded")) {
    QStringList names;
    for (const auto& report : failed)
        if (report) names << outside_text::cut(report->fileName(), 100);
    // Twelve failures give ten names and "and 2 more"; the count in the text below is still 12.
    constexpr qsizetype kNamed = 10;
    QString named = QStringList(names.mid(0, kNamed)).join(QStringLiteral(", "));
    if (names.size() > kNamed) named += QStringLiteral(" and %1 more").arg(names.size() - kNamed);
    // The verb and the names go in through one arg() call with two arguments, which fills both
    // places at once, so a file name that contains "%1" is not taken for a place to fill. A full
    // disk overrides the caller's verb with "saved".
    const QString text = QStringLiteral("%1 of the reports could not be %2 (%3); they are asked for again at the next download.")
                             .arg(names.size())
                             .arg(platform::isDiskFull(problem) ? QStringLiteral("saved") : verb, named);
    if (platform::isDiskFull(problem))
        return platform::Error::make(service_failure::kDomain, 2, QStringLiteral("The disk is full: ") + text);
    const QString reason = outside_text::cut(problem.localizedDescription(), 300);
    return platform::Error::make(service_failure::kDomain, 2, reason.isEmpty() ? text : text + QLatin1Char(' ') + reason);
}

// A vendor name the listing kept to its start, cut as the reports' names are and
// remembered for the run's note.
QString cutVendorName(const QString& start, qsizetype length, outside_names::Cuts& cuts) {
    if (length <= outside_names::kLongest) return cuts.bound(start, QStringLiteral("vendor name"));
    // start may already be shortened, so the count shown comes from length: a name of 5000
    // characters, if that is past kLongest, ends in "… (5000 characters)".
    const QString cut = start.left(outside_names::kLongest) + QStringLiteral("… (%1 characters)").arg(length);
    return cuts.bound(cut, QStringLiteral("vendor name"), length);
}

}  // namespace

int DownloadReportsAndPaymentsStep::maxPollRounds() { return s_maxPollRounds.load(); }
void DownloadReportsAndPaymentsStep::setMaxPollRounds(int rounds) { s_maxPollRounds.store(rounds); }

// Needs the step to be owned by a shared pointer already. The callbacks capture the result, which
// keeps the step alive while its work moves between queues.
std::shared_ptr<DownloadReportsAndPaymentsStep> DownloadReportsAndPaymentsStep::self() {
    return std::static_pointer_cast<DownloadReportsAndPaymentsStep>(shared_from_this());
}

// Stops the service's calls; blocks already queued on the context stop by themselves, as they ask
// stepCancelled() first.
void DownloadReportsAndPaymentsStep::onCancel() {
    if (remotes()) remotes()->service()->cancelAll();
}

void DownloadReportsAndPaymentsStep::runStep() {
    const auto owner = TVKTarvekAccount::sharedAccountForContext(context());
    if (!owner || !owner->loggedIn()) {
        qInfo("DownloadReportsAndPaymentsStep: not signed in to the service");
        markNotRun(kImportStepNotSignedIn);
        done();
        return;
    }
    if (failedWithoutRemotes()) return;
    // Rows without a service id are not polled for, and removeBackgroundRequestsWithTarvekIds,
    // which goes by id, leaves them alone as well.
    QList<qint64> ids;
    if (const auto requests = tvk_findInContext<TVKBackgroundRequest>(context(), QString(), {}))
        for (const auto& request : *requests)
            if (const auto id = request->tarvekId()) ids << *id;
    const auto step = self();
    context()->perform([step, ids] { step->startPollingForBackgroundRequests(ids); });
}

// --- Waiting ---

void DownloadReportsAndPaymentsStep::startPollingForBackgroundRequests(const QList<qint64>& requestIds) {
    // One round of the wait: asks for the state of the given requests and passes the answer to
    // handlePollAnswer, which calls back here with the ids still running. An empty list ends the
    // wait and goes straight to the listing.
    if (stepCancelled()) return;
    if (requestIds.isEmpty()) {
        downloadReportsAndPayments();
        return;
    }
    // Once the service has sent a message of its own, later rounds leave it on show instead of
    // returning to the general one.
    if (!m_hasProgressMessage) updateProgressMessage(kWaitingMessage, true);
    ++m_pollRounds;
    const auto step = self();
    remotes()->service()->checkBackgroundDownloadRequests(
        requestIds, TVKTarvekAccount::sharedAccountForContext(context()),
        [step, requestIds](bool success, const QJsonValue& result, const platform::Error& failure) {
            if (step->stepCancelled()) return;
            // The stored requests stay for the next run.
            if (!success) {
                step->markFailed(service_failure::make(kPollTitle, failure, result));
                step->done();
                return;
            }
            step->context()->perform([step, requestIds, result] {
                if (!step->stepCancelled()) step->handlePollAnswer(requestIds, result);
            });
        });
}

// Splits the polled ids into settled and still running, deletes the stored rows of the settled
// ones, then goes on to the listing, gives up or waits for another round. With 1, 2 and 3 polled
// and an answer that names 2 as running and 3 as finished, 1 and 3 are settled and only 2 is asked
// about again.
void DownloadReportsAndPaymentsStep::handlePollAnswer(const QList<qint64>& polled, const QJsonValue& answer) {
    // An answer that holds no list of requests reads as an empty one, which means that there is
    // nothing left to wait for.
    const QJsonArray requests = answer.toObject().value(QStringLiteral("requests")).toArray();
    if (requests.isEmpty()) {
        removeBackgroundRequestsWithTarvekIds(polled);
        downloadReportsAndPayments();
        return;
    }
    // What is left of this copy needs no more waiting: finished, failed or not named.
    QList<qint64> settled = polled;
    for (const QJsonValue& value : requests) {
        if (!service_values::isRecord(value, kStepName, "download request")) continue;
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("finished")).toBool() || entry.value(QStringLiteral("failed")).toBool()) continue;
        if (const auto id = service_values::integer(entry, QStringLiteral("id"), kStepName)) settled.removeAll(*id);
        const QString message = entry.value(QStringLiteral("progress_message")).toString();
        if (!message.isEmpty()) {
            m_hasProgressMessage = true;
            updateProgressMessage(message, true);
        }
    }
    // Comes before the check of the limit, so a run that gives up leaves only the unfinished
    // requests for the next one to ask about.
    removeBackgroundRequestsWithTarvekIds(settled);
    QList<qint64> remaining;
    for (const qint64 id : polled)
        if (!settled.contains(id)) remaining << id;
    if (remaining.isEmpty()) {
        downloadReportsAndPayments();
        return;
    }
    // A service that never finishes must not hold the run (and the queue) for ever.
    if (m_pollRounds >= maxPollRounds()) {
        qWarning("%s: %lld background requests still running after %d polls; giving up", kStepName, qlonglong(remaining.size()),
                 m_pollRounds);
        markFailed(service_failure::make(
            kPollTitle,
            platform::Error::make(service_failure::kDomain, 3,
                                  QStringLiteral("the service was still preparing the reports after %1 checks; it is "
                                                 "asked again at the next download")
                                      .arg(m_pollRounds)),
            QJsonValue()));
        done();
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
    const auto rows = tvk_findInContext<TVKBackgroundRequest>(context(), QStringLiteral("tarvekId IN %@"), {QVariant(ids)});
    if (!rows) return;
    for (const auto& row : *rows) tvk_delete(row);
}

// --- Listing ---

void DownloadReportsAndPaymentsStep::downloadReportsAndPayments() {
    if (stepCancelled()) return;
    updateProgressMessage(kCheckingMessage, true);
    const auto owner = TVKTarvekAccount::sharedAccountForContext(context());
    // Tells the service how far each account has got. An account with neither date has no entry,
    // and one with a single date sends just that one.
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
    tarvek_report_index::download(*remotes()->service(), owner, dates,
                                  [step](const QString& path, const platform::Error& failure) {
                                      if (step->stepCancelled()) return;
                                      if (path.isEmpty()) {
                                          step->markFailed(service_failure::make(kListingTitle, failure, QJsonValue()));
                                          step->done();
                                          return;
                                      }
                                      // The block that reads the file also removes it, even when
                                      // it finds the step cancelled and skips the reading.
                                      step->context()->perform([step, path] {
                                          if (!step->stepCancelled()) step->processReportsIndex(path);
                                          QFile::remove(path);
                                      });
                                  });
}

// Reads the listing item by item, storing payments as they come but only collecting reports, whose
// download starts once the whole file has been read and accepted. The account and vendor variables
// hold the place in the listing: a payment or report belongs to the vendor item last seen, and
// that vendor to the account last seen.
void DownloadReportsAndPaymentsStep::processReportsIndex(const QString& path) {
    using tarvek_report_index::Item;
    const Date now = platform::Clock::current().now();
    const auto owner = TVKTarvekAccount::sharedAccountForContext(context());
    QHash<QString, std::shared_ptr<TVKConnectAccount>> ownAccounts;
    if (owner)
        for (const auto& account : owner->connectAccounts())
            if (account && !ownAccounts.contains(account->uuid())) ownAccounts.insert(account->uuid(), account);
    // One record at a time from the file: the listing is never held whole, and no
    // more reports are kept than one run takes on.
    UniqueReports reports(maxReportsPerRun());
    qsizetype paymentsTaken = 0, paymentsLeftOut = 0;
    QHash<QString, Date> earliestPaymentLeftOut;  // by account
    QHash<QString, QSet<qint64>> storedPayments;  // identifiers, by account, read once
    std::shared_ptr<TVKConnectAccount> account;
    std::shared_ptr<TVKVendor> vendor;
    outside_names::Cuts vendorNameCuts;
    const auto envelope = tarvek_report_index::read(
        path, [&](const QString& uuid) { return ownAccounts.contains(uuid); },
        [&](const Item& item) {
            switch (item.kind) {
                case Item::Account:
                    account = ownAccounts.value(item.accountUuid);
                    // A new account ends the vendor of the one before; otherwise records that come
                    // ahead of its first vendor would be filed under a vendor of another account.
                    vendor = nullptr;
                    if (account) account->setSalesDownloadDate(now);
                    break;
                case Item::Vendor:
                    vendor = account ? account->findOrCreateVendorForAppleIdentifier(item.vendorId) : nullptr;
                    break;
                case Item::VendorName:
                    // A name that is empty or only blanks leaves the vendor's stored name as it
                    // was.
                    if (vendor && !item.value.toString().trimmed().isEmpty())
                        vendor->setName(cutVendorName(item.value.toString(), item.length, vendorNameCuts));
                    break;
                case Item::Payment:
                    if (!vendor || !service_values::isRecord(item.value, kStepName, "payment")) break;
                    if (paymentsTaken >= maxPaymentsPerRun()) {
                        ++paymentsLeftOut;
                        // The date of a payment left out is noted so that the account's date can
                        // be set back to before it once the listing has been read.
                        const auto created =
                            kxf_checkedDateFromUnixSeconds(item.value.toObject().value(QStringLiteral("created_at")));
                        // The lookup makes an entry for the account even when the date cannot be
                        // read; such a null entry is passed over when the dates are set back.
                        Date& earliest = earliestPaymentLeftOut[account->uuid()];
                        if (created && (earliest.isNull() || *created < earliest)) earliest = *created;
                        break;
                    }
                    ++paymentsTaken;
                    // A payment without a usable id cannot be compared with the stored ones, so it
                    // passes this check.
                    if (const auto id = kxf_checkedInteger(item.value.toObject().value(QStringLiteral("id")))) {
                        // Named again after a run that left payments out: kept once.
                        QSet<qint64>& known = storedPayments[account->uuid()];
                        if (known.isEmpty()) known = storedPaymentIds(account);
                        if (known.contains(*id)) break;
                        // known refers to the set in the map, so ids met in this listing are
                        // remembered too, and a payment named twice in it is stored once.
                        known.insert(*id);
                    }
                    processPayment(item.value, vendor, account);
                    break;
                case Item::Report:
                    if (vendor && service_values::isRecord(item.value, kStepName, "report"))
                        reports.add(TVKReportMetadata::metadataForRequestData(item.value.toObject().toVariantMap(),
                                                                              account->uuid(), item.vendorId));
                    break;
            }
        });
    // The verdict on the file comes only when the reading is over. On either failure below, the
    // collected reports are dropped and no download starts.
    if (!envelope.readable) {
        const auto error = platform::Error::make(platform::net::kHttpErrorDomain, platform::net::kHttpBadAnswer,
                                                 QStringLiteral("The answer is not JSON: %1").arg(envelope.problem));
        qWarning("TarvekService GET reports/index failed: %s", qPrintable(error.debugString()));
        TarvekService::noteError(error, QJsonValue(), owner);
        markFailed(service_failure::make(kListingTitle, error, QJsonValue()));
        done();
        return;
    }
    if (!envelope.success) {
        TarvekService::noteError(platform::Error(), envelope.errors, owner);
        markFailed(service_failure::make(kListingTitle, platform::Error(), envelope.errors));
        done();
        return;
    }
    addCutNames(vendorNameCuts);
    if (envelope.leftOut > 0)
        addNote(QStringLiteral("Entries of the list of reports and payments were left out (%1): the first was %2.")
                    .arg(envelope.leftOut)
                    .arg(envelope.leftOutReason));
    if (reports.leftOut() > 0) {
        qWarning("%s: %lld listed reports left for the next download", kStepName, qlonglong(reports.leftOut()));
        addNote(QStringLiteral("%1 more reports are ready than one download takes on (%2); they are downloaded next time.")
                    .arg(reports.leftOut())
                    .arg(maxReportsPerRun()));
    }
    if (paymentsLeftOut > 0) {
        qWarning("%s: %lld listed payments left for the next download", kStepName, qlonglong(paymentsLeftOut));
        addNote(QStringLiteral("%1 more payments are listed than one download takes on (%2); they are downloaded next time.")
                    .arg(paymentsLeftOut)
                    .arg(maxPaymentsPerRun()));
        // processPayment has moved the account's date to the newest payment stored, which may lie
        // past one left out. With the date at 5000 and the earliest payment left out at 4200, it
        // goes back to 4199, so that the payment lies after the date sent next time. A date
        // already before the left-out payment stays. Stored payments that are listed again because
        // of this are recognised by their ids.
        for (auto it = earliestPaymentLeftOut.cbegin(); it != earliestPaymentLeftOut.cend(); ++it) {
            const auto owned = ownAccounts.value(it.key());
            const Date current = owned ? owned->incrementalPaymentDownloadDate() : Date();
            if (owned && !it->isNull() && !current.isNull() && !(current < *it))
                owned->setIncrementalPaymentDownloadDate(it->addingSeconds(-1));
        }
    }
    // Kept in the step for finishImports, which runs long after the local collection is gone.
    m_earliestLeftOut = reports.earliestLeftOut();
    // Reports waiting from earlier runs come in outside the limit, which is what the false says,
    // so a long listing cannot crowd them out. One that the listing named as well shares its entry
    // and is downloaded once.
    if (const auto requests = tvk_findInContext<TVKReportDownloadRequest>(context(), QString(), {}))
        for (const auto& request : *requests) reports.add(request->reportMetadata(), false);
    const ReportList list = reports.list();
    if (list.isEmpty()) {
        done();
        return;
    }
    downloadReports(list);
}

QSet<qint64> DownloadReportsAndPaymentsStep::storedPaymentIds(const std::shared_ptr<TVKConnectAccount>& account) {
    QSet<qint64> ids{-1};  // never empty, so it is read once
    if (const auto payments = tvk_findInContext<TVKPayment>(context(), QStringLiteral("connectAccount == %@"),
                                                            {QVariant::fromValue(account->objectId())}))
        for (const auto& payment : *payments)
            if (const auto id = payment->tarvekId()) ids.insert(*id);
    return ids;
}

void DownloadReportsAndPaymentsStep::processPayments(const QJsonArray& payments, const std::shared_ptr<TVKVendor>& vendor,
                                                     const std::shared_ptr<TVKConnectAccount>& account) {
    for (const QJsonValue& value : payments) processPayment(value, vendor, account);
}

void DownloadReportsAndPaymentsStep::processPayment(const QJsonValue& value, const std::shared_ptr<TVKVendor>& vendor,
                                                    const std::shared_ptr<TVKConnectAccount>& account) {
    using service_values::decimal;
    // processPayments passes its values on unchecked, so the test is needed here even though the
    // listing has already made it.
    if (!service_values::isRecord(value, kStepName, "payment")) return;
    const QJsonObject entry = value.toObject();
    auto payment = tvk_insertIntoContext<TVKPayment>(context());
    if (!payment) return;
    payment->setTarvekId(service_values::integer(entry, QStringLiteral("id"), kStepName));
    payment->setEarnedDate(service_values::serverDate(entry.value(QStringLiteral("earned_date")).toString()));
    payment->setPaidOnDate(service_values::serverDate(entry.value(QStringLiteral("paid_on_date")).toString()));
    payment->setAmount(decimal(entry, QStringLiteral("amount"), kStepName));
    payment->setCurrencyCode(entry.value(QStringLiteral("payment_currency_code")).toString());
    payment->setConnectAccount(account);
    payment->setVendor(vendor);
    const QJsonValue created = entry.value(QStringLiteral("created_at"));
    if (created.isDouble()) {
        // A date no calendar holds would hold back every later payment.
        if (const auto createdAt = kxf_checkedDateFromUnixSeconds(created)) {
            // The date only moves forward, so the order of the payments does not matter: created
            // dates of 1000, 3000 and 2000 leave it at 3000.
            const Date current = account->incrementalPaymentDownloadDate();
            if (current.isNull() || current < *createdAt) account->setIncrementalPaymentDownloadDate(*createdAt);
        } else {
            qWarning("%s: Unparseable number value for created_at: %s", kStepName, qPrintable(created.toVariant().toString()));
        }
    }
    // A missing list reads as empty, so such a payment is stored without records.
    processPaymentRecords(entry.value(QStringLiteral("records")).toArray(), payment);
}

void DownloadReportsAndPaymentsStep::processPaymentRecords(const QJsonArray& records,
                                                           const std::shared_ptr<TVKPayment>& payment) {
    using service_values::decimal;
    for (const QJsonValue& value : records) {
        if (!service_values::isRecord(value, kStepName, "payment record")) continue;
        const QJsonObject entry = value.toObject();
        auto record = tvk_insertIntoContext<TVKPaymentRecord>(context());
        if (!record) continue;
        record->setPayment(payment);
        record->setTarvekId(service_values::integer(entry, QStringLiteral("id"), kStepName));
        record->setAdjustment(decimal(entry, QStringLiteral("adjustment"), kStepName));
        record->setBeginningBalance(decimal(entry, QStringLiteral("beginning_balance"), kStepName));
        record->setCurrencyCode(entry.value(QStringLiteral("currency_code")).toString());
        record->setEarned(decimal(entry, QStringLiteral("earned"), kStepName));
        record->setFxRate(decimal(entry, QStringLiteral("fx_rate"), kStepName));
        record->setInputTax(decimal(entry, QStringLiteral("input_tax"), kStepName));
        // Set only for a real true or false; anything else leaves the new row's value untouched.
        if (const QJsonValue iad = entry.value(QStringLiteral("is_iad")); iad.isBool()) record->setIsIAd(iad.toBool());
        record->setPaymentAmount(decimal(entry, QStringLiteral("payment_amount"), kStepName));
        record->setPaymentCurrencyCode(entry.value(QStringLiteral("payment_currency_code")).toString());
        record->setPostTaxSubtotal(decimal(entry, QStringLiteral("post_tax_subtotal"), kStepName));
        record->setPretaxSubtotal(decimal(entry, QStringLiteral("pre_tax_subtotal"), kStepName));
        record->setWithholdingTax(decimal(entry, QStringLiteral("withholding_tax"), kStepName));
        if (const auto report = service_values::integer(entry, QStringLiteral("monthly_financial_report_id"), kStepName))
            record->setMonthlyFinancialReportTarvekId(report);
    }
}

// Counts a report the limit turned away and keeps, for each account, the earliest update time
// among them. Times of 30, 20 and 25 leave 20; once a null date is stored for an account, no later
// time replaces it.
void DownloadReportsAndPaymentsStep::UniqueReports::leaveOut(const TVKReportMetadata& report, double updated) {
    ++m_leftOut;
    const auto known = m_earliestLeftOut.constFind(report.connectAccountUUID());
    // One without an update time left out holds the account's date where it is (null).
    if (!std::isfinite(updated)) {
        m_earliestLeftOut.insert(report.connectAccountUUID(), Date());
        return;
    }
    const Date date = Date::fromUnixSeconds(updated);
    if (known == m_earliestLeftOut.constEnd() || (!known->isNull() && date < *known))
        m_earliestLeftOut.insert(report.connectAccountUUID(), date);
}

// Keeps one entry per identity and, among the capped ones, at most m_limit, preferring those
// updated earliest. m_age holds just the capped entries, ordered by update time and then by
// arrival, so its last element is the one to give up and its size must stay equal to m_capped. A
// negative limit means none. With a limit of 2 and times of 10, 30, 20 and 40, the 30 gives way to
// the 20 and the 40 is turned away, which leaves 10 and 20.
void DownloadReportsAndPaymentsStep::UniqueReports::add(const std::shared_ptr<TVKReportMetadata>& report, bool capped) {
    if (!report) return;
    const QString key = identityOf(*report);
    // Reports without an update time move no date: they go first.
    const double updated = report->updatedAtTimestamp().value_or(-std::numeric_limits<double>::infinity());
    if (const auto found = m_kept.find(key); found != m_kept.end()) {
        // A repeat replaces the record but keeps the place of the first: a kept A, then B, then A
        // again gives the newer A followed by B.
        found->report = report;
        // A report that also comes from an uncapped source stops counting against the limit, and a
        // later capped repeat does not put it back under it.
        if (found->capped && !capped) {
            m_age.erase(std::pair{found->updated, found->order});
            --m_capped;
            found->capped = false;
        } else if (found->capped && found->updated != updated) {
            // The time is part of the key in m_age, so a changed time means taking the element out
            // and putting it in again.
            m_age.erase(std::pair{found->updated, found->order});
            m_age.emplace(std::pair{updated, found->order}, key);
        }
        // Set after the erases above, which find the element by its old time.
        found->updated = updated;
        return;
    }
    if (capped && m_limit >= 0 && m_capped >= m_limit) {
        const auto latest = m_limit > 0 ? std::prev(m_age.end()) : m_age.end();
        // With a limit of 0 there is no latest entry and each new capped report is turned away. An
        // equal time does not count as earlier, so the report already kept stays.
        if (latest == m_age.end() || !(updated < latest->first.first)) {
            leaveOut(*report, updated);
            return;
        }
        // The key is read through latest, so the entry has to leave m_kept before m_age drops the
        // element.
        const Kept evicted = m_kept.take(latest->second);
        m_age.erase(latest);
        --m_capped;
        leaveOut(*evicted.report, evicted.updated);
    }
    const Kept kept{m_next++, updated, capped, report};
    m_kept.insert(key, kept);
    if (capped) {
        m_age.emplace(std::pair{updated, kept.order}, key);
        ++m_capped;
    }
}

// m_kept is a hash and has no order of its own, so the entries are sorted by arrival. The pointers
// into it hold because nothing changes it meanwhile.
DownloadReportsAndPaymentsStep::ReportList DownloadReportsAndPaymentsStep::UniqueReports::list() const {
    QList<const Kept*> kept;
    kept.reserve(m_kept.size());
    for (const Kept& entry : m_kept) kept << &entry;
    std::sort(kept.begin(), kept.end(), [](const Kept* a, const Kept* b) { return a->order < b->order; });
    ReportList reports;
    reports.reserve(kept.size());
    for (const Kept* entry : kept) reports << entry->report;
    return reports;
}

DownloadReportsAndPaymentsStep::ReportList DownloadReportsAndPaymentsStep::withoutDuplicates(const ReportList& reports) {
    UniqueReports unique;
    for (const auto& report : reports) unique.add(report);
    return unique.list();
}

qsizetype DownloadReportsAndPaymentsStep::maxPaymentsPerRun() { return s_maxPaymentsPerRun.load(); }
void DownloadReportsAndPaymentsStep::setMaxPaymentsPerRun(qsizetype payments) { s_maxPaymentsPerRun.store(payments); }

qsizetype DownloadReportsAndPaymentsStep::maxReportsPerRun() { return s_maxReportsPerRun.load(); }
void DownloadReportsAndPaymentsStep::setMaxReportsPerRun(qsizetype reports) { s_maxReportsPerRun.store(reports); }

// Gives the date an account may move to after a run that left reports out. With the earliest one
// left out at 1500, a newest of 1400 stays, while 1500 or 2000 becomes 1499.999; at 1500 itself
// the left-out report would no longer count as updated after the date sent.
Date DownloadReportsAndPaymentsStep::cappedReportDate(const Date& newest, const Date& earliestLeftOut) {
    if (earliestLeftOut.isNull() || newest.isNull() || newest < earliestLeftOut) return newest;
    // The service lists what was updated after the date sent.
    return earliestLeftOut.addingSeconds(-0.001);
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
            step->showProgressOnMainThread(QStringLiteral("Downloading report %1 of %2...").arg(finished).arg(total), finished,
                                           total);
        },
        [step](const ReportList& downloaded, const ReportList& failed, const platform::Error& problem) {
            if (step->stepCancelled()) return;
            // The step is marked as failed even when other reports arrived, and the import goes on
            // with those.
            if (!failed.isEmpty()) step->markFailed(batchFailure(failed, problem));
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
        },
        EncodingHandler::maximumFileSize());
}

// --- Importing ---

DownloadReportsAndPaymentsStep::AccountIds DownloadReportsAndPaymentsStep::accountIdsForConnectAccountUUIDs(
    const QStringList& uuids) {
    // The map holds object ids and not account rows, as importDownloadedReports uses them on
    // another queue and with the root context.
    AccountIds accounts;
    for (const QString& uuid : uuids) {
        if (accounts.contains(uuid)) continue;
        const auto account = TVKConnectAccount::findByUUID(uuid, context());
        // Without an entry in the map, the account's downloaded files are deleted unread in
        // importDownloadedReports.
        if (!account) {
            qWarning("DownloadReportsAndPaymentsStep: no connect account of uuid %s; its reports are left out", qPrintable(uuid));
            continue;
        }
        accounts.insert(uuid, account->objectId());
    }
    return accounts;
}

// Replaces the whole set of waiting requests: the rows all go, then one comes for each failure.
// The old rows have had their turn, since processReportsIndex added them to the download, so the
// list passed must hold every report that is still to be asked for again.
void DownloadReportsAndPaymentsStep::updateReportDownloadRequestsWithFailures(const ReportList& failures) {
    if (const auto rows = tvk_findInContext<TVKReportDownloadRequest>(context(), QString(), {})) {
        ManagedObjectList objects;
        for (const auto& row : *rows) objects << row;
        tvk_deleteObjectsInArray(context(), objects);
    }
    for (const auto& failure : failures) {
        if (!failure) continue;
        if (auto row = tvk_insertIntoContext<TVKReportDownloadRequest>(context())) row->populateFromReportMetadata(*failure);
    }
}

void DownloadReportsAndPaymentsStep::processReports(const ReportList& downloaded, const ReportList& failures) {
    if (stepCancelled()) return;
    QStringList uuids;
    for (const auto& report : downloaded) uuids << report->connectAccountUUID();
    const AccountIds accounts = accountIdsForConnectAccountUUIDs(uuids);
    // Comes before the save below, so that the save takes the new requests along.
    updateReportDownloadRequestsWithFailures(failures);
    // The imports read the vendors and accounts from the root.
    platform::Error error;
    if (!tvk_saveWithParent(context(), &error))
        qWarning("DownloadReportsAndPaymentsStep: could not save before the imports (%s)", qPrintable(error.debugString()));
    const auto step = self();
    // The import runs on a global queue and so does not hold the context's queue; finishImports
    // brings the outcome back to it.
    platform::DispatchQueue::global().async(
        [step, downloaded, accounts] { step->importDownloadedReports(downloaded, accounts); });
}

Date DownloadReportsAndPaymentsStep::laterOfDate(const Date& date, double reportTimestamp) {
    const Date stamp = Date::fromUnixSeconds(reportTimestamp);
    return date.isNull() || date < stamp ? stamp : date;
}

// Imports the downloaded files account by account, in the order in which the accounts first
// appear. The outcome is gathered in locals, which finishImports then applies on the context's
// queue; this method itself changes no incremental date and stores no download request.
void DownloadReportsAndPaymentsStep::importDownloadedReports(const ReportList& downloaded, const AccountIds& accounts) {
    QElapsedTimer timer;
    timer.start();
    const auto doc = document();
    const ManagedObjectContextPtr root = doc ? doc->managedObjectContext() : nullptr;
    // The reports of each account go through one batch, in the order they came.
    QStringList order;
    QHash<QString, ReportList> byAccount;
    for (const auto& report : downloaded) {
        const QString uuid = report->connectAccountUUID();
        if (!byAccount.contains(uuid)) order << uuid;
        byAccount[uuid] << report;
    }
    const int n = int(downloaded.size());
    int i = 0;
    // The batches write the root a group of reports at a time; the document does
    // not write it after every report pushed.
    const std::shared_ptr<void> hold = doc ? doc->holdRootSavesAfterChanges() : nullptr;
    QHash<QString, Date> newest;
    QList<BadReport> badReports;
    QList<platform::Error> storeErrors;
    ReportList unread;
    platform::Error unreadProblem;
    // Deletes the files from one report to the very end of the run. The start falls back to 0
    // after the first account: if A has three reports and B two, cancelling before A's second
    // removes A's last two and both of B's.
    const auto removeFrom = [&](qsizetype account, qsizetype from) {
        for (; account < order.size(); ++account, from = 0) {
            const ReportList& reports = byAccount[order[account]];
            for (qsizetype k = from; k < reports.size(); ++k) QFile::remove(reports[k]->outputPath());
        }
    };
    for (qsizetype a = 0; a < order.size(); ++a) {
        const QString& uuid = order[a];
        const ReportList& reports = byAccount[uuid];
        const auto account = accounts.constFind(uuid);
        if (account == accounts.constEnd() || !root) {
            for (const auto& report : reports) QFile::remove(report->outputPath());
            // The skipped reports still count, or the number shown for the later ones would lag
            // behind and never reach the total.
            i += int(reports.size());
            continue;
        }
        // Both lists keep the order of reports. The loop below relies on the batch giving its
        // files in that order too, as it pairs each with reports[k].
        QStringList paths;
        QList<std::shared_ptr<TVKReportMetadata>> metadata;
        for (const auto& report : reports) {
            paths << report->outputPath();
            metadata << report;
        }
        ReportBatchImport batch(root, *account, doc->url(), paths, metadata);
        for (qsizetype k = 0; k < reports.size(); ++k) {
            if (stepCancelled()) {
                // No date moves and no done; what was imported is kept, the files
                // not imported are let go.
                batch.writeRest();
                removeFrom(a, k);
                return;
            }
            ++i;
            // Shown while the report is imported; applied before the next one starts.
            const std::future<void> shown =
                updateProgress(QStringLiteral("Processing report %1 of %2...").arg(i).arg(n), quint64(i), quint64(n));
            std::optional<ReportImportHelper::ReportFile> file = batch.next();
            if (!file) break;
            // A report read is handed to the import: its date counts even when it
            // turns out a bad one.
            bool read = file->report.has_value();
            if (read) {
                // A false from import has two meanings, told apart by the number of store errors.
                // If it grew, say from 2 to 3, the store refused and the report is asked for
                // again; if it did not, the report counts as read and may move the date.
                const qsizetype failuresBefore = batch.helper().storeErrors().size();
                if (!batch.import(*file)) {
                    // Not kept for want of room or a store that would not take it: not
                    // the report's fault, so it is asked for again and moves no date.
                    const QList<platform::Error> failures = batch.helper().storeErrors();
                    if (failures.size() > failuresBefore) {
                        read = false;
                        unread << reports[k];
                        // Only the first problem is kept, as the failure text gives one reason for
                        // all the unread reports.
                        if (unreadProblem.isNull()) unreadProblem = failures.last();
                    }
                }
            } else if (reports[k]->outputPath().isEmpty()) {
                // The service stopped a body past the size limit (and said so): a bad report.
                BadReport bad(QString(), QString(), reports[k]->fileName(), *account);
                bad.setReason(QStringLiteral("The report is past the size the import takes; it was not downloaded."));
                batch.helper().addBadReport(std::move(bad), nullptr);
            } else {
                // The file could not be read back: nothing is wrong with the report
                // itself, so it is asked for again.
                qWarning("Error reading file: %s error: %s", qPrintable(file->path), qPrintable(file->error.debugString()));
                unread << reports[k];
                if (unreadProblem.isNull()) unreadProblem = file->error;
            }
            // Has to come before batch.done, which takes the file over together with its path.
            QFile::remove(file->path);
            batch.done(std::move(*file));
            // Only a report that was read moves its account's date. A newer one may take the date
            // past a report in unread, which is asked for again through its download request and
            // does not depend on the date.
            if (read)
                if (const auto stamp = reports[k]->updatedAtTimestamp()) newest[uuid] = laterOfDate(newest.value(uuid), *stamp);
            shown.wait();
        }
        storeErrors += batch.finish();
        badReports += batch.helper().badReports();
        addCutNames(batch.helper().cutNames());
    }
    m_importNanoseconds = timer.nsecsElapsed();
    const auto step = self();
    // The results are captured by value, because this method may have returned by the time the
    // block runs.
    context()->perform([step, newest, badReports, storeErrors, unread, unreadProblem] {
        step->finishImports(newest, badReports, storeErrors, unread, unreadProblem);
    });
}

// Moves a date forward but never back. An account without an entry, or with a null one, keeps the
// date it has, which is how finishImports holds an account in place.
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

// Applies the outcome on the context's queue and ends the step. The unread reports are added as
// single rows and not through updateReportDownloadRequestsWithFailures, which would first delete
// the rows that processReports wrote for the failed downloads.
void DownloadReportsAndPaymentsStep::finishImports(const QHash<QString, Date>& newest, const QList<BadReport>& badReports,
                                                   const QList<platform::Error>& storeErrors, const ReportList& unread,
                                                   const platform::Error& unreadProblem) {
    if (stepCancelled()) return;
    // Downloaded but not readable here (the disk had no room to expand it, say):
    // a failed download, waiting for the next run as the others do.
    for (const auto& report : unread)
        if (auto row = tvk_insertIntoContext<TVKReportDownloadRequest>(context())) row->populateFromReportMetadata(*report);
    if (!unread.isEmpty()) markFailed(batchFailure(unread, unreadProblem, QStringLiteral("imported")));
    // An account with listed reports left for the next run keeps its date short of them.
    QHash<QString, Date> reached = newest;
    for (auto it = reached.begin(); it != reached.end(); ++it)
        if (const auto left = m_earliestLeftOut.constFind(it.key()); left != m_earliestLeftOut.constEnd())
            *it = left->isNull() ? Date() : cappedReportDate(*it, *left);
    updateIncrementalReportDates(reached);
    // A store that could not be read or written is the run's failure, not a report's.
    for (const platform::Error& error : storeErrors) markFailed(error);
    if (!badReports.isEmpty()) {
        QList<std::shared_ptr<BadReport>> bad;
        for (const BadReport& report : badReports) bad << std::make_shared<BadReport>(report);
        // The run's bad-reports step writes them up; the manager lives on the main thread.
        const std::shared_ptr<ImportStepHost> host = importManager();
        if (host)
            platform::DispatchQueue::main().sync([&] {
                if (!stepCancelled()) host->setBadReports(host->badReports() + bad);
            });
    }
    done();
}
