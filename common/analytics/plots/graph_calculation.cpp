/*
 * Builds the standard plots of sales figures and holds the steps that the trend, rolling-average
 * and cumulative series share. runCalculation picks one path from the ranking flag and the
 * calculation kind. The usual path reads rows from the analyzer, groups them into date-ordered
 * values per product, fills the missing periods with 0 and adds one plot per product, sorted by
 * units and name. Range, scope, property and product ids are members that nearly every step reads,
 * so the setters have to run before runCalculation. The run also sets the displayed revenue and
 * units, which are to be read after it.
 */
#include "common/analytics/plots/graph_calculation.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/framework/utilities/errors/kx_exception.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_event.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report_summary.h"
#include "platform/foundation/key_value_coding.h"

#include <algorithm>

using platform::Date;
using platform::Decimal;
using platform::store::ObjectId;

namespace {

// Built once and shared by the row loops below, so that no loop has to make the key again for each
// row.
const TVKRowKey kProductKey = tvk_rowKey(QStringLiteral("product"));
const TVKRowKey kStartDateKey = tvk_rowKey(QStringLiteral("startDate"));

// The result can be null, and the callers test for it: such rows keep their own id as key and get
// no entry among the products.
std::shared_ptr<TVKProduct> productOf(const TVKRow& row) {
    return platform::objectFromVariant<TVKProduct>(row.value(kProductKey));
}

}  // namespace

// The analyzer is held by reference and the store fronts as plain pointers that are not owned
// here, so both must outlive the calculation. The list and the cancel test are taken by value and
// moved in.
TVKGraphCalculation::TVKGraphCalculation(ProductAnalyzer& analyzer, QList<const StoreFront*> storeFronts, CancelTest cancelled,
                                         int calculation, bool rankingCalculation)
    : m_analyzer(analyzer),
      m_storeFronts(std::move(storeFronts)),
      m_cancelled(std::move(cancelled)),
      m_calculation(calculation),
      m_rankingCalculation(rankingCalculation) {}

// The scope number is the row index, so the rows must stay in the order of the scope numbers. Only
// row 0 offers the trend.
std::optional<QList<int>> TVKGraphCalculation::calculationTypesForDataScope(int scope) {
    static const QList<QList<int>> table = {
        {TVKGraphCalculationStandard, TVKGraphCalculationCumulative, TVKGraphCalculationTrend, TVKGraphCalculationRollingAverage},
        {TVKGraphCalculationStandard, TVKGraphCalculationCumulative, TVKGraphCalculationRollingAverage},
        {TVKGraphCalculationStandard, TVKGraphCalculationCumulative, TVKGraphCalculationRollingAverage},
        {TVKGraphCalculationStandard, TVKGraphCalculationCumulative, TVKGraphCalculationRollingAverage},
    };
    // Tested before the lookup because QList::at requires a valid index: -1 and 4 both end here.
    if (scope < 0 || scope >= table.size()) return std::nullopt;
    return table.at(scope);
}

std::optional<TVKPlotSet> TVKGraphCalculation::runCalculation() {
    // The ranking flag wins over the calculation kind, so a ranking run gives the same plot set
    // whatever kind was passed.
    if (m_rankingCalculation) return rankingPlotSetForStandardCalculation();
    switch (m_calculation) {
        case TVKGraphCalculationStandard:
            // A combined name asks for a single plot, which leaves nothing to rank, so it turns
            // the largest-plots path off. The test is for a null name: an empty but non-null one
            // still counts as set.
            if (m_largestPlotCount > 0 && m_combinedPlotName.isNull()) return plotSetOfLargestPlots();
            return plotSetForStandardCalculation();
        case TVKGraphCalculationTrend:
            return plotSetForTrendCalculation();
        case TVKGraphCalculationRollingAverage:
            return plotSetForRollingAverageOverUnits(m_rollingAverageScope);
        case TVKGraphCalculationCumulative:
            return plotSetForCumulativeCalculation();
        default:
            return std::nullopt;
    }
}

// --- Shared steps ---

ObjectId TVKGraphCalculation::keyForProduct(const std::shared_ptr<TVKProduct>& product, const ObjectId& own) const {
    // An in-app purchase without a parent keeps its own plot.
    if (m_sumInAppPurchases && product && product->isInAppPurchase())
        if (const auto parent = product->parent()) return parent->objectId();
    // Also reached with a null product or with summing turned off, so the rows then stay under the
    // id they were read with.
    return own;
}

// Maps each key to its dated sums. The first row of an id decides the product for all its rows.
// With purchases summed, an app and its purchases land under the app's id, and their values for
// the same date are added up.
TVKGraphCalculation::ValuesByProduct TVKGraphCalculation::valuesByProduct(const TVKRowsByObjectId& data,
                                                                          const QString& property) const {
    ValuesByProduct out;
    const TVKRowKey key = tvk_rowKey(property);
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        // Cancelling ends the loop with the entries gathered so far. The result does not show that
        // it is partial, so a caller that cares asks cancelled() itself.
        if (cancelled()) break;
        if (it.value().isEmpty()) continue;
        // The entry may already hold dates from the parent or from another of its purchases. It is
        // created even if no row turns out to have a date. The reference stays valid because
        // nothing else is added to the hash during the inner loop.
        PeriodValues& values = out[keyForProduct(productOf(it.value().first()), it.key())];
        for (const TVKRow& row : it.value()) {
            const std::optional<Date> date = row.date(kStartDateKey);
            if (!date) continue;
            // A missing figure counts as 0, yet its date is still entered as a period.
            const Decimal v = row.decimal(key).value_or(Decimal());
            // Rows mostly come in date order: a later date goes at the end directly.
            if (values.isEmpty() || values.lastKey() < *date) {
                // The end position as a hint spares the search through the map. The test above is
                // strict, so a repeated date never comes here and is added to below instead.
                values.insert(values.cend(), *date, v);
                continue;
            }
            // Reached for a date at or before the last one, as when a purchase follows its parent:
            // with 7 stored for a day and a purchase row of 5 for the same day, the entry becomes
            // 12.
            auto found = values.find(*date);
            if (found == values.end()) values.insert(*date, v);
            else *found += v;
        }
    }
    return out;
}

// Uses the same parent rule as keyForProduct, so that each key here matches a key of
// valuesByProduct. If one of them changes, the other must follow, or products would be plotted
// without their values.
TVKGraphCalculation::ProductsById TVKGraphCalculation::productsById(const TVKRowsByObjectId& data) const {
    ProductsById out;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (cancelled()) break;
        if (it.value().isEmpty()) continue;
        auto product = productOf(it.value().first());
        if (!product) continue;
        if (m_sumInAppPurchases && product->isInAppPurchase())
            if (const auto parent = product->parent()) product = parent;
        // An app and its summed purchases insert the same id, which leaves one entry and so one
        // plot for them.
        out.insert(product->objectId(), product);
    }
    return out;
}

// Most units first, then by name. Units of 30 for B, 30 for A and 50 for C give the order C, A, B.
// The pointers are dereferenced, so the list must hold no null.
void TVKGraphCalculation::sortProducts(QList<std::shared_ptr<TVKProduct>>& products) {
    // Each product's keys read once: a name or a total can cost the store a trip.
    struct Keyed {
        qint64 units;
        QString name;
        std::shared_ptr<TVKProduct> product;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(products.size()));
    for (const auto& p : products) {
        const auto totals = p->totals();
        // A product without totals, or with totals that have no unit count, sorts as if it had 0
        // units.
        keyed.push_back({totals ? totals->totalUnits().value_or(0) : 0, p->nameToDisplay(), p});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.units != b.units) return a.units > b.units;
        return a.name.compare(b.name) < 0;
    });
    // The list is rewritten in place. Both lists have the same length, and the pointers can be
    // moved out since the keys are not used again.
    for (qsizetype i = 0; i < products.size(); ++i) products[i] = std::move(keyed[size_t(i)].product);
}

// Adds a zero for each period from start to end that has no value yet. Values already present are
// left alone, also those outside the range.
void TVKGraphCalculation::fillDateDictionary(PeriodValues& values, int scope, const Date& start, const Date& end) {
    const platform::Calendar pacific = tvk_pacificUSCalendar();
    Date from = tvk_dateForStartOfDayWithDate(pacific, start);
    // A start within a day belongs to a day that is not whole, so filling begins on the next one:
    // March 3 at 10:00 gives March 4 at 0:00. A start at midnight is kept.
    if (from != start) from = tvk_dateForStartOfDayWithDate(pacific, kxf_dateByAddingDays(start, 1, pacific));
    const Date to = tvk_dateForEndOfDayWithDate(pacific, end);
    DateSeries dates;
    switch (scope) {
        case TVKDataScopeDay:
            dates = tvk_arrayOfDatesWithStartDate(pacific, from, to);
            break;
        case TVKDataScopeWeek:
            // Weeks, months and years step back to the beginning of the period that holds the
            // first day, since that is the date such a period is keyed by. With months, March 4
            // starts the series at March 1.
            dates = tvk_arrayOfWeeksWithStartDate(pacific, tvk_storeWeekDate(from), to);
            break;
        case TVKDataScopeMonth:
            dates = tvk_arrayOfMonthsWithStartDate(pacific, kxf_beginningOfMonthWithCalendar(from, pacific), to);
            break;
        case TVKDataScopeYear:
            dates = tvk_arrayOfYearsWithStartDate(pacific, kxf_beginningOfYearWithCalendar(from, pacific), to);
            break;
        default:
            // Thrown before the map is touched, so the caller's values are unchanged.
            throw KXException(QStringLiteral("TVKInvalidArgument"),
                              QStringLiteral("Unrecognized date scope filling data. (%1)").arg(scope));
    }
    // Without a date series there is nothing to fill, and the values stay as they came.
    if (!dates) return;
    for (const Date& d : *dates)
        if (!values.contains(d)) values.insert(d, Decimal());
}

// Fills an empty map and returns its keys, so the dates are ascending and are the same ones that
// the plots get from the filling step.
QList<Date> TVKGraphCalculation::dateArrayForDataScope(int scope, const Date& start, const Date& end) {
    PeriodValues values;
    fillDateDictionary(values, scope, start, end);
    return values.keys();
}

// Calls the block once per product in sorted order, with the periods already filled. The values
// live in a local hash, so the block must copy what it wants to keep beyond the call.
void TVKGraphCalculation::forEachProduct(
    const TVKRowsByObjectId& data, const QString& property,
    const std::function<void(const std::shared_ptr<TVKProduct>&, const PeriodValues&)>& block) const {
    ValuesByProduct values = valuesByProduct(data, property);
    const ProductsById products = productsById(data);
    // The hash gives the products in no defined order, so sorting is what makes the order of the
    // plots dependable.
    QList<std::shared_ptr<TVKProduct>> ordered = products.values();
    sortProducts(ordered);
    for (const auto& product : ordered) {
        // Creates an empty entry if the product has no values; filling then turns it into a line
        // of zeros.
        PeriodValues& own = values[product->objectId()];
        fillDateDictionary(own, m_scope, m_start, m_end);
        block(product, own);
    }
}

// None means that there is no property to sum, while data without rows gives 0. Rows without a
// date are left out here just as in valuesByProduct.
std::optional<Decimal> TVKGraphCalculation::calcSumOfProperty(const QString& property, const TVKRowsByObjectId& data) const {
    if (property.isNull()) return std::nullopt;
    // Filled periods add 0, so the rows' values alone make the same sum.
    Decimal total;
    const TVKRowKey key = tvk_rowKey(property);
    for (const TVKRows& rows : data)
        for (const TVKRow& row : rows)
            if (row.date(kStartDateKey)) total += row.decimal(key).value_or(Decimal());
    return total;
}

namespace {

// The property's partner in the totals: its units when it is a revenue (first),
// else its revenue (second).
std::pair<QString, QString> displayKeysForProperty(const QString& property) {
    // The graph and the totals use different names for one figure. The name is swapped before the
    // partner is looked up, and swapped back when that figure is itself the partner, because the
    // rows are read by the graphed name.
    static const QString graphed = QStringLiteral("totalRevenueWithIAds");
    static const QString summaryName = QStringLiteral("totalRevenueWithRevenue");
    const QString key = property == graphed ? summaryName : property;
    const QString unitsKey = TVKReportSummary::detailKeyForRevenueKey(key);
    if (!unitsKey.isEmpty()) return {unitsKey, QString()};
    QString revenueKey = TVKReportSummary::revenueKeyForDetailKey(key);
    if (revenueKey == summaryName) revenueKey = graphed;
    // Both keys are empty when the property has no partner. At most one of the two is ever filled.
    return {QString(), revenueKey};
}

}  // namespace

// The sum of the graphed property comes from the caller, which already added it up while plotting,
// so only the partner is summed from the rows. The data must therefore be the same rows, read with
// the partner's figure included.
void TVKGraphCalculation::updateDisplayUnitsRevenueSum(const Decimal& sum, const QString& property,
                                                       const TVKRowsByObjectId& data) {
    const auto [unitsKey, revenueKey] = displayKeysForProperty(property);
    if (!unitsKey.isEmpty()) {
        m_displayRevenue = sum;
        m_displayUnits = calcSumOfProperty(unitsKey, data);
        return;
    }
    m_displayUnits = sum;
    // No partner gives no revenue at all, which the reader of displayRevenue can tell from a
    // revenue of 0.
    m_displayRevenue = revenueKey.isEmpty() ? std::nullopt : calcSumOfProperty(revenueKey, data);
}

void TVKGraphCalculation::addEventsToPlotSet(TVKPlotSet& set) const {
    if (m_skipEvents) return;
    for (const auto& object : m_analyzer.eventsForProductIds(m_productIds, m_start, m_end)) {
        const auto event = std::dynamic_pointer_cast<TVKEvent>(object);
        if (!event) continue;
        set.addAnnotation(TVKXValue(event->start()), event->name(), TVKEvent::imageNameForEventType(event->eventType()));
    }
}

// Gives a graph without data one unnamed plot of zeros over the same dates a real plot would have.
void TVKGraphCalculation::fillPlotSetIfEmpty(TVKPlotSet& set) const {
    if (!set.plots().isEmpty()) return;
    TVKPlotValues zeros;
    for (const Date& d : dateArrayForDataScope(m_scope, m_start, m_end)) zeros.insert(TVKXValue(d), Decimal());
    set.addPlot(QStringLiteral(""), std::move(zeros));
}

// The start is a parameter because the rolling average reads from before the graphed range. The
// end, scope and ids come from the members.
TVKRowsByObjectId TVKGraphCalculation::salesData(const Date& start) const {
    if (combinesProducts()) {
        // Only the figures the graph and its totals show are summed.
        const auto [unitsKey, revenueKey] = displayKeysForProperty(m_property);
        // The partner must be requested along with the property: a figure that was not read counts
        // as 0 in calcSumOfProperty, and the displayed total would be wrong.
        QStringList figures = {m_property};
        for (const QString& key : {unitsKey, revenueKey})
            if (!key.isEmpty()) figures << key;
        return m_analyzer.summedDataForProductIds(m_productIds, start, m_end, m_scope, figures).value_or(TVKRowsByObjectId());
    }
    return m_analyzer.dataForProductIds(m_productIds, start, m_end, m_scope).value_or(TVKRowsByObjectId());
}

TVKGraphCalculation::PeriodValues TVKGraphCalculation::combinedValues(const TVKRowsByObjectId& data) const {
    // Summed rows belong to no single product and are looked up under the default ObjectId. If
    // there is no such entry, the empty map is filled with zeros.
    PeriodValues values = valuesByProduct(data, m_property).value(ObjectId());
    fillDateDictionary(values, m_scope, m_start, m_end);
    return values;
}

namespace {

TVKPlotValues plotValues(const TVKGraphCalculation::PeriodValues& values) {
    TVKPlotValues out;
    out.reserve(values.size());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) out.insert(TVKXValue(it.key()), it.value());
    return out;
}

}  // namespace

std::optional<TVKPlotSet> TVKGraphCalculation::plotSetForStandardCalculation() {
    TVKPlotSet set;
    addEventsToPlotSet(set);
    const TVKRowsByObjectId data = salesData(m_start);
    if (cancelled()) return std::nullopt;
    Decimal total;
    if (combinesProducts()) {
        // Without rows no combined plot is added, so the empty set gets the unnamed zero plot
        // below.
        if (!data.isEmpty()) {
            const PeriodValues values = combinedValues(data);
            set.addPlot(m_combinedPlotName, plotValues(values));
            for (const Decimal& v : values) total += v;
        }
    } else {
        forEachProduct(data, m_property, [&](const std::shared_ptr<TVKProduct>& product, const PeriodValues& values) {
            auto plot = set.addPlot(product->nameToDisplay(), plotValues(values));
            if (const auto color = product->nativeGraphColor()) plot->setColor(*color);
            // Adds up the filled values in plot order; the filled zeros do not change the sum.
            for (const Decimal& v : values) total += v;
        });
    }
    updateDisplayUnitsRevenueSum(total, m_property, data);
    fillPlotSetIfEmpty(set);
    return set;
}

namespace {

// Adds the rows' values of the key into their periods.
void addRowsByPeriod(const TVKRows& rows, TVKRowKey key, TVKGraphCalculation::PeriodValues& values) {
    // Indexing creates a missing period with 0 before adding, so rows may come in any order and
    // repeat a date.
    for (const TVKRow& row : rows)
        if (const std::optional<Date> date = row.date(kStartDateKey)) values[*date] += row.decimal(key).value_or(Decimal());
}

}  // namespace

// Ranks the products by their sum over the range, keeps the first ones as plots and adds the
// others into one. The two ways of getting the sums meet in byKey, and the later steps branch on
// storeSums again to get the periods.
std::optional<TVKPlotSet> TVKGraphCalculation::plotSetOfLargestPlots() {
    TVKPlotSet set;
    addEventsToPlotSet(set);
    const auto [unitsKey, revenueKey] = displayKeysForProperty(m_property);
    const QString counterpart = unitsKey.isEmpty() ? revenueKey : unitsKey;
    QStringList figures = {m_property};
    if (!counterpart.isEmpty()) figures << counterpart;
    const TVKRowKey propertyKey = tvk_rowKey(m_property);
    const TVKRowKey counterpartKey = tvk_rowKey(counterpart);

    // Each product's sum over the range: summed by the store when amounts convert at
    // one rate; otherwise each period converts at its own date's rate, so the periods
    // are read (the wanted figures only) and summed here in the order the full set
    // sums them (decimal division rounds, so the order shows in the last digit).
    struct Ranked {
        std::shared_ptr<TVKProduct> product;
        Decimal sum;
        TVKProductIds members;
    };
    QHash<ObjectId, Ranked> byKey;
    Decimal counterpartTotal;
    const bool storeSums = m_analyzer.readsAmountsAsStored();
    TVKRowsByObjectId rows;
    ValuesByProduct values;
    if (storeSums) {
        const QHash<ObjectId, TVKRow> totals =
            m_analyzer.rangeTotalsForProductIds(m_productIds, m_start, m_end, m_scope, figures);
        for (auto it = totals.constBegin(); it != totals.constEnd(); ++it) {
            // Added before the product is looked up, so the partner's total also covers ids for
            // which no product is found.
            counterpartTotal += it.value().decimal(counterpartKey).value_or(Decimal());
            auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(m_analyzer.context(), it.key()));
            if (!product) continue;
            const ObjectId key = keyForProduct(product, it.key());
            // The key differs from the id only if keyForProduct found a parent, so parent() is not
            // null here.
            if (key != it.key()) product = product->parent();
            Ranked& ranked = byKey[key];
            ranked.product = product;
            // Purchases add to their parent before ranking: an app with 100 and its purchase with
            // 40 rank as one product with 140.
            ranked.sum += it.value().decimal(propertyKey).value_or(Decimal());
            // Keeps the ids as read, not the parent's, because the periods are later requested by
            // these ids and merged once more by valuesByProduct.
            ranked.members << it.key();
        }
    } else {
        rows = m_analyzer.dataForProductIds(m_productIds, m_start, m_end, m_scope, figures).value_or(TVKRowsByObjectId());
        values = valuesByProduct(rows, m_property);
        const ProductsById products = productsById(rows);
        // The members stay empty on this path. All periods are already in memory, so no second
        // read needs the ids.
        for (auto it = products.constBegin(); it != products.constEnd(); ++it) {
            Ranked& ranked = byKey[it.key()];
            ranked.product = it.value();
            for (const Decimal& v : values.value(it.key())) ranked.sum += v;
        }
        if (!counterpart.isEmpty()) counterpartTotal = calcSumOfProperty(counterpart, rows).value_or(Decimal());
    }
    if (cancelled()) return std::nullopt;

    // The products in their order, then by sum: what ranking the full set's plots gives.
    QList<std::shared_ptr<TVKProduct>> ordered;
    for (const Ranked& ranked : byKey) ordered << ranked.product;
    sortProducts(ordered);
    Decimal total;
    for (const auto& product : ordered) {
        if (storeSums) total += byKey.value(product->objectId()).sum;
        else
            for (const Decimal& v : values.value(product->objectId())) total += v;
    }
    // The sort is stable, so products with equal sums keep their order by units and name.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const auto& a, const auto& b) {
        return byKey.value(a->objectId()).sum.toDouble() > byKey.value(b->objectId()).sum.toDouble();
    });
    // With a limit of 3 and sums of 50, 40, 20, 10 and 5, the first three are kept and the other
    // plot adds up to 15. With a limit of 10 all five are kept, and there is no other plot.
    const qsizetype kept = std::min(m_largestPlotCount, ordered.size());
    TVKProductIds keptIds, restIds;
    for (qsizetype i = 0; i < ordered.size(); ++i)
        (i < kept ? keptIds : restIds) << byKey.value(ordered.at(i)->objectId()).members;

    // The periods of the largest, and the rest summed per period.
    PeriodValues other;
    if (storeSums) {
        // Each list of ids is read only if it holds something: with all products kept, the second
        // read is skipped.
        if (!keptIds.isEmpty())
            values = valuesByProduct(
                m_analyzer.dataForProductIds(keptIds, m_start, m_end, m_scope, {m_property}).value_or(TVKRowsByObjectId()),
                m_property);
        if (!restIds.isEmpty())
            addRowsByPeriod(m_analyzer.summedDataForProductIds(restIds, m_start, m_end, m_scope, {m_property})
                                .value_or(TVKRowsByObjectId())
                                .value(ObjectId()),
                            propertyKey, other);
    } else {
        for (qsizetype i = kept; i < ordered.size(); ++i) {
            const PeriodValues own = values.value(ordered.at(i)->objectId());
            for (auto it = own.constBegin(); it != own.constEnd(); ++it) other[it.key()] += it.value();
        }
    }
    if (cancelled()) return std::nullopt;
    for (qsizetype i = 0; i < kept; ++i) {
        const auto& product = ordered.at(i);
        PeriodValues& own = values[product->objectId()];
        fillDateDictionary(own, m_scope, m_start, m_end);
        // Gives the other plot each date of the kept plots, with its own value where it has one
        // and 0 where it has none.
        for (auto it = own.constBegin(); it != own.constEnd(); ++it) other.insert(it.key(), other.value(it.key()));
        auto plot = set.addPlot(product->nameToDisplay(), plotValues(own));
        if (const auto color = product->nativeGraphColor()) plot->setColor(*color);
    }
    if (ordered.size() > kept) {
        fillDateDictionary(other, m_scope, m_start, m_end);
        auto plot = set.addPlot(TVKPlotSet::otherName(), plotValues(other));
        // The last palette colour marks the other plot. The test is needed because last() requires
        // a list that is not empty.
        if (!set.palette().isEmpty()) plot->setColor(set.palette().last());
    }
    set.setLargestPlotCount(m_largestPlotCount);
    // Follows the rule of updateDisplayUnitsRevenueSum, but with the partner total gathered during
    // ranking, since on the store path there are no rows of all products to sum.
    if (unitsKey.isEmpty()) {
        m_displayUnits = total;
        m_displayRevenue = revenueKey.isEmpty() ? std::nullopt : std::optional<Decimal>(counterpartTotal);
    } else {
        m_displayRevenue = total;
        m_displayUnits = counterpartTotal;
    }
    fillPlotSetIfEmpty(set);
    return set;
}
