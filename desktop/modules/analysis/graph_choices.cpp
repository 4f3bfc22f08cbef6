/*
 * Holds the rules for what can be graphed and keeps one set of choices in step with them. A
 * constant property table drives titles, data keys and the property list, while switches on the
 * scope number (0 day, 1 week, 2 month, 3 year) supply spans and presets. The item builders turn
 * these into name-and-value maps, and the choose functions write a picked map back into the state.
 * A setter or a restore can leave a calculation, span or chart that does not fit the property and
 * scope; validateSelection is the step that corrects this.
 */
#include "desktop/modules/analysis/graph_choices.h"

#include "common/analytics/plots/graph_calculation.h"
#include "common/catalogue/store_front.h"
#include "common/document/document_settings.h"

#include <QCoreApplication>

namespace {

// Bit flags, so a row can carry two at once: IAd | Averaged is 2 | 4 = 6. A new kind needs the
// next free power of two.
enum Kind { Currency = 1, IAd = 2, Averaged = 4, Ranking = 8 };

// The key names the property in the state and in saved settings, so renaming one makes older
// settings miss the table. The title is source text for translation, and summaryKey is what the
// calculation is asked to read.
struct PropertyRow {
    const char* key;
    const char* title;
    const char* summaryKey;
    int kind;
};

// Row order is the order of the property list. totalRevenue has no IAd flag although its data key
// includes iAds, so it stays on offer without iAd data.
constexpr PropertyRow kProperties[] = {
    {"totalRevenue", "Total Revenue", "totalRevenueWithIAds", Currency},
    {"salesRevenue", "Sales Revenue", "paidUnitRevenue", Currency},
    {"iAdRevenue", "iAd Revenue", "iAdRevenue", Currency | IAd},
    {"totalSales", "Total Sales", "totalUnits", 0},
    {"paidSales", "Paid Sales", "paidUnits", 0},
    {"freeSales", "Free Sales", "freeUnits", 0},
    {"educationalSales", "Educational Sales", "educationalUnits", 0},
    {"gifts", "Gifts", "gifts", 0},
    {"refunds", "Refunds", "refunds", 0},
    {"upgrades", "Upgrades", "upgrades", 0},
    {"giftRedemptions", "Gift Redemptions", "giftRedemptions", 0},
    {"promoCodes", "Promo Codes", "promoUnits", 0},
    {"iAdClickThroughRate", "iAd Click Through Rate", "clickThroughRate", IAd | Averaged},
    {"iAdECPM", "iAd eCPM", "eCPM", IAd | Averaged},
    {"iAdFillRate", "iAd Fill Rate", "fillRate", IAd | Averaged},
    {"iAdImpressions", "iAd Impressions", "impressions", IAd},
    {"iAdRequests", "iAd Requests", "requests", IAd},
    {"rankings", "Ranking", "rankings", Ranking},
};

// Points into the constant table, so the result stays valid and is not owned by the caller. A key
// restored from settings may match no row, hence the null that callers test for.
const PropertyRow* row(const QString& key) {
    for (const auto& r : kProperties) {
        if (key == QLatin1String(r.key)) return &r;
    }
    return nullptr;
}

QString tr(const char* text) { return QCoreApplication::translate("AnalysisTab", text); }

const QString& kPropertyKey = TVKDocumentSettings::kProductDashboardGraphPropertyKey;
const QString& kCalculationKey = TVKDocumentSettings::kProductDashboardGraphCalculationKey;
const QString& kScopeKey = TVKDocumentSettings::kProductDashboardDataScopeCalculationKey;
const QString& kRollingKey = TVKDocumentSettings::kProductDashboardRollingAverageKey;
const QString& kChartKey = TVKDocumentSettings::kProductDashboardSelectedChartKey;
const QString& kStoreFrontKey = TVKDocumentSettings::kProductDashboardStoreFrontKey;

}  // namespace

QStringList KXGraphChoices::graphProperties(bool iAdAvailable) {
    QStringList keys;
    for (const auto& r : kProperties) {
        if (iAdAvailable || !(r.kind & IAd)) keys << QString::fromLatin1(r.key);
    }
    return keys;
}

QString KXGraphChoices::titleForGraphProperty(const QString& key) {
    const auto* r = row(key);
    return r ? tr(r->title) : QString();
}

// For example paidSales gives paidUnits. The fallback means a request can be built even from a key
// the table does not know.
QString KXGraphChoices::dataPropertyForGraphProperty(const QString& key) {
    const auto* r = row(key);
    return r ? QString::fromLatin1(r->summaryKey) : QStringLiteral("units");
}

bool KXGraphChoices::isIAdGraphProperty(const QString& key) {
    const auto* r = row(key);
    return r && (r->kind & IAd);
}

// Judged by the data key, not the row's flags: iAdECPM maps to eCPM and matches, while an unknown
// key maps to units and does not. A match limits the property to daily scope and the line chart.
bool KXGraphChoices::isAveragedAggregateGraphProperty(const QString& key) {
    const QString summary = dataPropertyForGraphProperty(key);
    return summary == QLatin1String("eCPM") || summary == QLatin1String("fillRate") ||
           summary == QLatin1String("clickThroughRate");
}

bool KXGraphChoices::isCurrencyGraphProperty(const QString& key) {
    const auto* r = row(key);
    return r && (r->kind & Currency);
}

QString KXGraphChoices::titleForGraphCalculation(int calculation) {
    switch (calculation) {
        case 0:
            return tr("Standard");
        case 1:
            return tr("Trend");
        case 3:
            return tr("Cumulative");
        default:
            return QString();
    }
}

// An empty list, when the calculation knows no types for the scope, makes validateSelection fall
// back to calculation 0.
QList<int> KXGraphChoices::supportedCalculationTypesForProperty(const QString& key, qint64 dataScope) {
    if (isRankingGraphProperty(key)) return {0};
    return TVKGraphCalculation::calculationTypesForDataScope(int(dataScope)).value_or(QList<int>());
}

// Spans count units of the scope, so 12 means weeks under scope 1 and months under scope 2. The
// first entry matters: validateSelection picks it when the current span is not offered.
QList<qint64> KXGraphChoices::supportedRollingAverageScopesForDataScope(qint64 dataScope) {
    switch (dataScope) {
        case 0:
            return {7, 15, 30};
        case 1:
            return {4, 12, 24, 52};
        case 2:
            return {3, 6, 12};
        case 3:
            return {2, 3, 5};
        default:
            return {};
    }
}

QString KXGraphChoices::rollingAverageTitleForScope(qint64 dataScope, qint64 units) {
    const char* formats[] = {"Rolling Average \u2013 %1 Days", "Rolling Average \u2013 %1 Weeks",
                             "Rolling Average \u2013 %1 Months", "Rolling Average \u2013 %1 Years"};
    // Guards the array index below, since the scope may come straight from saved settings. Scope 1
    // with 12 units gives the "12 Weeks" title.
    if (dataScope < 0 || dataScope > 3) return QString();
    return tr(formats[dataScope]).arg(units);
}

// The line chart takes any property, which guarantees validateSelection a chart to fall back to.
bool KXGraphChoices::chartTypeSupportsGraphProperty(int chart, const QString& key) {
    if (chart == 1) return true;
    return !isAveragedAggregateGraphProperty(key) && !isRankingGraphProperty(key);
}

// The numbers are preset ids that datePresetTitle names, listed in button order with 1 ("All")
// last. Coarser scopes leave out the short ranges: weekly starts at 4 (1 Month), monthly at 6 (3
// Months).
QList<qint32> KXGraphChoices::presetsForDataScope(qint64 dataScope, int calculation) {
    if (calculation == 1) return {};
    switch (dataScope) {
        case 0:
            return {2, 3, 4, 6, 7, 8, 1};
        case 1:
            return {4, 6, 7, 8, 1};
        case 2:
            return {6, 7, 8, 1};
        case 3:
            return {8, 9, 10, 1};
        default:
            qWarning("Unexpected date scope on the Analysis tab.");
            return {};
    }
}

QString KXGraphChoices::datePresetTitle(qint32 preset) {
    switch (preset) {
        case 1:
            return tr("All");
        case 2:
            return tr("1 Week");
        case 3:
            return tr("2 Weeks");
        case 4:
            return tr("1 Month");
        case 6:
            return tr("3 Months");
        case 7:
            return tr("6 Months");
        case 8:
            return tr("1 Year");
        case 9:
            return tr("3 Years");
        case 10:
            return tr("5 Years");
        default:
            return QString();
    }
}

// Reverses datePresetTitle by trying each id, so "3 Months" gives 6. Titles are compared as
// translated, so the argument must be in the current language. The upper bound has to grow with
// any new preset id.
qint32 KXGraphChoices::presetForTitle(const QString& title) {
    for (qint32 p = 1; p <= 10; ++p) {
        const QString t = datePresetTitle(p);
        // Id 5 has no title; without the empty test, an empty argument would match it.
        if (!t.isEmpty() && t == title) return p;
    }
    return 0;
}

// Position is the data scope number, so reordering these would change what a picked or saved index
// means.
QStringList KXGraphChoices::reportTypeTitles() {
    return {tr("Daily Reports"), tr("Weekly Reports"), tr("Monthly Reports"), tr("Yearly Reports")};
}

QString KXGraphChoices::graphCalculationTitle() const {
    if (graphCalculation == 2) return rollingAverageTitleForScope(selectedReportTypeIndex, rollingAverageScope);
    return titleForGraphCalculation(graphCalculation);
}

// Trend is offered among the report types, so it takes the place of the scope's own title. The
// range test covers an index restored from settings.
QString KXGraphChoices::selectedReportTypeTitle() const {
    if (graphCalculation == 1) return tr("Trend");
    const QStringList titles = reportTypeTitles();
    return selectedReportTypeIndex >= 0 && selectedReportTypeIndex < titles.size() ? titles.at(selectedReportTypeIndex)
                                                                                   : QString();
}

bool KXGraphChoices::canSelectScopes() const {
    return !isAveragedAggregateGraphProperty(graphProperty) && !isRankingGraphProperty(graphProperty);
}

QList<QVariantMap> KXGraphChoices::propertyItems() const {
    QList<QVariantMap> items;
    for (const QString& key : graphProperties(iAdAvailable)) {
        items << QVariantMap{{"name", titleForGraphProperty(key)}, {"graphProperty", key}};
    }
    return items;
}

// Expands the rolling average into one item per span: under daily scope, kind 2 becomes three
// entries for 7, 15 and 30 days. Those items alone carry averageScope, which chooseCalculationItem
// reads back.
QList<QVariantMap> KXGraphChoices::calculationItems() const {
    QList<QVariantMap> items;
    for (int kind : supportedCalculationTypesForProperty(graphProperty, selectedReportTypeIndex)) {
        if (kind == 1) continue;  // trend is chosen with the report type
        if (kind == 2) {
            for (qint64 units : supportedRollingAverageScopesForDataScope(selectedReportTypeIndex)) {
                items << QVariantMap{{"name", rollingAverageTitleForScope(selectedReportTypeIndex, units)},
                                     {"graphCalculation", 2},
                                     {"averageScope", units}};
            }
            continue;
        }
        items << QVariantMap{{"name", titleForGraphCalculation(kind)}, {"graphCalculation", kind}};
    }
    return items;
}

// The index is a number for a scope but the string "trend" for the trend entry;
// chooseReportTypeItem tells them apart by that.
QList<QVariantMap> KXGraphChoices::reportTypeItems() {
    QList<QVariantMap> items;
    const QStringList titles = reportTypeTitles();
    for (int i = 0; i < titles.size(); ++i) items << QVariantMap{{"name", titles.at(i)}, {"index", i}};
    items << QVariantMap{{"name", tr("Trend")}, {"index", QStringLiteral("trend")}};
    return items;
}

// Kinds other than 2 reset the span to 0, so a stale one is not saved or sent along with them.
void KXGraphChoices::chooseCalculationItem(const QVariantMap& item) {
    const int kind = item.value("graphCalculation").toInt();
    rollingAverageScope = kind == 2 ? item.value("averageScope").toLongLong() : 0;
    graphCalculation = kind;
}

void KXGraphChoices::chooseReportTypeItem(const QVariantMap& item) {
    const QVariant index = item.value("index");
    // Comparing as text works for both forms of the index: a number such as 2 reads as "2" and
    // falls through to the scope branch.
    if (index.toString() == QLatin1String("trend")) {
        selectedReportTypeIndex = 0;
        graphCalculation = 1;
        return;
    }
    selectedReportTypeIndex = index.toLongLong();
    // Trend belongs to the report-type list, so picking a real scope ends it. Other calculations
    // are kept, even with a span the new scope lacks: 30 from daily stays until validateSelection
    // replaces it with 4 for weekly.
    if (graphCalculation == 1) graphCalculation = 0;
}

// The key must be stored first because canSelectScopes reads it. Calculation and chart are left
// for validateSelection.
void KXGraphChoices::setGraphProperty(const QString& key) {
    graphProperty = key;
    if (!canSelectScopes()) selectedReportTypeIndex = 0;
}

// Takes property and scope as given and fits the rest to them, so set both before calling. A
// second call straight after finds nothing to change.
bool KXGraphChoices::validateSelection() {
    bool changed = false;
    const auto offered = supportedCalculationTypesForProperty(graphProperty, selectedReportTypeIndex);
    if (!offered.contains(graphCalculation)) {
        graphCalculation = 0;
        changed = true;
    } else if (graphCalculation == 2) {
        const auto units = supportedRollingAverageScopesForDataScope(selectedReportTypeIndex);
        if (!units.contains(rollingAverageScope) && !units.isEmpty()) {
            rollingAverageScope = units.first();
            changed = true;
        }
    }
    if (!chartTypeSupportsGraphProperty(chartIndex, graphProperty)) {
        // Bar is preferred, then line. With iAdECPM and the area chart, 0 is refused and 1
        // accepted, so the chart becomes 1.
        chartIndex = chartTypeSupportsGraphProperty(0, graphProperty)   ? 0
                     : chartTypeSupportsGraphProperty(1, graphProperty) ? 1
                                                                        : 2;
        changed = true;
    }
    return changed;
}

// iAdAvailable is not stored, as it describes the data rather than a choice. The store front goes
// in as its country code, because the pointer means nothing in a later run.
void KXGraphChoices::saveFilters(TVKDocumentSettings& settings) const {
    settings.setObject(graphProperty, kPropertyKey);
    settings.setObject(graphCalculation, kCalculationKey);
    settings.setObject(selectedReportTypeIndex, kScopeKey);
    settings.setObject(rollingAverageScope, kRollingKey);
    settings.setObject(chartIndex, kChartKey);
    settings.setObject(storeFront ? QVariant(storeFront->countryCode()) : QVariant(), kStoreFrontKey);
}

// Values without a stored number read as 0: standard calculation, daily scope, bar chart. Nothing
// is checked against the tables here, so a restored mix may need validateSelection.
void KXGraphChoices::restoreFiltersFromDefaults(const TVKDocumentSettings& settings) {
    const QVariant property = settings.objectForKey(kPropertyKey);
    graphProperty = property.isValid() ? property.toString() : defaultShowType();
    graphCalculation = settings.objectForKey(kCalculationKey).toInt();
    selectedReportTypeIndex = settings.objectForKey(kScopeKey).toLongLong();
    rollingAverageScope = settings.objectForKey(kRollingKey).toLongLong();
    const QVariant code = settings.objectForKey(kStoreFrontKey);
    storeFront = StoreFront::storeFrontForCountryCode(code.isValid() ? code.toString() : QStringLiteral("US"));
    chartIndex = settings.objectForKey(kChartKey).toInt();
}
