#pragma once
// Downloads the chart positions of products and of the competitors followed for
// them from the maker's ranking server: asks when the server last updated, asks it
// to prepare the rankings of every product and competitor behind that date, polls
// the prepared requests every rankingPollInterval of the remote configuration (3 s),
// at most maxPollRounds() times, downloads each finished result and stores its points
// as daily and hourly ranking rows. Ids, ranks and dates the server sends out of range
// are logged and left out.
//
// Answers of the server arrive on the main thread and are handed to the step's
// context queue; every stage checks cancellation first and stops without done().
// The products are asked for, and the results downloaded, a part of at most a
// hundred at a time: a stop (a quit) between parts sends none of the rest, and what
// the step holds of the server's answers stays bounded by a part.
//
// Sound form kept here: the ranking download dates move only after a run that
// reached its end; a run that ended on a transport or server failure (the date
// request, the scheduling, a poll or a result download) keeps the dates it had and
// is marked failed. A run that found nothing new still moves them.

#include "common/download_import/product_group_step.h"
#include "common/services/ranking/ranking_service.h"

#include <QHash>
#include <QJsonObject>

#include <chrono>
#include <functional>

namespace platform::store {
class ManagedObject;
}

class DownloadRankingsStep : public TVKProductGroupStep {
public:
    using RequestPtr = TVKRankingService::RequestPtr;
    using RowMaker = std::function<std::shared_ptr<platform::store::ManagedObject>(qint64 rank, const platform::Date&)>;

    DownloadRankingsStep() = default;
    static std::shared_ptr<DownloadRankingsStep> stepWithProductIds(const ProductIds& productIds, bool forceDownload,
                                                                    const std::weak_ptr<TVKDocument>& document);

    ImportStepType type() const override { return ImportStepType::Ranking; }
    QString title() const override { return QStringLiteral("Tarvek Rankings download"); }
    bool shouldDownloadForProduct(const std::shared_ptr<TVKProduct>& product) const override;
    void onCancel() override;

    // The polls of one run (200, ten minutes at the usual interval); a run whose
    // requests are still unfinished after them fails as a failed poll does.
    static int maxPollRounds();
    static void setMaxPollRounds(int rounds);

    // Stores one result of the server (on the context's queue); false when ignored.
    bool processRankingResult(const QJsonObject& result);
    // The date of so many seconds since 1970; no date for a missing value or 0.
    static platform::Date dateFromTimeIntervalNumber(const QJsonValue& value);

protected:
    void runStep() override;

private:
    void downloadRankingsForProductsInGroup(const std::shared_ptr<ProductGroup>& group);
    // What the scheduling in parts has asked and heard so far.
    struct Scheduling {
        QList<TVKRankingService::RankedProduct> entries;
        qsizetype next = 0;
        QList<qint64> ids;
        int failures = 0;
    };
    void scheduleBehind(const std::shared_ptr<ProductGroup>& group, const platform::Date& serverDate);
    void scheduleNextPart(const std::shared_ptr<Scheduling>& schedule);
    void startPollingForRankingResultsForRequests(const QList<RequestPtr>& requests);
    void downloadRankingsForFinishedRequestsInAllRequests(const QList<RequestPtr>& requests);
    void downloadReadyPart(const QList<RequestPtr>& requests, const QList<RequestPtr>& ready, qsizetype from);
    void continuePollingIfRequestsRemain(const QList<RequestPtr>& requests);
    void createNewRankingsFromDataPoints(const QJsonObject& points, const QString& listIdentifier, const QString& appleIdentifier,
                                         bool pressProduct, QHash<QString, platform::Date>& dateMap, const RowMaker& makeRow);
    // Runs the work on the context's queue unless the step was cancelled meanwhile.
    void onContextQueue(std::function<void()> work);
    // The end of the run: the dates move unless the run failed; then done().
    void finish();
    void fail(const QString& why);

    bool m_failed = false;
    int m_pollRounds = 0;
};
