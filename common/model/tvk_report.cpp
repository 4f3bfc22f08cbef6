/*
 * Answers a report's questions from its stored dates, records and summary sets, working each
 * result out anew on every call. The two product sums pick their records through isOf, while the
 * total takes them unfiltered. Money amounts are gathered as optionals and handed to tvk_sum;
 * units are added as plain integers. The date formatter is the one object kept between calls, one
 * per thread.
 */
#include "common/model/tvk_report.h"

#include "common/framework/utilities/threads/thread_local_cache.h"
#include "common/money/decimal_sum.h"
#include "common/model/tvk_daily_summary.h"
#include "common/model/tvk_monthly_financial_summary.h"
#include "common/model/tvk_monthly_free_summary.h"
#include "common/model/tvk_monthly_summary.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report_record.h"
#include "common/model/tvk_weekly_summary.h"
#include "common/model/tvk_yearly_summary.h"

using platform::DateFormatter;
using platform::Decimal;

const QStringList& TVKReport::reportTypes() { return tvk_reportTypes(); }

QString TVKReport::summaryClassForReportType(const QString& reportType) { return tvk_summaryEntityNameForReportType(reportType); }

const DateFormatter& TVKReport::formatter() {
    // The lambda builds the formatter for a thread that has none under this key. The reference
    // belongs to the calling thread's cache, so don't pass it to another thread.
    return *kxf_threadLocalObjectForKey<DateFormatter>(QStringLiteral("TVKReportDateFormatter"), [] {
        return DateFormatter::withStyles(DateFormatter::Style::Short, DateFormatter::Style::None);
    });
}

QString TVKReport::dateRangeString() const {
    const DateFormatter& f = formatter();
    const QString start = f.stringFromDate(startDate());
    if (type() == TVKReportTypeDaily) return start;
    // Both markers are filled in one arg call, so a percent sign in the start text can't be taken
    // for the second marker.
    return QStringLiteral("%1 to %2").arg(start, f.stringFromDate(endDate()));
}

namespace {

// Compares object ids, not pointers, so two objects standing for the same stored product match. A
// record without a product matches nothing, and neither does a null product.
bool isOf(const std::shared_ptr<TVKReportRecord>& record, const std::shared_ptr<TVKProduct>& product) {
    const auto recordProduct = record->product();
    return recordProduct && product && recordProduct->objectId() == product->objectId();
}

}  // namespace

Decimal TVKReport::revenueForProduct(const std::shared_ptr<TVKProduct>& product) const {
    QList<std::optional<Decimal>> values;
    for (const auto& record : records())
        if (isOf(record, product)) values << record->totalRevenueInUSD();
    return tvk_sum(values);
}

Decimal TVKReport::unitsForProduct(const std::shared_ptr<TVKProduct>& product) const {
    qint64 units = 0;
    // Records with 3 units, no value and 4 units give 7.
    for (const auto& record : records())
        if (isOf(record, product)) units += record->totalUnitsWithRevenue().value_or(0);
    return Decimal::fromInt64(units);
}

Decimal TVKReport::totalRevenue() const {
    QList<std::optional<Decimal>> values;
    for (const auto& record : records()) values << record->totalRevenueInUSD();
    return tvk_sum(values);
}

QList<std::shared_ptr<TVKReportSummary>> TVKReport::allSummaries() const {
    QList<std::shared_ptr<TVKReportSummary>> all;
    for (const auto& s : dailySummaries()) all << s;
    for (const auto& s : weeklySummaries()) all << s;
    for (const auto& s : monthlySummaries()) all << s;
    for (const auto& s : monthlyFreeSummaries()) all << s;
    for (const auto& s : monthlyFinancialSummaries()) all << s;
    for (const auto& s : yearlySummaries()) all << s;
    return all;
}
