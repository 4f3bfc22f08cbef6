#pragma once
// The stored chart positions of one product (own or competitor) in one ranking
// list (a category of an app type and sale type in one country's store) over a
// date range, condensed into the rank at the end and the places gained. The chart
// has 400 places; a product not in it has rank 0.
//
// A product that enters the chart counts as moved up from 400, so "added to
// chart" means rank + change = 400 with a rank: this also holds for a product
// that moved from place 400 to a higher place, and is kept so on purpose.

#include "common/model/tvk_ranking.h"

#include "platform/foundation/date.h"
#include "platform/store/object_id.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class ProductCategory;
class StoreFront;

class TVKAppRankingSummary {
public:
    using Rankings = QList<std::shared_ptr<TVKRanking>>;
    // Time point -> its rankings; an empty list is the marker of a time point
    // without a ranking.
    using RankingsByDate = QMap<platform::Date, Rankings>;

    static constexpr qint64 kChartLength = 400;

    TVKAppRankingSummary(const TVKRanking& templateRanking, qint64 rank, std::optional<qint64> change);

    // At most one summary per ranking list, in the order the lists first appear.
    static QList<TVKAppRankingSummary> rankingSummariesFromRankings(const Rankings& rankings, const platform::Date& start,
                                                                    const platform::Date& end, bool includeTransient);
    static std::optional<TVKAppRankingSummary> summaryForRankingsByDate(const RankingsByDate& rankingsByDate,
                                                                        const TVKRanking& templateRanking, bool includeTransient);
    // Marks every empty hour (hourly rankings) or day from start to end.
    static void dateFillWithFirstRank(const TVKRanking& templateRanking, RankingsByDate& rankingsByDate,
                                      const platform::Date& start, const platform::Date& end);

    const platform::store::ObjectId& productId() const { return m_productId; }
    const QString& genreId() const { return m_genreId; }
    std::optional<qint64> countryIdentifier() const { return m_countryIdentifier; }
    const QString& saleType() const { return m_saleType; }
    const QString& appType() const { return m_appType; }
    qint64 rank() const { return m_rank; }
    std::optional<qint64> change() const { return m_change; }

    qint64 numericChange() const { return m_change.value_or(0); }
    bool addedToChart() const { return m_rank + numericChange() == kChartLength && m_rank > 0; }
    bool removedFromChart() const { return m_rank == 0; }
    QString changeToDisplay() const;
    const ProductCategory* productCategory() const;
    QString categoryName() const;
    QString displayName() const;
    QString categoryDisplayName() const;
    QString saleTypeDisplayName() const;
    const StoreFront* storeFront() const;
    QString storeFrontName() const;
    QString rankingId() const;
    QString description() const;

    // -1, 0 or 1 (ascending, same, descending).
    int heuristicCompare(const TVKAppRankingSummary& other) const;
    int heuristicSaleTypeCompare(const TVKAppRankingSummary& other) const;
    int compareSaleType(const TVKAppRankingSummary& other) const;
    // NYT Fiction 0, NYT Non-Fiction 1, Paid 2, Top Grossing 3, Free 4, any other 5 (logged).
    static int saleTypeToPriority(const QString& saleType);

private:
    platform::store::ObjectId m_productId;
    QString m_genreId;
    std::optional<qint64> m_countryIdentifier;
    QString m_saleType;
    QString m_appType;
    qint64 m_rank = 0;
    std::optional<qint64> m_change;
};
