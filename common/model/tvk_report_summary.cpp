/*
 * Translates between unit, revenue, USD and converted keys by looking them up in the shared maps
 * of report_types. The lookups hold no state, and an unknown key gives a null text instead of an
 * error.
 */
#include "common/model/tvk_report_summary.h"

#include "common/model/report_types.h"

const QHash<QString, QString>& TVKReportSummary::detailToRevenueMap() { return tvk_detailToRevenueKeyMap(); }
const QHash<QString, QString>& TVKReportSummary::revenueToDetailMap() { return tvk_revenueToDetailKeyMap(); }
const QHash<QString, QString>& TVKReportSummary::usdToCurrencyMap() { return tvk_usdToCurrencyKeyMap(); }

QString TVKReportSummary::revenueKeyForDetailKey(const QString& detailKey) { return detailToRevenueMap().value(detailKey); }

QString TVKReportSummary::detailKeyForRevenueKey(const QString& revenueKey) {
    const auto& map = revenueToDetailMap();
    // A key found directly wins; one missing here is first turned into its USD key, then looked up
    // again in the same map.
    if (auto it = map.constFind(revenueKey); it != map.cend()) return *it;
    const QString usdKey = usdKeyForCurrencyKey(revenueKey);
    return usdKey.isNull() ? QString() : map.value(usdKey);
}

QString TVKReportSummary::currencyKeyForUSDKey(const QString& usdKey) { return usdToCurrencyMap().value(usdKey); }

QString TVKReportSummary::usdKeyForCurrencyKey(const QString& currencyKey) {
    return tvk_currencyToUsdKeyMap().value(currencyKey);
}
