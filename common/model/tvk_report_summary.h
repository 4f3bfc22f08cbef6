#pragma once
// The TVKReportSummary entity class: the per-product figures of one report (abstract;
// its sub-entities are the summaries of each report type and the report's line
// records). Its class operations pair the unit, revenue and converted keys the
// graphs and the report browser ask for.

#include "common/model/entities/tvk_report_summary_base.h"

#include <QHash>

class TVKReportSummary : public TVKReportSummaryBase {
public:
    // Unit key -> revenue key, and reversed.
    static const QHash<QString, QString>& detailToRevenueMap();
    static const QHash<QString, QString>& revenueToDetailMap();
    // USD key -> converted key.
    static const QHash<QString, QString>& usdToCurrencyMap();

    // A null text when the key has no partner.
    static QString revenueKeyForDetailKey(const QString& detailKey);
    // A converted key ("paidUnitRevenue") is looked up through its USD key.
    static QString detailKeyForRevenueKey(const QString& revenueKey);
    static QString currencyKeyForUSDKey(const QString& usdKey);
    static QString usdKeyForCurrencyKey(const QString& currencyKey);

protected:
    TVKReportSummary() = default;
};
