#pragma once
// The ranking detail pane's load, run on a private context of the document's data
// model: every chart in which the selected products (and, apart, the competitors
// followed for them) were ranked in one store front during the range, one row per
// chart, grouped per product and store front.
//
// The range decides which charts are listed (hourly rankings for ranges of 3 days or
// less, daily ones otherwise); the rank shown is the one at the end of the product's
// last ranking day. A row is a map with "productId" (an ObjectId), "category",
// "rank" (0 when there is none), "sortableRank" (the rank; absent when the chart has
// no ranking at all on that day, so it sorts after every other row), "rankingId",
// "storeFrontName" and "productName". Only ids, numbers and texts: the rows cross to
// the main thread.

#include "common/document/data_model.h"

#include "platform/foundation/date.h"
#include "platform/store/object_id.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

class TVKAppRankingSummary;

struct TVKRankingDetailLoadInput {
    QList<platform::store::ObjectId> productIds;
    // The store front's country; without one nothing is listed.
    std::optional<qint64> countryIdentifier;
    platform::Date startDate;
    platform::Date endDate;
};

// Rows by "<product uri> - <store front name>".
using TVKRankingRowGroups = QMap<QString, QList<QVariantMap>>;

struct TVKRankingDetailLoadResult {
    TVKRankingRowGroups own;
    TVKRankingRowGroups competitors;
};

namespace ranking_detail {

// The whole load. A cancelled operation stops between rows; its result is dropped.
TVKRankingDetailLoadResult loadRankingDetails(const ManagedObjectContextPtr& context, const TVKRankingDetailLoadInput& input,
                                              const TVKOperationState* state = nullptr);

// One row for a chart summary of the range; none when its product is gone.
std::optional<QVariantMap> rowForSummary(const TVKAppRankingSummary& summary, const ManagedObjectContextPtr& context);

QString groupKey(const QVariantMap& row);

}  // namespace ranking_detail
