#pragma once
// The report types: the texts a stored report keeps in its type, the report
// metadata and the downloads carry, and the report files are recognised as.
// They are stored, so they never change.

#include <QString>

inline const QString TVKReportTypeDaily = QStringLiteral("Daily");
inline const QString TVKReportTypeWeekly = QStringLiteral("Weekly");
inline const QString TVKReportTypeMonthly = QStringLiteral("Monthly");
inline const QString TVKReportTypeYearly = QStringLiteral("Yearly");
inline const QString TVKReportTypeMonthlyFinancial = QStringLiteral("Monthly Financial");
inline const QString TVKReportTypeMonthlyFree = QStringLiteral("Monthly Free");

#include <QHash>
#include <QStringList>

// The six report types, in the order the report lists and menus show them.
const QStringList& tvk_reportTypes();

// The entity that holds a report's per-product figures, by report type: Daily,
// Weekly, Monthly, Yearly and Monthly Free have their own; every other text
// (Monthly Financial, an unknown or absent type) gives TVKMonthlyFinancialSummary.
QString tvk_summaryEntityNameForReportType(const QString& reportType);

// The keys the graphs and the report browser pair up. Each table is made once,
// on first use (safe under concurrent first use), and never changes.
//
// Unit key -> revenue key. "totalRevenueWithRevenue" is no attribute: it pairs
// the total units with the total revenue including ad revenue.
const QHash<QString, QString>& tvk_detailToRevenueKeyMap();
// Revenue key -> unit key.
const QHash<QString, QString>& tvk_revenueToDetailKeyMap();
// USD key -> converted (display-currency) key. There is no entry for
// "giftRedemptionRevenueInUSD".
const QHash<QString, QString>& tvk_usdToCurrencyKeyMap();
// Converted key -> USD key.
const QHash<QString, QString>& tvk_currencyToUsdKeyMap();
