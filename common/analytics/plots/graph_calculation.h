#pragma once
// Turns stored sales, revenue, ad or ranking figures of a selection of products
// into a plot set over a date range: one plot per product keyed by the start of
// each day, week, month or year (empty periods filled with 0), the products'
// events as annotations, and the range's revenue and unit totals.
//
// One object computes one graph once, on the queue of the analyzer's context,
// inside a background operation; the operation's cancellation is polled through
// the given test. Periods are those of the US Pacific calendar; a week starts on
// the store week's Monday (tvk_storeWeekDate), never on the locale's first weekday,
// so filled periods are the very dates the analyzer's rows carry.

#include "common/analytics/plots/tvk_plot.h"
#include "common/analytics/product_analyzer.h"

#include <QMap>

#include <functional>
#include <optional>

class TVKProduct;

enum TVKGraphCalculationType : int {
    TVKGraphCalculationStandard = 0,
    TVKGraphCalculationTrend = 1,
    TVKGraphCalculationRollingAverage = 2,
    TVKGraphCalculationCumulative = 3,
};

class TVKGraphCalculation {
public:
    using CancelTest = std::function<bool()>;
    using PeriodValues = QMap<platform::Date, platform::Decimal>;
    using ValuesByProduct = QHash<platform::store::ObjectId, PeriodValues>;
    using ProductsById = QHash<platform::store::ObjectId, std::shared_ptr<TVKProduct>>;

    static constexpr int kChartLength = 400;
    static inline const QString kPinPlotName = QStringLiteral("PIN");

    TVKGraphCalculation(ProductAnalyzer& analyzer, QList<const StoreFront*> storeFronts, CancelTest cancelled, int calculation,
                        bool rankingCalculation);
    static TVKGraphCalculation salesCalculation(ProductAnalyzer& analyzer, CancelTest cancelled, int calculation) {
        return TVKGraphCalculation(analyzer, {}, std::move(cancelled), calculation, false);
    }
    static TVKGraphCalculation rankingsCalculation(ProductAnalyzer& analyzer, QList<const StoreFront*> storeFronts,
                                                   CancelTest cancelled, int calculation) {
        return TVKGraphCalculation(analyzer, std::move(storeFronts), std::move(cancelled), calculation, true);
    }

    // Kinds offered for a data scope, in display order; none outside 0 to 3.
    static std::optional<QList<int>> calculationTypesForDataScope(int scope);
    static bool calculationUsesDates(int calculation) { return calculation != TVKGraphCalculationTrend; }

    void setProductIds(const TVKProductIds& ids) { m_productIds = ids; }
    void setPropertyToGraph(const QString& key) { m_property = key; }
    void setStartDate(const platform::Date& date) { m_start = date; }
    void setEndDate(const platform::Date& date) { m_end = date; }
    void setDataScope(int scope) { m_scope = scope; }
    void setRollingAverageScope(quint64 periods) { m_rollingAverageScope = periods; }
    void setSkipEvents(bool skip) { m_skipEvents = skip; }
    void setSumInAppPurchases(bool sum) { m_sumInAppPurchases = sum; }
    // The standard and cumulative graphs of several products as one plot of this
    // name, summed by the store per period (what combining the products' plots
    // gives); a null name keeps one plot per product.
    void setCombinedPlotName(const QString& name) { m_combinedPlotName = name; }
    // The standard graph of products apart as its n largest plots by sum, largest
    // first, and the rest summed per period as "Other" (TVKPlotSet::plotSetWithPlotCount
    // of the full set): products are ranked by their sums over the range first, so
    // periods are read only for the n largest and, summed, for the rest. 0: every plot.
    void setLargestPlotCount(qsizetype n) { m_largestPlotCount = n; }
    bool isRankingsCalculation() const { return m_rankingCalculation; }
    int calculation() const { return m_calculation; }

    // The plot set, or none (cancelled, or an unknown kind). Throws KXException
    // ("TVKInvalidArgument") for a data scope outside 0 to 3.
    std::optional<TVKPlotSet> runCalculation();
    const std::optional<platform::Decimal>& displayRevenue() const { return m_displayRevenue; }
    const std::optional<platform::Decimal>& displayUnits() const { return m_displayUnits; }

    // --- Shared steps ---
    ValuesByProduct valuesByProduct(const TVKRowsByObjectId& data, const QString& property) const;
    ProductsById productsById(const TVKRowsByObjectId& data) const;
    static void sortProducts(QList<std::shared_ptr<TVKProduct>>& products);
    // Fills empty periods with 0 in the Pacific calendar (see above).
    static void fillDateDictionary(PeriodValues& values, int scope, const platform::Date& start, const platform::Date& end);
    static QList<platform::Date> dateArrayForDataScope(int scope, const platform::Date& start, const platform::Date& end);
    void forEachProduct(const TVKRowsByObjectId& data, const QString& property,
                        const std::function<void(const std::shared_ptr<TVKProduct>&, const PeriodValues&)>& block) const;
    std::optional<platform::Decimal> calcSumOfProperty(const QString& property, const TVKRowsByObjectId& data) const;
    void updateDisplayUnitsRevenueSum(const platform::Decimal& sum, const QString& property, const TVKRowsByObjectId& data);
    void addEventsToPlotSet(TVKPlotSet& set) const;
    void fillPlotSetIfEmpty(TVKPlotSet& set) const;

    // --- Series ---
    std::optional<TVKPlotSet> plotSetForStandardCalculation();
    std::optional<TVKPlotSet> plotSetOfLargestPlots();
    std::optional<TVKPlotSet> plotSetForTrendCalculation();
    std::optional<TVKPlotSet> plotSetForRollingAverageOverUnits(quint64 units);
    std::optional<TVKPlotSet> plotSetForCumulativeCalculation();
    TVKPlotSet rankingPlotSetForStandardCalculation();
    void addRankingData(const TVKObjectsByObjectId& data, TVKPlotSet& set) const;
    // The date moved back (units - 1) periods of the scope, Los Angeles calendar.
    static std::optional<platform::Date> dateForAverageWithDate(const platform::Date& date, int scope, quint64 units);

private:
    bool cancelled() const { return m_cancelled && m_cancelled(); }
    TVKRowsByObjectId salesData(const platform::Date& start) const;
    bool combinesProducts() const {
        return !m_combinedPlotName.isNull() && m_productIds.size() > 1 &&
               (m_calculation == TVKGraphCalculationStandard || m_calculation == TVKGraphCalculationCumulative);
    }
    // The combined plot's values: the summed rows' periods, filled.
    PeriodValues combinedValues(const TVKRowsByObjectId& data) const;
    platform::store::ObjectId keyForProduct(const std::shared_ptr<TVKProduct>& product,
                                            const platform::store::ObjectId& own) const;

    ProductAnalyzer& m_analyzer;
    QList<const StoreFront*> m_storeFronts;
    CancelTest m_cancelled;
    int m_calculation = 0;
    bool m_rankingCalculation = false;
    bool m_skipEvents = false;
    bool m_sumInAppPurchases = false;
    int m_scope = 0;
    TVKProductIds m_productIds;
    QString m_property;
    platform::Date m_start, m_end;
    quint64 m_rollingAverageScope = 0;
    QString m_combinedPlotName;
    qsizetype m_largestPlotCount = 0;
    std::optional<platform::Decimal> m_displayRevenue, m_displayUnits;
};
