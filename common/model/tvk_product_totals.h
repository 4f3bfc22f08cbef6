#pragma once
// The TVKProductTotals entity class: the cached sums of one product that the
// dashboard, statistics and product screens show. Its stored values are read and
// set through the generated TVKProductTotalsBase; Calculations rebuilds them.

#include "common/model/entities/tvk_product_totals_base.h"

#include <QStringList>

#include <memory>
#include <optional>

class TVKProductTotals : public TVKProductTotalsBase {
public:
    // The periods, as the prefixes of the field names: the whole history, the last
    // sale day, and the last 7, 14, 30, 180 and 365 days.
    static const QStringList& periodPrefixes();
    // The fields of a period: the 18 of "total", "lastDay" and "last7Days" (with
    // "total" a field that begins with "Total" drops that word), the 5 short ones
    // of the others.
    static QStringList fieldNamesForPeriod(const QString& prefix);
    // All 75 cached fields: every period's fields, then
    // "lastDayTotalRevenueWithIAdsAndInAppPurchases".
    static const QStringList& cachedFieldNames();

protected:
    TVKProductTotals() = default;
};

// One cached field as a decimal; none without totals or without a number there
// (the sums over in-app purchases leave such a product out).
std::optional<platform::Decimal> tvk_totalsValue(const std::shared_ptr<TVKProductTotals>& totals, const QString& key);
