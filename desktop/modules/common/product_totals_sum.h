#pragma once
// The revenue-and-units figure of a set of products: their cached totals summed by
// the store, the one sum behind the account header, the Details header and the Stats
// header. Plain C++ on the context's queue; no widget.

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/decimal.h"

#include <QString>

#include <optional>

namespace platform::store {
class Predicate;
}

struct TVKProductTotalsSum {
    // None when nothing was summed (no totals matched) or the store could not sum.
    std::optional<platform::Decimal> revenue;
    std::optional<qint64> units;
};

// The product totals (TVKProductTotals) the predicate matches. The revenue is the one
// with ad revenue and the units all units, unless a date range's attributes are named.
TVKProductTotalsSum tvk_sumProductTotals(const ManagedObjectContextPtr& context, const platform::store::Predicate& totals,
                                         const QString& revenueKey = QStringLiteral("totalRevenueWithIAds"),
                                         const QString& unitsKey = QStringLiteral("totalUnits"));
