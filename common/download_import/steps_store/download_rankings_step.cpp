/*
 * Fetches chart positions as a chain of stages in which each answer starts the next, so no method
 * here sees the whole run. The server's last update date picks the entries that are behind, the
 * scheduling turns them into request ids, and polling and downloading then alternate until no
 * request is unfinished on the server. The request objects carry the state between rounds: one
 * pair of flags for the server's side, one for what has been fetched here. A failure is noted in
 * m_failed while the run goes on where it can, and finish() reads that flag to decide whether the
 * account dates move. Each stored result is saved by itself, so what was saved stays when a later
 * stage fails.
 */
#include "common/download_import/steps_store/download_rankings_step.h"
#include "common/download_import/steps_service/service_failure.h"

#include "common/framework/utilities/dates/date_text.h"
#include "common/framework/utilities/formatting/checked_numbers.h"
#include "common/model/tvk_app_ranking_day.h"
#include "common/model/tvk_app_ranking_hour.h"
#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_competitive_ranking_day.h"
#include "common/model/tvk_competitive_ranking_hour.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_ranking.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/public_store/press_kit.h"
#include "common/services/remote/outside_text.h"
#include "common/services/remote/product_identifier.h"
#include "common/catalogue/country_code_map.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

// One value for all runs in the process. It is atomic because it can be set on one thread while a
// run reads it on another; continuePollingIfRequestsRemain reads it afresh after each round, so a
// new limit also binds a run under way.
std::atomic<int> s_pollRounds{200};

// The most requests of one kind the step has queued or on the wire, with their
// answers, at once: a catalogue of thousands is asked in parts, and a stop between
// two parts sends nothing more.
constexpr qsizetype kRequestsPerPart = 100;
// How often the wait between two polls looks for a stop.
constexpr qint64 kPollWaitSliceMs = 50;

}  // namespace

std::shared_ptr<DownloadRankingsStep> DownloadRankingsStep::stepWithProductIds(const ProductIds& productIds, bool forceDownload,
                                                                               const std::weak_ptr<TVKDocument>& document) {
    return TVKProductGroupStep::stepWithProductIds<DownloadRankingsStep>(productIds, forceDownload, document);
}

bool DownloadRankingsStep::shouldDownloadForProduct(const std::shared_ptr<TVKProduct>& product) const {
    return product && product->downloadRankings();
}

int DownloadRankingsStep::maxPollRounds() { return s_pollRounds.load(); }
void DownloadRankingsStep::setMaxPollRounds(int rounds) { s_pollRounds.store(rounds); }

// The remotes are tested because a stop can reach a step that has none, the case runStep turns
// away at its start.
void DownloadRankingsStep::onCancel() {
    if (remotes()) remotes()->ranking()->cancelAll();
}

// The block holds a shared pointer to the step, so the step lives until the work has run or been
// dropped. Cancellation is tested again inside the block, since a stop may come after the work was
// queued and before its turn. Dropped work calls neither finish() nor done().
void DownloadRankingsStep::onContextQueue(std::function<void()> work) {
    auto self = std::static_pointer_cast<DownloadRankingsStep>(shared_from_this());
    tvk_performBlock(context(), [self, work = std::move(work)](const ManagedObjectContextPtr& c) {
        if (c && !self->stepCancelled()) work();
    });
}

// Records a failure without ending the run: the caller either carries on with what is left or
// calls finish() itself. It may be called several times in one run, for example for a part that
// could not be scheduled and later for a lost result. Nothing here sets m_failed back, so one
// failure is enough to hold the dates.
void DownloadRankingsStep::fail(const QString& why) {
    m_failed = true;
    markFailed(
        platform::Error::make(QStringLiteral("TarvekRankingsDownload"), 1, why + QLatin1Char(' ') + service_failure::nextStep()));
}

void DownloadRankingsStep::finish() {
    if (!m_failed) {
        // Taken once before the loop, so all accounts carry the same instant.
        const platform::Date now = platform::Date::now();
        if (const auto account = TVKTarvekAccount::sharedAccountForContext(context()))
            for (const auto& connectAccount : account->connectAccounts())
                if (connectAccount) connectAccount->setRankingDownloadDate(now);
    }
    // Reached after a failure as well: a failed run still ends in done(), while a stopped one
    // returns earlier without it.
    done();
}

void DownloadRankingsStep::runStep() {
    // The later stages use remotes() without testing it and rely on this return.
    if (failedWithoutRemotes()) return;
    const auto group = loadProductGroup();
    if (group->regularProducts().isEmpty()) {
        // No products counts as a complete run, so the dates move.
        finish();
        return;
    }
    if (stepCancelled()) return;
    updateProgressMessage(QStringLiteral("Downloading rankings..."), true);
    downloadRankingsForProductsInGroup(group);
}

void DownloadRankingsStep::downloadRankingsForProductsInGroup(const std::shared_ptr<ProductGroup>& group) {
    auto self = std::static_pointer_cast<DownloadRankingsStep>(shared_from_this());
    remotes()->ranking()->getLastDateRankingsWereUpdated(
        [self, group](const platform::Date& date, bool failed, const platform::Error& error) {
            // Tested here to spare the queueing; onContextQueue tests again when the work's turn
            // comes.
            if (self->stepCancelled()) return;
            self->onContextQueue([self, group, date, failed, error] {
                // A server that cannot be reached says so, not only that a date is missing.
                if (failed)
                    self->fail(
                        error.isNull()
                            ? QStringLiteral("The ranking server's last update date could not be read.")
                            : QStringLiteral("The ranking server could not be reached (%1).").arg(error.localizedDescription()));
                // Two different ends meet here. After a failure finish() leaves the dates alone; a
                // missing date without a failure means there is nothing to fetch, and the dates
                // move.
                if (failed || date.isNull()) {
                    self->finish();
                    return;
                }
                self->scheduleBehind(group, date);
            });
        });
}

// Collects what is older than the server's date. The comparison is strict: with a server date of
// 12:00, an entry last updated at 10:00 is asked for, one at 12:00 is not, and one without a date
// always is.
void DownloadRankingsStep::scheduleBehind(const std::shared_ptr<ProductGroup>& group, const platform::Date& serverDate) {
    const auto behind = [&](const platform::Date& last) { return last.isNull() || last < serverDate; };
    auto schedule = std::make_shared<Scheduling>();
    // A competitor followed for two products is met twice in the loop but asked for once. It is
    // remembered before its date is tested, so the date is also compared once.
    QSet<const TVKCompetitiveProduct*> competitorsSeen;
    QList<TVKRankingService::RankedProduct> competitors;
    // Every product is read through the store (its competitors): a stop is heard
    // between them, not after the whole catalogue.
    for (const auto& product : group->regularProducts()) {
        if (stepCancelled()) return;
        if (behind(product->lastRankingServerUpdateDate()))
            schedule->entries.append(TVKRankingService::scheduleEntryFor(product));
        // Outside the test above on purpose: a product that is up to date may still have
        // competitors that are behind.
        for (const auto& competitor : product->competitiveProducts()) {
            if (!competitor || competitorsSeen.contains(competitor.get())) continue;
            competitorsSeen.insert(competitor.get());
            if (behind(competitor->lastRankingServerUpdateDate()))
                competitors.append(TVKRankingService::scheduleEntryFor(competitor));
        }
    }
    // Products come before competitors, so if a stop cuts the scheduling short, the user's own
    // products were asked for first.
    schedule->entries += competitors;
    // Asked in parts below, so the products the server cannot be asked about are
    // told here in one line, not once per part.
    outside_text::LeftOut leftOut(QStringLiteral("Rankings: the products to ask for"));
    schedule->entries.removeIf([&](const TVKRankingService::RankedProduct& entry) {
        // An entry without an identifier is dropped silently; one with an unusable identifier is
        // counted for the log line below.
        if (entry.appleIdentifier.isEmpty()) return true;
        if (product_identifier::isSendable(entry.appleIdentifier)) return false;
        leftOut.add(QStringLiteral("not a product identifier: %1").arg(outside_text::cut(entry.appleIdentifier, 40)));
        return true;
    });
    leftOut.log();
    scheduleNextPart(schedule);
}

// Calls itself again from each answer until the entries are used up, so one part is on its way at
// a time. With 250 entries the parts hold 100, 100 and 50; the fourth call finds next at 250 and
// turns the gathered ids into requests.
void DownloadRankingsStep::scheduleNextPart(const std::shared_ptr<Scheduling>& schedule) {
    if (stepCancelled()) return;
    if (schedule->next >= schedule->entries.size()) {
        // Failures are summed over all parts and reported once. The ids that were obtained are
        // still polled, so their rankings are stored although the dates will stay.
        if (schedule->failures > 0) fail(QStringLiteral("Rankings could not be requested for every product."));
        // Empty both when nothing was behind and when no part gave an id; finish() tells the two
        // apart by m_failed.
        if (schedule->ids.isEmpty()) {
            finish();
            return;
        }
        QList<RequestPtr> requests;
        requests.reserve(schedule->ids.size());
        for (qint64 id : std::as_const(schedule->ids)) requests.append(std::make_shared<TVKRankingRequest>(id));
        schedule->ids.clear();
        startPollingForRankingResultsForRequests(requests);
        return;
    }
    const QList<TVKRankingService::RankedProduct> part = schedule->entries.mid(schedule->next, kRequestsPerPart);
    // Moved on before the request goes out. The next call comes from this part's answer, so nobody
    // reads the index in between.
    schedule->next += part.size();
    auto self = std::static_pointer_cast<DownloadRankingsStep>(shared_from_this());
    remotes()->ranking()->scheduleRankingDownloadsForProducts(
        part, [](int, int) {},
        [self, schedule](const QList<qint64>& ids, int failures) {
            if (self->stepCancelled()) return;
            self->onContextQueue([self, schedule, ids, failures] {
                schedule->ids += ids;
                schedule->failures += failures;
                self->scheduleNextPart(schedule);
            });
        });
}

// Asks about the unfinished requests but hands the full list on, because the later stages count
// progress against all of them and look for results in all of them.
void DownloadRankingsStep::startPollingForRankingResultsForRequests(const QList<RequestPtr>& requests) {
    if (stepCancelled()) return;
    QList<RequestPtr> pending;
    for (const RequestPtr& request : requests)
        if (!request->finishedOnServer()) pending.append(request);
    if (pending.isEmpty()) {
        finish();
        return;
    }
    // Counts polls really sent; a round that found nothing pending has returned above.
    ++m_pollRounds;
    auto self = std::static_pointer_cast<DownloadRankingsStep>(shared_from_this());
    remotes()->ranking()->checkBackgroundRankingRequests(
        pending, [self, requests](bool success, const QJsonValue& result, const platform::Error& error) {
            if (self->stepCancelled()) return;
            self->onContextQueue([self, requests, success, result, error] {
                // A failed poll ends the run at once instead of being tried again. The log shows
                // the transport error if there is one, otherwise the errors the server put in its
                // answer.
                if (!success) {
                    qWarning("Errors were encountered during the ranking download: %s",
                             error.isNull()
                                 ? qPrintable(QJsonDocument(QJsonObject{{"errors", result}}).toJson(QJsonDocument::Compact))
                                 : qPrintable(error.debugString()));
                    self->fail(QStringLiteral("The ranking requests could not be checked."));
                    self->finish();
                    return;
                }
                QHash<qint64, RequestPtr> byId;
                // Built from all requests, not from the pending ones alone. An id the server names
                // that is not among them yields a null request and is passed over.
                for (const RequestPtr& request : requests) byId.insert(request->requestId(), request);
                const QJsonObject answer = result.toObject();
                // Ids the server names that are no whole numbers name none of ours.
                const auto named = [&](const QJsonValue& id) {
                    const auto number = id.isDouble() ? kxf_checkedInteger(id) : std::nullopt;
                    return number ? byId.value(*number) : RequestPtr();
                };
                for (const QJsonValue& id : answer.value(QStringLiteral("successful_request_ids")).toArray())
                    if (const RequestPtr request = named(id)) {
                        // Finished on the server only: the client's flag follows in
                        // downloadReadyPart, once the result has been asked for.
                        request->setSucceeded(true);
                        request->setFinishedOnServer(true);
                    }
                for (const QJsonValue& id : answer.value(QStringLiteral("failed_request_ids")).toArray())
                    if (const RequestPtr request = named(id)) {
                        // A failed request has no result to fetch, so both sides are closed here:
                        // it is not polled again, and the progress counts it as finished.
                        request->setFailed(true);
                        request->setFinishedOnServer(true);
                        request->setFinishedOnClient(true);
                    }
                self->downloadRankingsForFinishedRequestsInAllRequests(requests);
            });
        });
}

// Picks the requests whose results can be fetched now. If there are none, downloadReadyPart finds
// 0 >= 0 and goes straight on to the next poll.
void DownloadRankingsStep::downloadRankingsForFinishedRequestsInAllRequests(const QList<RequestPtr>& requests) {
    if (stepCancelled()) return;
    QList<RequestPtr> ready;
    for (const RequestPtr& request : requests)
        if (request->needsDownload()) ready.append(request);
    downloadReadyPart(requests, ready, 0);
}

// Works through the ready list by index, each call started by the storing of the part before. With
// 130 ready requests it runs from 0 (100 requests), from 100 (30) and from 130, where it returns
// to polling.
void DownloadRankingsStep::downloadReadyPart(const QList<RequestPtr>& requests, const QList<RequestPtr>& ready, qsizetype from) {
    if (stepCancelled()) return;
    if (from >= ready.size()) {
        continuePollingIfRequestsRemain(requests);
        return;
    }
    // A part at a time, its results stored before the next part is asked for.
    const QList<RequestPtr> part = ready.mid(from, kRequestsPerPart);
    // Counted before this part is asked for, because the service's own count starts again with
    // each part. With 250 requests, 100 of them finished earlier and 40 of this part done, the
    // message reads 140 of 250.
    qsizetype alreadyFinished = 0;
    for (const RequestPtr& request : requests)
        if (request->finishedOnClient()) ++alreadyFinished;
    auto self = std::static_pointer_cast<DownloadRankingsStep>(shared_from_this());
    const quint64 total = quint64(requests.size());
    remotes()->ranking()->downloadRankingDataForRequests(
        part,
        [self, alreadyFinished, total](int finished, int) {
            const quint64 current = quint64(finished) + quint64(alreadyFinished);
            // On the main thread, where the forwarded calls apply at once.
            self->updateProgressMessage(
                QStringLiteral("Downloading rankings %1 of %2...").arg(qlonglong(current)).arg(qlonglong(total)), false);
            self->updateProgressCurrentValue(current, total);
        },
        [self, part, requests, ready, from](const QList<QJsonObject>& results, int failures) {
            if (self->stepCancelled()) return;
            self->onContextQueue([self, part, requests, ready, from, results, failures] {
                // A lost result marks the run failed but does not stop it; the results that did
                // arrive are stored below.
                if (failures > 0) self->fail(QStringLiteral("Some ranking results could not be downloaded."));
                // The whole part is closed, including requests whose download failed, since the
                // loss has just been recorded. It also lets the next part's progress start from
                // the right count.
                for (const RequestPtr& request : part) request->setFinishedOnClient(true);
                for (const QJsonObject& result : results) {
                    if (self->stepCancelled()) return;
                    // The answer is not looked at: a result that is ignored must not keep the
                    // others from being stored.
                    self->processRankingResult(result);
                }
                self->downloadReadyPart(requests, ready, from + part.size());
            });
        });
}

// Decides between the end, giving up and another round. It looks at the server's side alone, as
// every ready result has been handled by now. With a limit of 200, the 200th poll is still
// evaluated and its results stored; the run gives up only if requests remain after that.
void DownloadRankingsStep::continuePollingIfRequestsRemain(const QList<RequestPtr>& requests) {
    qsizetype unfinished = 0;
    for (const RequestPtr& request : requests) unfinished += request->finishedOnServer() ? 0 : 1;
    if (unfinished == 0) {
        finish();
        return;
    }
    // A server that never finishes must not hold the run (and the queue) for ever.
    if (m_pollRounds >= maxPollRounds()) {
        qWarning("Rankings: %lld requests still unfinished after %d polls; giving up", qlonglong(unfinished), m_pollRounds);
        fail(QStringLiteral("The ranking requests could not be checked."));
        finish();
        return;
    }
    // The wait between polls hears a stop too: a quit waits for this queue.
    QDeadlineTimer wait(remotes()->config().rankingPollInterval);
    // Sleeps on the step's own queue in slices of at most 50 ms, so 3 s take about sixty slices
    // and a stop is noticed within one of them. The lower bound of 1 keeps the loop from spinning
    // when less than a millisecond is left.
    while (!wait.hasExpired() && !stepCancelled())
        QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(wait.remainingTime(), 1, kPollWaitSliceMs)));
    // No test for a stop is needed after the loop, as the call begins with one.
    startPollingForRankingResultsForRequests(requests);
}

// A value that is not a number, such as a date sent as text, gives no date, and so does a number
// outside the range that can be converted.
platform::Date DownloadRankingsStep::dateFromTimeIntervalNumber(const QJsonValue& value) {
    if (!value.isDouble() || value.toDouble() == 0) return platform::Date();
    return kxf_checkedDateFromUnixSeconds(value).value_or(platform::Date());
}

// Ignores a result without a usable date or identifier, then looks for one of the user's own
// products and, failing that, for a competitor. False also means that the rows could not be saved,
// in which case the run is marked failed too.
bool DownloadRankingsStep::processRankingResult(const QJsonObject& result) {
    const QJsonValue serverValue = result.value(QStringLiteral("last_server_update_date"));
    const platform::Date serverDate = dateFromTimeIntervalNumber(serverValue);
    const QJsonValue productValue = result.value(QStringLiteral("product"));
    // The identifier may arrive as text or as a number. A number is turned into its digits, 123456
    // into "123456", because the lookups below compare text.
    const std::optional<qint64> productNumber = productValue.isDouble() ? kxf_checkedInteger(productValue) : std::nullopt;
    QString appleIdentifier = productValue.isString() ? productValue.toString()
                              : productNumber         ? QString::number(*productNumber)
                                                      : QString();
    // A missing date or a 0 is passed over quietly; a number that could not be converted is worth
    // a line. Both warnings come before the return, so a result with two bad values reports both.
    if (serverDate.isNull() && serverValue.isDouble() && serverValue.toDouble() != 0)
        qWarning("Rankings: unreadable server update date %s for apple identifier: %s",
                 qPrintable(serverValue.toVariant().toString()), qPrintable(appleIdentifier));
    if (productValue.isDouble() && !productNumber)
        qWarning("Rankings: unreadable apple identifier %s", qPrintable(productValue.toVariant().toString()));
    if (serverDate.isNull() || appleIdentifier.isEmpty()) return false;
    // Must come before the lookups, which search for the translated identifier.
    if (PressKit::isPressAccount(TVKTarvekAccount::sharedAccountForContext(context())))
        appleIdentifier = PressKit::pressAppleIdentifierForRegularAppleIdentifier(appleIdentifier);

    // Shared by all lists of this result: the same time text comes back in one list after another
    // and is parsed once.
    QHash<QString, platform::Date> dateMap;
    const QJsonObject daily = result.value(QStringLiteral("daily")).toObject();
    const QJsonObject hourly = result.value(QStringLiteral("hourly")).toObject();
    const auto product =
        tvk_findFirstInContext<TVKProduct>(context(), QStringLiteral("appleIdentifier == %@"), {appleIdentifier});
    if (product) {
        // Goes into the same save as the rows below. scheduleBehind compares this date in the next
        // run, so the two belong together.
        product->setLastRankingServerUpdateDate(serverDate);
        const bool press = PressKit::isPressProduct(product);
        for (auto it = daily.begin(); it != daily.end(); ++it)
            createNewRankingsFromDataPoints(
                it.value().toObject(), it.key(), appleIdentifier, press, dateMap,
                [&](qint64 rank, const platform::Date& date) { return product->dailyRankingForRank(rank, date); });
        // Same as the daily lists but for the row maker, which decides the kind of row that is
        // made.
        for (auto it = hourly.begin(); it != hourly.end(); ++it)
            createNewRankingsFromDataPoints(
                it.value().toObject(), it.key(), appleIdentifier, press, dateMap,
                [&](qint64 rank, const platform::Date& date) { return product->hourlyRankingForRank(rank, date); });
    } else {
        const auto competitor =
            tvk_findFirstInContext<TVKCompetitiveProduct>(context(), QStringLiteral("appleIdentifier == %@"), {appleIdentifier});
        if (!competitor) return false;
        competitor->setLastRankingServerUpdateDate(serverDate);
        for (auto it = daily.begin(); it != daily.end(); ++it)
            createNewRankingsFromDataPoints(
                it.value().toObject(), it.key(), appleIdentifier, false, dateMap,
                [&](qint64 rank, const platform::Date& date) { return competitor->dailyRankingForRank(rank, date); });
        for (auto it = hourly.begin(); it != hourly.end(); ++it)
            createNewRankingsFromDataPoints(
                it.value().toObject(), it.key(), appleIdentifier, false, dateMap,
                [&](qint64 rank, const platform::Date& date) { return competitor->hourlyRankingForRank(rank, date); });
    }
    platform::Error error;
    // Saved result by result, so a stop or a later failure does not cost the ones already stored.
    if (!tvk_saveWithParent(context(), &error)) {
        fail(QStringLiteral("The rankings could not be saved (%1).").arg(error.localizedDescription()));
        return false;
    }
    return true;
}

// Stores the points of one chart. The key holds three pieces: "xx-12-yy" gives country code xx,
// genre 12 and list type yy. A key with two or four pieces, or with an unknown country, is logged
// and its points are left out, while the other lists of the result go on.
void DownloadRankingsStep::createNewRankingsFromDataPoints(const QJsonObject& points, const QString& listIdentifier,
                                                           const QString& appleIdentifier, bool pressProduct,
                                                           QHash<QString, platform::Date>& dateMap, const RowMaker& makeRow) {
    const QStringList parts = listIdentifier.split(QLatin1Char('-'));
    if (parts.size() != 3) {
        qWarning("Rankings: Unable to parse list key: %s for apple identifier: %s", qPrintable(listIdentifier),
                 qPrintable(appleIdentifier));
        return;
    }
    const QString& code = parts[0];
    const QString genreId = pressProduct ? PressKit::translateGenre(parts[1]) : parts[1];
    const QString& listType = parts[2];
    const TVKCountry* country = CountryCodeMap::sharedCountryCodeMap().countryForCode(code);
    if (!country) {
        qWarning("Rankings: no country found for code: %s list key %s apple identifier: %s", qPrintable(code),
                 qPrintable(listIdentifier), qPrintable(appleIdentifier));
        return;
    }
    const QString saleType = TVKRanking::saleTypeForListType(listType);
    const QString appType = TVKRanking::appTypeForListType(listType);
    for (auto it = points.begin(); it != points.end(); ++it) {
        // A null date means the text has not been parsed yet. Text that cannot be parsed is not
        // remembered, and its point is skipped.
        platform::Date date = dateMap.value(it.key());
        if (date.isNull()) {
            // The fixed locale keeps the user's regional settings out of the parsing. The text
            // brings its own offset, as in "2020-01-31 05:00:00 +0000".
            date = kxf_dateFromString(it.key(), QStringLiteral("yyyy-MM-dd HH:mm:ss Z"), platform::TimeZone(),
                                      QStringLiteral("en_US_POSIX"));
            if (date.isNull()) continue;
            dateMap.insert(it.key(), date);
        }
        const std::optional<qint64> read = it.value().isDouble() ? kxf_checkedInteger(it.value()) : std::nullopt;
        // A bad rank costs its own point, not the list.
        if (!read) {
            qWarning("Rankings: unreadable rank %s at %s in list %s for apple identifier: %s",
                     qPrintable(it.value().toVariant().toString()), qPrintable(it.key()), qPrintable(listIdentifier),
                     qPrintable(appleIdentifier));
            continue;
        }
        qint64 rank = *read;
        // bounded(10) gives 0 to 9, so the shift runs from -5 to 4: a rank of 20 is stored as
        // something from 15 to 24.
        if (pressProduct) rank += qint64(QRandomGenerator::global()->bounded(10)) - 5;
        // The maker has been given rank and date; what daily and hourly rows share is set here. A
        // maker that gives no row, or one that is no ranking, drops the point.
        const auto row = std::dynamic_pointer_cast<TVKRanking>(makeRow(rank, date));
        if (!row) continue;
        row->setCountryIdentifier(country->identifier());
        row->setGenreId(genreId);
        row->setSaleType(saleType);
        row->setAppType(appType);
    }
}
