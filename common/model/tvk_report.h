#pragma once
// The TVKReport entity class: one imported report of the store vendor. Its class
// operations name the report types and the summary entity of each; its object
// operations give its date text and its sums per product.

#include "common/model/entities/tvk_report_base.h"
#include "common/model/report_types.h"

#include "platform/foundation/date_formatter.h"
#include "platform/foundation/decimal.h"

#include <QStringList>

class TVKProduct;
class TVKReportSummary;

class TVKReport : public TVKReportBase {
public:
    // "Daily", "Weekly", "Monthly", "Yearly", "Monthly Financial", "Monthly Free".
    static const QStringList& reportTypes();
    // The entity name of the report type's summaries (see tvk_summaryEntityNameForReportType).
    static QString summaryClassForReportType(const QString& reportType);

    // The calling thread's short-date formatter in the user's locale and zone.
    static const platform::DateFormatter& formatter();

    // The start date; for every type but "Daily" "<start> to <end>".
    QString dateRangeString() const;
    // Sums over the report's records (of the product): absent values count 0.
    platform::Decimal revenueForProduct(const std::shared_ptr<TVKProduct>& product) const;
    platform::Decimal unitsForProduct(const std::shared_ptr<TVKProduct>& product) const;
    platform::Decimal totalRevenue() const;
    // The daily, weekly, monthly, monthly free, monthly financial and yearly
    // summaries, in that order of sets.
    QList<std::shared_ptr<TVKReportSummary>> allSummaries() const;

protected:
    TVKReport() = default;
};
