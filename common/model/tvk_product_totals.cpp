/*
 * Builds the key names under which a product's cached sums are kept, by joining period prefixes to
 * field suffixes, and reads one such sum as a decimal. The full list walks the prefixes in order,
 * takes the fields of each, and adds one last name that no suffix yields. No sum is computed here.
 */
#include "common/model/tvk_product_totals.h"

#include "platform/foundation/variant_number.h"

namespace {

const QStringList kAllSuffixes = {"EducationalUnits",
                                  "FreeUnits",
                                  "Gifts",
                                  "GiftRedemptions",
                                  "PaidUnits",
                                  "PromoUnits",
                                  "Refunds",
                                  "UnitsWithRevenue",
                                  "Upgrades",
                                  "TotalUnits",
                                  "EducationalRevenue",
                                  "GiftRevenue",
                                  "GiftRedemptionRevenue",
                                  "PaidUnitRevenue",
                                  "RefundRevenue",
                                  "TotalRevenue",
                                  "TotalRevenueWithIAds",
                                  "IAdRevenue"};
const QStringList kShortSuffixes = {"Upgrades", "TotalUnits", "TotalRevenue", "TotalRevenueWithIAds", "IAdRevenue"};

}  // namespace

const QStringList& TVKProductTotals::periodPrefixes() {
    static const QStringList prefixes = {"total", "lastDay", "last7Days", "last14Days", "lastMonth", "last6Months", "lastYear"};
    return prefixes;
}

// A prefix outside the three long periods gets the short list, an unknown one too, since the
// prefix is not checked.
QStringList TVKProductTotals::fieldNamesForPeriod(const QString& prefix) {
    const bool all = prefix == u"total" || prefix == u"lastDay" || prefix == u"last7Days";
    QStringList names;
    for (const QString& suffix : all ? kAllSuffixes : kShortSuffixes) {
        // mid(5) cuts off the word Total: "total" with "TotalUnits" gives "totalUnits", while
        // "lastDay" keeps it and gives "lastDayTotalUnits".
        if (prefix == u"total" && suffix.startsWith(u"Total")) names << prefix + suffix.mid(5);
        else names << prefix + suffix;
    }
    return names;
}

const QStringList& TVKProductTotals::cachedFieldNames() {
    static const QStringList names = [] {
        QStringList out;
        for (const QString& prefix : periodPrefixes()) out << fieldNamesForPeriod(prefix);
        out << QStringLiteral("lastDayTotalRevenueWithIAdsAndInAppPurchases");
        return out;
    }();
    return names;
}

// Null totals answer none before the key is looked up, so a caller can tell a missing sum from a
// sum of 0.
std::optional<platform::Decimal> tvk_totalsValue(const std::shared_ptr<TVKProductTotals>& totals, const QString& key) {
    return totals ? platform::decimalOfNumber(totals->valueForKey(key)) : std::nullopt;
}
