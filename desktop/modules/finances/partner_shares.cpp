/*
 * Creates partners, shares and dated splits on managed objects, and works out the months in which
 * a split may start. A new share gets one sales and one ad split with the same start; addSplit
 * later appends to one of the two lists. monthLimits expects its list sorted as splitsOfType
 * returns it, and moveSplitToMonth does not check those limits itself. Months are counted in the
 * Los Angeles calendar. Nothing here saves.
 */
#include "desktop/modules/finances/partner_shares.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/entities/entity_classes.h"
#include "platform/foundation/date_formatter.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>

namespace partner_shares {

using platform::Decimal;

std::shared_ptr<TVKPartner> addPartner(const std::shared_ptr<TVKConnectAccount>& account,
                                       const ManagedObjectContextPtr& context) {
    if (!account || !context) return nullptr;
    auto partner = tvk_insertIntoContext<TVKPartner>(context);
    partner->setName(QCoreApplication::translate("TVKPartnerViewController", "A Partner"));
    partner->setConnectAccount(account);
    return partner;
}

QList<std::shared_ptr<TVKProduct>> candidateProducts(const std::shared_ptr<TVKPartner>& partner) {
    QList<std::shared_ptr<TVKProduct>> out;
    if (!partner || !partner->connectAccount()) return out;
    QList<std::shared_ptr<TVKProduct>> shared;
    // Shares without a product are passed over, so the exclusion list holds real products only.
    for (const auto& share : partner->shares())
        if (share->product()) shared << share->product();
    for (const auto& product : partner->connectAccount()->products())
        if (!product->hidden() && !product->removedFromStore() && !shared.contains(product)) out << product;
    return out;
}

// Steps back by the day of the month less one: a first sale on 17 March gives 1 - 17 = -16 days,
// hence 1 March. The day is read in the Pacific calendar, so a sale late on 31 March there still
// belongs to March even if it is April in UTC.
platform::Date shareStartDate(const std::shared_ptr<TVKProduct>& product, const platform::Date& now) {
    platform::Date date = product ? product->firstSaleDateIncludingIAd() : platform::Date();
    if (date.isNull()) date = now;
    const platform::Calendar pacific = tvk_losAngelesCalendar();
    const int day = pacific.components(platform::CalendarUnit::Day, date).day.value_or(1);
    return pacific.dateByAdding(platform::CalendarUnit::Day, 1 - day, date);
}

std::shared_ptr<TVKPartnerShare> addShare(const std::shared_ptr<TVKPartner>& partner, const std::shared_ptr<TVKProduct>& product,
                                          const platform::Date& now, const ManagedObjectContextPtr& context) {
    if (!partner || !product || !context) return nullptr;
    auto share = tvk_insertIntoContext<TVKPartnerShare>(context);
    share->setPartner(partner);
    share->setProduct(product);
    const platform::Date start = shareStartDate(product, now);
    for (qint64 type : {TVKPartnerSplit::kSalesSplitType, TVKPartnerSplit::kIAdSplitType}) {
        auto split = tvk_insertIntoContext<TVKPartnerSplit>(context);
        split->setSplitType(type);
        split->setStartDate(start);
        split->setCalculationType(0);
        split->setCalculationValue(Decimal::fromString(std::string_view("0.5")));
        split->setShare(share);
    }
    return share;
}

std::optional<Decimal> parseSplitValue(const QString& text) {
    // Takes "25%", "0.25", ".25" and "25 %", with spaces around them, but not "1." or "0,5". A
    // minus sign does not match either, so a negative value never gets as far as the range check.
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?|\\.\\d+)\\s*(%?)\\s*$"));
    const auto match = number.match(text);
    if (!match.hasMatch()) return std::nullopt;
    Decimal value = Decimal::fromString(match.captured(1));
    if (value.isNaN()) return std::nullopt;
    if (!match.captured(2).isEmpty()) value = value.dividedBy(Decimal::fromInt64(100));
    // Checked after the division, so "100%" becomes 1 and passes, while "150%" becomes 1.5 and a
    // bare "25" stays 25, and both are refused.
    if (value > Decimal::fromInt64(1)) return std::nullopt;
    return value;
}

bool setSimpleSplitValue(const std::shared_ptr<TVKPartnerShare>& share, const Decimal& value) {
    // The loop below writes one value into every split of the share, which would wipe out the
    // differing values of a share with dated splits; this test keeps such shares out.
    if (!share || !share->isSimpleSplit()) return false;
    for (const auto& split : share->splits()) split->setCalculationValue(value);
    return true;
}

// The empty text also stands for a share with no split in force at now, and for a split without a
// value.
QString simpleSplitValue(const std::shared_ptr<TVKPartnerShare>& share, const platform::Date& now) {
    if (!share || !share->isSimpleSplit()) return {};
    auto split = share->salesSplitForDate(now);
    if (!split) split = share->iAdSplitForDate(now);
    if (!split) return {};
    const auto value = split->calculationValue();
    return value ? value->toString() : QString();
}

QList<std::shared_ptr<TVKPartnerSplit>> splitsOfType(const std::shared_ptr<TVKPartnerShare>& share, qint64 type) {
    if (!share) return {};
    // Any type other than the sales type yields the ad splits. The sort is stable, so splits with
    // equal start dates keep their order.
    auto splits = type == TVKPartnerSplit::kSalesSplitType ? share->salesSplits() : share->iAdSplits();
    std::stable_sort(splits.begin(), splits.end(),
                     [](const auto& a, const auto& b) { return kxf_before(a->startDate(), b->startDate()); });
    return splits;
}

// The new split starts in the later of two months, now's and the one after the last split. With
// now in January 2024, a last split in March 2024 gives April 2024, while one in October 2023
// would give November 2023, which is past, so January 2024 is used. A last split without a start
// date also leaves now's month.
std::shared_ptr<TVKPartnerSplit> addSplit(const std::shared_ptr<TVKPartnerShare>& share, qint64 type, const platform::Date& now,
                                          const ManagedObjectContextPtr& context) {
    if (!share || !context) return nullptr;
    const platform::Calendar pacific = tvk_losAngelesCalendar();
    const platform::Date thisMonth = kxf_beginningOfMonthWithCalendar(now, pacific);
    const auto existing = splitsOfType(share, type);
    platform::Date start = thisMonth;
    if (!existing.isEmpty() && existing.last()->startDate()) {
        const platform::Date next =
            kxf_beginningOfMonthWithCalendar(kxf_dateByAddingMonths(existing.last()->startDate(), 1, pacific), pacific);
        // Compared by month: a later time of day within this month is no later start.
        if (!kxf_before(next, kxf_startOfDayWithCalendar(thisMonth, pacific))) start = next;
    }
    auto split = tvk_insertIntoContext<TVKPartnerSplit>(context);
    split->setSplitType(type);
    split->setCalculationType(0);
    split->setCalculationValue(Decimal::fromString(std::string_view("0.5")));
    split->setStartDate(start);
    split->setShare(share);
    return split;
}

// With splits in January, May and September, row 1 may move from February to August. Neighbours in
// January and March leave February as both min and max. A neighbour without a start date counts as
// absent. For the first row min stays null when no earliest sale is given.
MonthLimits monthLimits(const QList<std::shared_ptr<TVKPartnerSplit>>& splits, int row, const platform::Date& earliestSale,
                        const platform::Date& now) {
    const platform::Calendar pacific = tvk_losAngelesCalendar();
    auto month = [&](const platform::Date& date, int offset) {
        return kxf_startOfDayWithCalendar(
            kxf_beginningOfMonthWithCalendar(kxf_dateByAddingMonths(date, offset, pacific), pacific), pacific);
    };
    MonthLimits limits;
    if (row > 0 && row - 1 < splits.size() && splits[row - 1]->startDate()) limits.min = month(splits[row - 1]->startDate(), 1);
    else if (earliestSale) limits.min = month(earliestSale, 0);
    if (row >= 0 && row + 1 < splits.size() && splits[row + 1]->startDate()) limits.max = month(splits[row + 1]->startDate(), -1);
    else limits.max = month(kxf_endOfYearWithCalendar(kxf_dateByAddingYears(now, 5, pacific), pacific), 0);
    return limits;
}

// The time of day is dropped here, unlike in addSplit, so the date compares cleanly with the
// midnights monthLimits returns. A null month leaves the split as it is.
void moveSplitToMonth(const std::shared_ptr<TVKPartnerSplit>& split, const platform::Date& month) {
    if (!split || !month) return;
    const platform::Calendar pacific = tvk_losAngelesCalendar();
    split->setStartDate(kxf_startOfDayWithCalendar(kxf_beginningOfMonthWithCalendar(month, pacific), pacific));
}

QString monthLabel(const platform::Date& date) {
    // The zone is fixed because start dates are Pacific: midnight on 1 March there is still
    // February in a zone further west, and the label would name the wrong month. The formatter is
    // built on the first call and then shared.
    static const platform::DateFormatter formatter =
        platform::DateFormatter::withFormat(QStringLiteral("MMM yyyy"), tvk_losAngelesTimeZone());
    return formatter.stringFromDate(date);
}

}  // namespace partner_shares
