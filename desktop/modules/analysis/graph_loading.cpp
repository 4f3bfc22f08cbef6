/*
 * Turns the tab's choices into a graph in separate stages. A request captures the choices, the
 * analyzer computes a plot set and totals from it, shaping makes a copy for drawing, and the value
 * texts are then attached to that copy. Computation reads the request instead of the live choices,
 * so later picks do not alter a graph under way. Shaping and texts work on a finished set, so
 * changing colours, ticked ranks or rounding needs no new fetch.
 */
#include "desktop/modules/analysis/graph_loading.h"

#include "desktop/modules/analysis/graph_choices.h"

#include "common/analytics/plots/graph_calculation.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/product_group.h"
#include "common/model/tvk_product.h"
#include "common/money/currency_converter.h"

#include "platform/foundation/date_formatter.h"
#include "platform/foundation/number_formatter.h"

#include <QCoreApplication>
#include <QSet>

// Dates and product ids are copied in, while the store front stays a borrowed pointer that must
// outlive the computation. combinedPlotName is left null, which means separate products unless the
// caller fills it.
TVKAnalysisGraphRequest tvk_analysisGraphRequest(const KXGraphChoices& choices, const ProductGroup& group, bool showEvents,
                                                 const platform::Date& start, const platform::Date& end) {
    TVKAnalysisGraphRequest request;
    request.summaryKey = KXGraphChoices::dataPropertyForGraphProperty(choices.graphProperty);
    request.calculation = choices.graphCalculation;
    request.ranking = KXGraphChoices::isRankingGraphProperty(choices.graphProperty);
    request.dataScope =
        KXGraphChoices::isAveragedAggregateGraphProperty(choices.graphProperty) ? 0 : int(choices.selectedReportTypeIndex);
    request.sumInAppPurchases = group.regularProducts().size() > 1;
    request.skipEvents = !showEvents;
    for (const auto& product : group.products()) request.productIds << product->objectId();
    // Clamped before the cast, since a negative span would wrap to a huge unsigned number.
    request.rollingAverageScope = quint64(std::max<qint64>(0, choices.rollingAverageScope));
    request.storeFront = choices.storeFront;
    request.startDate = start;
    request.endDate = end;
    return request;
}

std::pair<platform::Date, platform::Date> tvk_analysisDateBounds(ProductAnalyzer& analyzer, const TVKProductIds& ids, int scope,
                                                                 bool ranking) {
    const QVariantMap dates = analyzer.datesForProductIds(ids, scope, ranking);
    platform::Date min = dates.value(ProductAnalyzer::kMinDateKey).value<platform::Date>();
    platform::Date max = dates.value(ProductAnalyzer::kMaxDateKey).value<platform::Date>();
    // Only coarser scopes need widening by the daily reports. With months from March 1 to May 1
    // and days from February 10 to June 3, the result is February 10 to June 3.
    if (scope > 0 && !ids.isEmpty()) {
        // Without rows both answers are the same "now".
        const QVariantMap days = analyzer.datesForProductIds(ids, 0, false);
        const platform::Date first = days.value(ProductAnalyzer::kMinDateKey).value<platform::Date>();
        const platform::Date last = days.value(ProductAnalyzer::kMaxDateKey).value<platform::Date>();
        if (first != last) {
            // Equal ends mean the scope has no range of its own and may just be "now", so the days
            // are taken outright; merging would stretch the range to today.
            const bool own = min != max;
            min = own && min < first ? min : first;
            max = own && last < max ? max : last;
        }
    }
    return {min, max};
}

bool tvk_analysisIAdAvailable(ProductAnalyzer& analyzer, const TVKProductIds& ids) {
    return analyzer.iAdRevenueAvailableForProductIds(ids);
}

// Configures one calculation and runs it on the calling thread. Settings go in before
// runCalculation, and the totals are read after it because they come from that run.
TVKAnalysisGraphResult tvk_computeAnalysisGraph(ProductAnalyzer& analyzer, const TVKAnalysisGraphRequest& request,
                                                const std::function<bool()>& cancelled) {
    QList<const StoreFront*> fronts;
    if (request.storeFront) fronts << request.storeFront;
    TVKGraphCalculation calculation =
        request.ranking ? TVKGraphCalculation::rankingsCalculation(analyzer, fronts, cancelled, request.calculation)
                        : TVKGraphCalculation::salesCalculation(analyzer, cancelled, request.calculation);
    // Scope, in-app sums, rolling span and plot naming apply to sales; the rankings calculation
    // gets its store fronts at construction instead.
    if (!request.ranking) {
        calculation.setDataScope(request.dataScope);
        calculation.setSumInAppPurchases(request.sumInAppPurchases);
        calculation.setRollingAverageScope(request.rollingAverageScope);
        calculation.setCombinedPlotName(request.combinedPlotName);
        // The limit on plots makes sense just for separate products. The test is for null, so an
        // empty but non-null name still counts as combined.
        if (request.combinedPlotName.isNull()) calculation.setLargestPlotCount(kTVKAnalysisPlotCount);
    }
    calculation.setProductIds(request.productIds);
    calculation.setPropertyToGraph(request.summaryKey);
    calculation.setStartDate(request.startDate);
    calculation.setEndDate(request.endDate);
    calculation.setSkipEvents(request.skipEvents);
    TVKAnalysisGraphResult result;
    result.plotSet = calculation.runCalculation();
    result.revenue = calculation.displayRevenue();
    result.units = calculation.displayUnits();
    return result;
}

// Weekdays count from Sunday as 1 to Saturday as 7. The calendar is built once per thread, which
// spares the cost on repeated calls without sharing one object between threads.
bool tvk_isPacificWeekendDay(const platform::Date& date) {
    thread_local const platform::Calendar calendar = tvk_pacificUSCalendar();
    const qint64 weekday = kxf_dayOfWeekWithCalendar(date, calendar);
    return weekday == 1 || weekday == 7;
}

// Picks one of three forms: ticked ranks, one combined plot, or the largest plots. Palette, time
// zone and weekend test are applied afterwards because each form yields a new set that needs them.
TVKPlotSet tvk_shapeAnalysisPlotSet(const TVKPlotSet& source, const TVKAnalysisShaping& shaping) {
    TVKPlotSet set = source;
    TVKPlotSet shaped;
    if (KXGraphChoices::isRankingGraphProperty(shaping.graphProperty)) {
        QSet<QString> names;
        for (const QVariantMap& rank : shaping.selectedRanks) names.insert(rank.value("rankingId").toString());
        shaped = set.plotSetWithNamedPlots(names);
        for (const QVariantMap& rank : shaping.selectedRanks) {
            const QColor color = rank.value("color").value<QColor>();
            // The colour is optional in a row; without a valid one the plot keeps its own. A
            // ticked rank that has no plot in the data is skipped on the next line.
            if (!color.isValid()) continue;
            if (const auto plot = shaped.plotWithName(rank.value("rankingId").toString())) plot->setColor(color);
        }
        shaped.setPlotLabels(set.plotLabels());
    } else if (shaping.combineProducts && set.plots().size() > 1) {
        shaped = set.plotSetByCombiningPlotsIntoPlotNamed(KXGraphChoices::titleForGraphProperty(shaping.graphProperty));
    } else {
        shaped = set.plotSetWithPlotCount(kTVKAnalysisPlotCount);
    }
    if (!shaping.palette.isEmpty()) shaped.setPalette(shaping.palette);
    shaped.setDateZoneName(tvk_pacificUSTimeZone().identifier());
    // Bands need an x axis of single days. A week or month bar spans weekends, and a calculation
    // without dates has no weekday to ask about.
    if (shaping.highlightWeekends && TVKGraphCalculation::calculationUsesDates(shaping.calculation) && shaping.dataScope == 0) {
        // Asked for every bar at every paint: each day's answer is kept (calendar fields are slow).
        auto weekendDays = std::make_shared<QHash<double, bool>>();
        shaped.setHighlightTest([weekendDays](const TVKXValue& x) {
            if (!x.isDate()) return false;
            const double key = x.date().referenceSeconds();
            const auto known = weekendDays->constFind(key);
            if (known != weekendDays->constEnd()) return *known;
            return *weekendDays->insert(key, tvk_isPacificWeekendDay(x.date()));
        });
    } else {
        // Clears any test that came along with the source set.
        shaped.setHighlightTest(nullptr);
    }
    return shaped;
}

// The formatters outlive this call inside the set, so they lock their weak pointers at each use
// and fall back to the plain number once the object is gone.
void tvk_setAnalysisValueTexts(TVKPlotSet& set, const QString& graphProperty, int calculation, int dataScope,
                               const std::weak_ptr<const CurrencyConverter>& converter,
                               const std::weak_ptr<const platform::NumberFormatter>& formatter, bool roundAmounts) {
    if (KXGraphChoices::isCurrencyGraphProperty(graphProperty)) {
        set.setYFormatter([converter, roundAmounts](const platform::Decimal& value) {
            const auto c = converter.lock();
            // Axis labels drop fractions from 10 up: 9.99 keeps them, 12.50 is written whole. The
            // tooltip formatter below keeps them at any size unless amounts are rounded.
            const bool whole = roundAmounts || value.compare(platform::Decimal::fromInt64(10)) >= 0;
            return c ? c->currencyStringFromNumber(value, whole) : value.toString();
        });
        set.setYDetailFormatter([converter, roundAmounts](const platform::Decimal& value) {
            const auto c = converter.lock();
            return c ? c->currencyStringFromNumber(value, roundAmounts) : value.toString();
        });
    } else {
        set.setYFormatter([formatter](const platform::Decimal& value) {
            const auto f = formatter.lock();
            return f ? f->stringFromDecimal(value) : value.toString();
        });
        set.setYDetailFormatter(nullptr);
    }
    // Tested before the scope because trend x values are day counts, which a date pattern cannot
    // format.
    if (calculation == TVKGraphCalculationTrend) {
        set.setXFormatter(
            [](const TVKXValue& x) { return QCoreApplication::translate("AnalysisTab", "%1 days").arg(x.toString()); });
    } else if (dataScope >= 1 && dataScope <= 3) {
        // The inner quotes mark "Week of" as literal text in the date pattern; a translation has
        // to keep them or its letters are read as date fields.
        const QString pattern = dataScope == 1   ? QCoreApplication::translate("AnalysisTab", "'Week of' MMM d")
                                : dataScope == 2 ? QCoreApplication::translate("AnalysisTab", "MMM yyyy")
                                                 : QCoreApplication::translate("AnalysisTab", "yyyy");
        // Built once and shared by copies of the lambda, so drawing labels does not create a
        // formatter each time.
        const auto unit =
            std::make_shared<platform::DateFormatter>(platform::DateFormatter::withFormat(pattern, tvk_pacificUSTimeZone()));
        set.setXFormatter([unit](const TVKXValue& x) { return x.isDate() ? unit->stringFromDate(x.date()) : x.toString(); });
    } else {
        set.setXFormatter(nullptr);
    }
}

// A missing amount gives an empty text, while a real zero is written out. Zero is whole here,
// unlike on the axis: 0 and 12.34 lose their fraction digits, 4.50 keeps them.
QString tvk_rangeRevenueString(const CurrencyConverter& converter, const std::optional<platform::Decimal>& revenue,
                               bool roundAmounts) {
    if (!revenue) return QString();
    const bool whole = roundAmounts || revenue->isZero() || revenue->compare(platform::Decimal::fromInt64(10)) >= 0;
    return converter.currencyStringFromNumber(*revenue, whole);
}
