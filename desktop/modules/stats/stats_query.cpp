/*
 * Turns an account's cached product totals and stored rankings into the values the Stats cards
 * show. tvk_loadStats is the full path: it fetches the products with revenue and those with units,
 * gives each list to two plot builders, then adds the ranking summaries and the account's sums.
 * The plot builders share one LoadReads, which caches what several of them need, and each fills a
 * Building, which maps products to keys and cuts the set at the end. The range index picks the
 * attribute names, so one set of queries serves the six ranges. Managed objects are read while the
 * context is in use; the result carries plain values and images.
 */
#include "desktop/modules/stats/stats_query.h"

#include "desktop/modules/common/product_totals_sum.h"

#include "common/analytics/product_analyzer.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_product_totals.h"

#include "common/money/decimal_sum.h"

#include <QCoreApplication>

using platform::Decimal;
using platform::store::ObjectId;

namespace {

// The first argument is the translation context, a plain string that has to match the one in the
// translation tables. Under another context Qt finds no entry and returns the English source text.
QString statsText(const char* text) { return QCoreApplication::translate("TVKStatsViewController", text); }

// A product without a cached value for the attribute counts as zero, so it can still be given a
// place in a series.
Decimal totalsDecimal(const TVKProduct& product, const QString& attribute) {
    return tvk_totalsValue(product.totals(), attribute).value_or(Decimal());
}

// Zero when the product has no totals object, and also when the stored value does not convert to
// an integer, since toLongLong then returns 0.
qint64 totalsUnits(const TVKProduct& product, const QString& attribute) {
    const auto totals = product.totals();
    return totals ? totals->valueForKey(attribute).toLongLong() : 0;
}

// What one load reads more than once, read once: the account's cached totals in one
// fetch (a fault fills one object per trip to the store), the in-app purchases by
// their parent, and each product's shown name (it counts the products of its name).
// Held for the whole load, so the context keeps these objects and every list of the
// load shares them.
struct LoadReads {
    ManagedObjectContextPtr context;
    ObjectId accountId;
    // No method reads this list. Holding the objects is its purpose, so that product->totals()
    // meets objects already filled.
    ManagedObjectList totals;
    // Unset means not fetched yet, while an empty table means fetched and nothing found. A load
    // that never asks for in-app revenue does not pay for this fetch.
    std::optional<QHash<ObjectId, QList<std::shared_ptr<TVKProduct>>>> purchasesByParent;
    QHash<ObjectId, QString> names;

    LoadReads(ManagedObjectContextPtr c, const ObjectId& account) : context(std::move(c)), accountId(account) {
        // Without a context or an account nothing is fetched and the caches stay empty. The
        // product queries return no products in these cases, so the other methods are not reached.
        if (!context || accountId.isNull()) return;
        // A failed fetch is tolerated: the list stays empty and the totals are then reached
        // through each product, more slowly but with the same figures.
        if (const auto found =
                tvk_findInContext(QStringLiteral("TVKProductTotals"), context, QStringLiteral("product.connectAccount == %@"),
                                  {QVariant::fromValue(accountId)}))
            totals = *found;
    }

    // The name is worked out at the first request and kept by object id, so a product that appears
    // in the grossing bars and in both pies is named once. It returns a copy because a later
    // insert may move the table's entries.
    QString nameOf(const std::shared_ptr<TVKProduct>& product) {
        auto found = names.constFind(product->objectId());
        if (found == names.constEnd()) found = names.insert(product->objectId(), product->nameToDisplay());
        return *found;
    }

    // The sum of the key over the product's in-app purchases' totals.
    Decimal inAppRevenue(const TVKProduct& product, const QString& key) {
        if (!purchasesByParent) {
            // The table is set before the fetch, so a fetch that fails or finds nothing is not
            // repeated for each further product of the load.
            purchasesByParent.emplace();
            const auto found = tvk_findInContext<TVKProduct>(context, QStringLiteral("parent.connectAccount == %@"),
                                                             {QVariant::fromValue(accountId)});
            // Grouping by parent id takes one pass over the account's purchases and replaces a
            // query per product. A purchase whose parent cannot be reached is left out.
            for (const auto& purchase : found.value_or(QList<std::shared_ptr<TVKProduct>>()))
                if (const auto parent = purchase->parent()) (*purchasesByParent)[parent->objectId()] << purchase;
        }
        QList<std::optional<Decimal>> values;
        // value() gives an empty list for a product with no purchases, so such a product needs no
        // case of its own.
        for (const auto& purchase : purchasesByParent->value(product.objectId()))
            values << tvk_totalsValue(purchase->totals(), key);
        return tvk_sum(values);
    }
};

// The loads run on store queues that can still be working while the process ends, so
// the tables they read are never destroyed (a static's destructor would run under them).
const QVariantList& inAppTypes() {
    static const auto* types = new QVariantList{TVKProduct::kTypeInAppPurchase, TVKProduct::kTypeInAppSubscription};
    return *types;
}

// Fetches visible products by the given predicate, ordered first by the named attribute of their
// totals. The sort attribute comes without its "totals." prefix, which is added here.
QList<std::shared_ptr<TVKProduct>> fetchProducts(const ManagedObjectContextPtr& context, const QString& format,
                                                 const QVariantList& arguments, const QString& sortAttribute) {
    if (!context) return {};
    platform::Error error;
    const auto found = tvk_findInContext(TVKProduct::tvk_entityName(), context, {QStringLiteral("totals")},
                                         {{QStringLiteral("totals.") + sortAttribute, false}, {QStringLiteral("name"), false}},
                                         format, arguments, &error);
    // A failed fetch is logged and then looks like an empty result, so the builders return no plot
    // set and the card is treated as having no data.
    if (!found) {
        qWarning("Stats: product fetch failed: %s", qPrintable(error.debugString()));
        return {};
    }
    return tvk_typed<TVKProduct>(*found);
}

// The x value's shown name; the products' names are captured by value, so the
// formatter works on any thread and outlives the context.
TVKPlotSet::XFormatter nameFormatter(const QHash<QString, QString>& names) {
    return [names](const TVKXValue& x) {
        // "Other" is not a product key and has no entry in the names, so it is answered before the
        // look-up. A key without a name is shown as it is.
        if (x.isText() && x.text() == kTVKOtherName) return TVKPlotSet::otherName();
        return names.value(x.text(), x.text());
    };
}

// Collects one plot set. Call add for each product and use the key it returns in the plot values,
// then addPlot for each series, and finish last, because names and icons are found again through
// these keys. The LoadReads is held by reference and must outlive the Building.
struct Building {
    LoadReads& reads;
    TVKPlotSet set;
    QHash<QString, QString> names;
    QHash<QString, std::shared_ptr<TVKProduct>> products;

    // The sort style is set before any plot is added, so that the cut in finish keeps the largest
    // sums and not the first products fetched.
    explicit Building(LoadReads& r) : reads(r) { set.setSortStyle(TVKPlotSet::BySumDescending); }
    QString add(const std::shared_ptr<TVKProduct>& product) {
        const QString key = tvk_statsProductKey(product->objectId());
        names.insert(key, reads.nameOf(product));
        products.insert(key, product);
        return key;
    }
    // Cuts the set to five values and "Other", and gives the shown products their icons.
    TVKStatsPlots finish(bool icons) {
        // With eight products the cut leaves five of them and "Other"; what follows has to be set
        // on this derived set, not on the full one.
        TVKStatsPlots out{set.plotSetWithValueCount(5), {}};
        // Derived sets do not carry the x formatter over. It keeps the names of the
        // products shown, not of the thousands the set was cut from.
        QHash<QString, QString> shownNames;
        for (const TVKXValue& x : out.plotSet.plotLabels()) {
            // An x value that is not text cannot be a product key, and "Other" is not found in the
            // names. Both are passed over, and the formatter deals with "Other" itself.
            const auto it = x.isText() ? names.constFind(x.text()) : names.cend();
            if (it != names.cend()) shownNames.insert(it.key(), it.value());
        }
        out.plotSet.setXFormatter(nameFormatter(shownNames));
        if (!icons) return out;
        for (const TVKXValue& x : out.plotSet.plotLabels()) {
            const auto product = products.value(x.text());
            // "Other" stands for several products, so it has no icon.
            if (!product) continue;
            // The set stores just the image's name, which is the product key, and the picture goes
            // into out.icons under the same name. The two must stay equal for the graph to find
            // its picture. Icons are read here, after the cut, so products folded into "Other" do
            // not have theirs loaded.
            out.plotSet.setImage(x.text(), x, product->isIosApp());
            out.icons.insert(x.text(), product->icon());
        }
        return out;
    }
};

// Zero and negative values do not count: a series of 0 and -3 gives false, one of 0, -3 and 2
// gives true. An empty series gives false.
bool anyPositive(const TVKPlotValues& values) {
    for (const Decimal& v : values)
        if (v.toDouble() > 0) return true;
    return false;
}

// Builds one series with a slice per product, from units or from revenue. The list must come from
// the matching query, as this function does not filter it.
TVKStatsPlots piePlots(LoadReads& reads, const QList<std::shared_ptr<TVKProduct>>& products, bool downloads, int range) {
    const auto& keys = TVKStatsDateRanges::keyPathsForDateRange(range);
    Building b(reads);
    TVKPlotValues values;
    for (const auto& product : products) {
        // For revenue, a product with 12.00 of its own and purchases worth 3.00 gets a slice of
        // 15.00. For units its own count stands alone, without those of its purchases.
        const QString key = b.add(product);
        // The product's own figure with its in-app purchases'.
        values.insert(key, downloads ? Decimal::fromInt64(totalsUnits(*product, keys["totalUnits"]))
                                     : tvk_sum(QList<std::optional<Decimal>>{
                                           tvk_totalsValue(product->totals(), keys["totalRevenueWithIAds"]),
                                           reads.inAppRevenue(*product, keys["totalRevenue"])}));
        // The colour is tied to the product key, so it follows the product and not its position. A
        // product without a colour of its own gets no entry.
        if (const auto color = product->nativeGraphColor()) b.set.setColor(*color, key);
    }
    b.set.addPlot(statsText("Sales"), values);
    return b.finish(false);
}

}  // namespace

// --- Ranges ---

QList<int> TVKStatsDateRanges::dateRanges() { return {0, 1, 2, 3, 4, 5}; }

// The comparison is made in 64 bits before the value is narrowed. A stored 4294967299 therefore
// reads as 0, where narrowing first would have turned it into 3.
int TVKStatsDateRanges::validDateRange(qint64 index) { return index >= 0 && index <= 5 ? int(index) : 0; }

QString TVKStatsDateRanges::titleForDateRange(int range) {
    static const char* const titles[] = {"Past Seven Days", "Past Two Weeks", "Past Month",
                                         "Past Six Months", "Past Year",      "All Time"};
    // The index is made valid first, so the look-up stays inside the six titles, whose order is
    // that of the range numbers.
    return statsText(titles[validDateRange(range)]);
}

// Returns a reference into a table built once and kept for the life of the process, so callers may
// hold it. A key that is not in the table gives an empty attribute name and no error, so new keys
// must be added to both blocks below.
const QHash<QString, QString>& TVKStatsDateRanges::keyPathsForDateRange(int range) {
    static const auto* tables = [] {  // never destroyed: see inAppTypes
        auto* out = new QList<QHash<QString, QString>>;
        // The order of the prefixes is the range number, 0 to 4. Range 1 with "iAdRevenue" gives
        // "last14DaysIAdRevenue". The sixth table, appended after the loop, is written out because
        // its attribute names do not follow the prefix pattern.
        for (const char* prefix : {"last7Days", "last14Days", "lastMonth", "last6Months", "lastYear"}) {
            const QString p = QString::fromLatin1(prefix);
            *out << QHash<QString, QString>{{"totalRevenue", p + "TotalRevenue"},
                                            {"totalRevenueWithIAds", p + "TotalRevenueWithIAds"},
                                            {"totalUnits", p + "TotalUnits"},
                                            {"iAdRevenue", p + "IAdRevenue"},
                                            {"revenueFromInAppPurchases", p + "OfRevenueFromInAppPurchases"},
                                            {"revenueIncludingInAppPurchases", p + "OfRevenueIncludingInAppPurchases"}};
        }
        *out << QHash<QString, QString>{{"totalRevenue", "totalRevenue"},
                                        {"totalRevenueWithIAds", "totalRevenueWithIAds"},
                                        {"totalUnits", "totalUnits"},
                                        {"iAdRevenue", "totalIAdRevenue"},
                                        {"revenueFromInAppPurchases", "totalRevenueFromInAppPurchases"},
                                        {"revenueIncludingInAppPurchases", "totalRevenueIncludingInAppPurchases"}};
        return out;
    }();
    return (*tables)[validDateRange(range)];
}

QString TVKStatsDateRanges::noRevenueTitleForDateRange(int range) {
    static const char* const titles[] = {"No revenue for the past 7 days", "No revenue for the past 14 days",
                                         "No revenue for the past month",  "No revenue for the past 6 months",
                                         "No revenue for the past year",   "No revenue to show"};
    return statsText(titles[validDateRange(range)]);
}

QString TVKStatsDateRanges::noSalesTitleForDateRange(int range) {
    static const char* const titles[] = {"No sales for the past 7 days", "No sales for the past 14 days",
                                         "No sales for the past month",  "No sales for the past 6 months",
                                         "No sales for the past year",   "No sales to show"};
    return statsText(titles[validDateRange(range)]);
}

// The end day belongs to the range, so seven days are the end date less 6: an end of 20 March
// starts on 14 March. Any number outside 0 to 4 gives a null date, which tvk_statsRankingSummaries
// replaces with a real start.
platform::Date TVKStatsDateRanges::startDateForDateRange(int range, const platform::Date& endDate) {
    switch (range) {
        case 0:
            return kxf_dateBySubtractingDays(endDate, 6);
        case 1:
            return kxf_dateBySubtractingDays(endDate, 13);
        case 2:
            return kxf_dateBySubtractingMonths(endDate, 1);
        case 3:
            return kxf_dateBySubtractingMonths(endDate, 5);
        case 4:
            return kxf_dateBySubtractingYears(endDate, 1);
        default:
            return platform::Date();
    }
}

// --- Products ---

// The key number alone: a catalogue's thousands of keys are held while the sets are made.
QString tvk_statsProductKey(const ObjectId& productId) {
    // A temporary id belongs to an object not yet saved and has no lasting key number, so its URI
    // is used.
    return productId.isTemporary() ? productId.uriRepresentation() : QString::number(productId.primaryKey());
}

QList<std::shared_ptr<TVKProduct>> tvk_statsProductsWithRevenue(const ManagedObjectContextPtr& context, const ObjectId& accountId,
                                                                int range) {
    if (accountId.isNull()) return {};
    const auto& keys = TVKStatsDateRanges::keyPathsForDateRange(range);
    // The arguments fill the placeholders in order: account, excluded types, the product's own
    // key, its purchases' key. A free app with no revenue of its own but 4.99 from purchases is
    // therefore listed. The sort looks at the product's own revenue alone; the final order comes
    // from the plot set, which sorts by the sum.
    return fetchProducts(context,
                         QStringLiteral("(connectAccount == %@) AND hiddenApp == NO AND NOT (productTypeIdentifier IN %@) "
                                        "AND (totals.%K > 0 OR inAppPurchases.totals.@sum.%K > 0)"),
                         {QVariant::fromValue(accountId), inAppTypes(), keys["totalRevenueWithIAds"], keys["totalRevenue"]},
                         keys["totalRevenueWithIAds"]);
}

QList<std::shared_ptr<TVKProduct>> tvk_statsProductsWithDownloads(const ManagedObjectContextPtr& context,
                                                                  const ObjectId& accountId, int range) {
    if (accountId.isNull()) return {};
    const QString units = TVKStatsDateRanges::keyPathsForDateRange(range)["totalUnits"];
    // Here the purchases' units do not bring a product in: an app with no units in the range is
    // left out even if its purchases sold.
    return fetchProducts(context,
                         QStringLiteral("(connectAccount == %@) AND hiddenApp == NO AND NOT (productTypeIdentifier IN %@) "
                                        "AND (totals.%K > 0)"),
                         {QVariant::fromValue(accountId), inAppTypes(), units}, units);
}

// --- Plot sets ---

namespace {

// Builds up to three series over the same product keys, so that one product's app sales, purchases
// and ads share one x value. No products gives no plot set, which differs from a set with no
// series.
std::optional<TVKStatsPlots> topGrossingPlots(LoadReads& reads, const QList<std::shared_ptr<TVKProduct>>& products, int range) {
    if (products.isEmpty()) return std::nullopt;
    const auto& keys = TVKStatsDateRanges::keyPathsForDateRange(range);
    Building b(reads);
    TVKPlotValues sales, inApp, ads;
    for (const auto& product : products) {
        const QString key = b.add(product);
        sales.insert(key, totalsDecimal(*product, keys["totalRevenue"]));
        // Purchases are read with the plain revenue key, and ads form a separate series from the
        // product's own totals, so neither amount is mixed into the other.
        inApp.insert(key, reads.inAppRevenue(*product, keys["totalRevenue"]));
        ads.insert(key, totalsDecimal(*product, keys["iAdRevenue"]));
    }
    // A series takes part only when some product has it.
    if (anyPositive(sales)) b.set.addPlot(statsText("App Sales"), sales);
    // With sales of 10 and 4, purchases of 5 and 0 and no ad revenue, the set gets two series and
    // no iAds entry. The product without purchases keeps its zero in the second.
    if (anyPositive(inApp)) b.set.addPlot(statsText("In-app Purchases"), inApp);
    if (anyPositive(ads)) b.set.addPlot(statsText("iAds"), ads);
    return b.finish(true);
}

// One series of the products' own units, with icons. The list comes from the units query, so each
// product in it had a positive count when fetched.
std::optional<TVKStatsPlots> topSalesPlots(LoadReads& reads, const QList<std::shared_ptr<TVKProduct>>& products, int range) {
    if (products.isEmpty()) return std::nullopt;
    const QString units = TVKStatsDateRanges::keyPathsForDateRange(range)["totalUnits"];
    Building b(reads);
    TVKPlotValues values;
    for (const auto& product : products) values.insert(b.add(product), Decimal::fromInt64(totalsUnits(*product, units)));
    b.set.addPlot(statsText("Sales"), values);
    return b.finish(true);
}

std::optional<TVKStatsPlots> optionalPie(LoadReads& reads, const QList<std::shared_ptr<TVKProduct>>& products, bool downloads,
                                         int range) {
    if (products.isEmpty()) return std::nullopt;
    return piePlots(reads, products, downloads, range);
}

}  // namespace

std::optional<TVKStatsPlots> tvk_statsTopGrossingPlots(const ManagedObjectContextPtr& context, const ObjectId& accountId,
                                                       int range) {
    // Made before the products are fetched, so the totals are already held when they are read.
    // Each of these single-graph functions makes its own; tvk_loadStats shares one among the four
    // graphs.
    LoadReads reads(context, accountId);
    return topGrossingPlots(reads, tvk_statsProductsWithRevenue(context, accountId, range), range);
}

std::optional<TVKStatsPlots> tvk_statsRevenuePiePlots(const ManagedObjectContextPtr& context, const ObjectId& accountId,
                                                      int range) {
    LoadReads reads(context, accountId);
    return optionalPie(reads, tvk_statsProductsWithRevenue(context, accountId, range), false, range);
}

std::optional<TVKStatsPlots> tvk_statsUnitsPiePlots(const ManagedObjectContextPtr& context, const ObjectId& accountId,
                                                    int range) {
    LoadReads reads(context, accountId);
    return optionalPie(reads, tvk_statsProductsWithDownloads(context, accountId, range), true, range);
}

std::optional<TVKStatsPlots> tvk_statsTopSalesPlots(const ManagedObjectContextPtr& context, const ObjectId& accountId,
                                                    int range) {
    LoadReads reads(context, accountId);
    return topSalesPlots(reads, tvk_statsProductsWithDownloads(context, accountId, range), range);
}

// --- Rankings ---

QList<TVKAppRankingSummary> tvk_statsRankingSummaries(const ManagedObjectContextPtr& context, const ObjectId& accountId,
                                                      int range) {
    if (!context || accountId.isNull()) return {};
    // The range ends at the account's last ranking date and not today, so the summaries still
    // cover a full range when rankings have not been updated lately.
    const platform::Date end = TVKProduct::lastRankingDateForAccountId(accountId, context);
    platform::Date start = TVKStatsDateRanges::startDateForDateRange(range, end);
    // All Time has no start of its own: it begins at the first sale date found in the context, or
    // now if there is none.
    if (start.isNull()) {
        start = TVKProduct::firstSaleDateForAnyProductIncludingIadsWithContext(context);
        if (start.isNull()) start = platform::Date::now();
    }
    // In-app purchases are not excluded here, unlike in the sales queries, so their rankings are
    // summarised too.
    const auto products = tvk_findInContext<TVKProduct>(context, QStringLiteral("connectAccount == %@ AND hiddenApp == NO"),
                                                        {QVariant::fromValue(accountId)});
    if (!products || products->isEmpty()) return {};
    TVKProductIds ids;
    for (const auto& p : *products) ids << p->objectId();
    ProductAnalyzer analyzer(context);
    TVKAppRankingSummary::Rankings rankings;
    const TVKObjectsByObjectId grouped = analyzer.firstAndLastRanksForProductIds(ids, start, end);
    // Walking the ids, and not the grouped table, keeps the rankings in the order of the products.
    // An id without rankings gives an empty list, and objects of another type are dropped by the
    // cast.
    for (const ObjectId& id : ids)
        for (const auto& object : grouped.value(id))
            if (auto ranking = std::dynamic_pointer_cast<TVKRanking>(object)) rankings << ranking;
    return TVKAppRankingSummary::rankingSummariesFromRankings(rankings, start, end, false);
}

// --- The whole load ---

TVKStatsLoadResult tvk_loadStats(const ManagedObjectContextPtr& context, const TVKStatsLoadInput& input) {
    TVKStatsLoadResult result;
    // The range is stored before any early return, so even an empty result says which range it
    // answers for.
    result.dateRange = TVKStatsDateRanges::validDateRange(input.dateRange);
    if (!context || input.accountId.isNull()) return result;
    const int range = result.dateRange;
    // Each list is fetched once and serves two widgets.
    LoadReads reads(context, input.accountId);
    // Both lists are fetched on each load, because the caller chooses between revenue and units
    // cards only once it has the results.
    const auto withRevenue = tvk_statsProductsWithRevenue(context, input.accountId, range);
    const auto withDownloads = tvk_statsProductsWithDownloads(context, input.accountId, range);
    result.topGrossing = topGrossingPlots(reads, withRevenue, range);
    result.revenuePie = optionalPie(reads, withRevenue, false, range);
    result.unitsPie = optionalPie(reads, withDownloads, true, range);
    result.topSales = topSalesPlots(reads, withDownloads, range);
    result.rankingSummaries = tvk_statsRankingSummaries(context, input.accountId, range);

    // In-app purchases count with their own totals; hidden products do not.
    const auto& keys = TVKStatsDateRanges::keyPathsForDateRange(range);
    const auto predicate =
        platform::store::Predicate::parse(QStringLiteral("self.product.connectAccount == %@ AND self.product.hiddenApp == NO"),
                                          {QVariant::fromValue(input.accountId)});
    // If the predicate does not parse, the graphs and rankings are still returned, with revenue
    // and units left at zero.
    if (!predicate) return result;
    // This sums totals objects, not listed products. An app with 100 units whose purchases sold 20
    // counts 120 here, while the units pie shows 100 for it.
    const TVKProductTotalsSum sum = tvk_sumProductTotals(context, *predicate, keys["totalRevenueWithIAds"], keys["totalUnits"]);
    result.revenue = sum.revenue.value_or(Decimal());
    result.units = sum.units.value_or(0);
    return result;
}
