#pragma once
// The Analysis tab's graph without its widgets: what one graph is computed from
// (taken on the main thread when the computation starts), the computation itself
// (run on the data model's queue), and the shaping of its plot set for the chosen
// chart: the ranking rows ticked in the pane, one combined plot or the five largest
// and "Other", weekend bands, and the value texts.
//
// Stored days are Pacific ones: the bands and the date labels read them in the
// Pacific calendar, so a person in another zone sees the same days.

#include "common/analytics/grouped_fetch.h"
#include "common/analytics/plots/tvk_plot.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CurrencyConverter;
class KXGraphChoices;
class ProductAnalyzer;
class ProductGroup;
class StoreFront;

namespace platform {
class NumberFormatter;
}

// Products apart are drawn as the largest plots and "Other".
inline constexpr qsizetype kTVKAnalysisPlotCount = 5;

struct TVKAnalysisGraphRequest {
    QString summaryKey;  // the property handed to the calculation
    int calculation = 0;
    bool ranking = false;
    int dataScope = 0;
    // Each in-app purchase is added into its app's plot when the group has several apps.
    bool sumInAppPurchases = false;
    bool skipEvents = true;
    TVKProductIds productIds;
    quint64 rollingAverageScope = 0;
    const StoreFront* storeFront = nullptr;  // rankings only; none: every store front
    platform::Date startDate, endDate;
    // Products combined: the combined plot's name (the store sums the products
    // where the calculation allows); null: the products apart (the standard graph
    // reads only the largest plots' periods and the rest's sums).
    QString combinedPlotName;
};

struct TVKAnalysisGraphResult {
    std::optional<TVKPlotSet> plotSet;  // none for an unknown calculation
    std::optional<platform::Decimal> revenue, units;  // none for rankings
};

// The request for the choices and group (averaged properties are always daily).
TVKAnalysisGraphRequest tvk_analysisGraphRequest(const KXGraphChoices& choices, const ProductGroup& group, bool showEvents,
                                                 const platform::Date& start, const platform::Date& end);
// The first and last dates with data of the products at the scope (both "now"
// without data), widened by the days of the daily reports: a week, month or year
// without a report of its own still lies inside the data (weeks, months and years are
// filled from the days below them), so a coarser scope never falls back to today.
// And whether any of the products has iAd days. On the analyzer's queue.
std::pair<platform::Date, platform::Date> tvk_analysisDateBounds(ProductAnalyzer& analyzer, const TVKProductIds& ids, int scope,
                                                                 bool ranking);
bool tvk_analysisIAdAvailable(ProductAnalyzer& analyzer, const TVKProductIds& ids);
// Runs on the analyzer's context queue; cancellation is polled through the test.
TVKAnalysisGraphResult tvk_computeAnalysisGraph(ProductAnalyzer& analyzer, const TVKAnalysisGraphRequest& request,
                                                const std::function<bool()>& cancelled);

struct TVKAnalysisShaping {
    QString graphProperty;
    int calculation = 0;
    int dataScope = 0;
    bool highlightWeekends = true;
    bool combineProducts = false;
    // The ranking pane's ticked rows ("rankingId", optional "color").
    QList<QVariantMap> selectedRanks;
    QList<QColor> palette;
};

// The set as the chart draws it (the source set is left as it was).
TVKPlotSet tvk_shapeAnalysisPlotSet(const TVKPlotSet& set, const TVKAnalysisShaping& shaping);
// The y, tooltip and x texts; the converter and formatter are held weakly. Dates
// read as their unit: a day, "Week of Mar 4", "Mar 2013", "2013" (Pacific). With
// roundAmounts (the preferences' rounding) every amount is written in whole units.
void tvk_setAnalysisValueTexts(TVKPlotSet& set, const QString& graphProperty, int calculation, int dataScope,
                               const std::weak_ptr<const CurrencyConverter>& converter,
                               const std::weak_ptr<const platform::NumberFormatter>& formatter, bool roundAmounts = false);
// Whether the set marks the x value with a weekend band.
bool tvk_isPacificWeekendDay(const platform::Date& date);
// The range's revenue in the selected currency: whole units for 0 and from 10 up,
// two fraction digits in between (whole units throughout with roundAmounts); empty
// without an amount.
QString tvk_rangeRevenueString(const CurrencyConverter& converter, const std::optional<platform::Decimal>& revenue,
                               bool roundAmounts = false);
