// The trend, rolling-average, cumulative and ranking series of the graph calculation.
#include "common/analytics/plots/graph_calculation.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/tvk_app_ranking.h"
#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_ranking.h"
#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/variant_number.h"

#include <algorithm>

using platform::Date;
using platform::Decimal;
using platform::store::ObjectId;

namespace {

// Both parts are passed to one arg call, which replaces the two places in a single pass, so a "%1"
// or "%2" inside a name is not replaced again.
const QString kEnDash = QStringLiteral("%1 \u2013 %2");

}  // namespace

// --- Trend ---

std::optional<TVKPlotSet> TVKGraphCalculation::plotSetForTrendCalculation() {
    // The x values are lengths of time windows in days, not dates, so the range and scope members
    // are not used and no periods are filled in.
    TVKPlotSet set;
    set.setSortStyle(TVKPlotSet::Descending);
    const TVKRowsByObjectId data = m_analyzer.trendDataForProductIds(m_productIds, std::nullopt, TVKDataScopeDay);
    QHash<ObjectId, TVKPlotValues> values;
    ProductsById products;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (cancelled()) break;
        if (it.value().isEmpty()) continue;
        // One row holds all windows of an id, each as a map under the key of its day count, so
        // only the first row is read.
        const TVKRow& windows = it.value().first();
        std::shared_ptr<TVKProduct> product = platform::objectFromVariant<TVKProduct>(windows.value(QStringLiteral("product")));
        // If the row itself names no product, the windows are searched until one of them does. An
        // id without any product is skipped.
        for (int days : ProductAnalyzer::trendDataPoints()) {
            if (product) break;
            product = platform::objectFromVariant<TVKProduct>(
                windows.value(TVKTrendCalculation::keyForDataPoint(days)).toMap().value(QStringLiteral("product")));
        }
        if (!product) continue;
        const ObjectId key = keyForProduct(product, it.key());
        // Same merging as for dated values: a summed purchase goes into its parent's plot, and a
        // changed key means that the parent exists.
        if (key != it.key()) product = product->parent();
        products.insert(key, product);
        TVKPlotValues& own = values[key];
        for (int days : ProductAnalyzer::trendDataPoints()) {
            const QVariant window = windows.value(TVKTrendCalculation::keyForDataPoint(days));
            // A missing window adds no point, so it is not mistaken for a window with 0 sales.
            if (!window.isValid()) continue;
            const std::optional<Decimal> v = platform::decimalOfNumber(window.toMap().value(m_property));
            const TVKXValue x(days);
            auto found = own.find(x);
            // A point is added to only when a merged product reaches the same window: 20 for the
            // app and 5 for its purchase over 7 days give 25. A missing figure leaves an existing
            // point unchanged and creates no new one.
            if (found != own.end()) *found += v.value_or(Decimal());
            else if (v) own.insert(x, *v);
        }
    }
    // The loop above may have stopped halfway, so its partial values are dropped here.
    if (cancelled()) return std::nullopt;
    QList<std::shared_ptr<TVKProduct>> ordered = products.values();
    sortProducts(ordered);
    for (const auto& product : ordered) {
        auto plot = set.addPlot(product->nameToDisplay(), values.value(product->objectId()));
        if (const auto color = product->nativeGraphColor()) plot->setColor(*color);
    }
    // fillPlotSetIfEmpty would add dates, so the zero plot is made here from the day counts.
    if (set.plots().isEmpty()) {
        TVKPlotValues zeros;
        for (int days : ProductAnalyzer::trendDataPoints()) zeros.insert(TVKXValue(days), Decimal());
        set.addPlot(QStringLiteral(""), std::move(zeros));
    }
    // The windows give no single total for the range, so both figures are cleared.
    m_displayRevenue.reset();
    m_displayUnits.reset();
    return set;
}

// --- Rolling average ---

std::optional<Date> TVKGraphCalculation::dateForAverageWithDate(const Date& date, int scope, quint64 units) {
    const platform::Calendar la = tvk_losAngelesCalendar();
    // The date itself counts as one of the units: 7 days ending on March 10 begin on March 4,
    // which is 6 days back. The cast comes before the subtraction, so 0 units give -1 and not a
    // huge unsigned number.
    const qint64 back = qint64(units) - 1;
    switch (scope) {
        case TVKDataScopeDay:
            return kxf_dateBySubtractingDays(date, back, la);
        case TVKDataScopeWeek:
            return kxf_dateBySubtractingWeeks(date, back, la);
        case TVKDataScopeMonth:
            return kxf_dateBySubtractingMonths(date, back, la);
        case TVKDataScopeYear:
            return kxf_dateBySubtractingYears(date, back, la);
        default:
            return std::nullopt;
    }
}

std::optional<TVKPlotSet> TVKGraphCalculation::plotSetForRollingAverageOverUnits(quint64 units) {
    TVKPlotSet set;
    addEventsToPlotSet(set);
    // An unknown scope ends in the filling step's exception.
    const Date averagingStart = dateForAverageWithDate(m_start, m_scope, units).value_or(m_start);
    // Reads from before the graphed range so that its first dates have a full window too. For this
    // kind salesData never combines products, so a combined name has no effect and each product
    // gets its own plot.
    const TVKRowsByObjectId data = salesData(averagingStart);
    const ProductsById products = productsById(data);
    ValuesByProduct values = valuesByProduct(data, m_property);
    if (cancelled()) return std::nullopt;
    // The dates to be plotted, without the earlier ones that were read only for averaging.
    const QList<Date> graphDates = dateArrayForDataScope(m_scope, m_start, m_end);
    QList<std::shared_ptr<TVKProduct>> ordered = products.values();
    sortProducts(ordered);
    for (const auto& product : ordered) {
        PeriodValues& own = values[product->objectId()];
        Date fillingStart = averagingStart;
        // The window does not reach back before the product's first value, so the time before it
        // does not lower the average. With a 7-day window and sales of 6, 3 and 9 from March 8 to
        // 10, March 10 shows 18 / 3 = 6 and not 18 / 7.
        if (!own.isEmpty() && fillingStart < own.firstKey()) fillingStart = own.firstKey();
        const QList<Date> ownDates = dateArrayForDataScope(m_scope, fillingStart, m_end);
        fillDateDictionary(own, m_scope, fillingStart, m_end);
        // Maps each date to its index, so the ends of a window are found without searching the
        // list.
        QHash<Date, qsizetype> position;
        for (qsizetype i = 0; i < ownDates.size(); ++i) position.insert(ownDates.at(i), i);
        TVKPlotValues averages;
        for (const Date& d : graphDates) {
            const auto at = position.constFind(d);
            // A graphed date before the product's first value has no window and is plotted as 0.
            if (at == position.constEnd()) {
                averages.insert(TVKXValue(d), Decimal());
                continue;
            }
            const auto windowStart = position.constFind(dateForAverageWithDate(d, m_scope, units).value_or(d));
            // A window that begins before the filled dates is cut to start at the first of them.
            const qsizetype first = windowStart == position.constEnd() ? 0 : *windowStart;
            Decimal sum;
            qint64 count = 0;
            for (qsizetype i = first; i <= *at; ++i) {
                const auto v = own.constFind(ownDates.at(i));
                if (v == own.constEnd()) continue;
                sum += *v;
                ++count;
            }
            // Divides by the periods found and not by the requested units, so a shortened window
            // still gives a true mean. The test on count prevents a division by zero.
            averages.insert(TVKXValue(d), count ? sum / Decimal::fromInt64(count) : Decimal());
        }
        auto plot = set.addPlot(product->nameToDisplay(), std::move(averages));
        if (const auto color = product->nativeGraphColor()) plot->setColor(*color);
    }
    m_displayRevenue.reset();
    m_displayUnits.reset();
    return set;
}

// --- Cumulative ---

std::optional<TVKPlotSet> TVKGraphCalculation::plotSetForCumulativeCalculation() {
    TVKPlotSet set;
    addEventsToPlotSet(set);
    const TVKRowsByObjectId data = salesData(m_start);
    if (cancelled()) return std::nullopt;
    Decimal total;
    // Periods of 5, 0 and 3 become 5, 5 and 8, so a filled period keeps the line level. Only the
    // last value, 8, goes into the total, as adding the plotted points would count early periods
    // repeatedly. Ascending dates are required, which the map gives.
    const auto cumulativeOf = [&](const PeriodValues& values) {
        Decimal running;
        TVKPlotValues cumulative;
        cumulative.reserve(values.size());
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {  // ascending dates
            running += it.value();
            cumulative.insert(TVKXValue(it.key()), running);
        }
        total += running;
        return cumulative;
    };
    if (combinesProducts()) {
        if (!data.isEmpty()) set.addPlot(m_combinedPlotName, cumulativeOf(combinedValues(data)));
    } else {
        forEachProduct(data, m_property, [&](const std::shared_ptr<TVKProduct>& product, const PeriodValues& values) {
            // The block cannot stop forEachProduct, so once cancelled it skips the remaining
            // products one by one.
            if (cancelled()) return;
            auto plot = set.addPlot(product->nameToDisplay(), cumulativeOf(values));
            if (const auto color = product->nativeGraphColor()) plot->setColor(*color);
        });
    }
    fillPlotSetIfEmpty(set);
    // Tested again because the block may have skipped products. Returning here leaves the
    // displayed figures unset by this run.
    if (cancelled()) return std::nullopt;
    updateDisplayUnitsRevenueSum(total, m_property, data);
    return set;
}

// --- Rankings ---

TVKPlotSet TVKGraphCalculation::rankingPlotSetForStandardCalculation() {
    // Rankings are kept by Pacific hour and day: the range, its pins and the rankings
    // read for it are Pacific days in every zone (in a zone west of Pacific, the
    // machine's days would drop the last hours of the range's Pacific day).
    const platform::Calendar current = platform::Calendar::current();
    const platform::Calendar la = tvk_losAngelesCalendar();
    // The day count decides the resolution. March 1 to March 4 is 3 days and reads hourly
    // rankings; March 1 to March 5 is 4 and reads daily ones. An end before the start gives a
    // negative count and also takes the daily way.
    const qint64 days = kxf_daysTo(m_start, m_end, la);
    const bool hourly = days >= 0 && days <= 3;
    TVKPlotSet set;
    // Rank 1 is the best, so the axis is inverted to put low numbers at the top.
    set.setInvertYAxis(true);
    // A ranking without a rank is stored as 0 in addRankingData, and 0 is no real position, so
    // such points must not be drawn.
    set.setSkipZeroValues(true);
    set.setShowHours(hourly);
    const Date startMidnight = tvk_dateForStartOfDayWithDate(la, m_start);
    const Date endMidnight = tvk_dateForStartOfDayWithDate(la, m_end);
    const DateSeries pins =
        hourly ? tvk_arrayOfHoursWithStartDate(current, startMidnight, tvk_dateForEndOfDayWithDate(la, endMidnight))
               : tvk_arrayOfDatesWithStartDate(current, startMidnight, tvk_dateForEndOfDayWithDate(current, endMidnight));
    TVKPlotValues pinValues;
    QList<TVKXValue> labels;
    const Decimal chartLength = Decimal::fromString(std::string_view("400.0"));
    // The pin series gets a point for each hour or day, whether or not a ranking exists for it.
    // Without a date series there are no pins and no labels.
    for (const Date& d : pins.value_or(QList<Date>())) {
        pinValues.insert(TVKXValue(d), chartLength);
        labels << TVKXValue(d);
    }
    set.setPlotLabels(labels);  // the series is ascending already
    addEventsToPlotSet(set);
    const Date from = startMidnight;
    // The end of the last day, so that its later rankings are read too.
    const Date to = tvk_dateForEndOfDayWithDate(la, endMidnight);
    addRankingData(m_analyzer.rankingsDataForProductIds(m_productIds, m_storeFronts, from, to, hourly), set);
    // Own products first, then competitors, which puts the competitors' plots after the own ones
    // in the set.
    addRankingData(m_analyzer.competitiveRankingsDataForProductIds(m_productIds, m_storeFronts, from, to, hourly), set);
    // Added last and hidden: it carries the pins' dates but is not a ranking to show.
    set.addPlot(kPinPlotName, std::move(pinValues))->setHidden(true);
    // Ranks cannot be added up to a revenue or a unit count.
    m_displayRevenue.reset();
    m_displayUnits.reset();
    return set;
}

// Adds the plots of each id in the data. It serves both own and competing products, which differ
// only in where the product name comes from.
void TVKGraphCalculation::addRankingData(const TVKObjectsByObjectId& data, TVKPlotSet& set) const {
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        QList<std::shared_ptr<TVKRanking>> rankings;
        for (const auto& object : it.value())
            if (auto r = std::dynamic_pointer_cast<TVKRanking>(object)) rankings << r;
        // Objects that are not rankings were dropped above, so the list can be empty even if the
        // id had entries, and first() below needs one.
        if (rankings.isEmpty()) continue;
        QString productName;
        const auto& first = rankings.first();
        // The first ranking names the product for the whole id. If it gives none, the name stays
        // empty and the plots are still added.
        if (const auto own = std::dynamic_pointer_cast<TVKAppRanking>(first)) {
            if (const auto p = own->product()) productName = p->nameToDisplay();
        } else if (const auto competitor = platform::objectFromVariant<TVKCompetitiveProduct>(
                       first->valueForKey(QStringLiteral("competitiveProduct")))) {
            productName = competitor->nameToDisplay();
        }
        // One series per chart and store front, in order of first appearance.
        QStringList groupOrder;
        QHash<QString, QList<std::shared_ptr<TVKRanking>>> groups;
        for (const auto& r : rankings) {
            const QString group = kEnDash.arg(r->displayName(), r->storeFrontName());
            auto found = groups.find(group);
            if (found == groups.end()) {
                groupOrder << group;
                found = groups.insert(group, {});
            }
            found->append(r);
        }
        for (const QString& group : groupOrder) {
            const auto& members = groups.value(group);
            TVKPlotValues values;
            for (const auto& r : members) values.insert(TVKXValue(r->date()), Decimal::fromInt64(r->rank().value_or(0)));
            // A group is created only when a ranking is about to be appended, so it has at least
            // one member.
            const auto& head = members.first();
            auto plot = set.addPlot(head->rankingId(), std::move(values));
            // With one product selected its name would be the same on each own plot, so it is left
            // out. With several it comes first, giving product, chart and store front joined by
            // dashes.
            plot->setDisplayName(m_productIds.size() == 1 ? group : kEnDash.arg(productName, group));
            plot->setTooltipValues(
                {productName, head->categoryName(), kEnDash.arg(head->saleType(), head->appType()), head->storeFrontName()});
        }
    }
}
