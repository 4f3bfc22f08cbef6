#pragma once
// The ranking detail pane's rules that need no window: which ranking table a range
// reads, how its row groups are ordered, and which unticked rows carry over to the
// next load.

#include "platform/foundation/date.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

class TVKRankingDetailController;

namespace ranking_detail {

// Ranges of 3 Pacific days or less read the hourly rankings, longer ones the daily.
bool usesHourlyRankings(const platform::Date& start, const platform::Date& end);

// The groups (one per product and store front) in display order, by each group's row
// of lowest "sortableRank": product names case-insensitively in the user's locale,
// equal names by "rank", then by "storeFrontName".
QList<QList<QVariantMap>> orderedGroups(const QList<QList<QVariantMap>>& groups);

// The unticked rows after a load's tables are removed. A row listed by those tables
// counts as they say (ticked or not); a row they did not list keeps its earlier
// state, so an untick survives ranges and store fronts without that chart. No tables
// leave the set as it was.
QSet<QString> carriedUncheckedIds(const QSet<QString>& previous, const QList<const TVKRankingDetailController*>& tables);

}  // namespace ranking_detail
