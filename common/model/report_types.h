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
