/*
 * Holds the fixed text tables that tie a report type to its summary entity and pair unit keys with
 * revenue keys. Two hand-written tables lead from units to USD revenue and from USD revenue to the
 * converted key, so paidUnits gives paidUnitRevenueInUSD and then paidUnitRevenue. The two reverse
 * tables are derived from them, so a pair is edited in one place.
 */
#include "common/model/report_types.h"

#include "common/framework/utilities/collections/collection_dictionaries.h"

const QStringList& tvk_reportTypes() {
    static const QStringList types{TVKReportTypeDaily,  TVKReportTypeWeekly,           TVKReportTypeMonthly,
                                   TVKReportTypeYearly, TVKReportTypeMonthlyFinancial, TVKReportTypeMonthlyFree};
    return types;
}

QString tvk_summaryEntityNameForReportType(const QString& reportType) {
    // The comparison is exact, so "daily" in lower case falls through to the last return.
    if (reportType == TVKReportTypeDaily) return QStringLiteral("TVKDailySummary");
    if (reportType == TVKReportTypeWeekly) return QStringLiteral("TVKWeeklySummary");
    if (reportType == TVKReportTypeMonthly) return QStringLiteral("TVKMonthlySummary");
    if (reportType == TVKReportTypeMonthlyFree) return QStringLiteral("TVKMonthlyFreeSummary");
    if (reportType == TVKReportTypeYearly) return QStringLiteral("TVKYearlySummary");
    return QStringLiteral("TVKMonthlyFinancialSummary");
}

const QHash<QString, QString>& tvk_detailToRevenueKeyMap() {
    static const QHash<QString, QString> map{
        {QStringLiteral("educationalUnits"), QStringLiteral("educationalRevenueInUSD")},
        {QStringLiteral("giftRedemptions"), QStringLiteral("giftRedemptionRevenueInUSD")},
        {QStringLiteral("gifts"), QStringLiteral("giftRevenueInUSD")},
        {QStringLiteral("paidUnits"), QStringLiteral("paidUnitRevenueInUSD")},
        {QStringLiteral("refunds"), QStringLiteral("refundRevenueInUSD")},
        {QStringLiteral("totalUnits"), QStringLiteral("totalRevenueWithRevenue")},
    };
    return map;
}

const QHash<QString, QString>& tvk_revenueToDetailKeyMap() {
    // Reversing needs each value to occur once: two unit keys with the same revenue key would
    // compete for one entry. The call also builds the forward table first, whichever accessor is
    // used first.
    static const QHash<QString, QString> map = kxf_dictionaryByReversingKeysAndValues(tvk_detailToRevenueKeyMap());
    return map;
}

const QHash<QString, QString>& tvk_usdToCurrencyKeyMap() {
    // iAdRevenue maps to itself, so it stays the same key in both directions.
    static const QHash<QString, QString> map{
        {QStringLiteral("educationalRevenueInUSD"), QStringLiteral("educationalRevenue")},
        {QStringLiteral("giftRevenueInUSD"), QStringLiteral("giftRevenue")},
        {QStringLiteral("paidUnitRevenueInUSD"), QStringLiteral("paidUnitRevenue")},
        {QStringLiteral("refundRevenueInUSD"), QStringLiteral("refundRevenue")},
        {QStringLiteral("totalRevenueInUSD"), QStringLiteral("totalRevenue")},
        {QStringLiteral("iAdRevenue"), QStringLiteral("iAdRevenue")},
    };
    return map;
}

const QHash<QString, QString>& tvk_currencyToUsdKeyMap() {
    static const QHash<QString, QString> map = kxf_dictionaryByReversingKeysAndValues(tvk_usdToCurrencyKeyMap());
    return map;
}
